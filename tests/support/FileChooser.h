#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

// Types `typed` into the next file dialog that comes up and confirms it.
class FileChooser : public QObject {
public:
    explicit FileChooser(QString typed);

private:
    QTimer timer_;
    QString typed_;
};
