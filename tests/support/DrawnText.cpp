#include "DrawnText.h"

#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <algorithm>
#include <cstdlib>

namespace {
// Glyphs' side bearings and anti-aliased edges make ink a little narrower than the advance.
constexpr int kTolerance = 3;
} // namespace

QList<DrawnLine> DrawnLines(QLabel& label) {
    label.setWordWrap(false);
    label.adjustSize();
    const QImage picture = label.grab().toImage().convertToFormat(QImage::Format_RGB32);

    // The background is the colour most of the picture has; ink is what stands out from it.
    QHash<QRgb, int> counts;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            ++counts[picture.pixel(x, y)];
    const QRgb background =
        std::max_element(counts.cbegin(), counts.cend(), [](int a, int b) { return a < b; }).key();
    const auto ink = [&](int x, int y) {
        return std::abs(qGray(picture.pixel(x, y)) - qGray(background)) > 48;
    };

    // Rows of ink separated by blank rows, each with its extent across.
    struct Run {
        int top, bottom, left, right;
    };
    QList<Run> runs;
    for (int y = 0; y < picture.height(); ++y) {
        int left = picture.width(), right = -1;
        for (int x = 0; x < picture.width(); ++x)
            if (ink(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        if (right < 0)
            continue;
        if (!runs.isEmpty() && runs.back().bottom == y - 1)
            runs.back() = {runs.back().top, y, std::min(runs.back().left, left),
                           std::max(runs.back().right, right)};
        else
            runs.append({y, y, left, right});
    }
    // A line's ink fits in one text height: an accent standing apart from its letters joins
    // them, ink that would make the line taller starts the next line.
    const int height = QFontMetrics(label.font()).height();
    QList<DrawnLine> lines;
    int top = 0;
    for (const Run& run : runs) {
        if (!lines.isEmpty() && run.bottom - top < height) {
            lines.back().left = std::min(lines.back().left, run.left);
            lines.back().right = std::max(lines.back().right, run.right);
        } else {
            top = run.top;
            lines.append({run.left, run.right});
        }
    }
    return lines;
}

QString DrawnDifference(const QList<DrawnLine>& drawn, const QFont& font,
                        const QStringList& lines) {
    const QFontMetrics metrics(font);
    QStringList widths, expected;
    bool same = drawn.size() == lines.size();
    for (qsizetype i = 0; i < std::max(drawn.size(), lines.size()); ++i) {
        if (i < drawn.size())
            widths.append(QString::number(drawn[i].Width()));
        if (i < lines.size()) {
            const int width = metrics.horizontalAdvance(lines[i].trimmed());
            expected.append(QString::number(width));
            same = same && i < drawn.size() && std::abs(drawn[i].Width() - width) <= kTolerance;
        }
    }
    if (same)
        return {};
    return QStringLiteral("drawn line widths %1, expected %2 for:\n%3")
        .arg(widths.join(u' '), expected.join(u' '), lines.join(u'\n'));
}
