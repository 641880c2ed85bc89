// The JSON readers of every stored record: whatever the bytes, a decode either fails with a
// decoding error or gives a value that encodes again (a decoded value that cannot be saved
// would make its store unsavable for good).

#include "FuzzSupport.h"

#include "domain/AppSettings.h"
#include "domain/GenerationRecord.h"
#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "domain/SpeechGenerationRequest.h"
#include "domain/VoiceSettings.h"
#include "foundation/Json.h"

#include <cstdio>

using namespace quenla;

namespace {

template <class T> void roundTrip(const QJsonValue &json)
{
    T value;
    try {
        value = decodeJson<T>(json);
    } catch (const JsonDecodeError &) {
        return;
    }
    try {
        const QByteArray encoded = encodeJsonData(value);
        // What was written reads back as the same value.
        if (!(decodeJsonData<T>(encoded) == value)) {
            std::fprintf(stderr, "decoded value changes on the way back: %s\n",
                         encoded.constData());
            std::abort();
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "a decoded value cannot be written again: %s\n", error.what());
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QJsonValue json;
    try {
        json = parseJson(bytes);
    } catch (const JsonDecodeError &) {
        return 0;
    }
    if (auto elements = splitJsonArrayElements(bytes)) {
        // Every element found is one whole value of the array.
        for (const QByteArray &element : *elements)
            parseJson(element);
    }
    roundTrip<VoiceSettings>(json);
    roundTrip<SpeechGenerationRequest>(json);
    roundTrip<AppSettings>(json);
    roundTrip<SavedDesignedVoice>(json);
    roundTrip<ReferenceVoiceProfile>(json);
    roundTrip<std::vector<GenerationRecord>>(json);
    roundTrip<GenerationSidecarMetadata>(json);
    return 0;
}
