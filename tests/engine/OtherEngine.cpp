/*
 * Runs isql-fb as a child process on a store database, where the environment handed to it picks
 * the Firebird root and so the engine's configuration. DefaultEngine builds the base environment
 * and OwnRoot::Environment lays its own root and lock folder over it; either then goes to
 * CountOnce or HeldBy. CountOnce closes the input at once, so the process ends and its whole
 * output is judged, while HeldBy leaves the input open and the process attached until destruction.
 * An OwnRoot must outlive the processes started with its environment, because its temporary folder
 * goes with it. Setup failures throw FixtureError, but a refused database only shows in the
 * result.
 */
#include "OtherEngine.h"

#include "StoreDatabase.h"

#include <QDir>
#include <QFile>

namespace {

constexpr const char* kCount = "SET LIST ON;\nSELECT COUNT(*) AS HELD_ROWS FROM Encerra;\n";

// When its engine refuses a file, Firebird's client asks the server on its port (the Loopback
// provider): port 1, where nothing listens, keeps the answer the engine's, whatever runs on 3050.
constexpr const char* kNoServer = "RemoteServicePort = 1\n";

// A Firebird root with nothing but kNoServer and the system's character sets: Firebird's
// defaults otherwise.
const QString& NoServerRoot() {
    // Both statics last until the process exits, so an environment naming this root stays usable;
    // dir comes first because path's initializer writes into it.
    static const QTemporaryDir dir;
    static const QString path = [] {
        QFile conf(dir.filePath(QStringLiteral("firebird.conf")));
        if (!dir.isValid() || !conf.open(QIODevice::WriteOnly) || conf.write(kNoServer) < 0 ||
            !QFile::link(QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0/intl"),
                         dir.filePath(QStringLiteral("intl"))))
            throw FixtureError{QStringLiteral("cannot make a Firebird root")};
        return dir.path();
    }();
    return path;
}

} // namespace

OwnRoot::OwnRoot(const QByteArray& mode) {
    // Leaving the constructor closes conf and flushes it, before an isql-fb given this root can
    // read it.
    QFile conf(dir_.filePath(QStringLiteral("firebird.conf")));
    if (!dir_.isValid() || !QDir(dir_.path()).mkdir(QStringLiteral("lock")) ||
        !conf.open(QIODevice::WriteOnly) ||
        conf.write("ServerMode = " + mode + '\n' + kNoServer) < 0)
        throw FixtureError{QStringLiteral("cannot make a Firebird root")};
}

QProcessEnvironment OwnRoot::Environment() const {
    QProcessEnvironment env = DefaultEngine();
    env.insert(QStringLiteral("FIREBIRD"), dir_.path());
    env.insert(QStringLiteral("FIREBIRD_LOCK"), dir_.filePath(QStringLiteral("lock")));
    return env;
}

QProcessEnvironment DefaultEngine() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"FIREBIRD_LOCK", "ISC_USER", "ISC_PASSWORD"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("FIREBIRD"), NoServerRoot());
    return env;
}

IsqlRun CountOnce(const QString& database, const QProcessEnvironment& env) {
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), database});
    if (!isql.waitForStarted())
        throw FixtureError{QStringLiteral("isql-fb did not start")};
    isql.write(kCount);
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000))
        throw FixtureError{QStringLiteral("isql-fb did not finish")};
    IsqlRun run;
    run.output = isql.readAll();
    run.read = run.output.contains("HELD_ROWS") && !run.output.contains("Statement failed");
    return run;
}

HeldBy::HeldBy(const QString& database, const QProcessEnvironment& env) {
    isql_.setProcessEnvironment(env);
    isql_.setProcessChannelMode(QProcess::MergedChannels);
    isql_.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), database});
    if (!isql_.waitForStarted())
        throw FixtureError{QStringLiteral("isql-fb did not start")};
    isql_.write(kCount);
    isql_.write("SELECT 'answered' AS STATE FROM RDB$DATABASE;\n");
    // Waits for the second query's answer, by which time the count is fully printed. An isql-fb
    // that exits, or 60 seconds of silence, also ends the loop.
    while (!output_.contains("answered") && !output_.contains("Statement failed") &&
           isql_.waitForReadyRead(60000))
        output_ += isql_.readAll();
    attached_ = output_.contains("HELD_ROWS") && !output_.contains("Statement failed");
}

HeldBy::~HeldBy() {
    // End of input makes isql-fb quit and detach by itself; kill is only for one still running
    // after 30 seconds.
    isql_.closeWriteChannel();
    if (!isql_.waitForFinished(30000))
        isql_.kill();
    isql_.waitForFinished();
}
