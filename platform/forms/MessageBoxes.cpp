#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QScreen>
#include <QShowEvent>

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
// it is shown, and is then centred on the screen as the main window is: with its frame where the
// frame is known, the box alone where it is not yet (a window manager frames a new window only
// once it is on the screen).
void TMessageBox::showEvent(QShowEvent* event) {
    QMessageBox::showEvent(event);
    if (event->spontaneous())
        return;
    const QWidget* placed = parentWidget() ? parentWidget()->window() : this;
    const QRect screen = placed->screen()->availableGeometry();
    const QSize outer = frameGeometry().size();
    move(screen.x() + (screen.width() - outer.width()) / 2,
         screen.y() + (screen.height() - outer.height()) / 2);
}
