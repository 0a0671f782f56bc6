#pragma once

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

class QLabel;

// A line of text as a label drew it, found in a picture of the label: where its ink starts and
// ends across.
struct DrawnLine {
    int left, right;
    int Width() const { return right - left + 1; }
};

// The lines a label draws for its text. Word wrapping is switched off first: where a long line
// wraps depends on the screen, while unwrapped each drawn line is one line of the text as the
// label read it (plain, or with its markup interpreted).
QList<DrawnLine> DrawnLines(QLabel& label);

// Empty when `drawn` are the lines of `lines` in `font` with every character shown as it stands
// (blanks at either end leave no ink), each as wide as the font makes it give or take a few
// pixels; otherwise what differs.
QString DrawnDifference(const QList<DrawnLine>& drawn, const QFont& font, const QStringList& lines);
