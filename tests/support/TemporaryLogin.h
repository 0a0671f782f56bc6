#pragma once

#include <QString>
#include <QTemporaryDir>

// The programs' settings in a folder of the test's own, holding the login password they connect
// with: XDG_CONFIG_HOME names the folder for this process and the programs it starts, so the
// user's own settings are never read. Removed with the object.
class TemporaryLogin {
public:
    explicit TemporaryLogin(const QString& password);
    TemporaryLogin(const TemporaryLogin&) = delete;
    TemporaryLogin& operator=(const TemporaryLogin&) = delete;

    // The folder, for a child process given an environment of its own.
    QString Path() const { return folder_.path(); }

private:
    QTemporaryDir folder_;
};
