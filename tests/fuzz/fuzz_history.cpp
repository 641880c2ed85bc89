// The history index's own reader against the reader it replaced (Qt's JSON reader and the
// record's decoder): whatever the bytes, both refuse the index with the same reason, or both
// give the same entries: the same records, the same reasons and the same kept texts.

#include "HistoryIndexComparison.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    if (const std::optional<std::string> difference = quenla::test::differenceFromQtJson(bytes)) {
        std::fprintf(stderr, "the index reader %s\n", difference->c_str());
        std::abort();
    }
    return 0;
}
