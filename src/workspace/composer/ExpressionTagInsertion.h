#pragma once

#include "domain/FishExpressionTags.h"
#include "domain/SpeechModelFeatures.h"

#include <QString>

#include <vector>

namespace quenla::ComposerRules {

using ExpressionTag = FishExpressionTags::Tag;

// Which strip of one-click tags a model gets: the first flag that holds, in this order.
enum class ExpressionTagFamily { none, fish, chatterboxTurbo, breeze };
ExpressionTagFamily expressionTagFamily(const SpeechModelFeatures &features);

// Appends at the end of the text, never at the caret: a space first unless the text is empty or
// ends in a space or a line feed, then "[name] ".
QString appendingTag(const QString &text, const QString &name);
// The same rule for a text written as given, then one space.
QString appendingRawText(const QString &text, const QString &raw);

// One chip of a quick-insert strip.
struct TagChip {
    QString title;
    QString help;
    ExpressionTag tag;
    // Breeze chips write their title as it stands; the others write the tag in brackets.
    bool writesTitle = false;

    bool operator==(const TagChip &) const = default;
};
std::vector<TagChip> quickInsertChips(ExpressionTagFamily family);
QString applyingChip(const QString &text, const TagChip &chip);

// The "[" autocomplete of Fish models. `query` and `results` keep their last values while hidden.
struct BracketAutocomplete {
    bool visible = false;
    QString query;
    std::vector<ExpressionTag> results;

    bool operator==(const BracketAutocomplete &) const = default;
};
// The list for the text after an edit: it follows the last "[" of the whole text while that
// bracket is unclosed and at most 40 characters (the bracket included) from the end.
BracketAutocomplete updatedBracketAutocomplete(const BracketAutocomplete &current,
                                               const QString &text, bool supportsFishControls);
// The rows the list shows (at most eight) and whether the hint row follows them.
std::vector<ExpressionTag> visibleAutocompleteRows(const BracketAutocomplete &state);
bool showsAutocompleteHint(const BracketAutocomplete &state);
// The text with everything from the last unclosed "[" replaced by "[name] "; nothing when there is
// no such bracket.
std::optional<QString> completingBracketTag(const QString &text, const QString &name);

} // namespace quenla::ComposerRules
