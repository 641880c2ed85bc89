#pragma once

#include <QByteArray>
#include <QFile>

namespace quenla::test {

// Kilobytes of one "Vm…:" line of /proc/self/status ("VmRSS:" now, "VmHWM:" the peak); -1 when
// it cannot be read.
inline qint64 statusKilobytes(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

// Starts the process's peak resident memory again from its current size (Linux keeps it per
// process; writing 5 to clear_refs resets it). False where that cannot be done.
inline bool resetPeakResidentMemory()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

} // namespace quenla::test
