#pragma once

#include <QStringList>

// An ordered list of lines, read as "name=value" pairs where asked.
class TStringList {
public:
    TStringList() = default;
    TStringList(std::initializer_list<QString> lines) : lines_(lines) {}

    int Count() const { return static_cast<int>(lines_.size()); }
    const QString& operator[](int index) const { return lines_.at(index); }
    const QStringList& Lines() const { return lines_; }

    void Clear() { lines_.clear(); }
    void Add(const QString& line) { lines_.append(line); }

    // Names compare without regard to letter case; the first line of that name counts.
    int IndexOfName(const QString& name) const;
    QString Values(const QString& name) const;
    // A non-empty value rewrites the first line of that name in the caller's spelling, or adds
    // a last line; an empty value deletes the line.
    void SetValue(const QString& name, const QString& value);

    // Every line followed by CR LF.
    QString Text() const;
    // Splits at each CR, LF or CR LF.
    void SetText(const QString& text);

private:
    QStringList lines_;
};
