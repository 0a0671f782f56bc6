/*
 * Builds a small Firebird database by feeding SQL to isql-fb, and makes damaged copies of such a
 * file by overwriting bytes in memory. The build runs under a temporary Firebird root of its own,
 * so the machine's configuration does not shape the result. The damage is driven by one seeded
 * generator whose draws decide, in order, the pages, the runs and the bytes. Adding, dropping or
 * reordering a draw therefore changes the file that a seed names. Failures in either half are
 * thrown as FixtureError.
 */
#include "DamagedStore.h"

#include "StoreDatabase.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtGlobal>

namespace {

const QString kSystemRoot = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");

// The statements of scripts/create-sample-db.sh, kept here so that the fixture's seeds keep naming
// the same files when the script changes.
const QByteArray kSampleStatements =
    "CREATE TABLE Encerra (\n"
    "    CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE);\n"
    "INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-11-28 09:12');\n"
    "INSERT INTO Encerra VALUES ('01', '0001', '0001', '2026-12-14 18:40');\n"
    "INSERT INTO Encerra VALUES ('01', '0002', '0002', '2026-12-14 19:05');\n"
    "INSERT INTO Encerra VALUES ('01', '0003', '0003', '2025-06-30 12:00');\n"
    "INSERT INTO Encerra VALUES ('01', '0002', '0004', '2026-12-13 10:30');\n"
    "INSERT INTO Encerra VALUES ('02', '0001', '0001', '2026-12-12 08:00');\n"
    "INSERT INTO Encerra VALUES ('02', '0002', '0002', '2026-12-14 20:15');\n"
    "INSERT INTO Encerra VALUES ('03', '0001', '0001', '2026-10-01 14:45');\n"
    "INSERT INTO Encerra VALUES ('03', '0005', '0002', NULL);\n"
    "COMMIT;\n";

// Firebird 3 (ODS 12) page layout.
constexpr qsizetype kPageSizeOffset = 16; // hdr_page_size, 16 bits little-endian
constexpr char kHeaderPage = 1;           // pag_header
constexpr char kDataPage = 5;             // pag_data

// At most 3 * 4 * 32 = 384 bytes are overwritten in a copy. Changing any of these limits changes
// what the recorded seeds produce.
constexpr quint64 kMaxDamagedPages = 3;
constexpr quint64 kMaxRunsPerPage = 4;
constexpr quint64 kMaxRunLength = 32;

// SplitMix64: fixed arithmetic, so the same numbers on every compiler and library (the standard
// distributions are not).
class SplitMix64 {
public:
    explicit SplitMix64(quint64 seed) : state_(seed) {}
    // The state advances by a fixed odd step, wrapping modulo 2^64, and only the returned copy is
    // mixed.
    quint64 Next() {
        quint64 z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // A number in [0, n); the modulo bias is far below anything a test could notice.
    quint64 Below(quint64 n) { return Next() % n; }

private:
    quint64 state_;
};

QByteArray ReadWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FixtureError{QStringLiteral("cannot read %1: %2").arg(path, file.errorString())};
    return file.readAll();
}

void WriteWhole(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    // The flush brings out write errors that buffering would otherwise hide until the file closes,
    // where nobody checks them.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes) != bytes.size() || !file.flush())
        throw FixtureError{QStringLiteral("cannot write %1: %2").arg(path, file.errorString())};
}

} // namespace

