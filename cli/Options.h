#pragma once

// tarvelo-listar's arguments: options, databases, help and version.

#include <QString>
#include <QStringList>
#include <optional>
#include <stdexcept>

class QTextStream;

namespace listar {

inline const QString kProgram = QStringLiteral("tarvelo-listar");
// The table's first column when several databases are listed.
inline const QString kDatabaseTitle = QStringLiteral("Banco");

// More connections than this would only make the engines queue for the disks and processors.
inline constexpr int kMostParallel = 64;

enum class Format { Table, Csv, Json };

// How every database's records are written.
struct Shape {
    Format format = Format::Table;
    bool summary = false;
    // With more than one database, every record starts with its database: in the table, a
    // column this wide.
    bool many = false;
    qsizetype databaseWidth = 0;
};

struct Options {
    Shape shape;
    // How many databases are listed at once.
    int parallel = 0;
    QStringList databases;
};

// A fault in the arguments, told as a usage error.
class UsageFault : public std::runtime_error {
public:
    explicit UsageFault(const QString& message);
    const QString& Message() const { return message_; }

private:
    QString message_;
};

// Reads the arguments into `options`. Help, version and usage errors end the command here:
// their status is returned.
std::optional<int> ParseOptions(const QStringList& args, Options& options, QTextStream& out,
                                QTextStream& err);

} // namespace listar
