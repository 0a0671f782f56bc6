// A property check: many small random Encerra tables listed through the window's show command,
// each compared with the listing this test works out itself from the rows it inserted (groups,
// latest date, widths, day only, order; rows tied on branch, machine and date as a set). Dates
// run from 1800 to 2100, so days before day zero with a time of day come up in every run.
// The run's base seed is printed; TARVELO_DIFF_SEED=<seed> replays one failing case.

#include "BadInputs.h"
#include "DBClient.h"
#include "ModalBoxes.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>
#include <ibase.h>
#include <optional>

namespace {

constexpr int kCases = 150;

// Writes rows into a database through the client library in this process, so a case costs
// milliseconds; isql-fb would start an engine for each.
class DirectWriter {
public:
    DirectWriter(const QString& path, int dialect)
        : dialect_(static_cast<unsigned short>(dialect)) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        const std::string user = "SYSDBA";
        dpb += static_cast<char>(isc_dpb_user_name);
        dpb += static_cast<char>(user.size());
        dpb += user;
        // No flush to disk on every commit: these databases live for one test run.
        dpb += static_cast<char>(isc_dpb_force_write);
        dpb += static_cast<char>(1);
        dpb += static_cast<char>(0);
        const QByteArray file = QFile::encodeName(path);
        ISC_STATUS_ARRAY status{};
        if (isc_attach_database(status, 0, file.constData(), &db_, static_cast<short>(dpb.size()),
                                dpb.data()))
            Fail(status);
    }
    ~DirectWriter() {
        ISC_STATUS_ARRAY status{};
        if (db_)
            isc_detach_database(status, &db_);
    }
    DirectWriter(const DirectWriter&) = delete;
    DirectWriter& operator=(const DirectWriter&) = delete;

    // Runs the statements in one transaction and commits.
    void Execute(const QList<QByteArray>& statements) {
        ISC_STATUS_ARRAY status{};
        isc_tr_handle tr = 0;
        if (isc_start_transaction(status, &tr, 1, &db_, 0, nullptr))
            Fail(status);
        for (const QByteArray& sql : statements)
            if (isc_dsql_execute_immediate(status, &db_, &tr,
                                           static_cast<unsigned short>(sql.size()), sql.constData(),
                                           dialect_, nullptr)) {
                ISC_STATUS_ARRAY ignored{};
                isc_rollback_transaction(ignored, &tr);
                Fail(status, sql);
            }
        if (isc_commit_transaction(status, &tr))
            Fail(status);
    }

private:
    [[noreturn]] static void Fail(const ISC_STATUS* status, const QByteArray& sql = {}) {
        QByteArray text = sql + '\n';
        char line[512];
        const ISC_STATUS* vector = status;
        while (fb_interpret(line, sizeof line, &vector))
            text += QByteArray(line) + '\n';
        throw FixtureError{QString::fromLocal8Bit(text)};
    }

    isc_db_handle db_ = 0;
    unsigned short dialect_;
};

// One layout of Encerra the store databases come in.
struct Variant {
    const char* name;
    int dialect;
    bool codChar;
    int codLength;
    bool pdvChar;
    int pdvLength;
    bool maqChar;
    int maqLength;
    const char* dateType;
    bool timeOfDay;

    QByteArray Columns() const {
        const auto text = [](bool isChar, int length) {
            return (isChar ? "CHAR(" : "VARCHAR(") + QByteArray::number(length) + ')';
        };
        return "CodEmpresa " + text(codChar, codLength) + ", PDV " + text(pdvChar, pdvLength) +
               ", Maquina " + text(maqChar, maqLength) + ", Dt_movimento " + dateType;
    }
};

const Variant kVariants[] = {
    {"store", 1, true, 2, true, 4, true, 4, "DATE", true},
    {"varchar", 1, false, 6, false, 8, false, 8, "DATE", true},
    {"mixed", 1, true, 3, false, 6, true, 6, "TIMESTAMP", true},
    {"dialect3", 3, false, 4, true, 5, false, 5, "DATE", false},
    // Dates kept as text, read by parsing them; the fixed layout sorts as the dates do.
    {"textdate", 1, true, 2, false, 4, true, 4, "VARCHAR(19)", true},
};

// The range drawn: both sides of day zero (30 December 1899), where the time of day counts
// away from zero.
const QDate kFirstDay(1800, 1, 1);
const QDate kLastDay(2100, 12, 31);

// A receipt as inserted: raw Windows-1252 bytes, no trailing blanks; a date of none.
struct Receipt {
    QByteArray cod, pdv, maq;
    std::optional<QDateTime> date;
};

// Firebird compares text as if the shorter were padded with blanks, byte by byte unsigned.
int CompareText(const QByteArray& a, const QByteArray& b) {
    const qsizetype n = std::max(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : ' ');
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : ' ');
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

// Empty dates first, as Firebird sorts them ascending.
int CompareDate(const std::optional<QDateTime>& a, const std::optional<QDateTime>& b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    return *a < *b ? -1 : (*b < *a ? 1 : 0);
}

