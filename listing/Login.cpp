#include "Login.h"

#include "SqlExpr.h"
#include "StoredDefinitions.h"

#include <QFile>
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
