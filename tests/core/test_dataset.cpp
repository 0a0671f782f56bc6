/*
 * Checks the dataset and its fields through their public calls: what a row holds once stored, what
 * a row still being built shows, where the current row goes, and which signals are sent. A row's
 * path is Append, then writes through the field objects, then Post; leaving out the Post lets a
 * test look at the row while it is pending. Stored values are read by zero-based row number with
 * the calls ending in At, and the current or pending row with the plain ones. Each test builds its
 * own dataset, so no state passes from one to the next.
 */
#include "DBClient.h"

#include <QSignalSpy>
#include <QTest>

namespace {
// An open dataset of three fields. The field pointers come from the dataset and are not deleted
// here; the fields are created before Open.
struct Table {
    TClientDataSet ds;
    TField* cod;
    TField* maq;
    TField* data;
    Table() {
        ds.setObjectName("cdsDados");
        cod = ds.CreateStringField("CodEmpresa", 2);
        maq = ds.CreateStringField("Maquina", 4);
        data = ds.CreateDateField("Data");
        ds.Open();
    }
    // Stores one complete row. All three fields are written, so even an empty text or day 0 counts
    // as a value; a test that needs a null field has to append and post by itself.
    void Add(const QString& c, const QString& m, TDateTime d) {
        ds.Append();
        cod->SetAsString(c);
        maq->SetAsString(m);
        data->SetAsDateTime(d);
        ds.Post();
    }
};
} // namespace

class TestDataSet : public QObject {
    Q_OBJECT
private slots:
    void startsOpenAndEmpty() {
        Table t;
        QVERIFY(t.ds.Active());
        QVERIFY(t.ds.IsEmpty());
        // Row numbers start at 0, so -1 is free to mean that there is no current row.
        QCOMPARE(t.ds.RecNo(), -1);
        QVERIFY(t.cod->IsNull());
        QCOMPARE(t.cod->AsString(), QString());
    }

    void keepsAppendOrderWidthsAndDays() {
        Table t;
        // 23 * 3600000 milliseconds is 23:00. The date field keeps the day and drops the time, so
        // the value read back is a whole day number.
        t.Add("03", "12345", EncodeDateTime(QDate(2024, 3, 1), 23 * 3600000));
        // Day 0 is a real date, 1899-12-30, and must stay distinct from a date never written. The
        // second identical row shows that duplicates are kept.
        t.Add("01", "", 0);
        t.Add("01", "", 0);
        QCOMPARE(t.ds.RecordCount(), 3);
        QCOMPARE(t.cod->AsStringAt(0), QString("03"));
        QCOMPARE(t.maq->AsStringAt(0), QString("1234"));
        QCOMPARE(t.data->AsDateTimeAt(0), double(DayNumber(QDate(2024, 3, 1))));
        QCOMPARE(DateOf(t.data->AsDateTimeAt(1)), QDate(1899, 12, 30));
        QVERIFY(!t.data->IsNullAt(1));
        QVERIFY(!t.maq->IsNullAt(1));
        QCOMPARE(t.maq->AsStringAt(1), QString());
        // Post leaves the row just stored as the current one: index 2 of three.
        QCOMPARE(t.ds.RecNo(), 2);
    }

