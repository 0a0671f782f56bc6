/*
 * Sets up and runs a throwaway Firebird server. The constructor picks a port, lays out a root
 * folder with its configuration, has isql-fb create the security database there and, when asked,
 * hands the folder to another user. Start() then launches the process and waits for the port; it
 * can be called again after Stop(). Both programs get their environment from ServerEnvironment,
 * which ties the database isql-fb makes to the server that reads it.
 */
#include "PrivateServer.h"

#include "StoreDatabase.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <grp.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const QString kSystemIntl = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/intl");
const QString kServer = QStringLiteral("/usr/sbin/firebird");

sockaddr_in Loopback(quint16 port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port nobody listens on now, chosen by the kernel.
quint16 FreePort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        throw FixtureError{QStringLiteral("no socket for a free port")};
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel pick; getsockname then overwrites the address with the
    // real number, in network byte order.
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    close(fd);
    if (!ok)
        throw FixtureError{QStringLiteral("no free loopback port")};
    return ntohs(address.sin_port);
}

QProcessEnvironment ServerEnvironment(const QString& folder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), folder);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), folder + QStringLiteral("/tmp"));
    // These two give Firebird clients a default login; values from the caller's environment must
    // not reach the child programs.
    env.remove(QStringLiteral("ISC_USER"));
    env.remove(QStringLiteral("ISC_PASSWORD"));
    return env;
}

// Gives the folder and everything in it to the user.
void GiveTo(const QString& folder, uid_t uid, gid_t gid) {
    const QByteArray name = QFile::encodeName(folder);
    if (lchown(name.constData(), uid, gid) != 0)
        throw FixtureError{QStringLiteral("cannot give %1 to the server's user").arg(folder)};
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System)) {
        // The folder holds the intl link to the system's own directory. Following it would change
        // the owner of system files, so a link is not entered and lchown changes only the link
        // itself.
        if (entry.isDir() && !entry.isSymLink())
            GiveTo(entry.filePath(), uid, gid);
        else if (lchown(QFile::encodeName(entry.filePath()).constData(), uid, gid) != 0)
            throw FixtureError{QStringLiteral("cannot give %1 away").arg(entry.filePath())};
    }
}

} // namespace

bool PrivateServer::Listening(quint16 port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const sockaddr_in address = Loopback(port);
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// folder_ is initialised from dir_, so dir_ must stay declared before it in the class.
PrivateServer::PrivateServer(const QByteArray& sysdbaPassword, const QByteArray& runAs)
    : folder_(dir_.path()) {
    if (!dir_.isValid())
        throw FixtureError{QStringLiteral("no temporary folder for the server")};
    if (!QFileInfo(kServer).isExecutable() || !QFileInfo(kSystemIntl).isDir())
        throw FixtureError{QStringLiteral("firebird3.0-server is not installed "
                                          "(scripts/install-deps.sh --tests)")};
    port_ = FreePort();
    QDir(folder_).mkdir(QStringLiteral("lock"));
    QDir(folder_).mkdir(QStringLiteral("tmp"));
    if (!QFile::link(kSystemIntl, folder_ + QStringLiteral("/intl")))
        throw FixtureError{QStringLiteral("cannot link the intl folder")};

    const QString security = folder_ + QStringLiteral("/security3.fdb");
    QFile conf(folder_ + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly))
        throw FixtureError{QStringLiteral("cannot write firebird.conf")};
    // The port must be known by now, and the file must be closed before isql-fb starts, since
    // isql-fb reads it to find the security database.
    conf.write("RemoteServicePort = " + QByteArray::number(port_) +
               "\n"
               "RemoteBindAddress = 127.0.0.1\n"
               "SecurityDatabase = " +
               QFile::encodeName(security) +
               "\n"
               "ServerMode = Super\n");
    conf.close();

    // Made by the embedded engine under the server's own configuration, so the user lands in
    // this security database.
    QProcess isql;
    isql.setProcessEnvironment(ServerEnvironment(folder_));
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    if (!isql.waitForStarted())
        throw FixtureError{QStringLiteral("isql-fb did not start")};
    QByteArray password = sysdbaPassword;
    // A quote inside an SQL string is doubled: the password a'b is sent as 'a''b'.
    password.replace('\'', "''");
    isql.write("SET BAIL ON;\nCREATE DATABASE '" + QFile::encodeName(security) +
               "';\nCREATE USER SYSDBA PASSWORD '" + password + "';\nCOMMIT;\n");
    // End of input is what makes isql-fb finish; without it the wait below would run its full 60
    // s.
    isql.closeWriteChannel();
    isql.waitForFinished(60000);
    const QByteArray output = isql.readAll();
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 ||
        output.contains("SQLSTATE") || !QFileInfo::exists(security))
        throw FixtureError{QStringLiteral("security database: ") + QString::fromLocal8Bit(output)};
    if (!runAs.isEmpty()) {
        const passwd* user = getpwnam(runAs.constData());
        if (!user)
            throw FixtureError{QStringLiteral("no user %1").arg(QString::fromLocal8Bit(runAs))};
        uid_ = user->pw_uid;
        gid_ = user->pw_gid;
        switchUser_ = true;
        // Comes last, so that the configuration, the link and the security database made above
        // change owner too.
        GiveTo(folder_, uid_, gid_);
    }
}

PrivateServer::~PrivateServer() {
    Stop();
}

void PrivateServer::Start() {
    if (Running())
        return;
    server_.setProcessEnvironment(ServerEnvironment(folder_));
    server_.setProcessChannelMode(QProcess::MergedChannels);
    // Never outlives the test process, even one that crashes.
    server_.setChildProcessModifier([this] {
        // Runs in the child between fork and exec. The order matters: once setuid has given up
        // root, the process may no longer change its groups. _exit leaves without running the exit
        // handlers copied from the test process.
        if (switchUser_ && (setgroups(0, nullptr) != 0 || setgid(gid_) != 0 || setuid(uid_) != 0))
            _exit(127);
        // Must follow the user switch, because Linux clears this setting when a process changes
        // its effective user or group.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
    });
    server_.start(kServer, {});
    if (!server_.waitForStarted())
        throw FixtureError{QStringLiteral("%1 did not start").arg(kServer)};
    // Tries a connection every 20 ms for up to 10 s. On giving up, the server's output is read for
    // the message and the server is stopped before the throw.
    const QDeadlineTimer deadline(10000);
    while (!Listening(port_)) {
        if (!Running() || deadline.hasExpired()) {
            const QByteArray output = server_.readAll();
            Stop();
            throw FixtureError{
                QStringLiteral("the private Firebird server does not listen on %1: %2")
                    .arg(port_)
                    .arg(QString::fromLocal8Bit(output))};
        }
        QThread::msleep(20);
    }
}

void PrivateServer::Stop() {
    if (!Running())
        return;
    server_.terminate();
    // Firebird 3.0.11 sometimes ignores SIGTERM.
    if (!server_.waitForFinished(3000)) {
        server_.kill();
        server_.waitForFinished(10000);
    }
}

QString PrivateServer::RemotePath(const QString& localPath) const {
    // Port 3055 and /tmp/a.fdb give localhost/3055:/tmp/a.fdb. The path is filled in last, so a %1
    // inside it is left as it stands.
    return QStringLiteral("localhost/%1:%2").arg(port_).arg(localPath);
}
