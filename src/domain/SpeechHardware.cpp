/*
 * Answers what the host can run and how much memory it has, with replaceable providers for tests.
 * One mutex guards both providers, and an empty one leaves the answer to the host.
 */
#include "domain/SpeechHardware.h"

#include <QMutex>
#include <QMutexLocker>

#include <unistd.h>

namespace quenla::SpeechHardware {

namespace {

QMutex &providerLock()
{
    static QMutex lock;
    return lock;
}

std::function<bool()> &mlxProvider()
{
    static std::function<bool()> provider;
    return provider;
}

std::function<quint64()> &memoryProvider()
{
    static std::function<quint64()> provider;
    return provider;
}

} // namespace

bool runsMLXEngines()
{
    // The provider runs while the lock is held, so it must not call back into these functions:
    // QMutex is not recursive.
    QMutexLocker locker(&providerLock());
    if (mlxProvider())
        return mlxProvider()();
    // The MLX array framework runs only on Apple silicon, which this platform never is.
    return false;
}

quint64 physicalMemoryBytes()
{
    {
        // The inner scope frees the lock before the system is asked.
        QMutexLocker locker(&providerLock());
        if (memoryProvider())
            return memoryProvider()();
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    return quint64(pages) * quint64(pageSize);
}

int memoryGBFromBytes(quint64 bytes)
{
    // Adding 2^29 rounds to the nearest GiB: 15.5 GiB gives 16, 15.4 GiB gives 15.
    return int((bytes + (quint64(1) << 29)) >> 30);
}

void setRunsMLXEnginesForTesting(std::function<bool()> provider)
{
    QMutexLocker locker(&providerLock());
    mlxProvider() = std::move(provider);
}

void setPhysicalMemoryBytesForTesting(std::function<quint64()> provider)
{
    QMutexLocker locker(&providerLock());
    memoryProvider() = std::move(provider);
}

} // namespace quenla::SpeechHardware
