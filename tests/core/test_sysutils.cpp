/*
 * Checks the helpers that the rest of the program builds on: the name=value string list,
 * exceptions, trimming, Windows-1252 conversion, the text shown for control characters and in
 * error reports, and day-number date-times. The tests are pure calculations that share no state,
 * so they run in any order. Where a function has an inverse or a twin, the two are checked against
 * each other as well as against fixed values.
 */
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
        // The middle line has an empty value, so the rows show that a name with nothing after its
        // equals sign is still found.
        const QStringList base{"DriverName=Interbase", "Database=", "User_Name=sysdba"};
        // The name is matched without case, the line keeps its place in the list, and the caller's
        // spelling replaces the old one.
        QTest::newRow("rewrites in place in the caller's spelling")
            << base << "DataBase"
            << "/x.fb" << QStringList{"DriverName=Interbase", "DataBase=/x.fb", "User_Name=sysdba"};
        QTest::newRow("appends an unknown name")
            << base << "Password"
            << "s3"
            << QStringList{"DriverName=Interbase", "Database=", "User_Name=sysdba", "Password=s3"};
        // Setting an empty value removes the line, so SetValue itself never leaves a line such as
        // Database= behind.
        QTest::newRow("empty value deletes the line")
            << base << "DATABASE"
            << "" << QStringList{"DriverName=Interbase", "User_Name=sysdba"};
        QTest::newRow("empty value for a missing name changes nothing") << base << "Password"
                                                                        << "" << base;
        // The search stops at the first match; a later line with the same name in another case
        // stays as it was.
        QTest::newRow("only the first of two lines of one name")
            << QStringList{"a=1", "A=2"} << "a"
            << "3" << QStringList{"a=3", "A=2"};
        // Nothing is trimmed from the value, and the equals sign inside it does not start a new
        // name.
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

    // A failure caught as std::exception, or never caught, says its message, accents included.
    void exceptionCarriesItsMessageInWhat() {
        const QString text = QStringLiteral("Não foi possível abrir «loja.fb»");
        const Exception failure(text);
        // Read through the base class, as a general handler would, so what() has to be overridden
        // and not merely hidden.
        const std::exception& seenAsStd = failure;
        QCOMPARE(failure.Message(), text);
        // what() gives UTF-8 bytes, hence the comparison with toUtf8 and not with a local
        // encoding.
        QCOMPARE(QByteArray(seenAsStd.what()), text.toUtf8());
    }

    void valuesMatchWithoutCase() {
        // The name is everything before the equals sign, inner blanks included.
        const TStringList list{"Interbase TransIsolation=ReadCommited", "Trim Char=False",
                               "noequals"};
        QCOMPARE(list.Values("interbase transisolation"), QString("ReadCommited"));
        QCOMPARE(list.Values("TRIM CHAR"), QString("False"));
        // A line without an equals sign has no name, so asking for its text as a name gives an
        // empty value.
        QCOMPARE(list.Values("noequals"), QString());
        QCOMPARE(list.IndexOfName("missing"), -1);
    }

    void textSplitsAtEveryLineBreak() {
        TStringList list;
        // A lone CR, a CR LF pair and a lone LF each end one line; counting the pair as two breaks
        // would put an empty line after b.
        list.SetText("a\rb\r\nc\nd");
        QCOMPARE(list.Lines(), (QStringList{"a", "b", "c", "d"}));
        // Text joins with CR LF whatever the breaks were, and ends the last line too, so the
        // original text does not come back unchanged.
        QCOMPARE(list.Text(), QString("a\r\nb\r\nc\r\nd\r\n"));
        list.SetText("");
        // Empty text gives no lines at all, not one empty line.
        QCOMPARE(list.Count(), 0);
    }

    void trimControl() {
        // Blanks and control characters go from both ends, while the blank inside the path stays.
        QCOMPARE(TrimControl(QString("\t \r/x y.fb\n \x01")), QString("/x y.fb"));
        QCOMPARE(TrimControl(" \t"), QString());
        // The no-break space lies above the ASCII blank and is kept, although Qt's own trimmed()
        // would remove it.
        QCOMPARE(TrimControl(QString::fromUtf8("\u00A0a")), QString::fromUtf8("\u00A0a"));
    }

    void win1252() {
        // The length is given explicitly: nine bytes, with 81 among them, a code that Windows-1252
        // leaves undefined.
        const QByteArray bytes("\x80\xc7\xe3\xba\x9f\x81 ok", 9);
        const QString text = DecodeWin1252(bytes.constData(), bytes.size());
        QCOMPARE(text, QString::fromUtf8("€ÇãºŸ\u0081 ok"));
        QCOMPARE(EncodeWin1252(QString::fromUtf8("Números €")), QByteArray("N\xfameros \x80"));
        // A character with no Windows-1252 code becomes a question mark, so the encoded text keeps
        // its length here. The replacement character is treated alike.
        QCOMPARE(EncodeWin1252(QString::fromUtf8("Ж")), QByteArray("?"));
        QCOMPARE(EncodeWin1252(QString(QChar(0xFFFD))), QByteArray("?"));
    }

    // The codes Windows-1252 leaves undefined come and go as the control characters of the same
    // number, as Windows converts them: every byte survives the round trip.
    void win1252KeepsEveryByte() {
        QByteArray bytes;
        // The counter is an int because a char could not reach 256 to end the loop.
        for (int byte = 0; byte < 256; ++byte)
            bytes.append(static_cast<char>(byte));
        const QString text = DecodeWin1252(bytes.constData(), bytes.size());
        // No byte may decode to the replacement character, which would encode to a question mark
        // and lose the byte.
        QVERIFY(!text.contains(QChar(0xFFFD)));
        for (const int undefined : {0x81, 0x8D, 0x8F, 0x90, 0x9D})
            QCOMPARE(text.at(undefined).unicode(), char16_t(undefined));
        QCOMPARE(EncodeWin1252(text), bytes);
    }

    // Decoding into a text used again gives what a fresh decode gives, longer or shorter than
    // before, and leaves alone a copy taken of the earlier value.
    void win1252IntoTextUsedAgain() {
        QString text;
        QString earlier;
        // The lengths are 2, 2, 0, 4, 5 and 2, so the reused text stays the same size, empties,
        // grows and shrinks.
        for (const QByteArray& bytes :
             {QByteArray("01"), QByteArray("\x80\xe7"), QByteArray(""), QByteArray("0001"),
              QByteArray("\x9f\x81 ok"), QByteArray("ab")}) {
            const QString before = text;
            DecodeWin1252Into(bytes.constData(), bytes.size(), text);
            QCOMPARE(text, DecodeWin1252(bytes.constData(), bytes.size()));
            // earlier still shares its characters with text from the round before; writing into
            // them without detaching first would change this copy too.
            QCOMPARE(earlier, before);
            earlier = text;
        }
    }

    void visibleCharIsVisibleTextOfOne() {
        // 0 to 511 takes in the ASCII controls, DEL, the controls from 80 to 9F and the letters
        // after them, each under both line feed settings.
        for (int c = 0; c < 0x200; ++c)
            for (const LineFeeds feeds : {LineFeeds::Shown, LineFeeds::Kept})
                QCOMPARE(VisibleChar(char16_t(c), feeds),
                         VisibleText(QString(QChar(c)), feeds).at(0).unicode());
    }

    // A full stop is added only when the message ends in a letter or a digit; after any other
    // ending shown here, and for an empty message, the text stays as it is.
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

    // Before day zero the time of day goes away from zero, so truncating gives the day back.
    void dateTimes_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("msecs");
        QTest::addColumn<int>("days");
        QTest::addColumn<double>("value");
        // One hour in milliseconds.
        const int h = 3600000;
        // Day -109512 with 18:00 gives -(109512 + 0.75). The date is also a leap day, as 1600 is
        // divisible by 400.
        QTest::newRow("1600-02-29 18:00") << QDate(1600, 2, 29) << 18 * h << -109512 << -109512.75;
        QTest::newRow("1800-01-01 00:00") << QDate(1800, 1, 1) << 0 << -36522 << -36522.0;
        QTest::newRow("1800-01-01 10:00")
            << QDate(1800, 1, 1) << 10 * h << -36522 << -(36522 + 10.0 / 24);
        QTest::newRow("1899-12-29 00:00") << QDate(1899, 12, 29) << 0 << -1 << -1.0;
        QTest::newRow("1899-12-29 06:00") << QDate(1899, 12, 29) << 6 * h << -1 << -1.25;
        // The last millisecond of day -1 lies just short of -2, so rounding would give the wrong
        // day where truncating gives -1.
        QTest::newRow("1899-12-29 23:59:59.999")
            << QDate(1899, 12, 29) << 24 * h - 1 << -1 << -(1 + (24.0 * h - 1) / (24 * h));
        QTest::newRow("1899-12-30 00:00") << QDate(1899, 12, 30) << 0 << 0 << 0.0;
        QTest::newRow("1899-12-30 23:59")
            << QDate(1899, 12, 30) << 24 * h - 60000 << 0 << 1439.0 / 1440;
        QTest::newRow("1899-12-31 12:00") << QDate(1899, 12, 31) << 12 * h << 1 << 1.5;
        QTest::newRow("1900-01-01 00:00") << QDate(1900, 1, 1) << 0 << 2 << 2.0;
        // 45293 whole days after day zero, plus half a day for noon.
        QTest::newRow("2024-01-02 12:00") << QDate(2024, 1, 2) << 12 * h << 45293 << 45293.5;
        QTest::newRow("2100-12-31 23:59:59")
            << QDate(2100, 12, 31) << 24 * h - 1000 << 73415 << 73415 + 86399.0 / 86400;
    }
    // Takes each row both ways: date to day number and back, then date and time to one value and
    // back to its parts.
    void dateTimes() {
        QFETCH(QDate, date);
        QFETCH(int, msecs);
        QFETCH(int, days);
        QFETCH(double, value);
        QCOMPARE(DayNumber(date), days);
        QCOMPARE(DateFromDayNumber(days), date);
        QCOMPARE(EncodeDateTime(date, msecs), value);
        // Compose takes the time as a fraction of a day, Encode in milliseconds; 86400000 is the
        // milliseconds in a day.
        QCOMPARE(ComposeDateTime(days, msecs / 86400000.0), value);
        QCOMPARE(DateOf(value), date);
        const DayAndTime parts = DecomposeDateTime(value);
        QCOMPARE(parts.days, days);
        // The time of day is never negative, even before day zero: -1.25 splits into day -1 and
        // 0.25, not -0.25.
        QVERIFY(parts.timeOfDay >= 0 && parts.timeOfDay < 1);
        // Rounded because the fraction may fall slightly beside the whole millisecond: 0.25 *
        // 86400000 gives 21600000, but 10 / 24 is not exact.
        QCOMPARE(qRound(parts.timeOfDay * 86400000), msecs);
        // Round trip through the parts.
        QCOMPARE(ComposeDateTime(parts.days, parts.timeOfDay), value);
        // 0.999999 of a day is less than a tenth of a second before midnight; on day -1 it gives
        // -1.999999, which must still be that day.
        QCOMPARE(DateOf(ComposeDateTime(days, 0.999999)), date);
    }

    // The day of a value between -1 and 0 is day zero, as the value truncates to it.
    void fractionBelowZeroIsDayZero() {
        QCOMPARE(DateOf(-0.5), QDate(1899, 12, 30));
        // The time is taken from the size of the fraction, so -0.5 and 0.5 both mean noon of day
        // zero. Composing the parts gives 0.5, so such a value does not survive a round trip.
        QCOMPARE(DecomposeDateTime(-0.5).timeOfDay, 0.5);
    }

    void visibleText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepLineFeeds");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain text, accents") << "Filial 01 ção" << false << "Filial 01 ção";
        // ASCII controls map to the Unicode control pictures, which start at U+2400 in the same
        // order: 1B becomes U+241B.
        QTest::newRow("escape and bell") << "\x1B]0;x\a" << false << "␛]0;x␇";
        // The NUL is built from a QChar because a plain literal would end at it.
        QTest::newRow("NUL, tab, CR") << QString(QChar(0)) + "\t\r" << false << "␀␉␍";
        QTest::newRow("unit separator") << "\x1F" << false << "␟";
        // DEL is 7F, outside the run of the first 32 codes, and has its own picture, U+2421.
        QTest::newRow("DEL") << "a\x7F" << false << "a␡";
        // The controls from 80 to 9F have no pictures, so each becomes the replacement character.
        QTest::newRow("C1 controls")
            << QString(QChar(0x80)) + QChar(0x85) + QChar(0x9F) << false << "\uFFFD\uFFFD\uFFFD";
        // A0 is the first code after them; it and the letters that follow pass unchanged.
        QTest::newRow("after C1, before Latin-1 letters")
            << QString(QChar(0xA0)) + "\u00FF" << false << QString(QChar(0xA0)) + "\u00FF";
        QTest::newRow("line feed in a value") << "A\nB" << false << "A␊B";
        // Keeping line feeds spares only those: the carriage return still turns into its picture.
        QTest::newRow("line feed in a message") << "A\nB\r" << true << "A\nB␍";
        QTest::newRow("empty") << "" << false << "";
    }
    // Every control character as a picture one column wide; a message keeps its line feeds.
    void visibleText() {
        QFETCH(QString, text);
        QFETCH(bool, keepLineFeeds);
        QFETCH(QString, shown);
        QCOMPARE(VisibleText(text, keepLineFeeds ? LineFeeds::Kept : LineFeeds::Shown), shown);
    }
};

QTEST_APPLESS_MAIN(TestSysUtils)
#include "test_sysutils.moc"
