#pragma once

#include "domain/SpeechGenerationResult.h"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <vector>

namespace quenla::QueueAudioFiles {

// Sample rates a stored result may claim; anything else counts as no audio.
inline constexpr int kMinimumSampleRate = 1;
inline constexpr int kMaximumSampleRate = 384000;

// "result-<ID>.wav", the ID in its upper-case 36-character form.
QString resultFileName(const QUuid &blockID);

// Writes a result as a 16-bit mono WAV "result-<ID>.wav" in `folder` through the hidden
// ".result-<ID>-<UUID>.wav" and one rename, so that the destination is never half-written and no
// temporary file is left behind. Creates the folder. Throws the folder's, the writer's or the
// rename's error.
void writeResult(const SpeechGenerationResult &result, const QUuid &blockID, const QString &folder);

// Mono float samples of an audio file, its channels averaged. Only a regular file is opened,
// never through a symbolic link and never waiting on a pipe or device. Throws AudioFileError or
// AudioDecodeError.
std::vector<float> readSamples(const QString &path);

// A fresh "quenla_queue_<UUID>.wav" in the system's temporary folder.
QString newMixFilePath();
// Removes the "quenla_queue_<UUID>.wav" files of this user that an earlier run of the program
// left in the temporary folder: those last written before `madeBefore`, so that a mix this run
// is writing is never taken. Returns how many went.
int removeLeftoverMixFiles(const QDateTime &madeBefore);

} // namespace quenla::QueueAudioFiles
