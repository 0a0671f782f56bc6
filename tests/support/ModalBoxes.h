#pragma once

#include "DrawnText.h"

#include <QFont>
#include <QList>
#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// Watches for modal message boxes while alive, records what each one showed and answers it by
// pressing the next button text given (the first button when none is left).
class ModalBoxes : public QObject {
    Q_OBJECT
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QString defaultButton;
        QString escapeButton;
        bool waitCursor;        // the hourglass was showing while the box was up
        QList<DrawnLine> drawn; // the lines its text was drawn as
        QFont font;             // the text's font
    };

    explicit ModalBoxes(QStringList answers = {});
    const QList<Box>& Seen() const { return seen_; }
    void Clear() { seen_.clear(); }

private:
    void Poll();

    QTimer timer_;
    QStringList answers_;
    QList<Box> seen_;
};
