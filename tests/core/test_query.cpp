/*
 * Runs SQL through TSQLQuery over a TSQLConnection against two Firebird databases, one for each
 * dialect, and checks the field texts, date-times, end-of-rows state and errors that come back.
 * Both databases are created once, before the first test; a test that needs one opens its own
 * connection to it and gives the query a raw pointer to that connection. The connection is
 * declared before its queries, so it outlives them. Table-driven tests come as pairs: the method
 * ending in _data fills the rows, and its namesake runs once for each row.
 */
#include "Listing.h"
#include "Login.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"

#include <QLocale>
#include <QSet>
#include <QTest>
#include <cmath>
#include <memory>

namespace {
// Expected dates use the short format of the machine's own locale, so the tests hold wherever they
// run, as long as AsString formats with the same locale.
QString ShortDate(int y, int m, int d) {
    return QLocale::system().toString(QDate(y, m, d), QLocale::ShortFormat);
}
} // namespace

class TestQuery : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    // Both hold what dbs_.Create returned and are empty until initTestCase has run; Connect passes
    // one of them on as the database to open.
    QString dialect1_;
    QString dialect3_;

    // Opens a new connection on each call. A dialect other than 1 goes to the dialect 3 database.
    // The caller must keep the returned pointer for as long as a query uses it, since queries get
    // only cn.get().
    std::unique_ptr<TSQLConnection> Connect(int dialect) {
        auto cn = std::make_unique<TSQLConnection>();
        LoadStoredSettings(*cn);
        // Set after the stored settings are loaded, so that a dialect among them cannot replace
        // the one asked for, and before the connection is opened.
        cn->Params.SetValue("SQLDialect", QString::number(dialect));
        ConnectTo(*cn, dialect == 1 ? dialect1_ : dialect3_, "pw");
        return cn;
    }

