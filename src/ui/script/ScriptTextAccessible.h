#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QTextDocument;
class QTextFormat;

namespace quenla {

// What the script text reads as to assistive technologies: the text with each chip in its own
// words (a pill its speaker's name, a tag "[name]", a hint the word as written) instead of the
// one placeholder character the text holds for it, and the way between the text's caret positions
// and the offsets of that reading. Blocks join with "\n".
class ScriptTextReading {
public:
    using ChipWords = std::function<QString(const QTextFormat &chip)>;

    ScriptTextReading(const QTextDocument &document, const ChipWords &words);

    const QString &text() const { return m_text; }
    int length() const { return int(m_text.size()); }
    // The reading offset of a caret position (0 up to the document's characterCount() - 1).
    int offsetOf(int position) const;
    // The caret position at an offset; an offset inside a chip's words gives the position before
    // the chip, or, with `after`, the one after it.
    int positionAt(int offset, bool after = false) const;
    // The chip whose words hold `offset`: where its words start and how many there are.
    struct Words {
        int offset = 0;
        int length = 0;
    };
    std::optional<Words> chipWordsAt(int offset) const;

private:
    struct Chip {
        int position = 0; // of its placeholder in the document
        int offset = 0;   // of its words in the reading
        int length = 0;   // of its words
    };
    // The chip at or before `position`'s placeholder, by position (or offset), or null.
    const Chip *lastChipBefore(int value, bool byOffset) const;

    QString m_text;
    int m_positions = 0;
    std::vector<Chip> m_chips;
};

// Makes the script's text edits read through ScriptTextReading (once per program).
void installScriptTextAccessibility();

} // namespace quenla