void CreateSampleStore(const QString& path) {
    QTemporaryDir root;
    const QString folder = root.path();
    QDir(folder).mkpath(QStringLiteral("lock"));
    QDir(folder).mkpath(QStringLiteral("tmp"));
    QFile conf(folder + QStringLiteral("/firebird.conf"));
    if (!conf.open(QIODevice::WriteOnly) || conf.write("GCPolicy = cooperative\n") < 0)
        throw FixtureError{QStringLiteral("cannot write firebird.conf")};
    conf.close();
    // FIREBIRD points at the temporary folder, so the engine looks there for its message file and
    // character set support; links supply the installed ones.
    for (const QString& entry : {QStringLiteral("intl"), QStringLiteral("firebird.msg")})
        if (!QFile::link(kSystemRoot + u'/' + entry, folder + u'/' + entry))
            throw FixtureError{QStringLiteral("cannot link %1").arg(entry)};

    // CREATE DATABASE refuses a file that already exists.
    QFile::remove(path);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), folder);
    env.insert(QStringLiteral("FIREBIRD_LOCK"), folder + QStringLiteral("/lock"));
    env.insert(QStringLiteral("FIREBIRD_TMP"), folder + QStringLiteral("/tmp"));
    env.insert(QStringLiteral("ISC_USER"), QStringLiteral("SYSDBA"));
    QProcess isql;
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q")});
    if (!isql.waitForStarted())
        throw FixtureError{QStringLiteral("isql-fb did not start")};
    // BAIL makes isql stop at the first failing statement. A quote in the path is doubled to stay
    // inside the SQL literal: a'b.fb becomes a''b.fb.
    isql.write("SET SQL DIALECT 1;\nSET BAIL ON;\nCREATE DATABASE '" +
               QFile::encodeName(path).replace('\'', "''") + "' DEFAULT CHARACTER SET NONE;\n" +
               kSampleStatements);
    // End of input is what makes isql exit; without it the wait below would run to its 60 seconds.
    isql.closeWriteChannel();
    if (!isql.waitForFinished(60000)) {
        isql.kill();
        isql.waitForFinished();
        throw FixtureError{QStringLiteral("isql-fb did not finish making %1").arg(path)};
    }
    const QByteArray output = isql.readAll();
    // The output is searched as well, so that an SQL error counts even if the exit code is 0.
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0 ||
        output.contains("Statement failed") || output.contains("SQLSTATE"))
        throw FixtureError{QString::fromLocal8Bit(output)};
}

void WriteDamagedCopy(const QString& source, const QString& target, quint32 seed) {
    QByteArray bytes = ReadWhole(source);
    if (bytes.size() < kPageSizeOffset + 2 || bytes.at(0) != kHeaderPage)
        throw FixtureError{QStringLiteral("%1 is no Firebird database").arg(source)};
    const qsizetype pageSize = qFromLittleEndian<quint16>(bytes.constData() + kPageSizeOffset);
    // A power of two shares no bit with its predecessor: 8192 & 8191 is 0. Rejecting 0 here also
    // keeps the page loop below from running forever.
    if (pageSize < 1024 || (pageSize & (pageSize - 1)) != 0)
        throw FixtureError{QStringLiteral("%1: unexpected page size %2").arg(source).arg(pageSize)};

    QList<qsizetype> dataPages;
    // Starts past the header, page 0, and takes whole pages only: with 8192-byte pages, a
    // 20000-byte file offers just page 1.
    for (qsizetype page = 1; (page + 1) * pageSize <= bytes.size(); ++page)
        if (bytes.at(page * pageSize) == kDataPage)
            dataPages.append(page);
    if (dataPages.isEmpty())
        throw FixtureError{QStringLiteral("%1 has no data pages").arg(source)};

    SplitMix64 random(seed);
    const quint64 pages = 1 + random.Below(kMaxDamagedPages);
    for (quint64 p = 0; p < pages; ++p) {
        // Pages are drawn with repetition, so two draws may hit the same page and fewer distinct
        // pages end up damaged.
        const qsizetype start = dataPages.at(static_cast<qsizetype>(
                                    random.Below(static_cast<quint64>(dataPages.size())))) *
                                pageSize;
        const quint64 runs = 1 + random.Below(kMaxRunsPerPage);
        for (quint64 r = 0; r < runs; ++r) {
            const auto length = static_cast<qsizetype>(1 + random.Below(kMaxRunLength));
            // Keeps the run inside its page: with 8192-byte pages and length 32, the offset is at
            // most 8160 and the last byte is 8191. Offset 0 is possible, so the page's type byte
            // can be overwritten too; the list of data pages was taken beforehand and does not
            // change.
            const auto offset =
                static_cast<qsizetype>(random.Below(static_cast<quint64>(pageSize - length + 1)));
            for (qsizetype i = 0; i < length; ++i)
                bytes[start + offset + i] = static_cast<char>(random.Next() & 0xFF);
        }
    }
    WriteWhole(target, bytes);
}
