#pragma once

#include "projects/Script.h"

#include <QString>
#include <QUuid>

#include <vector>

// The script editor's edits of a script's cast, each in place on a copy that the editor then
// writes once; false when the speaker named is not there and nothing is to be written.
namespace quenla::ScriptCastEdits {

// A new speaker named `name` without its outer spaces and tabs ("Speaker" when nothing is left),
// in the palette's next colour after the cast's.
Speaker newSpeaker(const std::vector<Speaker> &cast, const QString &name);
// Adds `speaker` unless the cast has one with its id.
bool addSpeaker(Script &script, const Speaker &speaker);
bool renameSpeaker(Script &script, const QUuid &speakerID, const QString &name);
bool recolorSpeaker(Script &script, const QUuid &speakerID, const QString &colorHex);

} // namespace quenla::ScriptCastEdits
