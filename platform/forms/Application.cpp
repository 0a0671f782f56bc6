#include "Application.h"

#include "DBScreen.h"
#include "MessageBoxes.h"
#include "SysUtils.h"

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QProxyStyle>
#include <QTranslator>
#include <QWindow>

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

QPointer<QWidget>& MainFormPointer() {
    static QPointer<QWidget> form;
    return form;
}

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

QWidget* MainForm() {
    return MainFormPointer();
}

void SetMainForm(QWidget* form) {
    MainFormPointer() = form;
}

QWidget* DialogOwner() {
    QWidget* active = QApplication::activeWindow();
    if (active && active->isVisible())
        return active;
    return MainForm();
}

int RunModal(QDialog& dialog) {
    // Activation is reported by the window system a moment later, so right after one modal
    // dialog closes no window may count as active yet: the window it returned to is meant, or
    // else the window the dialog belongs to.
    static QPointer<QWidget> returnedTo;
    QPointer<QWidget> previous = QApplication::activeWindow();
    if (!previous || !previous->isVisible())
        previous = returnedTo;
    if ((!previous || !previous->isVisible()) && dialog.parentWidget())
        previous = dialog.parentWidget()->window();
    dialog.setWindowModality(Qt::ApplicationModal);
    const int result = dialog.exec();
    if (previous && previous->isVisible()) {
        previous->raise();
        // Asked of the window system even when Qt counts the window active already: it does
        // while the keyboard is still with the dialog that belonged to it.
        if (QWindow* handle = previous->windowHandle())
            handle->requestActivate();
        else
            previous->activateWindow();
        returnedTo = previous;
    }
    return result;
}

void MessageBox(const QString& text, const QString& caption, unsigned flags) {
    TMessageBox box(IconOf(flags), caption, text, DialogOwner());
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    RunModal(box);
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
