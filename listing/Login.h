#pragma once

#include <QString>

class TSQLConnection;

// Gives the connection its stored settings and parameter lines.
void LoadStoredSettings(TSQLConnection& connection);

// The login password setting: key Password of section [Login] in the user's Tarvelo.ini, else
// the installation's. Empty when missing.
QString LoginPassword();

// Closes the connection, writes the database path and the login into its parameters and opens
// it. A failure leaves it closed and keeps what was written.
void ConnectTo(TSQLConnection& connection, const QString& databasePath, const QString& password);