// A value as the result table holds it: CHAR comes back blank-padded, then the width applies.
QString Shown(const QByteArray& raw, bool isChar, int length, int width) {
    const QByteArray value = isChar ? raw.leftJustified(length, ' ') : raw;
    return DecodeWin1252(value.constData(), value.size()).left(width);
}

struct Group {
    Receipt key;
    std::optional<QDateTime> latest;
};

// The statement's order: branch, machine, latest date.
int Order(const Group& a, const Group& b) {
    if (const int c = CompareText(a.key.cod, b.key.cod))
        return c;
    if (const int c = CompareText(a.key.maq, b.key.maq))
        return c;
    return CompareDate(a.latest, b.latest);
}

// One group per branch, PDV number and machine, with its latest date; in the server's order.
QList<Group> GroupsOf(const QList<Receipt>& receipts) {
    QList<Group> groups;
    for (const Receipt& r : receipts) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return CompareText(g.key.cod, r.cod) == 0 && CompareText(g.key.pdv, r.pdv) == 0 &&
                   CompareText(g.key.maq, r.maq) == 0;
        });
        if (it == groups.end()) {
            groups.append({r, r.date});
        } else if (CompareDate(r.date, it->latest) > 0) {
            it->latest = r.date;
        }
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group& a, const Group& b) { return Order(a, b) < 0; });
    return groups;
}

// The listing worked out from the rows: segments of rows tied on branch, machine and date.
// The day is the calendar day written, never worked out by the code under test.
QList<QList<Row>> Expected(const Variant& v, const QList<Receipt>& receipts) {
    const QList<Group> groups = GroupsOf(receipts);
    QList<QList<Row>> segments;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        if (i == 0 || Order(groups[i - 1], g) != 0)
            segments.append(QList<Row>());
        segments.last().append({Shown(g.key.cod, v.codChar, v.codLength, 2),
                                Shown(g.key.maq, v.maqChar, v.maqLength, 4),
                                Shown(g.key.pdv, v.pdvChar, v.pdvLength, 4),
                                g.latest ? g.latest->date() : QDate(1899, 12, 30)});
    }
    return segments;
}

// Text from a small alphabet that makes ties, accents (Windows-1252 bytes), quotes and inner
// blanks likely; never a trailing blank.
QByteArray RandomText(QRandomGenerator& rng, int maxLength) {
    static const QByteArray alphabet("0123A Bz'\xC7\xE3\xBA\xE9\x80", 14);
    const int length = 1 + static_cast<int>(rng.bounded(maxLength));
    QByteArray text;
    for (int i = 0; i < length; ++i)
        text += alphabet[static_cast<qsizetype>(rng.bounded(alphabet.size()))];
    while (text.endsWith(' '))
        text.chop(1);
    return text.isEmpty() ? QByteArray("0") : text;
}

QList<QByteArray> Pool(QRandomGenerator& rng, int maxLength) {
    QList<QByteArray> pool;
    for (int i = 0, n = 1 + static_cast<int>(rng.bounded(4)); i < n; ++i)
        pool.append(RandomText(rng, maxLength));
    return pool;
}

QList<Receipt> RandomReceipts(QRandomGenerator& rng, const Variant& v) {
    const QList<QByteArray> cods = Pool(rng, v.codLength);
    const QList<QByteArray> pdvs = Pool(rng, v.pdvLength);
    const QList<QByteArray> maqs = Pool(rng, v.maqLength);
    QList<QDateTime> dates;
    for (int i = 0, n = 1 + static_cast<int>(rng.bounded(4)); i < n; ++i) {
        const QDate day =
            kFirstDay.addDays(rng.bounded(static_cast<int>(kFirstDay.daysTo(kLastDay)) + 1));
        const int seconds =
            v.timeOfDay && rng.bounded(2) ? static_cast<int>(rng.bounded(86400)) : 0;
        // UTC: no local time shift can move a date-time written from the calendar.
        dates.append(QDateTime(day, QTime(0, 0).addSecs(seconds), Qt::UTC));
    }
    const auto pick = [&](const auto& list) {
        return list[static_cast<qsizetype>(rng.bounded(static_cast<int>(list.size())))];
    };
    QList<Receipt> receipts;
    for (int i = 0, n = static_cast<int>(rng.bounded(25)); i < n; ++i) {
        Receipt r{pick(cods), pick(pdvs), pick(maqs), std::nullopt};
        if (rng.bounded(5) != 0)
            r.date = pick(dates);
        receipts.append(r);
    }
    return receipts;
}

QByteArray Insert(const Variant& v, const Receipt& r) {
    QByteArray date = "NULL";
    if (r.date)
        date = '\'' +
               r.date->toString(v.timeOfDay ? "yyyy-MM-dd HH:mm:ss" : "yyyy-MM-dd").toLatin1() +
               '\'';
    return "INSERT INTO Encerra (CodEmpresa, PDV, Maquina, Dt_movimento) VALUES (" +
           SqlLiteral(r.cod) + ", " + SqlLiteral(r.pdv) + ", " + SqlLiteral(r.maq) + ", " + date +
           ")";
}

