// The catalogue's own page reader against the reader it replaced (Qt's JSON reader and the
// record rules): whatever the bytes, both accept with the same page or both refuse.

#include "foundation/Json.h"
#include "voices/community/CommunityVoicePage.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <optional>

using namespace quenla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    std::optional<CommunityVoiceResponse> before;
    try {
        before = decodeJsonData<CommunityVoiceResponse>(bytes);
    } catch (const JsonDecodeError &) {
    }
    std::optional<CommunityVoiceResponse> now;
    try {
        now = readCommunityVoicePage(bytes);
    } catch (const JsonDecodeError &) {
    }
    if (before.has_value() != now.has_value()) {
        std::fprintf(stderr, "the page reader %s what Qt's JSON reader %s\n",
                     now ? "accepts" : "refuses", before ? "accepts" : "refuses");
        std::abort();
    }
    if (before && !(*before == *now)) {
        std::fprintf(stderr, "the page reader reads another page than Qt's JSON reader\n");
        std::abort();
    }
    return 0;
}
