#include "Forms.h"

#include "DBGrids.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(QWidget* parent) : QWidget(parent) {
    if (!Application::MainForm())
        Application::SetMainForm(this);
    setBorderIcons(borderIcons_);
    // Every key pressed in the window passes the window first.
    qApp->installEventFilter(this);
}

void TForm::setBorderIcons(BorderIcons icons) {
    borderIcons_ = icons;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (icons.testFlag(biSystemMenu))
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (icons.testFlag(biMinimize))
        flags |= Qt::WindowMinimizeButtonHint;
    if (icons.testFlag(biMaximize))
        flags |= Qt::WindowMaximizeButtonHint;
    setWindowFlags(flags);
}

void TForm::showEvent(QShowEvent* event) {
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        const int height = QFontMetrics(font()).height();
        if (scaled_ && textHeight_ > 0 && height != textHeight_)
            ScaleBy(height, textHeight_);
        if (position_ == poScreenCenter) {
            const QRect screen = this->screen()->availableGeometry();
            const QSize outer = frameGeometry().size();
            move(screen.x() + (screen.width() - outer.width()) / 2,
                 screen.y() + (screen.height() - outer.height()) / 2);
        }
        // Without a window manager (a kiosk, a bare X display) nothing else gives the window
        // the keyboard: the first keys would be lost. Done once the window is on the screen.
        activateWindow();
    }
    QWidget::showEvent(event);
}

// Without a maximise button the window is never maximised, whatever asks for it.
void TForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !borderIcons_.testFlag(biMaximize) &&
        windowState().testFlag(Qt::WindowMaximized))
        setWindowState(windowState() & ~Qt::WindowMaximized);
}

// Scales the controls the stored definition places (those its layouts do not), the sizes it
// fixes, the grids' column widths and the window itself.
void TForm::ScaleBy(int numerator, int denominator) {
    const auto scale = [&](int value) { return value * numerator / denominator; };
    for (QWidget* widget : findChildren<QWidget*>()) {
        if (widget->objectName().isEmpty() || widget->objectName().startsWith(u"qt_"))
            continue;
        const QWidget* parent = widget->parentWidget();
        if (parent && !parent->layout()) {
            const QRect r = widget->geometry();
            widget->setGeometry(scale(r.x()), scale(r.y()), scale(r.width()), scale(r.height()));
        }
        const QSize minimum = widget->minimumSize();
        if (!minimum.isEmpty())
            widget->setMinimumSize(scale(minimum.width()), scale(minimum.height()));
        if (auto* grid = qobject_cast<TDBGrid*>(widget))
            grid->ScaleColumns(numerator, denominator);
    }
    resize(scale(width()), scale(height()));
}

// ---------------------------------------------------------------------------------------------
// Keys

namespace {

// What a control keeps for itself of the keys the window would otherwise take.
enum DialogCode { dcWantArrows = 0x1, dcWantTab = 0x2, dcWantChars = 0x4 };

int DialogCodeOf(const QWidget* control) {
    if (qobject_cast<const QLineEdit*>(control))
        return dcWantArrows | dcWantChars;
    if (const auto* grid = qobject_cast<const TDBGrid*>(control))
        return dcWantArrows | (grid->tabKeyNavigation() ? dcWantTab : 0);
    return 0;
}

Word VirtualKey(int key) {
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return static_cast<Word>(key);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return static_cast<Word>(VK_F1 + (key - Qt::Key_F1));
    switch (key) {
    case Qt::Key_Backspace:
        return VK_BACK;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return VK_TAB;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return VK_RETURN;
    case Qt::Key_Escape:
        return VK_ESCAPE;
    case Qt::Key_Space:
        return VK_SPACE;
    case Qt::Key_PageUp:
        return VK_PRIOR;
    case Qt::Key_PageDown:
        return VK_NEXT;
    case Qt::Key_End:
        return VK_END;
    case Qt::Key_Home:
        return VK_HOME;
    case Qt::Key_Left:
        return VK_LEFT;
    case Qt::Key_Up:
        return VK_UP;
    case Qt::Key_Right:
        return VK_RIGHT;
    case Qt::Key_Down:
        return VK_DOWN;
    case Qt::Key_Insert:
        return VK_INSERT;
    case Qt::Key_Delete:
        return VK_DELETE;
    default:
        return 0;
    }
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers) {
    TShiftState shift;
    if (modifiers & Qt::ShiftModifier)
        shift |= ssShift;
    if (modifiers & Qt::AltModifier)
        shift |= ssAlt;
    if (modifiers & Qt::ControlModifier)
        shift |= ssCtrl;
    return shift;
}

bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}

} // namespace

void TForm::Perform(unsigned message, quintptr wParam, qintptr lParam) {
    if (message == WM_NEXTDLGCTL && lParam == 0)
        SelectNext(wParam == 0);
}

