// The explanation of a file refused for its on-disk structure, read from status vectors as the
// client library fills them.

#include "OdsExplanation.h"

#include <QTest>
#include <vector>

namespace {

// Status vectors hold the address of this text as an integer, so it needs to outlive them; a
// static array does.
const char kFile[] = "/dados/loja.fb";

// isc_wrong_ods as the engine reports it: the file, the structure found, the one it supports.
std::vector<ISC_STATUS> WrongOds(ISC_STATUS major, ISC_STATUS minor) {
    // The vector is a flat run of tags, each followed by its value. WrongOds(11, 2) carries the
    // numbers 11, 2, 12, 2: structure 11.2 found, 12.2 supported.
    return {isc_arg_gds,    isc_wrong_ods,
            isc_arg_string, reinterpret_cast<ISC_STATUS>(kFile),
            isc_arg_number, major,
            isc_arg_number, minor,
            isc_arg_number, 12,
            isc_arg_number, 2,
            isc_arg_end};
}

// Both programs' ways, so the text holds wherever it is read.
const QString kServer = QString::fromUtf8(
    "Liste-o pelo servidor da loja, com a senha de Tarvelo.ini (tarvelo 'servidor:caminho' ou "
    "tarvelo-listar 'servidor:caminho'; servidor/porta:caminho para outra porta)");
// kServer has no final stop, so that it can be continued here or closed by a test with a full stop
// of its own. It must be defined first, because constants in one source file are initialized in
// order.
const QString kServerOrBackup =
    kServer + QString::fromUtf8(" ou por uma cópia de segurança do arquivo feita na loja com o "
                                "gbak (tarvelo loja.fbk ou tarvelo-listar loja.fbk).");
// Begins with a semicolon and ends with a space, to join the sentence about the file to the advice
// after it.
const QString kOnly12 = QString::fromUtf8("; o Firebird desta máquina abre só ODS 12. ");

} // namespace

// Passes hand-built status vectors, with their lengths, to OdsExplanation and HeldExplanation.
// Each turns one refusal into a text for the user and gives an empty string for vectors that do
// not hold it.
class TestOdsExplanation : public QObject {
    Q_OBJECT

private slots:
    void namesTheVersionAndTheWayOut_data() {
        QTest::addColumn<int>("major");
        QTest::addColumn<int>("minor");
        QTest::addColumn<QString>("expected");
        // Structures whose Firebird version is named. The advice depends on the major number: 10
        // and 11 are offered the server or a backup, 13 the server alone.
        const struct {
            int major, minor;
            const char* firebird;
        } known[] = {{10, 0, "1.0"}, {10, 1, "1.5"}, {11, 0, "2.0"}, {11, 1, "2.1"},
                     {11, 2, "2.5"}, {13, 0, "4.0"}, {13, 1, "5.0"}};
        // For 11.2 the text names Firebird 2.5 and ends with the backup advice; for 13.0 it names
        // Firebird 4.0 and ends after the server advice.
        for (const auto& k : known)
            QTest::addRow("ODS %d.%d", k.major, k.minor)
                << k.major << k.minor
                << QStringLiteral("Este banco foi gravado pelo Firebird %1 (estrutura ODS %2.%3)")
                           .arg(QLatin1String(k.firebird))
                           .arg(k.major)
                           .arg(k.minor) +
                       kOnly12 + (k.major == 13 ? kServer + u'.' : kServerOrBackup);
        // With no known version the text gives the structure number instead. 14 is above the
        // supported 12, so a backup is not suggested.
        QTest::addRow("ODS 14.0, unknown")
            << 14 << 0
            << QStringLiteral("Este banco tem a estrutura ODS 14.0") + kOnly12 + kServer + u'.';
        // An unknown minor must not borrow the name of a neighbour such as 11.2, yet the major is
        // enough to choose the advice.
        QTest::addRow("ODS 11.9, unknown minor of a known major")
            << 11 << 9
            << QStringLiteral("Este banco tem a estrutura ODS 11.9") + kOnly12 + kServerOrBackup;
        // Saying that just ODS 12 opens would make no sense for a 12.5 file, so here the limit is
        // given with its minor, 12.2, from the last two numbers of the vector.
        QTest::addRow("ODS 12.5, newer than this engine's")
            << 12 << 5
            << QString::fromUtf8("Este banco tem a estrutura ODS 12.5; o Firebird desta máquina "
                                 "abre só ODS 12.2. ") +
                   kServer + u'.';
    }
    void namesTheVersionAndTheWayOut() {
        QFETCH(int, major);
        QFETCH(int, minor);
        QFETCH(QString, expected);
        const std::vector<ISC_STATUS> status = WrongOds(major, minor);
        QCOMPARE(QString::fromStdString(OdsExplanation(status.data(), status.size())), expected);
    }

    // Only the refusal's own numbers count, wherever it stands in the vector.
    void readsTheRefusalAmongOtherCodes() {
        // A counted string takes three places: tag, length and address. A reader that stepped over
        // it by two would fall out of line and pass the refusal by. The 99 belongs to the I/O
        // error before it and the 7 to the code after it, so neither may appear in the text.
        const std::vector<ISC_STATUS> status = {isc_arg_gds,
                                                isc_io_error,
                                                isc_arg_string,
                                                reinterpret_cast<ISC_STATUS>("open"),
                                                isc_arg_cstring,
                                                4,
                                                reinterpret_cast<ISC_STATUS>(kFile),
                                                isc_arg_number,
                                                99,
                                                isc_arg_gds,
                                                isc_wrong_ods,
                                                isc_arg_number,
                                                11,
                                                isc_arg_number,
                                                2,
                                                isc_arg_number,
                                                12,
                                                isc_arg_number,
                                                2,
                                                isc_arg_gds,
                                                isc_random,
                                                isc_arg_number,
                                                7,
                                                isc_arg_end};
        QCOMPARE(
            QString::fromStdString(OdsExplanation(status.data(), status.size())),
            QString::fromUtf8("Este banco foi gravado pelo Firebird 2.5 (estrutura ODS 11.2)") +
                kOnly12 + kServerOrBackup);
    }

