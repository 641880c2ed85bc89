/*
 * Opens a media file, picks its best audio stream and decodes it on demand. Each request for a
 * frame first asks the decoder, and only when that has none ready is another packet read and sent.
 * At the end of the file the decoder is told to drain, so frames it still holds come out before
 * the stream ends.
 */
#include "voices/ReferenceAudioReader.h"

#include "audio/AudioErrors.h"

#include <QFile>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace quenla {

ReferenceAudioReader::ReferenceAudioReader(const QString &path)
{
    ffmpeg::quietLogs();
    AVFormatContext *format = nullptr;
    const QByteArray name = QFile::encodeName(path);
    if (int error = avformat_open_input(&format, name.constData(), nullptr, nullptr); error < 0)
        throw AudioDecodeError(ffmpeg::errorText(error));
    // Owned from here on, so a later throw in the constructor closes the file. A failed open has
    // already freed the context itself.
    m_format.reset(format);
    if (int error = avformat_find_stream_info(format, nullptr); error < 0)
        throw AudioDecodeError(ffmpeg::errorText(error));
    const AVCodec *codec = nullptr;
    m_streamIndex = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (m_streamIndex < 0 || !codec)
        throw AudioDecodeError(QStringLiteral("the file holds no audio stream"));
    // Only the chosen stream is read; the demuxer drops the packets of every other one.
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        if (int(i) != m_streamIndex)
            format->streams[i]->discard = AVDISCARD_ALL;
    }
    AVStream *stream = format->streams[m_streamIndex];
    m_decoder.reset(avcodec_alloc_context3(codec));
    if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0)
        throw AudioDecodeError(QStringLiteral("the decoder could not be set up"));
    // Tells the decoder the unit of the packets' timestamps.
    m_decoder->pkt_timebase = stream->time_base;
    if (int error = avcodec_open2(m_decoder.get(), codec, nullptr); error < 0)
        throw AudioDecodeError(ffmpeg::errorText(error));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    if (!m_packet || !m_frame)
        throw AudioDecodeError(QStringLiteral("out of memory"));
}

int ReferenceAudioReader::sampleRate() const
{
    return m_decoder->sample_rate;
}

int ReferenceAudioReader::channelCount() const
{
    return m_decoder->ch_layout.nb_channels;
}

// Feeds the decoder one packet it accepts and returns true, or at the end of the file starts the
// drain and returns false.
bool ReferenceAudioReader::sendNextPacket()
{
    while (true) {
        const int read = av_read_frame(m_format.get(), m_packet.get());
        if (read == AVERROR_EOF) {
            // A null packet puts the decoder into draining; no packet may follow it, which
            // m_flushed records.
            avcodec_send_packet(m_decoder.get(), nullptr);
            m_flushed = true;
            return false;
        }
        if (read < 0)
            throw AudioDecodeError(ffmpeg::errorText(read));
        const bool ours = m_packet->stream_index == m_streamIndex;
        const int sent = ours ? avcodec_send_packet(m_decoder.get(), m_packet.get()) : 0;
        // Released on each path before the next read; the decoder keeps its own reference to the
        // data it needs.
        av_packet_unref(m_packet.get());
        if (!ours || sent == AVERROR_INVALIDDATA)
            continue;
        if (sent < 0)
            throw AudioDecodeError(ffmpeg::errorText(sent));
        return true;
    }
}

AVFrame *ReferenceAudioReader::nextFrame()
{
    while (true) {
        const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
        if (received >= 0) {
            // Frames without samples are passed over, so a caller's frame holds at least one.
            if (m_frame->nb_samples > 0)
                return m_frame.get();
            continue;
        }
        if (received == AVERROR_EOF)
            return nullptr;
        // A frame the decoder could not make is skipped like a refused packet.
        if (received == AVERROR(EAGAIN) || received == AVERROR_INVALIDDATA) {
            // After the drain has begun there is no packet left to send, so the stream ends here
            // instead of looping.
            if (m_flushed)
                return nullptr;
            // The result can be ignored: after a packet or a drain alike, the next step is to ask
            // the decoder again.
            sendNextPacket();
            continue;
        }
        throw AudioDecodeError(ffmpeg::errorText(received));
    }
}

} // namespace quenla
