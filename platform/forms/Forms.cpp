#include "Forms.h"

#include "DBGrids.h"
#include "DBScreen.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLayout>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QTranslator>

namespace {

class WaitCursorScreen : public TDBScreen {
public:
    void BeginWait() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWait() override { QApplication::restoreOverrideCursor(); }
};

// The bits of a message box's flags that choose its icon.
constexpr unsigned kIconMask = 0xF0;

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & kIconMask) {
    case MB_ICONHAND:
        return QMessageBox::Critical;
    case MB_ICONQUESTION:
        return QMessageBox::Question;
    case MB_ICONEXCLAMATION:
        return QMessageBox::Warning;
    case MB_ICONASTERISK:
        return QMessageBox::Information;
    default:
        return QMessageBox::NoIcon;
    }
}

// A box whose text shows as it stands: it quotes paths and database values, in which Qt's guess
// would take a tag for markup. The text stays selectable whatever the style says, since
// selectable text is laid out as a document, where a lone CR breaks the line; drawn as a label,
// a lone CR would come out as a blank.
void ShowTextAsItStands(QMessageBox& box, const QString& text) {
    box.setTextFormat(Qt::PlainText);
    box.setTextInteractionFlags(box.textInteractionFlags() | Qt::TextSelectableByMouse);
    box.setText(text);
}

// Shows a box modal to the whole program, centred on the screen.
QMessageBox::ButtonRole Run(QMessageBox& box) {
    Application::RunModal(box);
    return box.clickedButton() ? box.buttonRole(box.clickedButton()) : QMessageBox::InvalidRole;
}

class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay)
            return Application::HintPause;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

namespace Application {

QString Title() {
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    name.truncate(name.indexOf(u'.') < 0 ? name.size() : name.indexOf(u'.'));
    return name.left(1) + name.mid(1).toLower();
}

void Initialize() {
    static WaitCursorScreen screen;
    SetDBScreen(&screen);
    QApplication::setStyle(new HintStyle(QApplication::style()->name()));
    auto* translator = new QTranslator(qApp);
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
    // Faces whose size and width come closest to the classic dialog font; fontconfig chooses
    // when none of them is installed, and the window then scales to the text height it gets.
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("DejaVu Sans Condensed"),
                                QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
}

int RunModal(QDialog& dialog) {
    // Activation is reported by the window system a moment later, so right after one modal
    // dialog closes no window may count as active yet: the window it returned to is meant.
    static QPointer<QWidget> returnedTo;
    QPointer<QWidget> previous = QApplication::activeWindow();
    if (!previous || !previous->isVisible())
        previous = returnedTo;
    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    if (previous && previous->isVisible()) {
        previous->raise();
        previous->activateWindow();
        returnedTo = previous;
    }
    return result;
}

void MessageBox(const QString& text, const QString& caption, unsigned flags) {
    QMessageBox box(IconOf(flags), caption, {});
    ShowTextAsItStands(box, text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    Run(box);
}

void ShowException(const QString& message) {
    MessageBox(ErrorReportText(message), Title(), MB_OK | MB_ICONHAND);
}

void Dispatch(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const Exception& e) {
        ShowException(e.Message());
    } catch (const std::exception& e) {
        ShowException(QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ShowException(QStringLiteral("Unknown failure"));
    }
}

} // namespace Application

void ShowWarning(const QString& text) {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Alerta"), {});
    ShowTextAsItStands(box, text);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    Run(box);
}

bool Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), {});
    ShowTextAsItStands(box, text);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel);
    return Run(box) == QMessageBox::AcceptRole;
}

// ---------------------------------------------------------------------------------------------
// TForm

TForm::TForm(QWidget* parent) : QWidget(parent) {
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

// A key goes first to the window's dialog keys, unless the control keeps it, then to the key
// handler, then, when it is a typed letter the control does not keep, to the accelerators, and
// last to the control.
bool TForm::HandleKey(QWidget* control, QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int code = DialogCodeOf(control);
    auto* button = qobject_cast<QAbstractButton*>(control);
    const bool tab = key == Qt::Key_Tab || key == Qt::Key_Backtab;
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;

    if (tab && !(code & dcWantTab) && !(modifiers & (Qt::ControlModifier | Qt::AltModifier))) {
        SelectNext(key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier));
        return true;
    }
    if (button && IsArrow(key) && !(modifiers & Qt::AltModifier)) {
        SelectNext(key == Qt::Key_Down || key == Qt::Key_Right);
        return true;
    }
    if (button && enter && modifiers == Qt::NoModifier) {
        button->click();
        return true;
    }

    if (keyPreview_ && OnKeyDown) {
        Word virtualKey = VirtualKey(key);
        if (virtualKey != 0) {
            OnKeyDown(this, virtualKey, ShiftOf(modifiers));
            if (virtualKey == 0)
                return true;
        }
    }

    const bool letter =
        (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
    if (letter && !(modifiers & Qt::ControlModifier) &&
        ((modifiers & Qt::AltModifier) || !(code & dcWantChars))) {
        for (QAbstractButton* candidate : findChildren<QAbstractButton*>()) {
            const QKeySequence accelerator = QKeySequence::mnemonic(candidate->text());
            if (!accelerator.isEmpty() && accelerator[0].key() == key && candidate->isVisible() &&
                candidate->isEnabled()) {
                candidate->click();
                return true;
            }
        }
    }
    // A push button does nothing with arrow keys of its own.
    return button && IsArrow(key);
}
