/*
 * Polls every 5 ms for a visible modal message box, copies what it shows into a record, then
 * queues a click on the chosen button. Recording comes first, because the click closes the box.
 */
#include "ModalBoxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPushButton>

ModalBoxes::ModalBoxes(QStringList answers) : answers_(std::move(answers)) {
    connect(&timer_, &QTimer::timeout, this, &ModalBoxes::Poll);
    timer_.start(5);
}

void ModalBoxes::Poll() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible() || box->property("answered").toBool())
        return;
    // The box stays up until the queued click runs, so without this mark a later tick could record
    // it twice.
    box->setProperty("answered", true);
    Box seen{box->windowTitle(),
             box->text(),
             box->icon(),
             {},
             {},
             {},
             QApplication::overrideCursor() != nullptr,
             {},
             {}};
    for (QAbstractButton* button : box->buttons())
        seen.buttons.append(button->text());
    if (box->defaultButton())
        seen.defaultButton = box->defaultButton()->text();
    if (box->escapeButton())
        seen.escapeButton = box->escapeButton()->text();
    if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        seen.drawn = DrawnLines(*label);
        seen.font = label->font();
    }
    seen_.append(seen);

    // Each box uses up one answer even when no button has that text; the first button is then
    // pressed.
    const QString answer = answers_.isEmpty() ? QString() : answers_.takeFirst();
    QAbstractButton* target = box->buttons().value(0);
    for (QAbstractButton* button : box->buttons())
        if (button->text() == answer)
            target = button;
    // Pressed from the event loop, so the box's exec() has started before it is answered.
    QTimer::singleShot(0, target, &QAbstractButton::click);
}
