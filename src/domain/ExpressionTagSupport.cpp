/*
 * Builds what the views show about a model's expression tags. catalog picks one of three builders
 * by the descriptor's feature flags, and the builder joins fixed texts and tag lists with a link
 * from documentationLink. supportedModelNames asks catalog about each model in turn. Nothing is
 * cached here: each call builds a new Catalog and reads the link setting again.
 */
#include "domain/ExpressionTagSupport.h"

#include "domain/BreezeEventTags.h"
#include "domain/ChatterboxTurboExpressionTags.h"
#include "foundation/DefaultsStore.h"

namespace quenla::ExpressionTagSupport {

namespace {

// The documentation links are settings so that a deployment can point them elsewhere.
std::optional<QUrl> documentationLink(const DefaultsStore &settings, const char *key,
                                      const char *fallback)
{
    // The fallback stands in only for an unset key. A stored value that is malformed is not
    // replaced by it; the check below then gives no link at all.
    const QString text =
        settings.string(QString::fromLatin1(key)).value_or(QString::fromLatin1(fallback));
    const QUrl url(text, QUrl::StrictMode);
    // A link without a scheme, such as "docs/tags", counts as relative and is dropped, since there
    // is no base address to resolve it against.
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

Catalog fishCatalog(const SpeechModelDescriptor &descriptor, const DefaultsStore &settings)
{
    // The values are matched to Catalog's fields by position. Several neighbours are plain
    // strings, so a swapped pair would still compile.
    return {descriptor.displayName,
            QStringLiteral("[natural language tag]"),
            QStringLiteral("Fish Audio S2 Pro accepts free-form bracket cues; these are reliable "
                           "presets for emotion, pacing, and delivery."),
            FishExpressionTags::categories(),
            FishExpressionTags::quickInsertTags(),
            documentationLink(settings, kFishTagsDocumentationKey,
                              "https://docs.fish.audio/developer-guide/core-features/emotions")};
}

Catalog chatterboxCatalog(const SpeechModelDescriptor &descriptor, const DefaultsStore &settings)
{
    // The quick tags are the first eight of this list: "laugh" to "clear throat". "shush" and the
    // three pauses are reachable only through the categories.
    const std::vector<Tag> &all = ChatterboxTurboExpressionTags::allTags();
    return {
        descriptor.displayName,
        QStringLiteral("[fixed reaction tag]"),
        QStringLiteral("Chatterbox Turbo supports native reaction tags; pause tags are rendered "
                       "by Quenla as timeline silence."),
        {{QStringLiteral("reactions"), QStringLiteral("Native Reactions"),
          QStringLiteral("waveform"), ChatterboxTurboExpressionTags::inlineTags()},
         {QStringLiteral("timing"), QStringLiteral("Quenla Timing"),
          QStringLiteral("metronome.fill"), ChatterboxTurboExpressionTags::timingControlTags()}},
        {all.begin(), all.begin() + std::min<std::size_t>(8, all.size())},
        documentationLink(settings, kChatterboxTagsDocumentationKey,
                          "https://www.resemble.ai/chatterbox/")};
}

Catalog breezeCatalog(const SpeechModelDescriptor &descriptor, const DefaultsStore &settings)
{
    // A copy, so that appending does not touch the English list. insert needs both iterators from
    // one container, so chineseEvents() has to return a reference to the same list on both calls.
    std::vector<Tag> quick = BreezeEventTags::englishEvents();
    quick.insert(quick.end(), BreezeEventTags::chineseEvents().begin(),
                 BreezeEventTags::chineseEvents().end());
    return {descriptor.displayName,
            QStringLiteral("(english event) or [\u4E2D\u6587\u4E8B\u4EF6]"),
            QStringLiteral("Breeze TTS 2 speaks vocal events inline: English in parentheses like "
                           "(laugh), Chinese in square brackets like [\u7B11]."),
            {{QStringLiteral("english-events"), QStringLiteral("English Events"),
              QStringLiteral("waveform"), BreezeEventTags::englishEvents()},
             {QStringLiteral("chinese-events"), QStringLiteral("Chinese Events"),
              QStringLiteral("waveform"), BreezeEventTags::chineseEvents()}},
            quick,
            documentationLink(settings, kBreezeTagsDocumentationKey,
                              "https://huggingface.co/mlx-community/Breeze-TTS-2-mlx")};
}

} // namespace

std::vector<Tag> Catalog::allTags() const
{
    return FishExpressionTags::uniqueTags(categories);
}

std::optional<Catalog> catalog(const SpeechModelDescriptor &descriptor,
                               const DefaultsStore &settings)
{
    // The first flag that is set decides. A descriptor with both Fish and Breeze controls gets the
    // Fish catalogue alone, so the order of these tests matters.
    if (descriptor.features.supportsFishControls)
        return fishCatalog(descriptor, settings);
    if (descriptor.features.supportsChatterboxTurboTags)
        return chatterboxCatalog(descriptor, settings);
    if (descriptor.features.supportsBreezeControls)
        return breezeCatalog(descriptor, settings);
    return std::nullopt;
}

QStringList supportedModelNames(const std::vector<SpeechModelDescriptor> &descriptors,
                                const DefaultsStore &settings)
{
    QStringList names;
    for (const SpeechModelDescriptor &descriptor : descriptors) {
        // Going through catalog keeps this list in step with the models that really get one. Equal
        // display names are not merged.
        if (catalog(descriptor, settings))
            names << descriptor.displayName;
    }
    return names;
}

} // namespace quenla::ExpressionTagSupport
