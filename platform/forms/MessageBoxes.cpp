#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QScreen>
#include <QShowEvent>

namespace {

// The frame a window manager draws round a window; none where it draws none or has not yet.
QMargins FrameOf(const QWidget& window) {
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

} // namespace

// The text quotes paths and database values, in which Qt's guess would take a tag for markup. It
// stays selectable whatever the style says, since selectable text is laid out as a document,
// where a lone CR breaks the line; drawn as a label, a lone CR would come out as a blank.
TMessageBox::TMessageBox(Icon icon, const QString& caption, const QString& text, QWidget* owner)
    : QMessageBox(icon, caption, {}, NoButton, owner) {
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(textInteractionFlags() | Qt::TextSelectableByMouse);
    setText(text);
}

QMessageBox::ButtonRole TMessageBox::ClickedRole() const {
    return clickedButton() ? buttonRole(clickedButton()) : InvalidRole;
}

// Qt places a box for a provisional size, and over its owner; the box takes its final size as
// it is shown, and is then centred on the screen, its frame too. Before the window manager has
// framed it, the owner's frame stands in for its own.
void TMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    if (event->spontaneous())
        return;
    QMargins frame = FrameOf(*this);
    if (frame.isNull() && parentWidget())
        frame = FrameOf(*parentWidget()->window());
    const QWidget* placed = parentWidget() ? parentWidget()->window() : this;
    const QRect screen = placed->screen()->availableGeometry();
    const QSize outer = size().grownBy(frame);
    move(screen.x() + (screen.width() - outer.width()) / 2,
         screen.y() + (screen.height() - outer.height()) / 2);
}
