#include "Forms.h"
#include "Program.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QTextStream>
#include <memory>

int main(int argc, char* argv[]) {
    // The help needs no display, so it is answered before the application connects to one.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    if (program::AsksForHelp(raw)) {
        QTextStream(stdout) << program::HelpText;
        return 0;
    }
    QApplication application(argc, argv);
    const program::CommandLine line =
        program::ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.error.isEmpty()) {
        QTextStream(stderr) << "tarvelo: " << line.error << '\n'
                            << "Experimente 'tarvelo --help' para ver o uso.\n";
        return program::UsageError;
    }
    Application::Initialize();
    program::SetUp();
    // A window that cannot be created is reported, and the program ends.
    std::unique_ptr<TfrmPrincipal> frmPrincipal;
    Application::Dispatch([&] { frmPrincipal = std::make_unique<TfrmPrincipal>(); });
    if (!frmPrincipal)
        return 1;
    frmPrincipal->show();
    if (!line.database.isEmpty())
        program::OpenAtStart(*frmPrincipal, line.database);
    return application.exec();
}
