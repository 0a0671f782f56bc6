#pragma once

#include "GbakReport.h"

#include <QString>
#include <functional>

class QTextStream;

// The stage of a backup's restore on one line of the terminal, rewritten in place and blanked
// when done: plain text, no escape sequences. Only when the stream is standard error and that is
// a terminal; elsewhere nothing is written.
class RestoreProgress {
public:
    // `visible` shows a text from the backup (a table's name) without control characters.
    RestoreProgress(QTextStream& err, std::function<QString(const QString&)> visible);
    ~RestoreProgress();
    RestoreProgress(const RestoreProgress&) = delete;
    RestoreProgress& operator=(const RestoreProgress&) = delete;

    // What the restore calls: the line shown anew at each change of stage.
    backup::Progress Callback();

    void Show(const QString& stage);
    void Clear();

private:
    QTextStream& err_;
    std::function<QString(const QString&)> visible_;
    bool on_ = false;
    int width_ = 79;
};
