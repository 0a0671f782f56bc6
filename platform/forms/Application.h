#pragma once

#include <QString>
#include <functional>

class QDialog;
class QWidget;

// Message-box flags, as the window's code passes them.
enum : unsigned {
    MB_OK = 0x00,
    MB_ICONHAND = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONASTERISK = 0x40,
};

namespace Application {

// How long the mouse rests on a control before its hint shows, and how long the hint stays.
inline constexpr int HintPause = 500;
inline constexpr int HintHidePause = 2500;

// The program file's name without folder and without everything from its first full stop, every
// letter after the first in lower case.
QString Title();

// Installs what the program needs before its window exists: the wait pointer while the database
// works, the hint pause, the platform's own texts in the user's language, and a face with the
// classic dialog font's metrics where it is installed.
void Initialize();

// The program's main window: the first form created that still exists.
QWidget* MainForm();
void SetMainForm(QWidget* form);

// The window a dialog belongs to: the active window, or else the main window. A dialog owned by
// it stays above it, and window managers give it no task-bar button of its own.
QWidget* DialogOwner();

// Shows a dialog modal to the whole program. Afterwards the window that was active is activated
// again, since without a window manager nothing else would do it. Returns the dialog's result.
int RunModal(QDialog& dialog);

// A modal box with one OK button; its result is not used. Here and in the dialogs the text is
// shown as plain text, a lone CR breaking the line.
void MessageBox(const QString& text, const QString& caption, unsigned flags);

// The default error report: the message, with a full stop added where the text asks for one.
void ShowException(const QString& message);

// Runs an event handler; a failure escaping it goes to the default error report, so none ever
// reaches the event loop.
void Dispatch(const std::function<void()>& handler);

} // namespace Application
