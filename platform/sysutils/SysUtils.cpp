/*
 * Converts dates to and from day numbers, and text to and from Windows-1252 bytes, and trims,
 * masks or splits text. The date functions share kDayZero as their origin, so DayNumber and
 * DateFromDayNumber undo each other.
 */
#include "SysUtils.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace {

const QDate kDayZero(1899, 12, 30);
constexpr double kMsecsPerDay = 86400000.0;

} // namespace

QString ErrorReportText(const QString& message) {
    // The test compares character codes: letters, digits and ':' lie above '.' and get a full
    // stop, while '!' and ')' lie below it and do not.
    if (!message.isEmpty() && message.back().unicode() > u'.')
        return message + u'.';
    return message;
}

TDateTime EncodeDateTime(QDate date, int msecsOfDay) {
    // The time of day becomes a fraction of a day: noon, 43200000 ms, gives 0.5.
    return ComposeDateTime(DayNumber(date), msecsOfDay / kMsecsPerDay);
}

QDate DateOf(TDateTime value) {
    return DateFromDayNumber(DecomposeDateTime(value).days);
}

int DayNumber(QDate date) {
    // 31 December 1899 is day 1; dates before day zero give negative numbers.
    return static_cast<int>(kDayZero.daysTo(date));
}

QDate DateFromDayNumber(int days) {
    return kDayZero.addDays(days);
}

QString TrimControl(const QString& text) {
    qsizetype first = 0;
    qsizetype last = text.size();
    // Code 32 is the space, so spaces go along with the control characters. A text of nothing else
    // ends with first == last and gives an empty string.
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
    // Everything before the first character that changes is already right, so the loop starts
    // there.
    for (qsizetype i = first - text.cbegin(); i < shown.size(); ++i)
        shown[i] = QChar(VisibleChar(shown.at(i).unicode(), lineFeeds));
    return shown;
}

QString DecodeWin1252(const char* bytes, qsizetype length) {
    QString text;
    DecodeWin1252Into(bytes, length, text);
    return text;
}

QByteArray EncodeWin1252(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size());
    for (QChar c : text) {
        const char16_t code = c.unicode();
        // In these two ranges the Windows-1252 byte equals the Unicode code.
        if (code < 0x80 || (code >= 0xA0 && code <= 0xFF)) {
            bytes.append(static_cast<char>(code));
            continue;
        }
        char mapped = '?';
        // The index in the table gives the byte, 0x80 + i; a character not found there stays '?'.
        for (std::size_t i = 0; i < win1252::kHighControls.size(); ++i)
            if (win1252::kHighControls[i] == code)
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
        // CR LF is one line break: without this skip, the LF would add an empty line.
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    // A final line break starts no further line: "a\r\n" gives one line, "a\n\nb" gives "a", ""
    // and "b".
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}
