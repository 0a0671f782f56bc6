// Store files written by other Firebird generations: the engine refuses them, and the data-access
// layer, tarvelo-listar and the window say which Firebird wrote the file and how to list it
// anyway, with the engine's own line beneath for support staff.

#include "BothPrograms.h"
#include "DBClient.h"
#include "Listing.h"
#include "Login.h"
#include "ResultRows.h"
#include "SqlExpr.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QFile>
#include <QTest>
#include <QtEndian>

namespace {

// A copy of the store with the on-disk structure in its header page changed.
void WriteOdsCopy(const QString& from, const QString& to, quint16 major, quint16 minor) {
    // QFile::copy refuses to overwrite, so a copy left at this path has to go first. The result is
    // ignored because having nothing to remove is fine.
    QFile::remove(to);
    QVERIFY(QFile::copy(from, to));
    QFile file(to);
    QVERIFY(file.open(QIODevice::ReadWrite));
    // Overwrites two bytes in place, low byte first. ReadWrite does not truncate, so the rest of
    // the copied store stays as it was. A failed seek or a short write gives false, which fails
    // the QVERIFY around the call.
    const auto put = [&file](qint64 offset, quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        return file.seek(offset) && file.write(bytes, 2) == 2;
    };
    // For major 11 the value is 0x800B, stored as the bytes 0B 80. The minor number below is
    // written without the flag.
    QVERIFY(put(18, static_cast<quint16>(0x8000 | major))); // hdr_ods_version, Firebird's flag
    QVERIFY(put(64, minor));                                // hdr_ods_minor
}

// Both programs' ways, so the text holds wherever it is read.
const QString kServer = QString::fromUtf8(
    "Liste-o pelo servidor da loja, com a senha de Tarvelo.ini (tarvelo 'servidor:caminho' ou "
    "tarvelo-listar 'servidor:caminho'; servidor/porta:caminho para outra porta)");

} // namespace

// Each data row patches its own copy of one sample store, then puts that copy through three routes
// in turn: ConnectTo, the command-line program and the window. All three must give the same reason
// text, each in its own framing.
class TestOdsRefusal : public QObject {
    Q_OBJECT
    StoreDatabases dbs_;
    TemporaryLogin login_{QStringLiteral("x")};
    QString store_;

private slots:
    // Qt Test runs this once before the data rows, and a failure here skips them all, so no row
    // runs without store_.
    void initTestCase() {
        try {
            store_ = CreateSampleStore(dbs_, QStringLiteral("loja.fb"));
        } catch (const FixtureError& e) {
            QFAIL(qPrintable(e.message));
        }
    }

    // kServer ends without punctuation so that each row can finish the sentence: the older
    // structures go on to offer a gbak backup, the newer one stops there.
    void everyProgramNamesTheFirebirdThatWroteIt_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("explanation");
        QTest::addRow("ODS 11.2") << 11 << 2
                                  << QString::fromUtf8(
                                         "Este banco foi gravado pelo Firebird 2.5 (estrutura ODS "
                                         "11.2); o Firebird desta máquina abre só ODS 12. ") +
                                         kServer +
                                         QString::fromUtf8(
                                             " ou por uma cópia de segurança do arquivo feita na "
                                             "loja com o gbak (tarvelo loja.fbk ou "
                                             "tarvelo-listar loja.fbk).");
        QTest::addRow("ODS 10.1") << 10 << 1
                                  << QString::fromUtf8(
                                         "Este banco foi gravado pelo Firebird 1.5 (estrutura ODS "
                                         "10.1); o Firebird desta máquina abre só ODS 12. ") +
                                         kServer +
                                         QString::fromUtf8(
                                             " ou por uma cópia de segurança do arquivo feita na "
                                             "loja com o gbak (tarvelo loja.fbk ou "
                                             "tarvelo-listar loja.fbk).");
        // Newer than the supported structure, so the text offers the server route alone and no
        // backup file.
        QTest::addRow("ODS 13.0") << 13 << 0
                                  << QString::fromUtf8(
                                         "Este banco foi gravado pelo Firebird 4.0 (estrutura ODS "
                                         "13.0); o Firebird desta máquina abre só ODS 12. ") +
                                         kServer + u'.';
    }
    void everyProgramNamesTheFirebirdThatWroteIt() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, explanation);
        const QString copy = dbs_.PathOf(QStringLiteral("ods-%1.%2.fb").arg(major).arg(minor));
        WriteOdsCopy(store_, copy, static_cast<quint16>(major), static_cast<quint16>(minor));
        // A QVERIFY that fails inside WriteOdsCopy returns from that helper only, so the failure
        // has to be checked here before the copy is used.
        if (QTest::currentTestFailed())
            return;
        // The engine's refusal, word for word, under the explanation.
        const QString reason = explanation + u'\n' +
                               QStringLiteral("unsupported on-disk structure for file %1; found "
                                              "%2.%3, support 12.2")
                                   .arg(copy)
                                   .arg(major)
                                   .arg(minor);

        // The data-access layer.
        {
            // Confined to this block, so the connection object is destroyed before the two
            // programs open the same copy.
            TSQLConnection cn;
            LoadStoredSettings(cn);
            QString message;
            try {
                ConnectTo(cn, copy, QStringLiteral("x"));
            } catch (const Exception& e) {
                // If ConnectTo does not throw, message stays empty and the comparison below fails,
                // so an accepted file cannot pass unnoticed.
                message = e.Message();
            }
            QCOMPARE(message, reason);
            QVERIFY(!cn.Connected());
        }

        // tarvelo-listar.
        const ListarRun listed = Listar(login_.Path(), copy);
        // A refusal means status 2, the whole explanation on the error stream and nothing on
        // standard output.
        QCOMPARE(listed.status, 2);
        QCOMPARE(QString::fromUtf8(listed.err),
                 listing::ConnectFailureText + u'\n' + reason + u'\n');
        QCOMPARE(listed.out, QByteArray());

        // The window.
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        const Shown shown = Show(frm, copy);
        // Checked before boxes[0] is read: a failed QCOMPARE leaves the function, so an empty list
        // is never indexed.
        QCOMPARE(shown.boxes.size(), 1);
        QCOMPARE(shown.boxes[0].caption, QString::fromUtf8("Informação"));
        // The window puts '\r' after the heading where the command line puts '\n'; the line break
        // inside reason is the same in both.
        QCOMPARE(shown.boxes[0].text, listing::ConnectFailureText + u'\r' + reason);
        QVERIFY(frm.cdsDados->IsEmpty());
    }
};

QTEST_MAIN(TestOdsRefusal)
#include "test_ods_refusal.moc"
