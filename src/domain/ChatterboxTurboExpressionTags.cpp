/*
 * Builds the tag vocabulary of Chatterbox Turbo as two constant lists and their concatenation.
 * Tags are made with the Fish vocabulary's makeTag, so each label equals its id. Every list is a
 * function-local static: it is built on the first call and handed out by reference afterwards, so
 * callers may keep iterators into it.
 */
#include "domain/ChatterboxTurboExpressionTags.h"

namespace quenla::ChatterboxTurboExpressionTags {

using FishExpressionTags::makeTag;

const std::vector<Tag> &inlineTags()
{
    static const std::vector<Tag> tags{
        makeTag(QStringLiteral("laugh"), QStringLiteral("Natural spontaneous laugh")),
        makeTag(QStringLiteral("chuckle"), QStringLiteral("Soft, quiet laugh")),
        makeTag(QStringLiteral("sigh"), QStringLiteral("Exhaled breath with emotion")),
        makeTag(QStringLiteral("gasp"), QStringLiteral("Sharp intake of breath")),
        makeTag(QStringLiteral("cough"), QStringLiteral("Realistic cough")),
        makeTag(QStringLiteral("groan"), QStringLiteral("Low expression of discomfort")),
        makeTag(QStringLiteral("sniff"), QStringLiteral("Nasal inhalation")),
        makeTag(QStringLiteral("clear throat"), QStringLiteral("Throat-clearing sound")),
        makeTag(QStringLiteral("shush"), QStringLiteral("Quiet shushing sound")),
    };
    return tags;
}

const std::vector<Tag> &timingControlTags()
{
    static const std::vector<Tag> tags{
        makeTag(QStringLiteral("short pause"), QStringLiteral("0.35s timeline silence")),
        makeTag(QStringLiteral("pause"), QStringLiteral("0.65s timeline silence")),
        makeTag(QStringLiteral("long pause"), QStringLiteral("1.2s timeline silence")),
    };
    return tags;
}

const std::vector<Tag> &allTags()
{
    // The lambda copies the reactions before appending, which leaves inlineTags() unchanged.
    // Indexes 0 to 8 hold reactions, 9 to 11 pauses.
    static const std::vector<Tag> tags = [] {
        std::vector<Tag> list = inlineTags();
        list.insert(list.end(), timingControlTags().begin(), timingControlTags().end());
        return list;
    }();
    return tags;
}

} // namespace quenla::ChatterboxTurboExpressionTags