void TForm::SelectNext(bool forward) {
    QWidget* current = focusWidget() ? focusWidget() : this;
    QWidget* candidate = current;
    do {
        candidate = forward ? candidate->nextInFocusChain() : candidate->previousInFocusChain();
        if (candidate->window() == this && candidate != this &&
            (candidate->focusPolicy() & Qt::TabFocus) && candidate->isEnabled() &&
            candidate->isVisible() && !candidate->focusProxy()) {
            // Moved by a key: the control shows its focus frame, whichever key it was.
            setAttribute(Qt::WA_KeyboardFocusChange);
            candidate->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            for (QWidget* w = candidate->parentWidget(); w && w != this; w = w->parentWidget())
                if (auto* area = qobject_cast<QScrollArea*>(w))
                    area->ensureWidgetVisible(candidate, 0, 0);
            return;
        }
    } while (candidate != current);
}

bool TForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    auto* control = qobject_cast<QWidget*>(watched);
    if (!control || control->window() != this)
        return false;
    if (event->type() == QEvent::ShortcutOverride) {
        // The accelerators are the window's (below): no key is taken as a shortcut.
        event->accept();
        return true;
    }
    auto* key = static_cast<QKeyEvent*>(event);
    const QPointer<QWidget> target = control;
    Application::Dispatch([&] {
        if (!HandleKey(control, key) && target)
            static_cast<QObject*>(target.data())->event(key);
    });
    // Handled here: a key the control ignores goes to no other control.
    key->accept();
    return true;
}

// A key press as the window's key handling sees it.
struct TForm::KeyPress {
    QWidget* control;
    int key;
    Qt::KeyboardModifiers modifiers; // Shift, Ctrl and Alt only
    int dialogCode;                  // what the control keeps for itself
    QAbstractButton* button;         // the control, when it is a button
};

// A key goes first to the window's dialog keys, unless the control keeps it, then to the key
// handler, then, when it is a typed letter the control does not keep, to the accelerators, and
// last to the control; a push button does nothing with arrow keys of its own.
bool TForm::HandleKey(QWidget* control, QKeyEvent* event) {
    const KeyPress press{control, event->key(),
                         event->modifiers() &
                             (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier),
                         DialogCodeOf(control), qobject_cast<QAbstractButton*>(control)};
    return TabKey(press) || ArrowOnButton(press) || EnterOnButton(press) || KeyHandler(press) ||
           Accelerator(press) || (press.button && IsArrow(press.key));
}

// Tab or Shift+Tab, neither Ctrl nor Alt held, where the control does not keep Tab.
bool TForm::TabKey(const KeyPress& press) {
    if ((press.key != Qt::Key_Tab && press.key != Qt::Key_Backtab) ||
        (press.dialogCode & dcWantTab) ||
        (press.modifiers & (Qt::ControlModifier | Qt::AltModifier)))
        return false;
    SelectNext(press.key == Qt::Key_Tab && !(press.modifiers & Qt::ShiftModifier));
    return true;
}

// An arrow key on a button, Alt not held: Up and Left go back, Down and Right on.
bool TForm::ArrowOnButton(const KeyPress& press) {
    if (!press.button || !IsArrow(press.key) || (press.modifiers & Qt::AltModifier))
        return false;
    SelectNext(press.key == Qt::Key_Down || press.key == Qt::Key_Right);
    return true;
}

// Enter on a button, with none of Shift, Ctrl and Alt: the button is pressed.
bool TForm::EnterOnButton(const KeyPress& press) {
    if (!press.button || (press.key != Qt::Key_Return && press.key != Qt::Key_Enter) ||
        press.modifiers != Qt::NoModifier)
        return false;
    press.button->click();
    return true;
}

// Key preview: the window's key handler sees the key; a key it sets to 0 goes no further.
bool TForm::KeyHandler(const KeyPress& press) {
    if (!keyPreview_ || !OnKeyDown)
        return false;
    Word virtualKey = VirtualKey(press.key);
    if (virtualKey == 0)
        return false;
    OnKeyDown(this, virtualKey, ShiftOf(press.modifiers));
    return virtualKey == 0;
}

// The visible, enabled button whose caption marks `key` as its accelerator.
QAbstractButton* TForm::ButtonMarkedWith(int key) const {
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        const QKeySequence accelerator = QKeySequence::mnemonic(button->text());
        if (!accelerator.isEmpty() && accelerator[0].key() == key && button->isVisible() &&
            button->isEnabled())
            return button;
    }
    return nullptr;
}

// A letter or digit, Ctrl not held, where the control takes no characters or with Alt: the
// button whose caption marks it is pressed.
bool TForm::Accelerator(const KeyPress& press) {
    const bool letter = (press.key >= Qt::Key_A && press.key <= Qt::Key_Z) ||
                        (press.key >= Qt::Key_0 && press.key <= Qt::Key_9);
    if (!letter || (press.modifiers & Qt::ControlModifier) ||
        (!(press.modifiers & Qt::AltModifier) && (press.dialogCode & dcWantChars)))
        return false;
    QAbstractButton* button = ButtonMarkedWith(press.key);
    if (!button)
        return false;
    button->click();
    return true;
}
