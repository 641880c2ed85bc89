/*
 * Supplies a block's equality and the text form of its status. rawValue and fromRawValue read the
 * same table, so the two directions cannot drift apart.
 */
#include "queue/TextBlock.h"

namespace quenla {

namespace {

// Saved queues hold these strings, and an unknown one makes the whole file unreadable, so changing
// a string shuts out files that contain it. A new status needs a row here and a larger count.
constexpr RawValueTable<TextBlock::Status, 4> kStatusNames{{
    {TextBlock::Status::pending, u"pending"},
    {TextBlock::Status::generating, u"generating"},
    {TextBlock::Status::completed, u"completed"},
    {TextBlock::Status::failed, u"failed"},
}};

bool sameResult(const std::shared_ptr<const SpeechGenerationResult> &a,
                const std::shared_ptr<const SpeechGenerationResult> &b)
{
    // One shared result, or none on both sides, is settled without comparing any values.
    if (a == b)
        return true;
    return a && b && *a == *b;
}

} // namespace

bool TextBlock::operator==(const TextBlock &other) const
{
    return id == other.id && text == other.text && request == other.request &&
           status == other.status && errorMessage == other.errorMessage &&
           progress == other.progress && sameResult(generatedResult, other.generatedResult);
}

TextBlock::Status storedStatus(TextBlock::Status status)
{
    return status == TextBlock::Status::generating ? TextBlock::Status::pending : status;
}

QString rawValue(TextBlock::Status status)
{
    return rawValueIn(kStatusNames, status);
}

template <> std::optional<TextBlock::Status> fromRawValue<TextBlock::Status>(const QString &raw)
{
    return lookupRawValue(kStatusNames, raw);
}

} // namespace quenla
