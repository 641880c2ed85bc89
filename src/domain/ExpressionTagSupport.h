#pragma once

#include "domain/FishExpressionTags.h"
#include "domain/SpeechModelDescriptor.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>
#include <vector>

namespace quenla {
class DefaultsStore;
}

namespace quenla::ExpressionTagSupport {

using Tag = FishExpressionTags::Tag;
using Category = FishExpressionTags::Category;

// The expression-tag vocabulary of one model as the views show it.
struct Catalog {
    QString modelDisplayName;
    QString syntaxHint;
    QString summary;
    std::vector<Category> categories;
    std::vector<Tag> quickTags;
    std::optional<QUrl> documentationURL;

    bool operator==(const Catalog &) const = default;

    // The tags of every category in order, the first of each label kept.
    std::vector<Tag> allTags() const;
};

// The defaults keys of the three documentation links (the values below when unset).
inline constexpr const char *kFishTagsDocumentationKey = "com.quenla.tags.fishDocumentationURL";
inline constexpr const char *kChatterboxTagsDocumentationKey =
    "com.quenla.tags.chatterboxDocumentationURL";
inline constexpr const char *kBreezeTagsDocumentationKey = "com.quenla.tags.breezeDocumentationURL";

// By the features: Fish controls, then Chatterbox Turbo tags, then Breeze controls; none gives
// nothing. The documentation link is read from `settings`.
std::optional<Catalog> catalog(const SpeechModelDescriptor &descriptor,
                               const DefaultsStore &settings);
// The display names of the models that have a catalogue, in input order.
QStringList supportedModelNames(const std::vector<SpeechModelDescriptor> &descriptors,
                                const DefaultsStore &settings);

} // namespace quenla::ExpressionTagSupport
