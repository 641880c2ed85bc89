/*
 * Supplies the Fish Audio S2 Pro tag vocabulary and the operations on it. The categories form one
 * constant list; allTags flattens it through uniqueTags, and search filters the flat list, so a
 * tag added to a category becomes searchable with no further change. The quick-insert row is a
 * list of its own that neither allTags nor search consults. These lists are built on the first
 * call and then handed out by reference.
 */
#include "domain/FishExpressionTags.h"

#include <set>

namespace quenla::FishExpressionTags {

namespace {

// A row only points at its texts and keeps no length, so each must end in a zero, as a u"" literal
// does.
struct TagRow {
    const char16_t *id;
    const char16_t *description;
};

std::vector<Tag> tagsFrom(std::initializer_list<TagRow> rows)
{
    std::vector<Tag> tags;
    tags.reserve(rows.size());
    for (const TagRow &row : rows) {
        // fromUtf16 reads up to the terminating zero and copies the characters, so the tags do not
        // depend on the rows afterwards. The order of the rows becomes the order of the tags.
        tags.push_back(makeTag(QString::fromUtf16(row.id), QString::fromUtf16(row.description)));
    }
    return tags;
}

} // namespace

Tag makeTag(const QString &id, const QString &description)
{
    // The id goes in twice, as id and as label. uniqueTags and search look at labels, so for these
    // tags they in effect compare ids.
    return {id, id, description};
}

const std::vector<Category> &categories()
{
    // The order here reaches callers: it decides the order of allTags, the order of matches in
    // search and which twelve tags an empty query returns. The categories hold 20, 10, 17, 10, 17,
    // 5 and 9 tags, 88 together, and no label occurs twice, so uniqueTags drops none of them.
    static const std::vector<Category> list{
        {QStringLiteral("emotion"), QStringLiteral("Emotion"), QStringLiteral("heart.fill"),
         tagsFrom({{u"excited", u"High energy, enthusiastic"},
                   {u"excited tone", u"Sustained excitement"},
                   {u"happy", u"Cheerful and upbeat"},
                   {u"enthusiastic", u"Animated and expressive"},
                   {u"delight", u"Pleased, joyful surprise"},
                   {u"surprised", u"Caught off guard"},
                   {u"shocked", u"Strong surprise or disbelief"},
                   {u"sad", u"Melancholic, downcast"},
                   {u"emotional", u"Moved, heartfelt"},
                   {u"angry", u"Intense, heated"},
                   {u"annoyed", u"Mild irritation"},
                   {u"fearful", u"Scared, anxious"},
                   {u"nervous", u"Uneasy, hesitant"},
                   {u"tender", u"Gentle, affectionate"},
                   {u"nostalgic", u"Wistful, reminiscing"},
                   {u"hopeful", u"Optimistic, looking forward"},
                   {u"desperate", u"Urgent, pleading"},
                   {u"relieved", u"Tension released"},
                   {u"disgusted", u"Repelled, revolted"},
                   {u"embarrassed", u"Self-conscious, flustered"}})},
        {QStringLiteral("volume"), QStringLiteral("Volume & Delivery"),
         QStringLiteral("speaker.wave.2.fill"),
         tagsFrom({{u"whisper", u"Very quiet, breathy"},
                   {u"soft voice", u"Gentle, low volume"},
                   {u"low volume", u"Quieter than normal"},
                   {u"volume down", u"Reduce volume"},
                   {u"loud", u"Raised volume"},
                   {u"volume up", u"Increase volume"},
                   {u"shouting", u"Very loud, projected"},
                   {u"screaming", u"Extreme volume"},
                   {u"low voice", u"Deep, quiet register"},
                   {u"echo", u"Reverberant quality"}})},
        {QStringLiteral("paralinguistics"), QStringLiteral("Sounds & Reactions"),
         QStringLiteral("waveform"),
         tagsFrom({{u"laugh", u"Laughing sound"},
                   {u"laughing", u"While laughing"},
                   {u"laughing tone", u"Sustained amused quality"},
                   {u"chuckle", u"Small, quiet laugh"},
                   {u"chuckling", u"While chuckling"},
                   {u"sigh", u"Exhale with emotion"},
                   {u"gasp", u"Sharp intake of breath"},
                   {u"inhale", u"Breathing in"},
                   {u"exhale", u"Breathing out"},
                   {u"panting", u"Heavy breathing"},
                   {u"clearing throat", u"Throat clear"},
                   {u"cough", u"Coughing sound"},
                   {u"breath", u"Audible breath"},
                   {u"tsk", u"Disapproving click"},
                   {u"crying", u"Tearful sound"},
                   {u"moaning", u"Low sustained sound"},
                   {u"audience laughter", u"Crowd laughing"}})},
        {QStringLiteral("pacing"), QStringLiteral("Pacing & Timing"),
         QStringLiteral("metronome.fill"),
         tagsFrom({{u"pause", u"Brief silence"},
                   {u"short pause", u"Quick beat"},
                   {u"long pause", u"Extended silence"},
                   {u"long break", u"Longer narrative beat"},
                   {u"break", u"Short spoken break"},
                   {u"speaking slowly", u"Deliberate, measured"},
                   {u"fast pace", u"Quick delivery"},
                   {u"emphasis", u"Stress on next word"},
                   {u"interrupting", u"Cut in abruptly"},
                   {u"trailing off", u"Fade out gradually"}})},
        {QStringLiteral("tone"), QStringLiteral("Tone & Attitude"), QStringLiteral("music.mic"),
         tagsFrom({{u"sarcastic", u"Ironic, mocking"},
                   {u"deadpan", u"Flat, dry delivery"},
                   {u"professional tone", u"Business, polished"},
                   {u"warm tone", u"Friendly, inviting"},
                   {u"warm", u"Friendly and close"},
                   {u"casual", u"Relaxed, conversational"},
                   {u"cold tone", u"Distant, detached"},
                   {u"serious", u"Grave, no-nonsense"},
                   {u"playful", u"Light, teasing"},
                   {u"confident", u"Assured, strong"},
                   {u"hesitant", u"Unsure, tentative"},
                   {u"curious", u"Interested, gently questioning"},
                   {u"reflective", u"Thoughtful, introspective"},
                   {u"mysterious", u"Enigmatic, intriguing"},
                   {u"dramatic", u"Theatrical, intense"},
                   {u"matter of fact", u"Plain, informational"},
                   {u"with strong accent", u"Pronounced accent"}})},
        {QStringLiteral("pitch"), QStringLiteral("Pitch & Register"),
         QStringLiteral("arrow.up.arrow.down"),
         tagsFrom({{u"pitch up", u"Higher register"},
                   {u"pitch down", u"Lower register"},
                   {u"deep voice", u"Low, resonant"},
                   {u"high pitched", u"Elevated pitch"},
                   {u"voice cracking", u"Breaking mid-word"}})},
        {QStringLiteral("style"), QStringLiteral("Style & Character"),
         QStringLiteral("theatermasks.fill"),
         tagsFrom({{u"singing", u"Musical delivery"},
                   {u"voice breaking", u"Emotional crack"},
                   {u"trembling voice", u"Shaky, emotional"},
                   {u"raspy", u"Rough, gravelly"},
                   {u"breathy", u"Airy, intimate"},
                   {u"monotone", u"Flat, same pitch"},
                   {u"whiny", u"Nasal, complaining"},
                   {u"robotic", u"Mechanical, flat"},
                   {u"storytelling", u"Narrative, engaging"}})},
    };
    return list;
}

const std::vector<Tag> &quickInsertTags()
{
    // These tags need not match the categories: "soft" is no label there, and "laugh" is described
    // as "Laughing" here but "Laughing sound" there. Tag's operator== compares descriptions too,
    // so a quick tag may not be found in allTags by equality.
    static const std::vector<Tag> tags = tagsFrom({
        {u"breath", u"Audible breath"},
        {u"soft", u"Gentle, intimate"},
        {u"pause", u"Brief silence"},
        {u"long pause", u"Extended silence"},
        {u"excited", u"High energy"},
        {u"enthusiastic", u"Bright, animated"},
        {u"whisper", u"Very quiet"},
        {u"laugh", u"Laughing"},
        {u"sigh", u"Exhale with emotion"},
        {u"sad", u"Melancholic tone"},
        {u"angry", u"Intense delivery"},
        {u"singing", u"Musical delivery"},
    });
    return tags;
}

std::vector<Tag> uniqueTags(const std::vector<Category> &categories)
{
    std::vector<Tag> tags;
    std::set<QString> seen;
    for (const Category &category : categories) {
        for (const Tag &tag : category.tags) {
            // insert reports true only for a label not yet in the set, so the tag of the earlier
            // category wins together with its description. The comparison is exact: "Warm" and
            // "warm" would both stay.
            if (seen.insert(tag.label).second)
                tags.push_back(tag);
        }
    }
    return tags;
}

const std::vector<Tag> &allTags()
{
    // Flattened once, as copies. The initialiser calls categories(), which therefore must not call
    // back into allTags: re-entering the initialisation of a static is undefined.
    static const std::vector<Tag> tags = uniqueTags(categories());
    return tags;
}

std::vector<Tag> search(const QString &query)
{
    const std::vector<Tag> &tags = allTags();
    // The query is lower-cased but not trimmed. A single space is thus not empty and finds the
    // labels of several words, such as "soft voice".
    const QString needle = query.toLower();
    // The minimum keeps the end iterator inside the list should it ever hold fewer than twelve
    // tags. With the present list the result runs from "excited" to "fearful".
    if (needle.isEmpty())
        return {tags.begin(), tags.begin() + std::min<std::size_t>(12, tags.size())};
    // Two lists keep the ranks apart in one pass, each in vocabulary order. For "laugh", the first
    // gets "laugh", "laughing" and "laughing tone", the second "audience laughter", and the result
    // is those four in that order. Descriptions are not searched.
    std::vector<Tag> prefixed;
    std::vector<Tag> containing;
    for (const Tag &tag : tags) {
        const QString label = tag.label.toLower();
        // A label that begins with the needle also contains it, so the second test must stay an
        // else, or the tag would be listed twice.
        if (label.startsWith(needle))
            prefixed.push_back(tag);
        else if (label.contains(needle))
            containing.push_back(tag);
    }
    prefixed.insert(prefixed.end(), containing.begin(), containing.end());
    return prefixed;
}

} // namespace quenla::FishExpressionTags
