// The queue snapshot that a launch restores: any bytes are restored or set aside, never a crash.

#include "FuzzSupport.h"

#include "queue/BatchQueueViewModel.h"

#include <QDir>

using namespace quenla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QString folder = QDir(fuzz::workFolder()).filePath(QStringLiteral("Queue"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    fuzz::writeInput(data, size, QStringLiteral("Queue/queue.json"));
    BatchQueueViewModel queue(folder);
    return 0;
}
