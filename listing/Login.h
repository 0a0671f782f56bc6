#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class TSQLConnection;

// Gives the connection its stored settings and parameter lines.
void LoadStoredSettings(TSQLConnection& connection);

// The login password setting: key Password of section [Login] in the user's Tarvelo.ini, else
// the installation's. The value is the rest of its line after the first '=', byte for byte
// (only the line ending removed). Empty when missing.
QString LoginPassword();

// The value of `key` in `section` of an INI text as LoginPassword reads it; none when missing.
std::optional<QString> WrittenValue(const QByteArray& ini, const QByteArray& section,
                                    const QByteArray& key);

// Closes the connection, writes the database path and the login into its parameters and opens
// it. A failure leaves it closed and keeps what was written; a login the server refuses is told
// with the Tarvelo.ini the password came from (or that none has it), above the server's words.
void ConnectTo(TSQLConnection& connection, const QString& databasePath, const QString& password);
