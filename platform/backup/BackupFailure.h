#pragma once

#include <QString>
#include <stdexcept>

namespace backup {

// Why a backup cannot be listed, in Portuguese (what() holds it in UTF-8).
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString& reason)
        : std::runtime_error(reason.toStdString()), reason_(reason) {}
    const QString& Reason() const { return reason_; }

private:
    QString reason_;
};

// The restore was stopped because whoever watched it asked so; nothing was left behind.
class Cancelled : public Failure {
public:
    Cancelled() : Failure(QStringLiteral("A restauração da cópia de segurança foi cancelada.")) {}
};

} // namespace backup
