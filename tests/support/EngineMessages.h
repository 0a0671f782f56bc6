#pragma once

#include <QString>

// The reasons the driver gives when its worker's engine crashes or never finishes, or when the
// worker itself is broken.
namespace engine_messages {

// Followed by how the worker ended, e.g. "sinal 11, SIGSEGV", and a closing parenthesis.
inline const QString kStopped =
    QString::fromUtf8("O motor do Firebird parou ao ler este banco de dados; o arquivo pode "
                      "estar danificado (");
inline const QString kStoppedBySegv = kStopped + QStringLiteral("sinal 11, SIGSEGV)");
inline const QString kHungClosing =
    QString::fromUtf8("O motor do Firebird não terminou de fechar este banco de dados e foi "
                      "encerrado; o arquivo pode estar danificado");
inline const QString kStuckOpening =
    QString::fromUtf8("O motor do Firebird não conseguiu abrir este banco de dados e foi "
                      "encerrado; o arquivo pode estar danificado");
inline const QString kStuckReading =
    QString::fromUtf8("O motor do Firebird não terminou de ler este banco de dados e foi "
                      "encerrado; o arquivo pode estar danificado");

// Followed by what broke the channel's rules.
inline const QString kWorkerBrokeProtocol =
    QString::fromUtf8("O programa tarvelo-fbworker, parte do Tarvelo, respondeu fora do protocolo "
                      "e foi encerrado: ");

// A worker program that could not start or ended before it was asked to open a database, and
// why.
inline QString WorkerFailure(const QString& program, const QString& why) {
    return QString::fromUtf8("O programa auxiliar %1, que abre os bancos de dados para o "
                             "Tarvelo, %2. Reinstale o pacote tarvelo.")
        .arg(program, why);
}

} // namespace engine_messages