    void saysNothingOfOtherVectors_data() {
        QTest::addColumn<std::vector<ISC_STATUS>>("status");
        // The same four numbers as a real refusal of 11.2, under another code: numbers alone must
        // not bring out the text.
        QTest::addRow("another code with numbers")
            << std::vector<ISC_STATUS>{isc_arg_gds,    isc_bad_db_format,
                                       isc_arg_number, 11,
                                       isc_arg_number, 2,
                                       isc_arg_number, 12,
                                       isc_arg_number, 2,
                                       isc_arg_end};
        // The code follows a warning tag here, and the leading isc_arg_gds with 0 means success.
        QTest::addRow("the refusal as a warning")
            << std::vector<ISC_STATUS>{isc_arg_gds,    0,  isc_arg_warning, isc_wrong_ods,
                                       isc_arg_number, 11, isc_arg_number,  2,
                                       isc_arg_number, 12, isc_arg_number,  2,
                                       isc_arg_end};
        // Just the structure found is given; the two numbers for the supported one are absent, so
        // there is no complete refusal to explain.
        QTest::addRow("the refusal without its numbers") << std::vector<ISC_STATUS>{
            isc_arg_gds, isc_wrong_ods, isc_arg_number, 11, isc_arg_number, 2, isc_arg_end};
        // Nine entries, the last a tag whose value would lie at index 9, past the end. With no
        // isc_arg_end to stop at, the length has to bound the reading.
        QTest::addRow("the refusal cut short by the vector's length") << std::vector<ISC_STATUS>{
            isc_arg_gds, isc_wrong_ods, isc_arg_number, 11, isc_arg_number, 2, isc_arg_number,
            12,          isc_arg_number};
        QTest::addRow("success") << std::vector<ISC_STATUS>{isc_arg_gds, 0, isc_arg_end};
        // The length is 0 and the pointer of an empty vector may be null, so not even the first
        // entry may be read.
        QTest::addRow("empty") << std::vector<ISC_STATUS>{};
    }
    // None of these vectors contains isc_already_opened, so HeldExplanation must stay silent on
    // them too.
    void saysNothingOfOtherVectors() {
        QFETCH(std::vector<ISC_STATUS>, status);
        QCOMPARE(OdsExplanation(status.data(), status.size()), std::string());
        QCOMPARE(HeldExplanation(status.data(), status.size()), std::string());
    }

    void heldByAnotherProgram_data() {
        QTest::addColumn<std::vector<ISC_STATUS>>("status");
        QTest::addColumn<bool>("held");
        // As the engine reports it: the failed lock on the file, then why.
        QTest::addRow("the lock refused")
            << std::vector<ISC_STATUS>{isc_arg_gds,    isc_io_error,
                                       isc_arg_string, reinterpret_cast<ISC_STATUS>("lock"),
                                       isc_arg_string, reinterpret_cast<ISC_STATUS>(kFile),
                                       isc_arg_gds,    isc_already_opened,
                                       isc_arg_end}
            << true;
        // The length place of the counted string holds the same number as the code. The reader has
        // to skip all three places and still find the real code after them.
        QTest::addRow("after a counted string")
            << std::vector<ISC_STATUS>{isc_arg_cstring,
                                       static_cast<ISC_STATUS>(isc_already_opened),
                                       reinterpret_cast<ISC_STATUS>(kFile),
                                       isc_arg_gds,
                                       isc_already_opened,
                                       isc_arg_end}
            << true;
        // The same number appears as a length alone, with no error code behind it, so it must not
        // count.
        QTest::addRow("the code as a counted string's length")
            << std::vector<ISC_STATUS>{isc_arg_cstring, isc_already_opened,
                                       reinterpret_cast<ISC_STATUS>(kFile), isc_arg_end}
            << false;
        QTest::addRow("another I/O error")
            << std::vector<ISC_STATUS>{isc_arg_gds, isc_io_error, isc_arg_string,
                                       reinterpret_cast<ISC_STATUS>("open"), isc_arg_end}
            << false;
        // The tag is the last entry; its value would be at index 1, outside the vector.
        QTest::addRow("cut before the code") << std::vector<ISC_STATUS>{isc_arg_gds} << false;
    }

    // Which programs can hold the file and what to do, only for that refusal.
    void heldByAnotherProgram() {
        QFETCH(std::vector<ISC_STATUS>, status);
        QFETCH(bool, held);
        const QString text = QString::fromStdString(HeldExplanation(status.data(), status.size()));
        QCOMPARE(!text.isEmpty(), held);
        // Checks key phrases instead of the whole text, so other wording can change freely; a
        // missing phrase is printed as the failure message.
        if (held)
            for (const char* words :
                 {"Outro programa está com este arquivo aberto", "outra janela do Tarvelo",
                  "tarvelo-listar", "o próprio Sorvala com o seu motor embutido",
                  "Feche o outro programa"})
                QVERIFY2(text.contains(QString::fromUtf8(words)), words);
    }
};

QTEST_MAIN(TestOdsExplanation)
#include "test_ods_explanation.moc"
