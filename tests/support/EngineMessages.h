#pragma once

#include <QString>

// The reasons the driver gives when its worker's engine crashes or never finishes.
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

} // namespace engine_messages
