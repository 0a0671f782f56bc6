#pragma once

#include <QDate>
#include <QString>
#include <array>
#include <cmath>
#include <exception>
#include <string>
#include <string_view>

// The base of every failure the program reports: a message text and nothing else. what() gives
// the same text in UTF-8, so a failure caught as std::exception, or never caught, still says it.
class Exception : public std::exception {
public:
    explicit Exception(QString message)
        : message_(std::move(message)), utf8_(message_.toStdString()) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

private:
    QString message_;
    std::string utf8_;
};

// UTF-8 text, as the stored definitions spell it, as a QString.
inline QString Utf8ToQString(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A failure's text as reported: a full stop added after a last character above the full stop
// (a letter or a digit; not a blank, a line break, a closing parenthesis or a full stop).
QString ErrorReportText(const QString& message);

// Days since 30 December 1899, with the time of day as the fraction. Before day zero the
// fraction goes away from zero (29/12/1899 06:00 is -1.25), so the day is always the value
// truncated toward zero.
using TDateTime = double;

// Every date-time is put together and taken apart here, so each path keeps its day.
// `timeOfDay` is the part of the day gone since midnight, from 0 up to (not including) 1.
// Inline: a listing's every date goes both ways.
inline TDateTime ComposeDateTime(int days, double timeOfDay) {
    return days < 0 ? days - timeOfDay : days + timeOfDay;
}
struct DayAndTime {
    int days;
    double timeOfDay;
};
inline DayAndTime DecomposeDateTime(TDateTime value) {
    const double days = std::trunc(value);
    return {static_cast<int>(days), std::fabs(value - days)};
}

TDateTime EncodeDateTime(QDate date, int msecsOfDay = 0);
// The day of a date-time; the fraction's sign never moves it to another day.
QDate DateOf(TDateTime value);
int DayNumber(QDate date);
QDate DateFromDayNumber(int days);

// Removes leading and trailing characters of code 32 or below.
QString TrimControl(const QString& text);

// A text from a database, a file name or an argument, shown on a terminal: each control
// character as its picture, one column wide, so that it can neither drive the terminal (reset it,
// rewrite the line, ring) nor shift a table's columns. U+0000-U+001F become U+2400-U+241F, DEL
// U+2421, U+0080-U+009F U+FFFD. A message keeps its own line feeds, which break its lines.
enum class LineFeeds { Shown, Kept };
QString VisibleText(const QString& text, LineFeeds lineFeeds = LineFeeds::Shown);
// One character as VisibleText shows it, for text written in place.
constexpr char16_t VisibleChar(char16_t c, LineFeeds lineFeeds = LineFeeds::Shown) {
    if (c < 0x20)
        return c == u'\n' && lineFeeds == LineFeeds::Kept ? c : static_cast<char16_t>(0x2400 + c);
    if (c == 0x7F)
        return 0x2421;
    if (c >= 0x80 && c <= 0x9F)
        return 0xFFFD;
    return c;
}

// Windows-1252 bytes, as the store databases hold their text, to Unicode and back.
QString DecodeWin1252(const char* bytes, qsizetype length);
namespace win1252 {
// 0x80..0x9F of Windows-1252; the rest of the code page is Latin-1. The five codes the code page
// leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the control characters of the same
// number, as Windows' own conversion does, so every byte comes back as it was.
inline constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// One byte's character.
constexpr char16_t Char(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code >= 0x80 && code <= 0x9F ? kHighControls[code - 0x80] : char16_t{code};
}
} // namespace win1252

// The same into `text`, whose room is used again. Inline: every text of every row comes here.
inline void DecodeWin1252Into(const char* bytes, qsizetype length, QString& text) {
    // A column's values are mostly as long as the one before.
    if (text.size() != length || !text.isDetached())
        text.resize(length);
    QChar* out = text.data();
    for (qsizetype i = 0; i < length; ++i)
        out[i] = QChar(win1252::Char(bytes[i]));
}
QByteArray EncodeWin1252(const QString& text);

// Splits a text at each CR, LF or CR LF, as a string list takes it.
QStringList SplitLines(const QString& text);
