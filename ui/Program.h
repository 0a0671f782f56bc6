#pragma once

// The program around its window: the icon and desktop entry it shows itself with, and its
// command line, `tarvelo [BANCO]`.

#include <QString>
#include <QStringList>
#include <functional>

class TfrmPrincipal;

namespace program {

// The program's icon (the one its desktop entry names) on every window, and the name of that
// entry, by which desktops tie the windows to it.
void SetUp();

// Exit statuses besides 0 (the window closed) and 1 (the window could not be created).
inline constexpr int UsageError = 64;
inline constexpr int NoDisplay = 69;

extern const QString HelpText;

// Why the window cannot reach a screen, given the environment's value of each name: empty when
// the window system Qt will use has one to connect to, or when Qt is asked for another platform
// (offscreen, say).
QString NoDisplayReason(const std::function<QString(const char*)>& environment);

// The line told, and the status returned, when there is no screen for the window.
QString NoDisplayText(const QString& reason);

// True when the arguments (without the program's name) ask for the help text.
bool AsksForHelp(const QStringList& arguments);

// What the arguments (without the program's name) ask for: nothing, or a database to open. An
// error, when set, says what is wrong with them.
struct CommandLine {
    QString database;
    QString error;
};
CommandLine ParseCommandLine(const QStringList& arguments);

// The database as the path box shows it: a local file with its full path, as the file chooser
// gives it; a server's database (`servidor:/caminho`, `servidor/porta:/caminho`) as written.
QString DatabasePath(const QString& argument);

// Once the window is shown, opens `database` in it as choosing it in the file chooser does.
void OpenAtStart(TfrmPrincipal& window, const QString& database);

} // namespace program
