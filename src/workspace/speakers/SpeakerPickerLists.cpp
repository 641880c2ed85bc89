/*
 * Works out a speaker voice picker's tabs and rows from the inputs it refers to, changing none of
 * them. The model's features gate everything: availableTabs(), choices() and the two filtered
 * lists each ask allowsPresets() or allowsCloning() first. For Recent and Favorites, rows()
 * resolves stored keys through choices() and then narrows them with filterChoices(), while Presets
 * and Mine filter the offered voices directly. Every search goes through normalizedQuery(), so all
 * of these tabs match text by the same rule.
 */
#include "workspace/speakers/SpeakerPickerLists.h"

#include "foundation/Uuid.h"

#include <algorithm>

namespace quenla {

namespace {

// Spaces and tabs only: a typed newline is part of what the user searches for.
QString trimSpacesAndTabs(const QString &text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// Lower-cases only `text`, so `query` must already be lower case, as normalizedQuery() returns it.
// A query of "Amy" passed in raw would match nothing.
bool matches(const QString &text, const QString &query)
{
    return text.toLower().contains(query);
}

} // namespace

bool SpeakerPickerLists::allowsPresets() const
{
    return !inputs.currentModel || inputs.currentModel->features.supportsPresetVoices;
}

bool SpeakerPickerLists::allowsCloning() const
{
    return !inputs.currentModel || inputs.currentModel->features.supportsReferenceCloning;
}

std::vector<SpeakerPickerTab> SpeakerPickerLists::availableTabs() const
{
    // Recent and Favorites are offered only when at least one stored key resolves to a voice this
    // model can use. Stored keys alone are not enough: with only "clone:" keys and a model without
    // cloning, neither tab appears.
    std::vector<Tab> tabs;
    if (!choices(recentKeys).empty())
        tabs.push_back(Tab::recent);
    if (!choices(favoriteKeys).empty())
        tabs.push_back(Tab::favorites);
    if (allowsPresets())
        tabs.push_back(Tab::presets);
    if (allowsCloning()) {
        tabs.push_back(Tab::mine);
        tabs.push_back(Tab::explore);
    }
    // Reached only when the model allows neither kind of voice, since choices() then drops every
    // key too. Presets stands in, so callers get at least one tab.
    if (tabs.empty())
        tabs.push_back(Tab::presets);
    return tabs;
}

SpeakerPickerTab SpeakerPickerLists::initialTab() const
{
    const std::vector<Tab> tabs = availableTabs();
    // Favorites is left out of the preferred tabs on purpose of order: with favourites but no
    // usable recents, the picker starts on Presets, or on Mine when the model takes no presets.
    for (Tab preferred : {Tab::recent, Tab::presets, Tab::mine, Tab::explore}) {
        if (std::find(tabs.begin(), tabs.end(), preferred) != tabs.end())
            return preferred;
    }
    return tabs.empty() ? Tab::presets : tabs.front();
}

std::vector<VoiceChoice> SpeakerPickerLists::choices(const QStringList &keys) const
{
    std::vector<VoiceChoice> result;
    // Each key is a prefix naming its source followed by an id, and the result keeps the order of
    // the keys. A key with another prefix, an unusable kind or no matching voice is skipped
    // without a placeholder, so the result can be shorter than `keys` and positions in the two
    // need not agree.
    for (const QString &key : keys) {
        if (key.startsWith(u"preset:")) {
            if (!allowsPresets())
                continue;
            // The offset is the length of the prefix: 7 for "preset:", 6 for "clone:" and 8 for
            // "explore:". "preset:anna" thus looks up the id "anna". A changed prefix needs its
            // offset changed with it.
            const QString id = key.mid(7);
            auto found = std::find_if(inputs.presetVoices.begin(), inputs.presetVoices.end(),
                                      [&](const SpeechVoiceOption &o) { return o.id == id; });
            if (found != inputs.presetVoices.end())
                result.push_back({*found});
        } else if (key.startsWith(u"clone:")) {
            if (!allowsCloning())
                continue;
            const std::optional<QUuid> id = parseUuid(QStringView(key).mid(6));
            // Cloned voices are compared by QUuid and not by text, so a key whose rest does not
            // parse is dropped here before `*id` is read.
            if (!id)
                continue;
            auto found = std::find_if(inputs.clonedVoices.begin(), inputs.clonedVoices.end(),
                                      [&](const ReferenceVoiceProfile &p) { return p.id == *id; });
            if (found != inputs.clonedVoices.end())
                result.push_back({*found});
        } else if (key.startsWith(u"explore:")) {
            if (!allowsCloning())
                continue;
            const QString modelId = key.mid(8);
            auto found = std::find_if(loaded.begin(), loaded.end(), [&](const CommunityVoice &v) {
                return v.modelId == modelId;
            });
            if (found != loaded.end())
                result.push_back({*found});
        }
    }
    return result;
}

QString SpeakerPickerLists::normalizedQuery() const
{
    return trimSpacesAndTabs(query).toLower();
}

std::vector<SpeechVoiceOption> SpeakerPickerLists::filteredPresets() const
{
    if (!allowsPresets())
        return {};
    const QString q = normalizedQuery();
    // A query of blanks alone counts as no search and gives the whole list. Otherwise a hit in
    // either the name or the description is enough.
    if (q.isEmpty())
        return inputs.presetVoices;
    std::vector<SpeechVoiceOption> result;
    for (const SpeechVoiceOption &option : inputs.presetVoices) {
        if (matches(option.name, q) || matches(option.description, q))
            result.push_back(option);
    }
    return result;
}

std::vector<ReferenceVoiceProfile> SpeakerPickerLists::filteredCloned() const
{
    if (!allowsCloning())
        return {};
    const QString q = normalizedQuery();
    if (q.isEmpty())
        return inputs.clonedVoices;
    std::vector<ReferenceVoiceProfile> result;
    for (const ReferenceVoiceProfile &profile : inputs.clonedVoices) {
        if (matches(profile.name, q))
            result.push_back(profile);
    }
    return result;
}

std::vector<VoiceChoice>
SpeakerPickerLists::filterChoices(const std::vector<VoiceChoice> &choices) const
{
    const QString q = normalizedQuery();
    // Works on choices already resolved, so the order of the stored keys survives the search.
    if (q.isEmpty())
        return choices;
    std::vector<VoiceChoice> result;
    for (const VoiceChoice &choice : choices) {
        if (matches(choice.searchText(), q))
            result.push_back(choice);
    }
    return result;
}

std::vector<SpeakerPickerRow> SpeakerPickerLists::rows(Tab tab) const
{
    using Kind = Row::Kind;
    auto message = [](const QString &text) {
        return std::vector<Row>{Row{.kind = Kind::empty, .message = text}};
    };
    auto choiceRows = [](const std::vector<VoiceChoice> &list) {
        std::vector<Row> rows;
        rows.reserve(list.size());
        for (const VoiceChoice &choice : list) {
            // A choice that is neither a preset nor a clone is taken to be a community voice. A
            // further kind of VoiceChoice would need its own case here, or it would be shown as an
            // Explore row.
            const Kind kind = choice.preset()  ? Kind::preset
                              : choice.clone() ? Kind::clone
                                               : Kind::explore;
            rows.push_back({.kind = kind, .choice = choice});
        }
        return rows;
    };
    const QString noMatches = QStringLiteral("No matches.");
    switch (tab) {
    case Tab::recent: {
        // The unfiltered list is kept beside the filtered one to tell two empty results apart: no
        // usable stored voice gives the hint, while voices that the search hid give "No matches."
        // Favorites does the same.
        const std::vector<VoiceChoice> all = choices(recentKeys);
        std::vector<Row> rows = choiceRows(filterChoices(all));
        if (!rows.empty())
            return rows;
        return message(all.empty() ? QStringLiteral("Assigned voices will appear here.")
                                   : noMatches);
    }
    case Tab::favorites: {
        const std::vector<VoiceChoice> all = choices(favoriteKeys);
        std::vector<Row> rows = choiceRows(filterChoices(all));
        if (!rows.empty())
            return rows;
        return message(all.empty() ? QStringLiteral("Star voices to keep them here.") : noMatches);
    }
    case Tab::presets: {
        std::vector<Row> rows;
        // filteredPresets() returns its own vector, so moving the options out of it leaves
        // `inputs` untouched. Mine relies on the same.
        for (SpeechVoiceOption &option : filteredPresets())
            rows.push_back({.kind = Kind::preset, .choice = VoiceChoice{std::move(option)}});
        if (!rows.empty())
            return rows;
        // Guidance depends on the voices offered and not on the search, so a query without hits
        // over a filled list does not bring it up.
        if (inputs.presetVoices.empty())
            return {Row{.kind = Kind::guidance}};
        return message(noMatches);
    }
    case Tab::mine: {
        std::vector<Row> rows;
        for (ReferenceVoiceProfile &profile : filteredCloned())
            rows.push_back({.kind = Kind::clone, .choice = VoiceChoice{std::move(profile)}});
        if (!rows.empty())
            return rows;
        if (inputs.clonedVoices.empty())
            return message(
                QStringLiteral("You have no cloned voices yet. Clone one from the sidebar."));
        return message(noMatches);
    }
    // The model's listRows() takes this tab's rows from its Explore part and does not ask here.
    case Tab::explore:
        break;
    }
    return {};
}

} // namespace quenla
