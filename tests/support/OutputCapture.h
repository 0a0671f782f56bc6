#pragma once

#include <QByteArray>
#include <QTemporaryFile>

// Sends everything written to the process's standard output and standard error (by Qt, the
// Firebird client or anything else in the process) to a file while alive.
class OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores the two streams and returns what was written meanwhile.
    QByteArray Finish();

private:
    QTemporaryFile file_;
    int savedOut_ = -1;
    int savedErr_ = -1;
    QByteArray text_;
};
