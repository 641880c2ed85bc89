#pragma once

#include <QString>
#include <QUuid>

#include <variant>
#include <vector>

namespace quenla {

// A decoded script body: plain text, speaker pills, expression tags and pronunciation hints in
// order. The markup string (ScriptMarkupCodec) is the only stored form.
struct ScriptDocument {
    struct Run {
        struct Text {
            QString text;
            bool operator==(const Text &) const = default;
        };
        // The speaker who speaks from here on.
        struct SpeakerPill {
            QUuid speakerID;
            bool operator==(const SpeakerPill &) const = default;
        };
        struct ExpressionTag {
            QString name;
            bool operator==(const ExpressionTag &) const = default;
        };
        // A word shown as `display` and spoken as `phonetic`.
        struct PronunciationHint {
            QString display;
            QString phonetic;
            bool operator==(const PronunciationHint &) const = default;
        };

        std::variant<Text, SpeakerPill, ExpressionTag, PronunciationHint> value;

        static Run text(QString text) { return {Text{std::move(text)}}; }
        static Run speakerPill(const QUuid &speakerID) { return {SpeakerPill{speakerID}}; }
        static Run expressionTag(QString name) { return {ExpressionTag{std::move(name)}}; }
        static Run pronunciationHint(QString display, QString phonetic)
        {
            return {PronunciationHint{std::move(display), std::move(phonetic)}};
        }

        const Text *asText() const { return std::get_if<Text>(&value); }
        const SpeakerPill *asSpeakerPill() const { return std::get_if<SpeakerPill>(&value); }
        const ExpressionTag *asExpressionTag() const { return std::get_if<ExpressionTag>(&value); }
        const PronunciationHint *asPronunciationHint() const
        {
            return std::get_if<PronunciationHint>(&value);
        }

        // Same case and equal payloads.
        bool operator==(const Run &) const = default;
    };

    std::vector<Run> runs;

    bool operator==(const ScriptDocument &) const = default;

    // The ids of the document's pills, each once, in the order of its first pill.
    std::vector<QUuid> speakerIDsInUse() const;
};

} // namespace quenla
