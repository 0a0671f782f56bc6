#pragma once

#include "SysUtils.h"

#include <QString>
#include <functional>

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

// The program file's name without folder and without everything from its first full stop, every
// letter after the first in lower case.
QString Title();

// Installs what the program needs before its window exists: the wait pointer while the database
// works.
void Initialize();

// A modal box with one OK button; its result is not used.
void MessageBox(const QString& text, const QString& caption, unsigned flags);

// The default error report: the message, with a full stop added where the text asks for one.
void ShowException(const QString& message);
QString ErrorReportText(const QString& message);

// Runs an event handler; a failure escaping it goes to the default error report, so none ever
// reaches the event loop.
void Dispatch(const std::function<void()>& handler);

} // namespace Application

// The warning dialog "Alerta" with one OK button.
void ShowWarning(const QString& text);
// The confirmation dialog "Confirmação"; true when confirmed.
bool Confirm(const QString& text);
