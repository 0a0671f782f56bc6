#include "SysUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;

// 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1. The five codes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same
// number, as Windows' own conversion does, so every byte comes back as it was.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

} // namespace

QString ErrorReportText(const QString& message) {
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

TDateTime ComposeDateTime(int days, double timeOfDay) {
    return days < 0 ? days - timeOfDay : days + timeOfDay;
}

DayAndTime DecomposeDateTime(TDateTime value) {
    const double days = std::trunc(value);
    return {static_cast<int>(days), std::fabs(value - days)};
}

TDateTime EncodeDateTime(QDate date, int msecsOfDay) {
    return ComposeDateTime(DayNumber(date), msecsOfDay / kMsecsPerDay);
}

QDate DateOf(TDateTime value) {
    return DateFromDayNumber(DecomposeDateTime(value).days);
}

int DayNumber(QDate date) {
    return static_cast<int>(kDayZero.daysTo(date));
}

QDate DateFromDayNumber(int days) {
    return kDayZero.addDays(days);
}

QString TrimControl(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text.at(first).unicode() <= 32)
        ++first;
    while (last > first && text.at(last - 1).unicode() <= 32)
        --last;
    return text.mid(first, last - first);
}

QString VisibleText(const QString& text, LineFeeds lineFeeds) {
    // Most texts hold no control character: they are shared, not copied.
    const auto first = std::find_if(text.cbegin(), text.cend(), [&](QChar c) {
        return VisibleChar(c.unicode(), lineFeeds) != c.unicode();
    });
    if (first == text.cend())
        return text;
    QString shown = text;
    for (qsizetype i = first - text.cbegin(); i < shown.size(); ++i)
        shown[i] = QChar(VisibleChar(shown.at(i).unicode(), lineFeeds));
    return shown;
}

QString DecodeWin1252(const char* bytes, qsizetype length) {
    QString text;
    DecodeWin1252Into(bytes, length, text);
    return text;
}

void DecodeWin1252Into(const char* bytes, qsizetype length, QString& text) {
    // A column's values are mostly as long as the one before.
    if (text.size() != length || !text.isDetached())
        text.resize(length);
    QChar* out = text.data();
    for (qsizetype i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(kHighControls[byte - 0x80]) : QChar(byte);
    }
}

QByteArray EncodeWin1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            bytes.append(static_cast<char>(code));
            continue;
        }
        char mapped = '?';
        for (std::size_t i = 0; i < kHighControls.size(); ++i)
            if (kHighControls[i] == code)
                mapped = static_cast<char>(0x80 + i);
        bytes.append(mapped);
    }
    return bytes;
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}
