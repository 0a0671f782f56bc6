/*
 * Reads Linux's /proc to list a process's children and to tell whether one still runs, and holds a
 * process stopped by signal while an object lives.
 */
#include "ChildProcesses.h"

#include <QDir>
#include <QFile>
#include <csignal>

QList<pid_t> ChildProcesses(pid_t parent) {
    QList<pid_t> children;
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(parent));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile list(tasks.filePath(task) + QStringLiteral("/children"));
        if (list.open(QIODevice::ReadOnly))
            for (const QByteArray& pid : list.readAll().split(' '))
                if (pid.toInt() > 0)
                    children << pid.toInt();
    }
    return children;
}

// Running, neither gone nor a zombie waiting for whoever adopted it.
bool Alive(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    // The command name before the state letter may itself contain ')', so the last one counts;
    // without any, -1 + 2 gives 1, which the next line rejects.
    const qsizetype state = text.lastIndexOf(')') + 2;
    return state > 1 && state < text.size() && text[state] != 'Z' && text[state] != 'X';
}

Frozen::Frozen(pid_t pid) : pid_(pid) {
    kill(pid_, SIGSTOP);
}

Frozen::~Frozen() {
    kill(pid_, SIGCONT);
}