    // Views that show every row read the stored values in place: the same texts and days as the
    // copies, empty where nothing was written.
    void storedValuesReadInPlace() {
        Table t;
        t.Add("03", "12345", EncodeDateTime(QDate(2024, 3, 1), 3600000));
        // The day before day 0 is stored as -1, so a negative number cannot serve as the mark of
        // an unwritten date.
        t.Add("", "7", EncodeDateTime(QDate(1899, 12, 29)));
        t.ds.Append();
        // Three characters for a field of two: the control character is cut off. Maquina and Data
        // stay unwritten in this row.
        t.cod->SetAsString(QString::fromUtf8("Çx\x01"));
        t.ds.Post();
        // The in-place readers are called through the concrete field types, hence the casts from
        // the TField pointers.
        const auto* cod = dynamic_cast<const TStringField*>(t.cod);
        const auto* maq = dynamic_cast<const TStringField*>(t.maq);
        const auto* data = dynamic_cast<const TDateField*>(t.data);
        QVERIFY(cod && maq && data);
        const struct {
            QString cod, maq;
            std::optional<int> day;
        } expected[] = {{"03", "1234", DayNumber(QDate(2024, 3, 1))},
                        {"", "7", -1},
                        {QString::fromUtf8("Çx"), "", std::nullopt}};
        for (int row = 0; row < t.ds.RecordCount(); ++row) {
            QCOMPARE(cod->StringViewAt(row), expected[row].cod);
            QCOMPARE(maq->StringViewAt(row), expected[row].maq);
            QCOMPARE(cod->StringViewAt(row), cod->AsStringAt(row));
            QCOMPARE(maq->StringViewAt(row), maq->AsStringAt(row));
            QCOMPARE(data->DayAt(row), expected[row].day);
        }
        // Row 2 never had Maquina written, and row 3 lies past the last one. Both give a null
        // view; comparing texts would not show this, since a null and an empty view compare equal.
        QVERIFY(maq->StringViewAt(2).isNull());
        QVERIFY(cod->StringViewAt(3).isNull());
        QCOMPARE(data->DayAt(3), std::optional<int>());
    }

    void accentedTextCountsCharacters() {
        Table t;
        // In UTF-8 the first text takes 5 bytes for 3 characters. A size of 2 keeps two
        // characters, which are 4 bytes; counting bytes would keep the first letter alone.
        t.Add(QString::fromUtf8("ÇÃO"), QString::fromUtf8("ºáéíó"), 1);
        QCOMPARE(t.cod->AsStringAt(0), QString::fromUtf8("ÇÃ"));
        QCOMPARE(t.maq->AsStringAt(0), QString::fromUtf8("ºáéí"));
    }

