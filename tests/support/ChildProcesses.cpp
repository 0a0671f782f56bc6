#include "ChildProcesses.h"

#include <QDir>
#include <QFile>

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
