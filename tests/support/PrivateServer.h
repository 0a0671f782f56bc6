#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <sys/types.h>

// A Firebird server of the test's own: a loopback port, a security database with the given
// SYSDBA password, its own lock and temporary folders. Only the server process gets that
// configuration; the test process keeps its embedded engine for local paths.
//
// Stopped by the destructor (also when a test fails and returns early) and killed by the kernel
// if the test process dies. Throws FixtureError when it cannot be set up.
class PrivateServer {
public:
    // `runAs`: the user the server runs as, as a system's does (only root can ask); empty: this
    // process's user.
    explicit PrivateServer(const QByteArray& sysdbaPassword, const QByteArray& runAs = {});
    ~PrivateServer();
    PrivateServer(const PrivateServer&) = delete;
    PrivateServer& operator=(const PrivateServer&) = delete;

    // Starts the server and returns once its port accepts connections.
    void Start();
    // SIGTERM, then SIGKILL after 3 s; returns once the process is gone.
    void Stop();
    bool Running() const { return server_.state() != QProcess::NotRunning; }
    qint64 Pid() const { return server_.processId(); }

    quint16 Port() const { return port_; }
    // Its Firebird root: a client with FIREBIRD pointing here reads the server's port.
    const QString& Folder() const { return folder_; }
    // The server form of a local path: localhost/PORT:/path.
    QString RemotePath(const QString& localPath) const;

    // True when something accepts connections on 127.0.0.1:port.
    static bool Listening(quint16 port);

private:
    QTemporaryDir dir_;
    QString folder_;
    quint16 port_ = 0;
    uid_t uid_ = 0;
    gid_t gid_ = 0;
    bool switchUser_ = false;
    QProcess server_;
};