QString Describe(const QList<Receipt>& receipts) {
    QString text;
    for (const Receipt& r : receipts)
        text += QStringLiteral("  [%1|%2|%3|%4]\n")
                    .arg(DecodeWin1252(r.cod.constData(), r.cod.size()),
                         DecodeWin1252(r.pdv.constData(), r.pdv.size()),
                         DecodeWin1252(r.maq.constData(), r.maq.size()),
                         r.date ? r.date->toString(Qt::ISODate) : QStringLiteral("NULL"));
    return text;
}

QString Describe(const QList<Row>& rows) {
    QString text;
    for (const Row& r : rows) {
        char* row = toString(r);
        text += QStringLiteral("  ") + QString::fromUtf8(row) + u'\n';
        delete[] row;
    }
    return text;
}

// The rows match the segments in order, each segment as a set.
bool Matches(QList<Row> rows, const QList<QList<Row>>& segments) {
    const auto less = [](const Row& a, const Row& b) {
        return std::tie(a.codEmpresa, a.maquina, a.pdv, a.data) <
               std::tie(b.codEmpresa, b.maquina, b.pdv, b.data);
    };
    qsizetype at = 0;
    for (QList<Row> segment : segments) {
        if (at + segment.size() > rows.size())
            return false;
        QList<Row> got = rows.mid(at, segment.size());
        std::sort(got.begin(), got.end(), less);
        std::sort(segment.begin(), segment.end(), less);
        if (got != segment)
            return false;
        at += segment.size();
    }
    return at == rows.size();
}

} // namespace

class TestDifferential : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("x")};
    StoreDatabases dbs_;

private slots:
    // The writer runs the embedded engine in this process: its threads end before the process
    // does, so that nothing of it is still running when the leak checker stops the world.
    void cleanupTestCase() { fb_shutdown(0, fb_shutrsn_exit_called); }

    void listingMatchesTheRows() {
        bool ok = false;
        // Unsigned, as printed: a seed above the largest int replays too.
        const quint32 replay = qEnvironmentVariable("TARVELO_DIFF_SEED").toUInt(&ok, 0);
        const quint32 base = ok ? replay : QRandomGenerator::global()->generate();
        const int cases = ok ? 1 : kCases;
        qInfo("base seed %u (TARVELO_DIFF_SEED=<seed> replays one case)", base);

        QList<QString> paths;
        try {
            for (const Variant& v : kVariants)
                paths.append(dbs_.Create(QStringLiteral("%1.fb").arg(v.name),
                                         {"CREATE TABLE Encerra (" + v.Columns() + ")"},
                                         v.dialect));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }

        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        int rowsSeen = 0;
        int beforeDayZeroWithTime = 0;
        for (int i = 0; i < cases; ++i) {
            const quint32 seed = base + static_cast<quint32>(i);
            QRandomGenerator rng(seed);
            const auto which =
                static_cast<qsizetype>(rng.bounded(static_cast<int>(std::size(kVariants))));
            const Variant& v = kVariants[which];
            const QList<Receipt> receipts = RandomReceipts(rng, v);
            QList<QByteArray> statements{"DELETE FROM Encerra"};
            for (const Receipt& r : receipts)
                statements.append(Insert(v, r));
            // One engine holds a file at a time: the window lets go of the last listing's file
            // before the rows are written, and the writer lets go before the listing.
            frm.CnSorvala->SetConnected(false);
            try {
                DirectWriter(paths[which], v.dialect).Execute(statements);
            } catch (const FixtureError& e) {
                QFAIL(qPrintable(QStringLiteral("seed %1: %2").arg(seed).arg(e.message)));
            }

            frm.EdBancoSorvala->setText(paths[which]);
            ModalBoxes boxes;
            frm.btMostrar->click();
            const QList<Row> rows = Rows(*frm.cdsDados);
            const QList<QList<Row>> expected = Expected(v, receipts);
            const QString context = QStringLiteral("seed %1, layout %2 (%3)\ninserted:\n%4"
                                                   "listed:\n%5")
                                        .arg(seed)
                                        .arg(v.name, QString::fromLatin1(v.Columns()),
                                             Describe(receipts), Describe(rows));
            QVERIFY2(Matches(rows, expected), qPrintable(context));
            // A warning exactly when nothing was found, and nothing else.
            QCOMPARE(boxes.Seen().size(), receipts.isEmpty() ? 1 : 0);
            if (receipts.isEmpty())
                QCOMPARE(boxes.Seen()[0].caption, QString("Alerta"));
            rowsSeen += static_cast<int>(rows.size());
            for (const Group& g : GroupsOf(receipts))
                if (g.latest && g.latest->date() < QDate(1899, 12, 30) &&
                    g.latest->time() != QTime(0, 0))
                    ++beforeDayZeroWithTime;
        }
        QVERIFY(rowsSeen > 0);
        // A whole run lists such dates; a replayed case need not.
        QVERIFY(ok || beforeDayZeroWithTime > 0);
    }
};

QTEST_MAIN(TestDifferential)
#include "test_differential.moc"
