#pragma once

// Another Firebird engine beside Tarvelo's: isql-fb in a process of its own, embedded with a
// configuration of the test's choosing (Firebird's default, or a root of its own with a given
// ServerMode and lock folder), or a client of a server.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A Firebird root with only `ServerMode = mode` and a lock folder of its own (and no server for
// its client to ask).
class OwnRoot {
public:
    explicit OwnRoot(const QByteArray& mode);
    // The environment that puts an engine there.
    QProcessEnvironment Environment() const;

private:
    QTemporaryDir dir_;
};

// The environment of this process without Firebird's variables: the engine's defaults
// (ServerMode Super, lock folder /tmp/firebird), but for a client that asks no server.
QProcessEnvironment DefaultEngine();

// What one isql-fb run printed, standard error included, and whether it read the table.
struct IsqlRun {
    QByteArray output;
    bool read = false; // the count of Encerra came back
};
// Counts the rows of Encerra in `database` once.
IsqlRun CountOnce(const QString& database, const QProcessEnvironment& env);

// Keeps the database attached while alive: isql-fb that has counted the rows and waits.
class HeldBy {
public:
    HeldBy(const QString& database, const QProcessEnvironment& env);
    ~HeldBy();
    // False when the engine could not attach; the output says why.
    bool Attached() const { return attached_; }
    const QByteArray& Output() const { return output_; }

private:
    QProcess isql_;
    QByteArray output_;
    bool attached_ = false;
};

// The line an engine gives when another engine already has the file.
inline constexpr const char* kOtherEngine =
    "Database already opened with engine instance, incompatible with current";
// What Tarvelo says above the engine's lines then.
inline constexpr const char* kHeldExplanation =
    "Outro programa está com este arquivo aberto, e o motor do Firebird deixa um só abri-lo de "
    "cada vez: outra janela do Tarvelo, um tarvelo-listar, o próprio Sorvala com o seu motor "
    "embutido ou outra ferramenta do Firebird sem servidor (isql-fb, gbak). Feche o outro "
    "programa, ou espere que ele termine, e tente de novo.";