    // Code-page bytes written straight into a row read back as the same text decoded first
    // and written as text: cut at the field's size, every byte of 0x80..0x9F as Windows reads it.
    void codePageTextIsStoredAsItsText_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("short") << QByteArray("7");
        QTest::newRow("exactly the size") << QByteArray("0001");
        QTest::newRow("longer, cut") << QByteArray("123456");
        QTest::newRow("accents") << QByteArray("\xC7\xE3o");
        QTest::newRow("high controls") << QByteArray("\x80\x81\x9F\x8D");
        // Codes 1 to 255; the zero byte is left out.
        QTest::newRow("every byte") << [] {
            QByteArray all;
            for (int code = 1; code < 256; ++code)
                all.append(static_cast<char>(code));
            return all;
        }();
    }
    void codePageTextIsStoredAsItsText() {
        QFETCH(QByteArray, bytes);
        TClientDataSet ds;
        // The same bytes go into the widest field allowed and into one of four: "0001" just fills
        // the narrow one, and "123456" is cut there to "1234".
        TField* wide = ds.CreateStringField("Largo", TStringField::kMaxSize);
        TField* narrow = ds.CreateStringField("Estreito", 4);
        ds.Open();
        ds.Append();
        wide->SetAsAnsiString(bytes);
        narrow->SetAsAnsiString(bytes);
        ds.Post();
        // In this code page one byte is one character, so cutting the decoded text gives the same
        // result as cutting the bytes.
        const QString text = DecodeWin1252(bytes.constData(), bytes.size());
        QCOMPARE(wide->AsStringAt(0), text.left(TStringField::kMaxSize));
        QCOMPARE(narrow->AsStringAt(0), text.left(4));
        // Holds for the empty row too: writing no bytes still counts as writing.
        QVERIFY(!narrow->IsNullAt(0));
        QCOMPARE(EncodeWin1252(wide->AsStringAt(0)), bytes.left(TStringField::kMaxSize));
    }

    void codePageTextNeedsATextFieldAndARow() {
        Table t;
        // The field is a text one but no row has been started; below, a row exists but the field
        // is a date. Each call thus has a single reason to throw.
        QVERIFY_THROWS_EXCEPTION(Exception, t.cod->SetAsAnsiString("01"));
        t.ds.Append();
        QVERIFY_THROWS_EXCEPTION(Exception, t.data->SetAsAnsiString("2024-03-01"));
    }

    void unwrittenDateIsEmptyNotZero() {
        Table t;
        t.ds.Append();
        t.cod->SetAsString("01");
        t.ds.Post();
        QVERIFY(t.data->IsNullAt(0));
        QCOMPARE(t.data->AsStringAt(0), QString());
    }

    // IsEmpty takes the pending row into account while RecordCount counts stored rows, so a
    // dataset can be non-empty with a count of 0.
    void pendingRowCountsAsARow() {
        Table t;
        t.ds.Append();
        QVERIFY(!t.ds.IsEmpty());
        QCOMPARE(t.ds.RecordCount(), 0);
    }

    // A row under construction is read by the fields, never among the stored rows; cancelled,
    // it leaves nothing behind, and the next one starts empty.
    void aRowUnderConstructionStaysApart() {
        Table t;
        t.Add("01", "a", 1);
        t.Add("02", "b", 2);
        // Delete on a row under construction discards it just as Cancel does, and must not touch
        // stored row 1.
        for (const bool byDelete : {false, true}) {
            t.ds.Append();
            t.cod->SetAsString("09");
            t.data->SetAsDateTime(9);
            QCOMPARE(t.cod->AsString(), QString("09"));
            QCOMPARE(t.ds.RecordCount(), 2);
            // Index 2 is where the pending row would land once posted; until then it reads as
            // null.
            QVERIFY(t.cod->IsNullAt(2));
            QCOMPARE(t.cod->AsStringAt(1), QString("02"));
            if (byDelete)
                t.ds.Delete();
            else
                t.ds.Cancel();
            QVERIFY(!t.ds.Inserting());
            QCOMPARE(t.ds.RecordCount(), 2);
            t.ds.Append();
            QVERIFY(t.cod->IsNull());
            QVERIFY(t.data->IsNull());
            t.ds.Cancel();
        }
        t.Add("03", "c", 3);
        QCOMPARE(t.ds.RecordCount(), 3);
        QCOMPARE(t.ds.RecNo(), 2);
        QCOMPARE(t.cod->AsStringAt(2), QString("03"));
        QCOMPARE(t.maq->AsStringAt(0), QString("a"));
    }

    // First posts a pending row that has a written field and drops one that has none, so one
    // stored row becomes two or stays one.
    void firstSettlesAPendingRow_data() {
        QTest::addColumn<bool>("written");
        QTest::addColumn<int>("rows");
        QTest::newRow("written: stored") << true << 2;
        QTest::newRow("untouched: dropped") << false << 1;
    }
    void firstSettlesAPendingRow() {
        QFETCH(bool, written);
        QFETCH(int, rows);
        Table t;
        t.Add("01", "0001", 10);
        t.ds.Append();
        if (written)
            t.cod->SetAsString("02");
        t.ds.First();
        QVERIFY(!t.ds.Inserting());
        QCOMPARE(t.ds.RecordCount(), rows);
        QCOMPARE(t.ds.RecNo(), 0);
        QCOMPARE(t.cod->AsString(), QString("01"));
        if (written) {
            QCOMPARE(t.cod->AsStringAt(1), QString("02"));
            QVERIFY(t.maq->IsNullAt(1));
        }
    }

    void emptyingRemovesEveryRow() {
        Table t;
        t.Add("01", "1", 1);
        // A row is left pending on purpose: since IsEmpty counts it, emptying has to discard it as
        // well.
        t.ds.Append();
        QSignalSpy reset(&t.ds, &TClientDataSet::dataReset);
        t.ds.EmptyDataSet();
        QVERIFY(t.ds.IsEmpty());
        QCOMPARE(reset.count(), 1);
        QCOMPARE(t.ds.FieldCount(), 3);
        t.Add("02", "2", 2);
        QCOMPARE(t.ds.RecordCount(), 1);
    }

    void deleteRemovesTheCurrentRow() {
        Table t;
        t.Add("01", "a", 1);
        t.Add("02", "b", 2);
        t.Add("03", "c", 3);
        t.ds.SetRecNo(1);
        QSignalSpy removed(&t.ds, &TClientDataSet::rowRemoved);
        t.ds.Delete();
        QCOMPARE(removed.count(), 1);
        // The signal carries the index of the removed row. The following row moves into that index
        // and becomes current; when the last row goes, the one before it does.
        QCOMPARE(removed.at(0).at(0).toInt(), 1);
        QCOMPARE(t.ds.RecordCount(), 2);
        QCOMPARE(t.cod->AsString(), QString("03"));
        t.ds.Delete();
        QCOMPARE(t.cod->AsString(), QString("01"));
        t.ds.Delete();
        QVERIFY(t.ds.IsEmpty());
        QVERIFY_THROWS_EXCEPTION(Exception, t.ds.Delete());
    }

    // With controls disabled the table signals nothing; the last enabling tells of a change
    // once, as a reset and the current row, and of no change not at all.
    void disabledControlsHearOfChangesOnceAtTheEnd_data() {
        QTest::addColumn<int>("added");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("nothing changed") << 0 << false;
        QTest::newRow("one row added") << 1 << false;
        QTest::newRow("rows added") << 500 << false;
        QTest::newRow("a row removed") << 0 << true;
    }
    void disabledControlsHearOfChangesOnceAtTheEnd() {
        QFETCH(int, added);
        QFETCH(bool, deleted);
        Table t;
        t.Add("01", "a", 1);
        t.Add("02", "b", 2);
        QSignalSpy reset(&t.ds, &TClientDataSet::dataReset);
        QSignalSpy inserted(&t.ds, &TClientDataSet::rowInserted);
        QSignalSpy removed(&t.ds, &TClientDataSet::rowRemoved);
        QSignalSpy current(&t.ds, &TClientDataSet::currentRowChanged);
        {
            // The guards nest: the end of the inner one must stay silent, and the signals come
            // when the outer one ends.
            const TControlsDisabled outer(t.ds);
            {
                const TControlsDisabled inner(t.ds);
                for (int i = 0; i < added; ++i)
                    t.Add("03", QString::number(i), 3);
                if (deleted)
                    t.ds.Delete();
            }
            // Still disabled by the outer one.
            QCOMPARE(reset.count() + inserted.count() + removed.count() + current.count(), 0);
        }
        QCOMPARE(inserted.count() + removed.count(), 0);
        const bool changed = added > 0 || deleted;
        QCOMPARE(reset.count(), changed ? 1 : 0);
        QCOMPARE(current.count(), changed ? 1 : 0);
        if (changed)
            QCOMPARE(current.at(0).at(0).toInt(), t.ds.RecNo());
        QCOMPARE(t.ds.RecordCount(), 2 + added - (deleted ? 1 : 0));

        // Enabled again: every change is signalled as it happens; an enabling too many does
        // nothing.
        t.ds.EnableControls();
        t.Add("04", "c", 4);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(reset.count(), changed ? 1 : 0);
    }

    void navigationStaysInBounds() {
        Table t;
        t.Add("01", "a", 1);
        t.Add("02", "b", 2);
        t.ds.First();
        t.ds.Prior();
        QCOMPARE(t.ds.RecNo(), 0);
        // Next on the last row stays there and starts no new row, as the unchanged count shows.
        t.ds.Last();
        t.ds.Next();
        QCOMPARE(t.ds.RecNo(), 1);
        QCOMPARE(t.ds.RecordCount(), 2);
    }

    void writingNeedsARowUnderConstruction() {
        Table t;
        QVERIFY_THROWS_EXCEPTION(Exception, t.cod->SetAsString("01"));
        QVERIFY_THROWS_EXCEPTION(Exception, t.cod->SetAsDateTime(1));
        QVERIFY_THROWS_EXCEPTION(Exception, t.ds.FieldByName("Nope"));
        // Field names are matched without regard to case, and an unknown name throws instead of
        // giving a null pointer.
        QCOMPARE(t.ds.FieldByName("codempresa"), t.cod);
    }
};

QTEST_APPLESS_MAIN(TestDataSet)
#include "test_dataset.moc"
