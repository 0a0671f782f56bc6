/*
 * Turns the arguments and the environment into answers that main acts on; nothing here ends the
 * program. AsksForHelp and NoDisplayReason run before a QApplication exists, so they work on plain
 * strings and files alone. ParseCommandLine gets the raw arguments when there is no screen,
 * otherwise the list Qt leaves after taking out its own options. OpenAtStart comes last, after
 * show(), and defers its work to the event loop, where DatabasePath's result goes to the window's
 * AbrirBanco.
 */
#include "Program.h"

#include "Application.h"
#include "ServerPath.h"
#include "SysUtils.h"
#include "UPrincipal.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QTimer>
#include <QWindow>
#include <functional>

namespace program {

namespace {

// A lone "-" counts as a database name. "--" would match here too, so ParseCommandLine tests for
// it first.
bool IsOption(const QString& argument) {
    return argument.startsWith(u'-') && argument != u"-";
}

} // namespace

// Printed as it stands, so it ends with its own newline. The statuses 64 and 69 repeat UsageError
// and NoDisplay from the header and must change with them.
const QString HelpText = QStringLiteral(
    "Uso: tarvelo [BANCO]\n"
    "\n"
    "Abre a janela que mostra os números de PDV em uso no banco de dados de uma loja do\n"
    "Sorvala. Com BANCO, o banco vai para a caixa do caminho e a conexão é feita logo, como\n"
    "ao escolhê-lo no botão da pasta; \"Mostrar Números\" lista.\n"
    "\n"
    "BANCO é um caminho local, ou servidor:/caminho ou servidor/porta:/caminho para um\n"
    "servidor. Pode ser também uma cópia de segurança do gbak (Firebird 1.5 a 3.0),\n"
    "reconhecida pelo conteúdo: ela é restaurada uma vez numa pasta temporária ($TMPDIR\n"
    "ou /tmp), listada como o banco e apagada quando outro banco é escolhido ou a janela\n"
    "fecha. Exemplo: tarvelo loja.fbk\n"
    "\n"
    "A janela precisa de uma tela (DISPLAY ou WAYLAND_DISPLAY); numa sessão sem tela, por\n"
    "SSH por exemplo, use tarvelo-listar.\n"
    "\n"
    "Opções:\n"
    "  -h, --help  mostra esta ajuda e termina\n"
    "\n"
    "Situação de saída: 0 a janela foi fechada, 1 a janela não pôde ser criada,\n"
    "64 erro de uso, 69 sem tela para a janela.\n");

// One usable platform is enough, so the first that passes returns an empty reason. With nothing
// set and no default socket, both defaults fail and the result is "DISPLAY e WAYLAND_DISPLAY
// vazios".
QString NoDisplayReason(const std::function<QString(const char*)>& environment) {
    const QString display = environment("DISPLAY");
    const QString wayland = environment("WAYLAND_DISPLAY");
    const QString runtime = environment("XDG_RUNTIME_DIR");
    // Qt tries each platform of the list in turn; with none named, the X window system's, or
    // Wayland's in a Wayland session.
    QStringList platforms;
    // An entry may carry parameters after a colon, which are cut off: "xcb:a=b" counts as "xcb".
    for (const QString& entry : environment("QT_QPA_PLATFORM").split(u';', Qt::SkipEmptyParts))
        platforms.append(entry.section(u':', 0, 0).trimmed());
    if (platforms.isEmpty())
        platforms = {QStringLiteral("wayland"), QStringLiteral("xcb")};
    QStringList empty;
    for (const QString& platform : platforms) {
        if (platform == u"xcb") {
            if (!display.isEmpty())
                return {};
            empty.append(QStringLiteral("DISPLAY"));
        } else if (platform.startsWith(u"wayland")) {
            // Without the variable, Wayland's client connects to the default socket.
            if (!wayland.isEmpty() ||
                (!runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/wayland-0"))))
                return {};
            empty.append(QStringLiteral("WAYLAND_DISPLAY"));
        } else {
            return {}; // offscreen, vnc, a framebuffer...: no display variable tells
        }
    }
    // "wayland;wayland-egl" adds the same variable twice; without the removal the plural wording
    // would be chosen. The list has at least one name here, since each pass of the loop returns or
    // appends.
    empty.sort();
    empty.removeDuplicates();
    return empty.size() == 1 ? empty[0] + QStringLiteral(" vazio")
                             : empty.join(QStringLiteral(" e ")) + QStringLiteral(" vazios");
}

QString NoDisplayText(const QString& reason) {
    return QStringLiteral("tarvelo: não há tela para a janela (%1). Numa sessão sem tela, por SSH "
                          "por exemplo, use tarvelo-listar.")
        .arg(VisibleText(reason));
}

void SetUp() {
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/ui/tarvelo.svg")));
    QGuiApplication::setDesktopFileName(QStringLiteral("tarvelo"));
}

// Help wins over errors elsewhere on the line, but after "--" a "-h" is a database name.
bool AsksForHelp(const QStringList& arguments) {
    for (const QString& argument : arguments) {
        if (argument == u"--")
            return false;
        if (argument == u"-h" || argument == u"--help")
            return true;
    }
    return false;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    QStringList databases;
    bool optionsEnded = false;
    for (const QString& argument : arguments) {
        if (!optionsEnded && argument == u"--")
            optionsEnded = true;
        else if (!optionsEnded && IsOption(argument))
            return {{}, QStringLiteral("opção desconhecida: %1").arg(VisibleText(argument))};
        else
            databases.append(argument);
    }
    // Checked after the loop, so an unknown option is reported before a surplus name: "a b --x"
    // complains of "--x".
    if (databases.size() > 1)
        return {{}, QStringLiteral("argumento a mais: %1").arg(VisibleText(databases[1]))};
    // With no name given, value(0) is an empty string, which main takes as nothing to open.
    return {databases.value(0), {}};
}

QString DatabasePath(const QString& argument) {
    // An existing file is that file, whatever its name looks like.
    if (argument.isEmpty() ||
        (!QFileInfo::exists(argument) &&
         server_path::IsServerPath(QFile::encodeName(argument).toStdString())))
        return argument;
    // Relative names resolve against the working directory at the time of the call; a missing
    // local file gets a full path too.
    return QFileInfo(argument).absoluteFilePath();
}

namespace {

// Runs a step once a window is on the screen.
class OnceExposed : public QObject {
public:
    // The window is the parent, so a filter whose window is never exposed is deleted with it.
    OnceExposed(QWindow* window, std::function<void()> step)
        : QObject(window), window_(window), step_(std::move(step)) {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Expose && window_->isExposed()) {
            window_->removeEventFilter(this); // once: a window may be exposed again at once
            // The timer lets the expose event finish first, holds its own copy of the step, and
            // drops it if the window is destroyed meanwhile.
            QTimer::singleShot(0, window_, step_);
            deleteLater();
        }
        return false;
    }

private:
    QWindow* window_;
    std::function<void()> step_;
};

} // namespace

// Once the window is on the screen: a box then comes up over it, and the window has already
// asked for the keyboard, so it cannot take it from the box.
void OpenAtStart(TfrmPrincipal& window, const QString& database) {
    // Runs after OpenAtStart has returned, hence the copy of the path.
    const auto open = [&window, database] {
        Application::Dispatch([&] { window.AbrirBanco(DatabasePath(database)); });
    };
    QWindow* handle = window.windowHandle();
    // A window already exposed may get no further expose event to wait for.
    if (!handle || handle->isExposed())
        QTimer::singleShot(0, &window, open);
    else
        new OnceExposed(handle, open);
}

} // namespace program
