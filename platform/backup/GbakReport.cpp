#include "GbakReport.h"

#include <QByteArray>
#include <QLocale>
#include <QRegularExpression>
#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace backup {

namespace {

bool IsDamageWarning(const QString& line) {
    return line.contains(u"do not recognize") || line.contains(u"invalid decompression length");
}

// No line of gbak's is that long: the rest is not worth keeping.
constexpr qsizetype kLongestLine = 65536;

} // namespace

bool GbakReport::Read(const QString& raw) {
    const QString line = raw.trimmed();
    if (const qsizetype at = line.indexOf(u"ERROR:"); at >= 0) {
        if (errors_.size() < 10)
            errors_.append(line.mid(at + 6).trimmed().left(300));
        return false;
    }
    if (IsDamageWarning(line)) {
        const QString text = line.startsWith(u"gbak:") ? line.mid(5) : line;
        if (damage_.size() < 5 && !damage_.contains(text))
            damage_.append(text.left(300));
        return false;
    }
    return ReadStage(line.startsWith(u"gbak:") ? line.mid(5).trimmed() : line);
}

bool GbakReport::ReadStage(const QString& text) {
    static const QRegularExpression records(QStringLiteral("^(\\d+) records restored$"));
    QString stage = text_;
    if (text.startsWith(u"restoring data for table ")) {
        table_ = text.mid(25);
        stage = QStringLiteral("dados da tabela %1").arg(table_);
    } else if (const auto match = records.match(text); match.hasMatch()) {
        stage = QStringLiteral("dados da tabela %1: %2 registros")
                    .arg(table_, QLocale::system().toString(match.captured(1).toLongLong()));
    } else if (text.startsWith(u"creating indexes")) {
        table_.clear();
        stage = QStringLiteral("índices");
    } else if (text.startsWith(u"finishing")) {
        table_.clear();
        stage = QStringLiteral("conclusão");
    } else if (text.startsWith(u"restoring ")) {
        stage = QStringLiteral("definições");
    }
    if (stage == text_)
        return false;
    text_ = stage;
    return true;
}

namespace {

// Takes the whole lines of `pending`, telling `progress` each change of stage. False when it
// asked to stop; `told` set when it was called.
bool TakeLines(QByteArray& pending, GbakReport& report, const Progress& progress, bool& told) {
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const bool changed = report.Read(QString::fromUtf8(pending.left(end)));
        pending.remove(0, end + 1);
        if (!changed || !progress)
            continue;
        told = true;
        if (!progress(report.Current(true)))
            return false;
    }
    if (pending.size() > kLongestLine)
        pending.clear();
    return true;
}

// Waits up to kPollInterval for gbak's next words and appends them. False once the report
// has ended.
bool ReadSome(int fd, QByteArray& pending) {
    pollfd wanted{fd, POLLIN, 0};
    const int ready = poll(&wanted, 1, static_cast<int>(kPollInterval.count()));
    if (ready < 0)
        return errno == EINTR;
    if (ready == 0)
        return true;
    char buffer[8192];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return false;
    pending.append(buffer, n);
    return true;
}

} // namespace

bool ReadReport(int fd, GbakReport& report, const Progress& progress) {
    if (progress && !progress(report.Current(true)))
        return false;
    QByteArray pending;
    while (ReadSome(fd, pending)) {
        // Every stage is told, however many arrive at once; a quiet spell is told too.
        bool told = false;
        if (!TakeLines(pending, report, progress, told))
            return false;
        if (!told && progress && !progress(report.Current(false)))
            return false;
    }
    if (!pending.isEmpty() && report.Read(QString::fromUtf8(pending)) && progress)
        return progress(report.Current(true));
    return true;
}

} // namespace backup
