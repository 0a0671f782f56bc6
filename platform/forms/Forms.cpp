#include "Forms.h"

#include "DBGrids.h"
#include "DBScreen.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QFileInfo>
#include <QFont>
#include <QLayout>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTranslator>

namespace {

class WaitCursorScreen : public TDBScreen {
public:
    void BeginWait() override { QApplication::setOverrideCursor(Qt::WaitCursor); }
    void EndWait() override { QApplication::restoreOverrideCursor(); }
};

QMessageBox::Icon IconOf(unsigned flags) {
    switch (flags & 0xF0) {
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
    QMessageBox box(IconOf(flags), caption, text);
    box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    Run(box);
}

QString ErrorReportText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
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
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Alerta"), text);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    Run(box);
}

bool Confirm(const QString& text) {
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmação"), text);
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
