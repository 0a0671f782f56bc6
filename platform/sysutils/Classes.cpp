/*
 * Treats a list of lines as "name=value" pairs, found by a scan from the top. Values and SetValue
 * both go through IndexOfName and so act on the same line when a name occurs twice.
 */
#include "Classes.h"

#include "SysUtils.h"

int TStringList::IndexOfName(const QString& name) const {
    for (int i = 0; i < Count(); ++i) {
        const QString& line = lines_.at(i);
        const qsizetype eq = line.indexOf(u'=');
        // A line without '=' has no name and never matches. The first '=' separates: "a=b=c" has
        // the name "a" and the value "b=c".
        if (eq >= 0 && QStringView(line).left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString TStringList::Values(const QString& name) const {
    const int i = IndexOfName(name);
    if (i < 0)
        return {};
    const QString& line = lines_.at(i);
    return line.mid(line.indexOf(u'=') + 1);
}

void TStringList::SetValue(const QString& name, const QString& value) {
    const int i = IndexOfName(name);
    if (value.isEmpty()) {
        if (i >= 0)
            lines_.removeAt(i);
        // Deleting a name that is not there changes nothing.
        return;
    }
    const QString line = name + u'=' + value;
    if (i >= 0)
        lines_[i] = line;
    else
        lines_.append(line);
}

QString TStringList::Text() const {
    QString text;
    for (const QString& line : lines_)
        text += line + QStringLiteral("\r\n");
    return text;
}

void TStringList::SetText(const QString& text) {
    lines_ = SplitLines(text);
}
