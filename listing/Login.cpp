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

namespace {

// The user's Tarvelo.ini, then the installation's, in the order they are read.
QStringList SettingsFiles() {
    QStringList files;
    for (const QSettings::Scope scope : {QSettings::UserScope, QSettings::SystemScope})
        files.append(QSettings(QSettings::IniFormat, scope, QStringLiteral("Tarvelo"),
                               QStringLiteral("Tarvelo"))
                         .fileName());
    return files;
}

struct Setting {
    QString password;
    QString file; // empty when no file has the key
};

Setting ReadLogin() {
    // Each file read as written, not through QSettings' INI syntax, which would take "a,b" for a
    // list and cut "a;b" at the semicolon.
    for (const QString& name : SettingsFiles()) {
        QFile file(name);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        if (const auto value = WrittenValue(file.readAll(), "Login", "Password"))
            return {*value, name};
    }
    return {};
}

// What the server says when it refuses the user name and password.
const QString kLoginRefusedByServer =
    QStringLiteral("Your user name and password are not defined.");

// Where the password came from, for a login the server refused.
QString PasswordHint() {
    const QString file = ReadLogin().file;
    const QString manual = QStringLiteral(" (veja SENHA em man tarvelo-listar).");
    if (!file.isEmpty())
        return QStringLiteral("A senha vem da chave Password da seção [Login] de ") + file + manual;
    return QStringLiteral("Nenhum Tarvelo.ini tem a chave Password da seção [Login] (nem ") +
           SettingsFiles().join(QStringLiteral(" nem ")) +
           QStringLiteral("), e a senha foi vazia") + manual;
}

} // namespace

QString LoginPassword() {
    return ReadLogin().password;
}

void ConnectTo(TSQLConnection& connection, const QString& databasePath, const QString& password) {
    connection.SetConnected(false);
    connection.Params.SetValue(QStringLiteral("DataBase"), databasePath);
    connection.Params.SetValue(QStringLiteral("User_Name"), QStringLiteral("SYSDBA"));
    connection.Params.SetValue(QStringLiteral("Password"), password);
    try {
        connection.SetConnected(true);
    } catch (const Exception& e) {
        // A refused login says which file the password came from, above the server's words.
        const QString& reason = e.Message();
        const qsizetype refusal = reason.indexOf(kLoginRefusedByServer);
        if (refusal < 0 || (refusal > 0 && reason.at(refusal - 1) != u'\n'))
            throw;
        throw Exception(reason.left(refusal) + PasswordHint() + u'\n' + reason.mid(refusal));
    }
}
