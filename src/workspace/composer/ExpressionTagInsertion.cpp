/*
 * Inserts expression tags into the composer's text in two ways: chips appended at the end, and
 * completion of a bracket being typed. For chips, expressionTagFamily picks the strip,
 * quickInsertChips fills it and applyingChip writes the chosen one. For typing,
 * updatedBracketAutocomplete carries a state from edit to edit, visibleAutocompleteRows trims it
 * and completingBracketTag writes the choice. Texts come back as new strings; the ones passed in
 * stay unchanged.
 */
#include "workspace/composer/ExpressionTagInsertion.h"

#include "domain/BreezeEventTags.h"
#include "domain/ChatterboxTurboExpressionTags.h"
#include "foundation/Text.h"

#include <algorithm>

namespace quenla::ComposerRules {

namespace {

constexpr qsizetype kMaximumBracketDistance = 40;
constexpr size_t kVisibleAutocompleteRows = 8;

QString withSeparator(const QString &text)
{
    // Only a space or a line feed counts as a separator; after a tab a space is still added.
    if (text.isEmpty() || text.endsWith(u' ') || text.endsWith(u'\n'))
        return text;
    return text + u' ';
}

} // namespace

ExpressionTagFamily expressionTagFamily(const SpeechModelFeatures &features)
{
    if (features.supportsFishControls)
        return ExpressionTagFamily::fish;
    if (features.supportsChatterboxTurboTags)
        return ExpressionTagFamily::chatterboxTurbo;
    if (features.supportsBreezeControls)
        return ExpressionTagFamily::breeze;
    return ExpressionTagFamily::none;
}

QString appendingTag(const QString &text, const QString &name)
{
    // The closing space spares the next chip its separator: "Hi" becomes "Hi [laugh] " and then
    // "Hi [laugh] [sigh] ".
    return withSeparator(text) + u'[' + name + QStringLiteral("] ");
}

QString appendingRawText(const QString &text, const QString &raw)
{
    return withSeparator(text) + raw + u' ';
}

std::vector<TagChip> quickInsertChips(ExpressionTagFamily family)
{
    std::vector<TagChip> chips;
    auto bracketed = [&](const std::vector<ExpressionTag> &tags) {
        for (const ExpressionTag &tag : tags)
            chips.push_back({u'[' + tag.label + u']', tag.description, tag, false});
    };
    switch (family) {
    case ExpressionTagFamily::none:
        break;
    case ExpressionTagFamily::fish:
        bracketed(FishExpressionTags::quickInsertTags());
        break;
    case ExpressionTagFamily::chatterboxTurbo:
        bracketed(ChatterboxTurboExpressionTags::inlineTags());
        break;
    case ExpressionTagFamily::breeze: {
        const std::vector<ExpressionTag> &chinese = BreezeEventTags::chineseEvents();
        // A copy, because the Chinese events are appended to it; the English chips therefore come
        // first.
        std::vector<ExpressionTag> tags = BreezeEventTags::englishEvents();
        tags.insert(tags.end(), chinese.begin(), chinese.end());
        for (const ExpressionTag &tag : tags) {
            // Chinese events are written in brackets, the English ones in parentheses.
            const bool isChinese = std::find(chinese.begin(), chinese.end(), tag) != chinese.end();
            const QString title = isChinese ? u'[' + tag.label + u']' : u'(' + tag.label + u')';
            // The true flag makes applyingChip write the title as it stands, which keeps the
            // parentheses; appendingTag would put brackets around the label.
            chips.push_back({title, tag.description, tag, true});
        }
        break;
    }
    }
    return chips;
}

QString applyingChip(const QString &text, const TagChip &chip)
{
    return chip.writesTitle ? appendingRawText(text, chip.title)
                            : appendingTag(text, chip.tag.label);
}

BracketAutocomplete updatedBracketAutocomplete(const BracketAutocomplete &current,
                                               const QString &text, bool supportsFishControls)
{
    BracketAutocomplete hidden = current;
    hidden.visible = false;
    if (!supportsFishControls)
        return hidden;
    const qsizetype bracket = text.lastIndexOf(u'[');
    if (bracket < 0)
        return hidden;
    const QString tail = text.mid(bracket + 1);
    if (tail.contains(u']'))
        return hidden;
    // Counted in graphemes, so an emoji of several code units counts once. With 39 characters
    // after the bracket the distance is 40 and the list may show; one more hides it.
    if (graphemeCount(QStringView(text).mid(bracket)) > kMaximumBracketDistance)
        return hidden;
    BracketAutocomplete shown;
    shown.query = tail;
    shown.results = FishExpressionTags::search(tail);
    // A search without hits still stores the new query and the empty results; only the list stays
    // hidden.
    shown.visible = !shown.results.empty();
    return shown;
}

std::vector<ExpressionTag> visibleAutocompleteRows(const BracketAutocomplete &state)
{
    // The rows are cut from the results whether or not the state is visible, so a hidden state
    // still yields its last ones.
    const size_t count = std::min(state.results.size(), kVisibleAutocompleteRows);
    return {state.results.begin(), state.results.begin() + static_cast<std::ptrdiff_t>(count)};
}

bool showsAutocompleteHint(const BracketAutocomplete &state)
{
    return !state.query.isEmpty();
}

std::optional<QString> completingBracketTag(const QString &text, const QString &name)
{
    // The bracket is looked up afresh in the text, without the distance limit of the list: "Hi
    // [la" completed with "laugh" gives "Hi [laugh] ".
    const qsizetype bracket = text.lastIndexOf(u'[');
    if (bracket < 0 || text.mid(bracket + 1).contains(u']'))
        return std::nullopt;
    return text.left(bracket) + u'[' + name + QStringLiteral("] ");
}

} // namespace quenla::ComposerRules
