#include "Classes.h"
#include "SysUtils.h"

#include <QTest>

class TestSysUtils : public QObject {
    Q_OBJECT
private slots:
    void setValue_data() {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("after");
        const QStringList base{"DriverName=Interbase", "Database=", "User_Name=sysdba"};
        QTest::newRow("rewrites in place in the caller's spelling")
            << base << "DataBase"
            << "/x.fb" << QStringList{"DriverName=Interbase", "DataBase=/x.fb", "User_Name=sysdba"};
        QTest::newRow("appends an unknown name")
            << base << "Password"
            << "s3"
            << QStringList{"DriverName=Interbase", "Database=", "User_Name=sysdba", "Password=s3"};
        QTest::newRow("empty value deletes the line")
            << base << "DATABASE"
            << "" << QStringList{"DriverName=Interbase", "User_Name=sysdba"};
        QTest::newRow("empty value for a missing name changes nothing") << base << "Password"
                                                                        << "" << base;
        QTest::newRow("only the first of two lines of one name")
            << QStringList{"a=1", "A=2"} << "a"
            << "3" << QStringList{"a=3", "A=2"};
        QTest::newRow("value keeps blanks and equals signs") << QStringList{} << "k"
                                                             << " x=y " << QStringList{"k= x=y "};
    }
    void setValue() {
        QFETCH(QStringList, before);
        QFETCH(QString, name);
        QFETCH(QString, value);
        QFETCH(QStringList, after);
        TStringList list;
        for (const QString& line : before)
            list.Add(line);
        list.SetValue(name, value);
        QCOMPARE(list.Lines(), after);
    }

    void valuesMatchWithoutCase() {
        const TStringList list{"Interbase TransIsolation=ReadCommited", "Trim Char=False",
                               "noequals"};
        QCOMPARE(list.Values("interbase transisolation"), QString("ReadCommited"));
        QCOMPARE(list.Values("TRIM CHAR"), QString("False"));
        QCOMPARE(list.Values("noequals"), QString());
        QCOMPARE(list.IndexOfName("missing"), -1);
    }

    void textSplitsAtEveryLineBreak() {
        TStringList list;
        list.SetText("a\rb\r\nc\nd");
        QCOMPARE(list.Lines(), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(list.Text(), QString("a\r\nb\r\nc\r\nd\r\n"));
        list.SetText("");
        QCOMPARE(list.Count(), 0);
    }

    void trimControl() {
        QCOMPARE(TrimControl(QString("\t \r/x y.fb\n \x01")), QString("/x y.fb"));
        QCOMPARE(TrimControl(" \t"), QString());
        QCOMPARE(TrimControl(QString::fromUtf8("\u00A0a")), QString::fromUtf8("\u00A0a"));
    }

    void win1252() {
        const QByteArray bytes("\x80\xc7\xe3\xba\x9f\x81 ok", 9);
        const QString text = DecodeWin1252(bytes.constData(), bytes.size());
        QCOMPARE(text, QString::fromUtf8("€ÇãºŸ\uFFFD ok"));
        QCOMPARE(EncodeWin1252(QString::fromUtf8("Números €")), QByteArray("N\xfameros \x80"));
        QCOMPARE(EncodeWin1252(QString::fromUtf8("Ж")), QByteArray("?"));
    }

    void errorReportText_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("reported");
        QTest::newRow("letter") << "Table unknown"
                                << "Table unknown.";
        QTest::newRow("digit") << "column 7"
                               << "column 7.";
        QTest::newRow("accented letter") << QString::fromUtf8("não") << QString::fromUtf8("não.");
        QTest::newRow("full stop") << "done."
                                   << "done.";
        QTest::newRow("closing parenthesis") << "(x)"
                                             << "(x)";
        QTest::newRow("blank") << "x "
                               << "x ";
        QTest::newRow("line break") << "x\r"
                                    << "x\r";
        QTest::newRow("empty") << ""
                               << "";
    }
    void errorReportText() {
        QFETCH(QString, message);
        QFETCH(QString, reported);
        QCOMPARE(ErrorReportText(message), reported);
    }

    void dateTimes() {
        QCOMPARE(DateOf(0), QDate(1899, 12, 30));
        QCOMPARE(DateOf(45293.75), QDate(2024, 1, 2));
        QCOMPARE(DateOf(-1.25), QDate(1899, 12, 29));
        QCOMPARE(EncodeDateTime(QDate(2024, 1, 2), 43200000), 45293.5);
        QCOMPARE(DayNumber(QDate(1900, 1, 1)), 2);
    }
};

QTEST_APPLESS_MAIN(TestSysUtils)
#include "test_sysutils.moc"
