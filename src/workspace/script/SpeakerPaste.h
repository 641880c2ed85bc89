#pragma once

#include "projects/ScriptDocument.h"
#include "projects/Speaker.h"

#include <QString>
#include <QStringView>

#include <optional>
#include <vector>

// Pasted dialogue written as "Name: line", one speaker a line, read into speaker pills.
namespace quenla::SpeakerPaste {

struct Result {
    ScriptDocument document;
    // The whole cast: every speaker given, in order, then the new ones.
    std::vector<Speaker> speakers;

    bool operator==(const Result &) const = default;
};

// None unless the text holds at least one speaker line, some body text and a pill. Names match
// the cast by their name key; a name the cast lacks becomes a new speaker with the next free
// palette colour. CR LF and CR count as LF.
std::optional<Result> parse(const QString &text, const std::vector<Speaker> &speakers);

// 2 to 40 characters, at most 5 words, a letter, none of . ? ! [ ] { } < > / \ " and no reserved
// first word (chapter, scene, part, book, act, http, https, mailto, file).
bool isLikelySpeakerName(QStringView name);

} // namespace quenla::SpeakerPaste
