/*
 * Points descriptors 1 and 2 at one temporary file, keeping duplicates to put them back, so writes
 * that bypass stdio are caught too.
 */
#include "OutputCapture.h"

#include "StoreDatabase.h"

#include <cstdio>
#include <unistd.h>

OutputCapture::OutputCapture() {
    if (!file_.open())
        throw FixtureError{QStringLiteral("no file to capture the output")};
    // Text buffered earlier must go to the old streams, not into the file.
    std::fflush(stdout);
    std::fflush(stderr);
    savedOut_ = dup(STDOUT_FILENO);
    savedErr_ = dup(STDERR_FILENO);
    if (savedOut_ < 0 || savedErr_ < 0 || dup2(file_.handle(), STDOUT_FILENO) < 0 ||
        dup2(file_.handle(), STDERR_FILENO) < 0)
        throw FixtureError{QStringLiteral("cannot redirect the output")};
}

OutputCapture::~OutputCapture() {
    Finish();
}

QByteArray OutputCapture::Finish() {
    // Already restored: a repeated call returns the same text.
    if (savedOut_ < 0)
        return text_;
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut_, STDOUT_FILENO);
    dup2(savedErr_, STDERR_FILENO);
    close(savedOut_);
    close(savedErr_);
    savedOut_ = savedErr_ = -1;
    file_.seek(0);
    text_ = file_.readAll();
    return text_;
}
