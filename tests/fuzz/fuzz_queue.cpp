// The queue snapshot that a launch restores: whatever the bytes, the decoder either refuses them
// with a decoding error or gives a snapshot that is written and read back unchanged, by the fast
// writer in the same bytes as by the tree; and the queue, opened on them as a file, restores or
// sets them aside without a crash.

#include "FuzzSupport.h"

#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Json.h"
#include "foundation/JsonBytesWriter.h"
#include "queue/BatchQueue.h"
#include "queue/QueueSnapshot.h"

#include <QDir>

#include <cstdio>

using namespace quenla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<QueueSnapshot> snapshot;
    try {
        snapshot = QueueSnapshot::decode(bytes);
    } catch (const JsonDecodeError &) {
    }
    if (snapshot) {
        try {
            const QByteArray encoded = serializeJson(toJson(*snapshot));
            if (!(QueueSnapshot::decode(encoded) == *snapshot)) {
                std::fprintf(stderr, "a snapshot changes on the way back: %s\n",
                             encoded.constData());
                std::abort();
            }
            JsonBytesWriter writer(JsonFormat::Compact);
            writeJson(writer, *snapshot);
            if (writer.finish() != encoded) {
                std::fprintf(stderr, "the fast writer differs from the tree: %s\n",
                             encoded.constData());
                std::abort();
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "a decoded snapshot cannot be written again: %s\n", error.what());
            std::abort();
        }
    }

    const QString folder = QDir(fuzz::workFolder()).filePath(QStringLiteral("Queue"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    fuzz::writeInput(data, size, QStringLiteral("Queue/queue.json"));
    // The queue only restores its file here: it needs an engine to exist, not to run.
    static SpeechEngineManager engine{DefaultsStore::standard()};
    BatchQueue queue(engine, folder);
    return 0;
}
