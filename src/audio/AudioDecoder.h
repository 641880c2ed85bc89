#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace quenla {

struct DecodedAudio {
    std::vector<float> samples; // the first channel, as 32-bit floats
    int sampleRate = 0;
};

// Decodes a whole audio file (WAV, MP3, M4A/AAC, FLAC, OGG) with the FFmpeg libraries. Only the
// first channel is kept. Throws AudioFileError when the file cannot be opened and AudioDecodeError
// when it holds no decodable audio.
DecodedAudio decodeAudioFile(const QString &path);
// The same for a file held in memory.
DecodedAudio decodeAudioData(const QByteArray &data);

} // namespace quenla