private slots:
    // Qt Test calls this once before the first test function, so every test finds both databases
    // in place.
    void initTestCase() {
        // The rows 1, 2 and 3 of N are what the tests on reading forward, on the empty result and
        // on the bad statement count on; the tests only read them.
        dialect1_ = dbs_.Create("d1.fb", {"CREATE TABLE N (I INTEGER)", "INSERT INTO N VALUES (1)",
                                          "INSERT INTO N VALUES (2)", "INSERT INTO N VALUES (3)"});
        // No table is needed here: the dialect 3 tests select constants from rdb$database, a
        // system table with one row.
        dialect3_ = dbs_.Create("d3.fb", {}, 3);
    }

    void statementTextAsSent() {
        // 314 is 7 lines of 44 characters, 308, plus the 6 carriage returns between them.
        QCOMPARE(listing::Statement.size(), 314);
        const QStringList lines = listing::Statement.split(u'\r');
        QCOMPARE(lines.size(), 7);
        for (const QString& line : lines)
            QCOMPARE(line.size(), 44);
        // The leading and trailing blanks count: they pad the line to its 44 characters.
        QCOMPARE(lines[3], QString("        Max(Encerra.Dt_movimento) as data   "));
        TSQLQuery query;
        query.SQL.SetText(listing::Statement);
        QCOMPARE(query.SQL.Count(), 7);
        // The list splits at the lone carriage returns and joins with CR LF after every line, the
        // last included: 7 * (44 + 2) = 322.
        QCOMPARE(query.SQL.Text().size(), 322);
        QVERIFY(query.SQL.Text().endsWith("data         \r\n"));
    }

    void values_data() {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("asString");
        QTest::addColumn<double>("asDateTime"); // NaN: reading as date-time fails
        QTest::addColumn<QString>("dateFailure");
        // NaN only marks the rows that must fail; values() looks for it with isnan before it
        // compares.
        const double nan = std::nan("");
        // Day 45293, counted from day zero, 1899-12-30.
        const double jan2 = DayNumber(QDate(2024, 1, 2));
        // A char column comes back padded to its declared width, and the error text quotes the
        // value with that padding.
        QTest::newRow("char padded") << 1 << "cast('ab' as char(4))"
                                     << "ab  " << nan << "'ab  ' is not a valid date and time";
        QTest::newRow("varchar") << 1 << "cast('xyz' as varchar(10))"
                                 << "xyz" << nan << "'xyz' is not a valid date and time";
        QTest::newRow("varchar ISO date") << 1 << "cast('2024-01-02' as varchar(10))"
                                          << "2024-01-02" << jan2 << "";
        // 06:00 is a quarter of a day, hence the 0.25 added to the day number.
        QTest::newRow("varchar ISO date-time") << 1 << "cast('2024-01-02 06:00:00' as varchar(20))"
                                               << "2024-01-02 06:00:00" << jan2 + 0.25 << "";
        // Text of blanks alone reads as 0.0 like a NULL, instead of failing like 'xyz', while
        // AsString still gives the blanks.
        QTest::newRow("blank varchar") << 1 << "cast('  ' as varchar(4))"
                                       << "  " << 0.0 << "";
        // Numbers are refused for their type, whatever their value. The message names the field V
        // because the server turns the unquoted alias v into upper case.
        QTest::newRow("smallint") << 1 << "cast(12 as smallint)"
                                  << "12" << nan << "Cannot access field 'V' as type DateTime";
        QTest::newRow("integer") << 1 << "cast(-7 as integer)"
                                 << "-7" << nan << "Cannot access field 'V' as type DateTime";
        // The scale decides the decimals shown, so 12.5 with scale 2 keeps its trailing zero.
        QTest::newRow("numeric 9,2")
            << 1 << "cast(12.5 as numeric(9,2))"
            << "12.50" << nan << "Cannot access field 'V' as type DateTime";
        // Numerics are stored as scaled integers, here -5 with two decimals. The whole part is 0
        // and carries no sign, so the minus has to be kept separately.
        QTest::newRow("numeric negative fraction")
            << 1 << "cast(-0.05 as numeric(4,2))"
            << "-0.05" << nan << "Cannot access field 'V' as type DateTime";
        QTest::newRow("double") << 1 << "cast(1.5 as double precision)"
                                << "1.5" << nan << "Cannot access field 'V' as type DateTime";
        // In dialect 1 the type date also holds a time of day. 10:30 is 10.5 / 24 = 0.4375 of a
        // day.
        QTest::newRow("timestamp with time")
            << 1 << "cast('2024-01-02 10:30:00' as date)" << ShortDate(2024, 1, 2) + " 10:30:00"
            << jan2 + 0.4375 << "";
        // At midnight the text is the date alone, without 00:00:00.
        QTest::newRow("timestamp midnight")
            << 1 << "cast('2024-01-02' as date)" << ShortDate(2024, 1, 2) << jan2 << "";
        QTest::newRow("null date") << 1 << "cast(null as date)"
                                   << "" << 0.0 << "";
        QTest::newRow("null text") << 1 << "cast(null as varchar(3))"
                                   << "" << 0.0 << "";
        QTest::newRow("dialect 3 date")
            << 3 << "cast('2024-01-02' as date)" << ShortDate(2024, 1, 2) << jan2 << "";
        // A time has no day, so it reads as a bare fraction, 18 / 24 = 0.75, and its text shows no
        // date.
        QTest::newRow("dialect 3 time") << 3 << "cast('18:00:00' as time)"
                                        << "18:00:00" << 0.75 << "";
        // Day zero itself: the number is the bare fraction 0.5, as for a time, yet the text must
        // still show the date.
        QTest::newRow("dialect 3 timestamp") << 3 << "cast('1899-12-30 12:00' as timestamp)"
                                             << ShortDate(1899, 12, 30) + " 12:00:00" << 0.5 << "";
        // Before day zero the time of day goes away from zero: the value truncates to its day.
        QTest::newRow("timestamp before day zero")
            << 1 << "cast('1899-12-29 06:00' as date)" << ShortDate(1899, 12, 29) + " 06:00:00"
            << -1.25 << "";
        // 1800-01-01 is 36522 days before day zero; the 10 / 24 of a day is added to that size
        // before the sign is applied.
        QTest::newRow("timestamp in 1800")
            << 1 << "cast('1800-01-01 10:00' as date)" << ShortDate(1800, 1, 1) + " 10:00:00"
            << -(36522 + 10.0 / 24) << "";
        // The text stays as written, without seconds, while its date-time follows the same rule as
        // a real timestamp.
        QTest::newRow("varchar date-time before day zero")
            << 1 << "cast('1899-12-29 06:00' as varchar(20))"
            << "1899-12-29 06:00" << -1.25 << "";
        QTest::newRow("dialect 3 date before day zero")
            << 3 << "cast('1800-01-01' as date)" << ShortDate(1800, 1, 1) << -36522.0 << "";
        // Day -1 with 18:00 gives -(1 + 0.75) = -1.75.
        QTest::newRow("dialect 3 timestamp before day zero")
            << 3 << "cast('1899-12-29 18:00' as timestamp)" << ShortDate(1899, 12, 29) + " 18:00:00"
            << -1.75 << "";
        // This is 2 to the power 53, plus 1, which a double cannot hold; a conversion through
        // double would show a last digit of 2.
        QTest::newRow("bigint") << 3 << "cast(9007199254740993 as bigint)"
                                << "9007199254740993" << nan
                                << "Cannot access field 'V' as type DateTime";
        QTest::newRow("numeric 18,3")
            << 3 << "cast(-123.456 as numeric(18,3))"
            << "-123.456" << nan << "Cannot access field 'V' as type DateTime";
        QTest::newRow("boolean") << 3 << "true"
                                 << "True" << nan << "Cannot access field 'V' as type DateTime";
    }
    // Selects the expression as the single column v of a single row, then checks its text, its raw
    // bytes and its date-time in turn.
    void values() {
        QFETCH(int, dialect);
        QFETCH(QString, expression);
        QFETCH(QString, asString);
        QFETCH(double, asDateTime);
        QFETCH(QString, dateFailure);
        auto cn = Connect(dialect);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText("select " + expression + " as v from rdb$database");
        query.Open();
        TSQLField& field = query.FieldByName("v");
        QCOMPARE(field.AsString(), asString);
        // A text's bytes as the driver holds them; nothing for a value of another kind.
        const std::optional<QByteArrayView> bytes = field.AnsiText();
        // The search for char( matches varchar( as well. A NULL of any type, even a date, must
        // also give bytes, and they must be empty to match the empty asString.
        QCOMPARE(bytes.has_value(), expression.contains(u"char(") || field.IsNull());
        if (bytes)
            QCOMPARE(DecodeWin1252(bytes->data(), bytes->size()), asString);
        if (std::isnan(asDateTime)) {
            try {
                field.AsDateTime();
                // Reached only if nothing was thrown. QFAIL records the failure and leaves the
                // test, so it is not taken for the expected exception.
                QFAIL("reading as date-time should fail");
            } catch (const Exception& e) {
                QCOMPARE(e.Message(), dateFailure);
            }
        } else {
            // QCOMPARE on doubles allows a tiny relative difference, so fractions such as 10 / 24
            // need not match to the last bit.
            QCOMPARE(field.AsDateTime(), asDateTime);
        }
    }

    // The day read back is the day written, whatever the column's kind; before day zero too.
    void dayOfEveryDateKind_data() {
        QTest::addColumn<int>("dialect");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QDate>("day");
        // The times stand at both ends of the days around day zero, where rounding or flooring in
        // place of truncating would give a neighbouring day.
        const QList<std::pair<QString, QDate>> values{
            {"1800-01-01 10:00", QDate(1800, 1, 1)},     {"1899-12-29 06:00", QDate(1899, 12, 29)},
            {"1899-12-29 23:59", QDate(1899, 12, 29)},   {"1899-12-30 00:00", QDate(1899, 12, 30)},
            {"1899-12-30 23:59", QDate(1899, 12, 30)},   {"1899-12-31 12:00", QDate(1899, 12, 31)},
            {"2100-12-31 23:59:59", QDate(2100, 12, 31)}};
        const QList<std::pair<int, QString>> kinds{
            {1, "date"}, {1, "varchar(20)"}, {3, "timestamp"}, {3, "date"}};
        for (const auto& [dialect, type] : kinds) {
            // A fresh set for each kind: the same text may come again under another type, but not
            // twice under one.
            QSet<QString> added;
            for (const auto& [written, day] : values) {
                // A dialect-3 date holds no time of day.
                const QString text = dialect == 3 && type == "date" ? written.left(10) : written;
                // Cut to ten characters, 1899-12-29 06:00 and 1899-12-29 23:59 become the same
                // text, as do the two times on 1899-12-30, so a dialect 3 date gets five rows
                // instead of seven.
                if (added.contains(text))
                    continue;
                added.insert(text);
                QTest::addRow("%d %s %s", dialect, qPrintable(type), qPrintable(text))
                    << dialect << type << text << day;
            }
        }
    }
    void dayOfEveryDateKind() {
        QFETCH(int, dialect);
        QFETCH(QString, type);
        QFETCH(QString, written);
        QFETCH(QDate, day);
        auto cn = Connect(dialect);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText(
            QStringLiteral("select cast('%1' as %2) as v from rdb$database").arg(written, type));
        query.Open();
        // For a timestamp of 1800-01-01 10:00 the value is about -36522.42; truncated it is day
        // -36522, the day written, where flooring would give the day before.
        QCOMPARE(DateOf(query.FieldByName("v").AsDateTime()), day);
    }

    void accentedBytesBecomeUnicode() {
        auto cn = Connect(1);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        // In Windows-1252 the byte e3 is ã and 80 is the euro sign.
        const QByteArray sql("select 'Jo\xe3o \x80' as v from rdb$database");
        // The statement text is Unicode, so the bytes are decoded first; the test expects the same
        // bytes back from the server.
        query.SQL.SetText(DecodeWin1252(sql.constData(), sql.size()));
        query.Open();
        QCOMPARE(query.FieldByName("V").AsString(), QString::fromUtf8("João €"));
        QCOMPARE(query.FieldByName("V").AnsiText(), QByteArrayView("Jo\xe3o \x80"));
    }

    // Every kind side by side, in an order that leaves uneven gaps between them; a row of NULLs
    // between two rows of values, the second's texts shorter than the first's.
    void everyKindSideBySide() {
        // Holds a column type, two SQL literals for it and the text AsString must give for each.
        struct Kind {
            QString type, first, firstShown, second, secondShown;
        };
        // The shorter second texts, such as 'q' after 'xyz', would show characters left over from
        // an earlier row, and -8000000000 does not fit in 32 bits.
        const QList<Kind> kinds{
            {"char(3)", "'ab'", "ab ", "'c'", "c  "},
            {"smallint", "5", "5", "-6", "-6"},
            {"boolean", "true", "True", "false", "False"},
            {"bigint", "7", "7", "-8000000000", "-8000000000"},
            {"varchar(5)", "'xyz'", "xyz", "'q'", "q"},
            {"integer", "-2", "-2", "3", "3"},
            {"double precision", "1.5", "1.5", "-0.25", "-0.25"},
            {"timestamp", "'2024-01-02 06:00'", ShortDate(2024, 1, 2) + " 06:00:00",
             "'1899-12-29 18:00'", ShortDate(1899, 12, 29) + " 18:00:00"},
            {"time", "'18:00'", "18:00:00", "'06:30'", "06:30:00"},
            {"float", "2.5", "2.5", "-4", "-4"},
            {"date", "'2024-01-02'", ShortDate(2024, 1, 2), "'1800-01-01'", ShortDate(1800, 1, 1)},
        };
        QStringList rows;
        for (int row = 0; row < 3; ++row) {
            // The row number comes first because union all promises no order; the order by 1 below
            // sorts on it.
            QStringList columns{QString::number(row)};
            for (int i = 0; i < kinds.size(); ++i) {
                const Kind& kind = kinds[i];
                // The null is cast like the values, so all three selects agree on the type of each
                // column.
                const QString value = row == 0 ? kind.first : row == 1 ? "null" : kind.second;
                // The aliases run from c0 to c10, and the checks below find each field by that
                // name.
                columns << QStringLiteral("cast(%1 as %2) as c%3").arg(value, kind.type).arg(i);
            }
            rows << "select " + columns.join(", ") + " from rdb$database";
        }
        auto cn = Connect(3);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText(rows.join(" union all ") + " order by 1");
        query.Open();
        for (int row = 0; row < 3; ++row) {
            QVERIFY(!query.Eof());
            for (int i = 0; i < kinds.size(); ++i) {
                const TSQLField& field = query.FieldByName(QStringLiteral("c%1").arg(i));
                const QString shown = row == 0   ? kinds[i].firstShown
                                      : row == 1 ? QString()
                                                 : kinds[i].secondShown;
                QCOMPARE(field.IsNull(), row == 1);
                QCOMPARE(field.AsString(), shown);
            }
            query.Next();
        }
        QVERIFY(query.Eof());
    }

    void readsForwardToTheEnd() {
        auto cn = Connect(1);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        // Both columns are named I. Looking up the name must give the first, so 1, 2, 3 are
        // expected and not 10, 20, 30.
        query.SQL.SetText("select i, i * 10 as I from n order by 1");
        query.Open();
        QStringList seen;
        while (!query.Eof()) {
            seen << query.FieldByName("i").AsString();
            query.Next();
        }
        QCOMPARE(seen, (QStringList{"1", "2", "3"}));
        // Another step after the end must do no harm and leave the query at its end.
        query.Next();
        QVERIFY(query.Eof());
        query.Close();
        QVERIFY(cn->Connected()); // the connection stays open
    }

    // Many batches of rows: A and B from 1 to 100, N = A * 100 + B; V is NULL when B is a
    // multiple of 7, else B % 50 letters x; C pads every row to over 100 bytes.
    static QString ManyRows(const char* order) {
        // B % 50 is at most 49, so 49 letters are enough for the longest text.
        const QString letters(49, u'x');
        // N runs from 101 to 10100 without repeats, so sorting by it fixes the order of all 10000
        // rows. For B = 50 and B = 100 the remainder is 0 and V is an empty text, not a NULL.
        return QStringLiteral("with recursive r (i) as (select 1 from rdb$database union all "
                              "select i + 1 from r where i < 100) "
                              "select a.i * 100 + b.i as n, "
                              "cast(iif(mod(b.i, 7) = 0, null, substring('%1' from 1 for "
                              "mod(b.i, 50))) as varchar(60)) "
                              "as v, cast('c' as char(100)) as c from r a, r b order by 1 %2")
            .arg(letters, QLatin1String(order));
    }
    // Checks the query's current row against the row that holds `n`.
    static bool RowIs(TSQLQuery& query, int n) {
        // B runs from 1 to 100, not from 0 to 99: N = 200 is A = 1 and B = 100, so a remainder of
        // 0 stands for 100.
        const int b = n % 100 == 0 ? 100 : n % 100;
        const bool null = b % 7 == 0;
        // V needs both checks, since a NULL and an empty text give the same AsString. C is the
        // letter c padded with 99 blanks to its 100 characters.
        return query.FieldByName("n").AsString() == QString::number(n) &&
               query.FieldByName("v").IsNull() == null &&
               query.FieldByName("v").AsString() == (null ? QString() : QString(b % 50, u'x')) &&
               query.FieldByName("c").AsString() == u'c' + QString(99, u' ');
    }

    // Rows come ahead in a stream; a query closed before its end, or read in turns with another
    // on the same connection, still gives each query its own rows, in order, and nothing else.
    void queriesStoppedOrInTurnsKeepTheirRows_data() {
        QTest::addColumn<int>("firstRows"); // rows of the first query read before the second opens
        QTest::addColumn<bool>("closeFirst"); // closed then, or read in turns with the second
        QTest::newRow("closed after one row") << 1 << true;
        QTest::newRow("closed after many batches") << 6000 << true;
        QTest::newRow("in turns from the first row") << 1 << false;
        QTest::newRow("in turns after many batches") << 6000 << false;
    }
    // Reads part of the first query, opens the second on the same connection, then reads to the
    // end whatever is still open, checking each row as it comes.
    void queriesStoppedOrInTurnsKeepTheirRows() {
        QFETCH(int, firstRows);
        QFETCH(bool, closeFirst);
        auto cn = Connect(1);
        TSQLQuery first;
        first.SQLConnection = cn.get();
        first.SQL.SetText(ManyRows("asc"));
        first.Open();
        // The lowest N, from A = 1 and B = 1.
        int up = 101; // the first query's next N, ascending
        for (int i = 0; i < firstRows; ++i, ++up) {
            QVERIFY(!first.Eof());
            QVERIFY2(RowIs(first, up), qPrintable(QString::number(up)));
            first.Next();
        }
        if (closeFirst)
            first.Close();
        TSQLQuery second;
        second.SQLConnection = cn.get();
        // The opposite order makes a row delivered to the wrong query show up as a mismatch at
        // once.
        second.SQL.SetText(ManyRows("desc"));
        second.Open();
        // The highest N, 100 * 100 + 100.
        int down = 10100;
        int secondRows = 0;
        // The first query has fewer rows left than the second and ends sooner; the second then
        // goes on alone. A closed first query is not asked for its end.
        while (!second.Eof() || (!closeFirst && !first.Eof())) {
            if (!second.Eof()) {
                QVERIFY2(RowIs(second, down), qPrintable(QString::number(down)));
                second.Next();
                --down;
                ++secondRows;
            }
            if (!closeFirst && !first.Eof()) {
                QVERIFY2(RowIs(first, up), qPrintable(QString::number(up)));
                first.Next();
                ++up;
            }
        }
        QCOMPARE(secondRows, 10000);
        if (!closeFirst) {
            // One past the last N, so the first query gave every row up to 10100.
            QCOMPARE(up, 10101);
            first.Close();
        }
        second.Close();
        QVERIFY(cn->Connected());
    }

    // A query without rows opens normally and is at its end before any Next, but its columns are
    // still described.
    void emptyResultStandsAtTheEnd() {
        auto cn = Connect(1);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText("select i from n where i > 5");
        query.Open();
        QVERIFY(query.Eof());
        QCOMPARE(query.FieldCount(), 1);
    }

    void unknownColumnAndBadStatement() {
        auto cn = Connect(1);
        TSQLQuery query;
        query.SQLConnection = cn.get();
        query.SQL.SetText("select i from n");
        query.Open();
        QVERIFY_THROWS_EXCEPTION(Exception, query.FieldByName("nope"));
        // Closed before the statement is replaced, so the next Open sends the new text.
        query.Close();
        query.SQL.SetText("select nope from n");
        try {
            query.Open();
            QFAIL("the statement should fail");
        } catch (const Exception& e) {
            // Only the start of the message is compared: -206 is the server's code for a column it
            // does not know, and further lines may follow.
            QVERIFY2(e.Message().startsWith("Dynamic SQL Error\nSQL error code = -206\n"),
                     qPrintable(e.Message()));
        }
        // A failed Open must leave the query closed but the connection usable.
        QVERIFY(!query.Active());
        QVERIFY(cn->Connected());
    }
};

// Runs the tests under a QCoreApplication, without a display. The moc file comes after the class
// because Q_OBJECT stands in a source file, not a header.
QTEST_GUILESS_MAIN(TestQuery)
#include "test_query.moc"
