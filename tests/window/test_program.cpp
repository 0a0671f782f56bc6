// The program around its window: its command line, `tarvelo [BANCO]`, which opens the database as
// choosing it in the file chooser does, and the icon it shows itself with.

#include "FileChooser.h"
#include "Forms.h"
#include "ModalBoxes.h"
#include "Program.h"
#include "ResultRows.h"
#include "StoreDatabase.h"
#include "TemporaryLogin.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

const QString kConnectFailure =
    QString::fromUtf8("Impossível conectar ao banco de dados do Sorvala pelo seguinte motivo: \r");

// The branch, machine and PDV number of each row the grid shows.
QList<QStringList> Shown(const TfrmPrincipal& frm) {
    return ShownRows(*frm.dsDados, 3);
}

} // namespace

class TestProgram : public QObject {
    Q_OBJECT
    TemporaryLogin login_{QStringLiteral("pw")};
    StoreDatabases dbs_;
    QString store_;

    QTemporaryDir runtime_;
    // An X display number no server answers: its socket is not there.
    const int kNoServer = [] {
        int n = 4711;
        while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
            ++n;
        return n;
    }();

private slots:
    void initTestCase() {
        Application::Initialize();
        program::SetUp();
        store_ = dbs_.CreateStore("loja.fb", {{"01", "0001", "0001", "2024-01-05"},
                                              {"01", "0002", "0002", "2024-02-05"},
                                              {"02", "0001", "0001", "2024-03-05"}});
        QVERIFY(QDir::setCurrent(dbs_.Folder()));
    }

