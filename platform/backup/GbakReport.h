#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>

namespace backup {

// Where a restore is, for whoever watches it.
struct Stage {
    QString text;         // in Portuguese, e.g. "dados da tabela ENCERRA: 100.000 registros"
    QString table;        // the table being restored, as the backup names it (data), or empty
    bool changed = false; // differs from what the previous call was told
};

// Told the stage when it changes and, while gbak is quiet, every kPollInterval; false stops the
// restore.
using Progress = std::function<bool(const Stage&)>;
inline constexpr std::chrono::milliseconds kPollInterval{100};

// What gbak's report has said so far, line by line.
class GbakReport {
public:
    // Takes one line of the report; true when the stage changed.
    bool Read(const QString& line);

    Stage Current(bool changed) const { return {text_, table_, changed}; }
    const QStringList& Errors() const { return errors_; }
    // Lines that say the backup is damaged though gbak carried on.
    const QStringList& Damage() const { return damage_; }

private:
    bool ReadStage(const QString& text);

    QString table_;
    QString text_ = QStringLiteral("início");
    QStringList errors_;
    QStringList damage_;
};

// Reads the report from `fd` to its end, telling `progress` as Progress says. False when
// `progress` asked to stop.
bool ReadReport(int fd, GbakReport& report, const Progress& progress);

} // namespace backup
