#pragma once

#include "domain/SpeechModelDescriptor.h"

#include <QString>

#include <optional>
#include <vector>

// How a text is cut into the pieces a speech model is asked for one at a time, so that no piece is
// longer than the model speaks steadily. Pure functions; lengths are counted in grapheme clusters.
namespace quenla::SpeechTextChunking {

// The pieces a speech server's model is given: Fish's rules for Fish, the whole text for the
// built-in Kokoro, sentences and their parts up to the model's length for the others.
std::vector<QString> stabilizedBridgeChunks(const QString &text,
                                            const SpeechModelDescriptor &model);
std::vector<QString> stabilizedFishChunks(const QString &text);
QString normalizeFishPrompt(const QString &text);
int fishTagCount(const QString &text);
int fishWordCount(const QString &text);
std::vector<QString> sentenceSegments(const QString &text);
// The grapheme index where word maxWords + 1 starts, or none.
std::optional<qsizetype> fishWordBoundary(const QString &text, qsizetype maxWords);
std::vector<QString> splitFishSegment(const QString &text, qsizetype maxLength, qsizetype maxWords);
std::vector<QString> splitFishText(const QString &text);

} // namespace quenla::SpeechTextChunking
