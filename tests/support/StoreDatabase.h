#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <stdexcept>

// Creates Firebird databases in a temporary folder through isql-fb and the embedded engine.
class StoreDatabases {
public:
    StoreDatabases();
    const QString& Folder() const { return folder_; }
    QString PathOf(const QString& name) const { return folder_ + u'/' + name; }

    // Creates the database `name` (dialect 1 unless told, character set NONE) and runs the
    // statements in it, committing at the end. The statements are Windows-1252 bytes.
    // Fails the test (QFAIL-style, by throwing) when isql-fb reports an error.
    QString Create(const QString& name, const QList<QByteArray>& statements, int dialect = 1);

    // A database with the store's fiscal-receipt table, filled with the given rows.
    struct Receipt {
        QByteArray codEmpresa, pdv, maquina, dtMovimento; // empty = NULL
    };
    static constexpr const char* kStoreColumns =
        "CodEmpresa CHAR(2), PDV CHAR(4), Maquina CHAR(4), Dt_movimento DATE";
    QString CreateStore(const QString& name, const QList<Receipt>& receipts,
                        const QByteArray& columns = kStoreColumns);

    // A gbak backup of `database` named `name` in the folder, made as support staff would at the
    // store (gbak -b).
    QString Backup(const QString& database, const QString& name) const;

    // A script that adds `groups` receipts inside the database, one for each branch, PDV and
    // machine group: branch i mod 50, PDV i mod 997, machine i, all on 2024-01-01.
    static QByteArray GroupsScript(int groups);
    // A script that adds `receipts` receipts inside the database, spread over 97 branches, 1000
    // PDV numbers, 13 machines and 900 days from 2023-01-01: a big store, slow to restore.
    static QByteArray ReceiptsScript(int receipts);

    // Runs isql-fb on an existing database and returns its standard output.
    QByteArray Query(const QString& path, const QByteArray& script) const;

private:
    QTemporaryDir dir_;
    QString folder_;
};

// What a database holds, as text: its metadata (isql-fb -x) and every row of every table of its
// own. Attaching rewrites header bytes, so compare this, not the file, to see that nothing changed.
QByteArray LogicalDump(const QString& path);

// The value as an SQL expression of its bytes (Windows-1252 kept as they are), or NULL when
// empty.
QByteArray SqlLiteral(const QByteArray& value);

// The standard failure when a fixture cannot be built. A std::exception, so one left uncaught
// still shows its message (what(), UTF-8).
struct FixtureError : std::runtime_error {
    explicit FixtureError(const QString& text)
        : std::runtime_error(text.toStdString()), message(text) {}
    QString message;
};
