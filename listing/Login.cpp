#include "Login.h"

#include "SqlExpr.h"
#include "StoredDefinitions.h"

#include <QSettings>

namespace {
QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
} // namespace

void LoadStoredSettings(TSQLConnection& connection) {
    const auto& stored = stored::CnSorvala;
    connection.ConnectionName = Text(stored.ConnectionName);
    connection.DriverName = Text(stored.DriverName);
    connection.GetDriverFunc = Text(stored.GetDriverFunc);
    connection.LibraryName = Text(stored.LibraryName);
    connection.VendorLib = Text(stored.VendorLib);
    connection.LoginPrompt = stored.LoginPrompt;
    connection.Params.Clear();
    for (std::string_view line : stored.Params)
        connection.Params.Add(Text(line));
}

QString LoginPassword() {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tarvelo"),
                       QStringLiteral("Tarvelo"));
    return settings.value(QStringLiteral("Login/Password")).toString();
}

void ConnectTo(TSQLConnection& connection, const QString& databasePath, const QString& password) {
    connection.SetConnected(false);
    connection.Params.SetValue(QStringLiteral("DataBase"), databasePath);
    connection.Params.SetValue(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    connection.Params.SetValue(QStringLiteral("Password"), password);
    connection.SetConnected(true);
}
