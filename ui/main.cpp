#include "Forms.h"
#include "Program.h"
#include "RestoredBackup.h"
#include "UPrincipal.h"

#include <QApplication>
#include <QTextStream>
#include <cstdlib>
#include <memory>

namespace {

int UsageError(const QString& error) {
    QTextStream(stderr) << "tarvelo: " << error << '\n'
                        << "Experimente 'tarvelo --help' para ver o uso.\n";
    return program::UsageError;
}

} // namespace

int main(int argc, char* argv[]) {
    // The help needs no display, so it is answered before the application connects to one.
    QStringList raw;
    for (int i = 1; i < argc; ++i)
        raw.append(QString::fromLocal8Bit(argv[i]));
    if (program::AsksForHelp(raw)) {
        QTextStream(stdout) << program::HelpText;
        return 0;
    }
    // With no screen Qt would abort with its own words: a line of ours and a status instead, after
    // a usage error, which needs no screen either. Qt's own options name another platform or
    // display; Qt is left to try those.
    const QString noDisplay =
        raw.contains(QStringLiteral("-platform")) || raw.contains(QStringLiteral("-display"))
            ? QString()
            : program::NoDisplayReason([](const char* name) { return qEnvironmentVariable(name); });
    if (!noDisplay.isEmpty()) {
        if (const QString error = program::ParseCommandLine(raw).error; !error.isEmpty())
            return UsageError(error);
        QTextStream(stderr) << program::NoDisplayText(noDisplay) << '\n';
        return program::NoDisplay;
    }
    // A screen named but not reached (an X server gone, a plugin missing) is only known once Qt
    // has tried it, and Qt then ends the program: the same line and status.
    static QtMessageHandler qtHandler = nullptr;
    qtHandler = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            qtHandler(type, context, message);
            if (type != QtFatalMsg)
                return;
            QStringList named;
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
                if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
                    named.append(QString::fromLatin1(name) + u'=' + value);
            QTextStream(stderr) << program::NoDisplayText(
                                       named.isEmpty()
                                           ? QStringLiteral("nenhuma foi achada")
                                           : named.join(QStringLiteral(" e ")) +
                                                 (named.size() > 1 ? QStringLiteral(" não atendem")
                                                                   : QStringLiteral(" não atende")))
                                << '\n';
            std::_Exit(program::NoDisplay);
        });
    QApplication application(argc, argv);
    qInstallMessageHandler(qtHandler);
    const program::CommandLine line =
        program::ParseCommandLine(QCoreApplication::arguments().mid(1));
    if (!line.error.isEmpty())
        return UsageError(line.error);
    Application::Initialize();
    program::SetUp();
    // Copies a window killed while it held them (SIGKILL, a power cut) left behind.
    backup::RemoveStaleCopies(TfrmPrincipal::CopyPrefix);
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
