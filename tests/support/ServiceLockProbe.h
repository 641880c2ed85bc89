#pragma once

#include <QFile>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

namespace quenla::test {

// Whether some process holds the automation service's lock in the test's data folder, as a
// running program does; asks without taking it.
inline bool serviceLockHeld()
{
    const QByteArray path = QFile::encodeName(qEnvironmentVariable("XDG_DATA_HOME") +
                                              QStringLiteral("/Quenla/Automation/.service.lock"));
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

} // namespace quenla::test