    void commandLine_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("database");
        QTest::addColumn<bool>("error");
        QTest::addColumn<bool>("help");
        QTest::newRow("none") << QStringList{} << "" << false << false;
        QTest::newRow("a database") << QStringList{"loja.fb"} << "loja.fb" << false << false;
        QTest::newRow("a server's database") << QStringList{"servidor/3051:/dados/loja.fb"}
                                             << "servidor/3051:/dados/loja.fb" << false << false;
        QTest::newRow("a name like an option, after --")
            << QStringList{"--", "-x.fb"} << "-x.fb" << false << false;
        QTest::newRow("a lone dash is a name") << QStringList{"-"} << "-" << false << false;
        QTest::newRow("unknown option") << QStringList{"-x"} << "" << true << false;
        QTest::newRow("two databases") << QStringList{"a.fb", "b.fb"} << "" << true << false;
        QTest::newRow("help") << QStringList{"--help"} << "" << false << true;
        QTest::newRow("-h after a database") << QStringList{"a.fb", "-h"} << "" << false << true;
        QTest::newRow("--help after --")
            << QStringList{"--", "--help"} << "--help" << false << false;
    }
    void commandLine() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, database);
        QFETCH(bool, error);
        QFETCH(bool, help);
        QCOMPARE(program::AsksForHelp(arguments), help);
        if (help)
            return;
        const program::CommandLine line = program::ParseCommandLine(arguments);
        QCOMPARE(line.database, database);
        QCOMPARE(!line.error.isEmpty(), error);
    }

    void quotedArgumentsCannotDriveTheTerminal() {
        const QString error = program::ParseCommandLine({"-x\x1b]2;t\x07"}).error;
        QVERIFY(!error.isEmpty());
        for (const QChar c : error)
            QVERIFY2(c.unicode() >= 0x20 && (c.unicode() < 0x7F || c.unicode() > 0x9F),
                     qPrintable(error));
    }

    void databasePath_data() {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QString>("shown");
        const QString here = QDir::currentPath();
        QTest::newRow("relative local file") << "loja.fb" << here + "/loja.fb";
        QTest::newRow("missing local file") << "sub/../nada.fb" << here + "/nada.fb";
        QTest::newRow("absolute local file") << store_ << store_;
        QTest::newRow("colon after a slash") << "./a:b.fb" << here + "/a:b.fb";
        QTest::newRow("colon after a parent folder")
            << "../a:b.fb" << QDir::cleanPath(here + "/../a:b.fb");
        QTest::newRow("server") << "servidor:/dados/loja.fb"
                                << "servidor:/dados/loja.fb";
        QTest::newRow("server and port") << "servidor/3051:/dados/loja.fb"
                                         << "servidor/3051:/dados/loja.fb";
        QTest::newRow("server address") << "[::1]:/dados/loja.fb"
                                        << "[::1]:/dados/loja.fb";
    }
    void databasePath() {
        QFETCH(QString, argument);
        QFETCH(QString, shown);
        QCOMPARE(program::DatabasePath(argument), shown);
    }

    // A local file whose name holds a colon is a local file when it exists.
    void anExistingFileIsLocalWhateverItsName() {
        QFile file(dbs_.PathOf("filial:1.fb"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(program::DatabasePath("filial:1.fb"), dbs_.PathOf("filial:1.fb"));
    }

    // The database named at start is in the path box and connected, with nothing shown and the
    // grid waiting, as after choosing it; "Mostrar Números" then lists it.
    void theArgumentOpensTheDatabaseAsChoosingItDoes() {
        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        ModalBoxes boxes;
        program::OpenAtStart(frm, "loja.fb");
        QTRY_VERIFY(frm.CnSorvala->Connected());
        QCOMPARE(frm.EdBancoSorvala->text(), store_);
        QCOMPARE(frm.CnSorvala->Params.Values("Database"), store_);
        QCOMPARE(boxes.Seen().size(), 0);
        QCOMPARE(Shown(frm), QList<QStringList>({{"", "", ""}}));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.EdBancoSorvala));

        QTest::mouseClick(frm.btMostrar, Qt::LeftButton);
        QCOMPARE(boxes.Seen().size(), 0);
        QCOMPARE(Shown(frm),
                 QList<QStringList>(
                     {{"01", "0001", "0001"}, {"01", "0002", "0002"}, {"02", "0001", "0001"}}));
    }

    // A file that does not exist gives the very box that choosing it gives, and leaves the path
    // in the box, selected, with the focus.
    void aMissingFileGivesTheBoxChoosingItGives() {
        const QString missing = dbs_.PathOf("nada.fb");
        QList<ModalBoxes::Box> chosen;
        {
            TfrmPrincipal frm;
            frm.show();
            QVERIFY(QTest::qWaitForWindowActive(&frm));
            FileChooser chooser(missing);
            ModalBoxes boxes;
            QTest::mouseClick(frm.btAbrirSorvala, Qt::LeftButton);
            chosen = boxes.Seen();
        }
        QCOMPARE(chosen.size(), 1);

        TfrmPrincipal frm;
        frm.show();
        QVERIFY(QTest::qWaitForWindowActive(&frm));
        ModalBoxes boxes;
        program::OpenAtStart(frm, "nada.fb");
        QTRY_COMPARE(boxes.Seen().size(), 1);
        const ModalBoxes::Box& box = boxes.Seen()[0];
        QCOMPARE(box.caption, chosen[0].caption);
        QCOMPARE(box.text, chosen[0].text);
        QCOMPARE(box.icon, chosen[0].icon);
        QCOMPARE(box.buttons, chosen[0].buttons);
        QCOMPARE(box.caption, QString::fromUtf8("Informação"));
        QVERIFY(box.text.startsWith(kConnectFailure));
        QVERIFY(box.text.contains(missing));
        QCOMPARE(frm.EdBancoSorvala->text(), missing);
        QVERIFY(!frm.CnSorvala->Connected());
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(frm.EdBancoSorvala));
        QCOMPARE(frm.EdBancoSorvala->selectedText(), missing);
    }

    void noDisplay_data() {
        QTest::addColumn<QStringList>("environment");
        QTest::addColumn<QString>("reason");
        const QString unreached = QString::fromUtf8("DISPLAY=:%1 não atende").arg(kNoServer);
        QTest::newRow("no display at all") << QStringList{} << "DISPLAY e WAYLAND_DISPLAY vazios";
        QTest::newRow("X asked for, no DISPLAY")
            << QStringList{"QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY=tvt-nada"} << "DISPLAY vazio";
        QTest::newRow("Wayland asked for, no WAYLAND_DISPLAY")
            << QStringList{"QT_QPA_PLATFORM=wayland", "DISPLAY=:0"} << "WAYLAND_DISPLAY vazio";
        QTest::newRow("an X server that is not there")
            << QStringList{"DISPLAY=:" + QString::number(kNoServer)} << unreached;
    }

    // The real program with no screen to reach: one Portuguese line last, pointing to the
    // command for the terminal, and status 69, never Qt's abort; the help still answers.
    void noDisplay() {
        QFETCH(QStringList, environment);
        QFETCH(QString, reason);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(name);
        // No Wayland socket of the default name to fall back on.
        env.insert("XDG_RUNTIME_DIR", runtime_.path());
        for (const QString& variable : environment)
            env.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(TARVELO_PROGRAM, QStringList{});
        QVERIFY(program.waitForFinished(60000));
        const QStringList lines =
            QString::fromUtf8(program.readAllStandardError()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), program::NoDisplay);
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.last(), QString::fromUtf8("tarvelo: não há tela para a janela (%1). Numa "
                                                 "sessão sem tela, por SSH por exemplo, use "
                                                 "tarvelo-listar.")
                                   .arg(reason));

        program.start(TARVELO_PROGRAM, QStringList{"--help"});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), 0);
        const QByteArray help = program.readAllStandardOutput();
        QVERIFY(help.startsWith("Uso: tarvelo [BANCO]\n"));
        QVERIFY(help.contains("69 sem tela para a janela"));

        // A usage error needs no screen either; a display that does not answer is only known
        // once Qt has tried it, after its own options are read.
        if (reason.contains(u'='))
            return;
        program.start(TARVELO_PROGRAM, QStringList{"--senha", "x"});
        QVERIFY(program.waitForFinished(60000));
        QCOMPARE(program.exitCode(), program::UsageError);
        QVERIFY(program.readAllStandardError().startsWith(
            QString::fromUtf8("tarvelo: opção desconhecida: --senha\n").toUtf8()));
    }

    // Every window of the program shows the icon of its desktop entry, drawn from the SVG.
    void windowsShowTheProgramsIcon() {
        QCOMPARE(QGuiApplication::desktopFileName(), QString("tarvelo"));
        TfrmPrincipal frm;
        QVERIFY(!frm.windowIcon().isNull());
        for (const int size : {16, 32, 64}) {
            const QImage image = frm.windowIcon().pixmap(size).toImage();
            QCOMPARE(image.size(), QSize(size, size));
            // The terminal's blue body covers a good part of the picture.
            int blue = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const QColor c = image.pixelColor(x, y);
                    blue += c.alpha() > 200 && qAbs(c.red() - 0x3b) < 12 &&
                            qAbs(c.green() - 0x6e) < 12 && qAbs(c.blue() - 0xa5) < 12;
                }
            QVERIFY2(blue > size * size / 10, qPrintable(QString::number(blue)));
        }
    }
};

QTEST_MAIN(TestProgram)
#include "test_program.moc"
