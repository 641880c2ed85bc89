// The records that cross the automation spool: a request any local client may leave in the
// requests folder, and the job snapshot that the client reads back. Whatever the bytes, a record
// either fails to decode with a decoding error or writes as the spool writes it and reads back
// as the same record.

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "automation/protocol/QuenlaAutomationRecords.h"
#include "foundation/Json.h"

#include <cstdio>

using namespace quenla;

namespace {

template <class Record> void roundTrip(const QByteArray &bytes, const char *name)
{
    Record record;
    try {
        record = decodeJsonData<Record>(bytes);
    } catch (const JsonDecodeError &) {
        return;
    }
    QByteArray written;
    try {
        written = quenlaAutomation(record);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "a decoded %s cannot be written again: %s\n", name, error.what());
        std::abort();
    }
    try {
        if (decodeJsonData<Record>(written) == record && quenlaAutomation(record) == written)
            return;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "a written %s does not read: %s\n", name, error.what());
    }
    std::fprintf(stderr, "a %s changes on the way back: %s\n", name, written.constData());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    roundTrip<QuenlaAutomationRequest>(bytes, "request");
    roundTrip<QuenlaAutomationJobSnapshot>(bytes, "job snapshot");
    roundTrip<QuenlaAutomationBatchItem>(bytes, "batch item");
    return 0;
}
