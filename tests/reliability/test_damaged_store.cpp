// The damaged-store tool: the sample store comes out the same each time it is made, and a damaged
// copy differs from it only inside data pages, the same bytes for the same seed and other bytes for
// another seed, so that each seed of the fixture keeps naming one file.

#include "DamagedStore.h"
#include "StoreDatabase.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

constexpr qsizetype kCreationDate = 44; // hdr_creation_date, 8 bytes
constexpr qsizetype kCreationDateSize = 8;
constexpr char kDataPage = 5;

QByteArray ReadWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FixtureError{QStringLiteral("cannot read %1").arg(path)};
    return file.readAll();
}

qsizetype PageSize(const QByteArray& file) {
    return qFromLittleEndian<quint16>(file.constData() + 16);
}

// Every seed the fixture names, in its order.
QList<quint32> FixtureSeeds() {
    QList<quint32> seeds;
    for (const auto& s : damaged_seeds::kCrash)
        seeds.append(s.seed);
    for (const quint32 seed : damaged_seeds::kHang)
        seeds.append(seed);
    for (const auto& s : damaged_seeds::kOrdinary)
        seeds.append(s.seed);
    return seeds;
}

// The fixture's seeds, then a run of others.
QList<quint32> Seeds() {
    QList<quint32> seeds = FixtureSeeds();
    for (quint32 seed = 0; seed < 64; ++seed)
        if (!seeds.contains(seed))
            seeds.append(seed);
    return seeds;
}

} // namespace

class TestDamagedStore : public QObject {
    Q_OBJECT
    QTemporaryDir dir_;
    QString source_;
    QByteArray sourceBytes_;

    QByteArray Damaged(quint32 seed, const QString& name) {
        const QString path = dir_.filePath(name);
        WriteDamagedCopy(source_, path, seed);
        return ReadWhole(path);
    }

private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        source_ = dir_.filePath(QStringLiteral("amostra.fb"));
        try {
            CreateSampleStore(source_);
            sourceBytes_ = ReadWhole(source_);
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
        QCOMPARE(sourceBytes_.at(0), char(1));
        QVERIFY(PageSize(sourceBytes_) >= 1024);
    }

    // Made again, the store has the same bytes but for the header's creation time.
    void sampleStoreIsTheSameEachTime() {
        const QString again = dir_.filePath(QStringLiteral("outra.fb"));
        CreateSampleStore(again);
        QByteArray first = sourceBytes_;
        QByteArray second = ReadWhole(again);
        QCOMPARE(second.size(), first.size());
        first.replace(kCreationDate, kCreationDateSize, QByteArray(kCreationDateSize, '\0'));
        second.replace(kCreationDate, kCreationDateSize, QByteArray(kCreationDateSize, '\0'));
        QVERIFY2(first == second, "the sample store changed between two runs");
    }

    // The seeds keep naming the files they were found with.
    void seedsNameTheFilesTheyWereFoundWith() {
        const qsizetype pageSize = PageSize(sourceBytes_);
        QCOMPARE(QCryptographicHash::hash(sourceBytes_.mid(pageSize), QCryptographicHash::Sha256)
                     .toHex(),
                 QByteArray(damaged_seeds::kSampleStoreSha256));
        QCryptographicHash copies(QCryptographicHash::Sha256);
        for (const quint32 seed : FixtureSeeds())
            copies.addData(Damaged(seed, QStringLiteral("copia.fb")).mid(pageSize));
        QCOMPARE(copies.result().toHex(), QByteArray(damaged_seeds::kCopiesSha256));
    }

    void onlyDataPagesChange_data() {
        QTest::addColumn<quint32>("seed");
        for (const quint32 seed : Seeds())
            QTest::addRow("seed %u", seed) << seed;
    }
    void onlyDataPagesChange() {
        QFETCH(quint32, seed);
        const QByteArray copy = Damaged(seed, QStringLiteral("copia.fb"));
        QCOMPARE(copy.size(), sourceBytes_.size());
        const qsizetype pageSize = PageSize(sourceBytes_);
        QCOMPARE(copy.left(pageSize), sourceBytes_.left(pageSize));
        int changed = 0;
        for (qsizetype start = pageSize; start < copy.size(); start += pageSize) {
            if (copy.mid(start, pageSize) == sourceBytes_.mid(start, pageSize))
                continue;
            ++changed;
            QVERIFY2(sourceBytes_.at(start) == kDataPage,
                     qPrintable(QStringLiteral("page %1 changed").arg(start / pageSize)));
        }
        QVERIFY(changed >= 1);
        QVERIFY(changed <= 3);
        QCOMPARE(Damaged(seed, QStringLiteral("de-novo.fb")), copy);
    }

    void seedsGiveDifferentFiles() {
        QSet<QByteArray> digests;
        const QList<quint32> seeds = Seeds();
        for (const quint32 seed : seeds)
            digests.insert(QCryptographicHash::hash(Damaged(seed, QStringLiteral("copia.fb")),
                                                    QCryptographicHash::Sha256));
        QCOMPARE(digests.size(), seeds.size());
    }

    void refusesWhatIsNoDatabase() {
        const QString text = dir_.filePath(QStringLiteral("texto.fb"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192 * 4, 'x'));
        file.close();
        // Read as any std::exception reads it, as an uncaught one is shown.
        QString reason;
        try {
            WriteDamagedCopy(text, dir_.filePath(QStringLiteral("nada.fb")), 1);
        } catch (const FixtureError& e) {
            const std::exception& seenAsStd = e;
            reason = QString::fromUtf8(seenAsStd.what());
        }
        QCOMPARE(reason, QStringLiteral("%1 is no Firebird database").arg(text));
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("nada.fb"))));
    }
};

QTEST_GUILESS_MAIN(TestDamagedStore)
#include "test_damaged_store.moc"
