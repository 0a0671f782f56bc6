/*
 * Rewrites one terminal line with the restore's stage. The constructor settles whether anything is
 * shown and how wide. Show and Clear share the count of columns on screen, kept in
 * backup::cleanup, to know what to blank.
 */
#include "RestoreProgress.h"

#include "CleanupRegistry.h"

#include <QFile>
#include <QTextStream>
#include <algorithm>
#include <sys/ioctl.h>
#include <unistd.h>

RestoreProgress::RestoreProgress(QTextStream& err, std::function<QString(const QString&)> visible)
    : err_(err), visible_(std::move(visible)) {
    auto* file = qobject_cast<QFile*>(err.device());
    on_ = file && file->handle() == STDERR_FILENO && isatty(STDERR_FILENO);
    if (!on_)
        return;
    winsize size{};
    // One column stays free, 80 giving 79, so that the line does not wrap.
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 1)
        width_ = std::min<int>(size.ws_col - 1, backup::cleanup::kMaxColumns);
}

RestoreProgress::~RestoreProgress() {
    Clear();
}

// The callback holds `this`: it must not be called once this object is gone.
backup::Progress RestoreProgress::Callback() {
    return [this](const backup::Stage& stage) {
        if (stage.changed)
            Show(stage.text);
        return true;
    };
}

void RestoreProgress::Show(const QString& stage) {
    if (!on_)
        return;
    QString text = visible_(QStringLiteral("Restaurando a cópia de segurança: ") + stage);
    text.truncate(width_);
    // Blanks over the rest of a longer line shown before.
    text.resize(std::max<qsizetype>(text.size(), backup::cleanup::ShownColumns()), u' ');
    err_ << '\r' << text;
    err_.flush();
    backup::cleanup::SetShownColumns(static_cast<int>(text.size()));
}

void RestoreProgress::Clear() {
    const int shown = backup::cleanup::ShownColumns();
    if (!on_ || shown == 0)
        return;
    // The second return leaves the cursor at the start for what is written next.
    err_ << '\r' << QString(shown, u' ') << '\r';
    err_.flush();
    backup::cleanup::SetShownColumns(0);
}
