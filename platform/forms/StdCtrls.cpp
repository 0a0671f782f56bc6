/*
 * Keeps a label as large as its text and selects an edit box's text on focus. Changes of text,
 * font, style or autoSize_ all end in AdjustBounds, which leaves the size alone while autoSize_ is
 * off.
 */
#include "StdCtrls.h"

#include <QEvent>
#include <QFocusEvent>

TLabel::TLabel(QWidget* parent) : QLabel(parent) {}

void TLabel::setAutoSize(bool value) {
    autoSize_ = value;
    AdjustBounds();
}

void TLabel::setText(const QString& text) {
    QLabel::setText(text);
    AdjustBounds();
}

void TLabel::AdjustBounds() {
    if (autoSize_)
        resize(sizeHint());
}

// The label's size follows its font and style as well.
bool TLabel::event(QEvent* event) {
    // The base class goes first, so that sizeHint() already reflects the new font or style.
    const bool result = QLabel::event(event);
    switch (event->type()) {
    case QEvent::Polish:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        AdjustBounds();
        break;
    default:
        break;
    }
    return result;
}

TEdit::TEdit(QWidget* parent) : QLineEdit(parent) {}

void TEdit::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    if (autoSelect_ && event->reason() != Qt::MouseFocusReason)
        selectAll();
}
