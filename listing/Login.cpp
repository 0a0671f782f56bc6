#include "Login.h"

#include "SqlExpr.h"
#include "StoredDefinitions.h"
#include "SysUtils.h"

#include <QFile>
#include <QSettings>

void LoadStoredSettings(TSQLConnection& connection) {
    const auto& stored = stored::CnSorvala;
    connection.ConnectionName = Utf8ToQString(stored.ConnectionName);
    connection.DriverName = Utf8ToQString(stored.DriverName);
    connection.GetDriverFunc = Utf8ToQString(stored.GetDriverFunc);
    connection.LibraryName = Utf8ToQString(stored.LibraryName);
    connection.VendorLib = Utf8ToQString(stored.VendorLib);
    connection.LoginPrompt = stored.LoginPrompt;
    connection.Params.Clear();
    for (std::string_view line : stored.Params)
        connection.Params.Add(Utf8ToQString(line));
}

std::optional<QString> WrittenValue(const QByteArray& ini, const QByteArray& section,
                                    const QByteArray& key) {
    std::optional<QString> value;
    bool inSection = false;
    for (QByteArray line : ini.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const QByteArray trimmed = line.trimmed();
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            inSection = trimmed.mid(1, trimmed.size() - 2).trimmed() == section;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (inSection && equals >= 0 && line.left(equals).trimmed() == key)
            value = QString::fromUtf8(line.mid(equals + 1)); // the last one counts, as before
    }
    return value;
}

QString LoginPassword() {
    // The user's file first, then the installation's; each read as written, not through
    // QSettings' INI syntax, which would take "a,b" for a list and cut "a;b" at the semicolon.
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope}) {
        QFile file(QSettings(QSettings::IniFormat, scope, QStringLiteral("Tarvelo"),
                             QStringLiteral("Tarvelo"))
                       .fileName());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto value = WrittenValue(file.readAll(), "Login", "Password"))
            return *value;
    }
    return {};
}

void ConnectTo(TSQLConnection& connection, const QString& databasePath, const QString& password) {
    connection.SetConnected(false);
    connection.Params.SetValue(QStringLiteral("DataBase"), databasePath);
    connection.Params.SetValue(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    connection.Params.SetValue(QStringLiteral("Password"), password);
    connection.SetConnected(true);
}
