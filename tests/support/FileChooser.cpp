/*
 * Polls every 5 ms for a visible modal file dialog and answers each one once.
 */
#include "FileChooser.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>

FileChooser::FileChooser(QString typed) : typed_(std::move(typed)) {
    connect(&timer_, &QTimer::timeout, this, [this] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool())
            return;
        dialog->setProperty("answered", true);
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(typed_);
        // accept() is protected in QFileDialog but public in QDialog; the virtual call still runs
        // the file dialog's version.
        QTimer::singleShot(0, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
    });
    timer_.start(5);
}
