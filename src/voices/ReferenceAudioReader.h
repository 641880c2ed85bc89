#pragma once

#include "audio/FFmpegSupport.h"

#include <QString>

struct AVFrame;

namespace quenla {

// Decodes the first audio stream of a file one frame at a time, so that neither the check nor the
// conversion ever holds more than one frame of the recording in memory. Packets the decoder
// refuses as invalid are skipped, as a player would; a read error of the file is thrown.
class ReferenceAudioReader {
public:
    // Throws AudioDecodeError (with the library's reason as detail) when the file does not open
    // as audio.
    explicit ReferenceAudioReader(const QString &path);

    // The stream's rate and channel count as the decoder reports them; 0 when it gives none.
    int sampleRate() const;
    int channelCount() const;

    // The next decoded frame, valid until the next call; nothing at the end of the stream.
    // Priming and padding that the container marks are already removed by the decoder.
    AVFrame *nextFrame();

private:
    bool sendNextPacket();

    ffmpeg::InputContext m_format;
    ffmpeg::CodecContext m_decoder;
    ffmpeg::Packet m_packet;
    ffmpeg::Frame m_frame;
    int m_streamIndex = -1;
    bool m_flushed = false;
};

} // namespace quenla
