/*
 * Reads audio files as interleaved 32-bit floats, addressed by frame. The constructor opens the
 * file and picks a source: WAV files in a known PCM or float coding are read straight from the
 * descriptor at computed offsets, and other files are decoded by FFmpeg from the start onward. The
 * public methods forward to that source and cache the frame count, which for decoded files is
 * known once the end has been reached or a second decoder has counted it. Reading and seeking move
 * one position inside the source and nothing here locks it, so calls on one reader must not
 * overlap.
 */
#include "audio/AudioFileReader.h"

#include "audio/AudioErrors.h"
#include "audio/FFmpegSupport.h"

#include <QFile>
#include <QtEndian>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

// What the reader needs from a file, whichever way it is read. A frame is one sample for each
// channel, and positions and lengths are in frames throughout.
class AudioFileReader::Source {
public:
    virtual ~Source() = default;
    virtual int sampleRate() const = 0;
    virtual int channelCount() const = 0;
    // The exact length when it is known without decoding, else nothing.
    virtual std::optional<int64_t> knownFrameCount() const = 0;
    virtual int64_t position() const = 0;
    // Fills `out` with interleaved samples, so it needs room for frames times channelCount floats.
    // Moves the position by the count it returns; a count below the request means that no more
    // could be had.
    virtual int64_t read(int64_t frames, float *out) = 0;
    // A negative frame counts as 0. Beyond the end, the WAV source keeps the requested position
    // and reads nothing there, while the FFmpeg source stops at the end.
    virtual void seek(int64_t frame) = 0;
    // Only files read directly can be followed while they grow.
    virtual bool setWrittenFrameCount(int64_t) { return false; }
};

namespace {

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Owns one descriptor and closes it when destroyed; a negative number means none. Copying is ruled
// out because two owners would close the same number twice, and by then it might belong to another
// file.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1)
        : m_fd(fd)
    {
    }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Reads `size` bytes at `offset`, resuming after short reads and signals. Returns the bytes read
// (fewer only at the end of the file) or -errno.
int64_t readAt(int fd, char *data, int64_t size, int64_t offset)
{
    int64_t done = 0;
    while (done < size) {
        // pread leaves the descriptor's own offset alone, so callers always name the place they
        // want and no read depends on the one before.
        const ssize_t got = ::pread(fd, data + done, size_t(size - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// The codings that WAVSource::convert can turn into floats; parseWAV leaves the rest to the
// decoder.
enum class SampleCoding { PCM16, PCM24, PCM32, Float32, Float64 };

// Locates frames in the file: frame n starts at dataOffset + n * blockAlign. With data at 44 and
// 16-bit stereo (blockAlign 4), frame 100 starts at byte 444. A layout returned by parseWAV has at
// least one channel and a matching blockAlign, so dividing by blockAlign never divides by zero.
struct WAVLayout {
    SampleCoding coding = SampleCoding::PCM16;
    int sampleRate = 0;
    int channels = 0;
    int blockAlign = 0;
    int64_t dataOffset = 0;
    int64_t frameCount = 0;
};

// The layout of a WAV file whose samples we read ourselves, or nothing for any other file (and
// for WAV codings left to the decoder: 8-bit, A-law, ADPCM, RF64 and so on).
std::optional<WAVLayout> parseWAV(int fd, int64_t fileSize)
{
    // The RIFF size in bytes 4 to 7 is ignored, since the walk below is bounded by the real file
    // size.
    char riff[12];
    if (readAt(fd, riff, 12, 0) != 12 || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;

    WAVLayout layout;
    bool haveFormat = false;
    int64_t offset = 12;
    // Walks the chunks, each a four-byte name and a little-endian size before its body. Chunks
    // other than "fmt " and "data" are stepped over, and running out of file without a data chunk
    // yields nothing.
    while (offset + 8 <= fileSize) {
        char header[8];
        if (readAt(fd, header, 8, offset) != 8)
            return std::nullopt;
        // Widened to 64 bits, so that even a declared size of 0xFFFFFFFF cannot overflow the
        // offset sums.
        const int64_t size = qFromLittleEndian<uint32_t>(header + 4);
        const int64_t body = offset + 8;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            if (size < 16)
                return std::nullopt;
            // Forty bytes hold the extensible form; a plain 16-byte chunk fills just the front,
            // and anything past 40 is not needed.
            char format[40] = {};
            const int64_t want = std::min<int64_t>(size, sizeof format);
            if (readAt(fd, format, want, body) != want)
                return std::nullopt;
            int tag = qFromLittleEndian<uint16_t>(format);
            layout.channels = qFromLittleEndian<uint16_t>(format + 2);
            // A rate above 2147483647 turns negative in this cast and is refused by the check for
            // values below 1.
            layout.sampleRate = int(qFromLittleEndian<uint32_t>(format + 4));
            layout.blockAlign = qFromLittleEndian<uint16_t>(format + 12);
            const int bits = qFromLittleEndian<uint16_t>(format + 14);
            if (tag == 0xFFFE) {
                // WAVE_FORMAT_EXTENSIBLE: the real coding is the first two bytes of the
                // sub-format GUID, which must otherwise be the standard base GUID.
                static const unsigned char base[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                       0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
                if (want < 40 || std::memcmp(format + 26, base, sizeof base) != 0)
                    return std::nullopt;
                tag = qFromLittleEndian<uint16_t>(format + 24);
            }
            // The tag tells integers (1) from floats (3) and the bit count gives the width. Any
            // other pair goes to the decoder.
            if (tag == 1 && bits == 16)
                layout.coding = SampleCoding::PCM16;
            else if (tag == 1 && bits == 24)
                layout.coding = SampleCoding::PCM24;
            else if (tag == 1 && bits == 32)
                layout.coding = SampleCoding::PCM32;
            else if (tag == 3 && bits == 32)
                layout.coding = SampleCoding::Float32;
            else if (tag == 3 && bits == 64)
                layout.coding = SampleCoding::Float64;
            else
                return std::nullopt;
            // Samples must be packed: 24-bit stereo needs a blockAlign of 2 * 3 = 6. convert steps
            // by the bare sample size and would misread samples stored in wider containers, so
            // such files are left to the decoder.
            if (layout.channels < 1 || layout.sampleRate < 1 ||
                layout.blockAlign != layout.channels * (bits / 8))
                return std::nullopt;
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // Without the format the bytes can't be counted in frames.
            if (!haveFormat)
                return std::nullopt;
            layout.dataOffset = body;
            // Streamed or truncated files declare more data than they hold (0xFFFFFFFF, or a size
            // from before the writer stopped): what the file holds is what can be read.
            const int64_t available = std::max<int64_t>(0, fileSize - body);
            // The division drops an incomplete last frame: 1003 bytes at 4 bytes a frame give 250
            // frames.
            layout.frameCount = std::min(size, available) / layout.blockAlign;
            return layout;
        }
        // Chunks are padded to an even length, so a body of 25 bytes moves the walk on by 26.
        offset = body + size + (size & 1);
    }
    return std::nullopt;
}

// Computes where each frame lies, so a seek just sets a number and costs no reading. The
// descriptor stays open for the life of the source, which lets it see data appended later.
class WAVSource final : public AudioFileReader::Source {
public:
    WAVSource(std::unique_ptr<FileDescriptor> fd, const WAVLayout &layout, QString path)
        : m_fd(std::move(fd))
        , m_layout(layout)
        , m_path(std::move(path))
    {
    }

    int sampleRate() const override { return m_layout.sampleRate; }
    int channelCount() const override { return m_layout.channels; }
    std::optional<int64_t> knownFrameCount() const override { return m_layout.frameCount; }
    int64_t position() const override { return m_position; }

    void seek(int64_t frame) override { m_position = std::max<int64_t>(0, frame); }

    // Takes the caller's count without looking at the file. If the bytes are not there yet, read
    // returns fewer frames and leaves the position at the first missing one.
    bool setWrittenFrameCount(int64_t frames) override
    {
        m_layout.frameCount = std::max<int64_t>(0, frames);
        return true;
    }

    int64_t read(int64_t frames, float *out) override
    {
        constexpr int64_t kBlockBytes = 256 * 1024;
        const int channels = m_layout.channels;
        // A position past the end gives 0 frames instead of a negative count. `frames` must not be
        // negative, because clamp needs ordered bounds; AudioFileReader::read sees to that.
        const int64_t total = std::clamp<int64_t>(m_layout.frameCount - m_position, 0, frames);
        // Caps the buffer however much is asked for: 16-bit stereo gives 262144 / 4 = 65536 frames
        // a block.
        const int64_t blockFrames = std::max<int64_t>(1, kBlockBytes / m_layout.blockAlign);
        m_bytes.resize(size_t(std::min(total, blockFrames) * m_layout.blockAlign));
        int64_t done = 0;
        while (done < total) {
            const int64_t count = std::min(total - done, blockFrames);
            const int64_t bytes = count * m_layout.blockAlign;
            const int64_t got = readAt(m_fd->get(), m_bytes.data(), bytes,
                                       m_layout.dataOffset + m_position * m_layout.blockAlign);
            if (got < 0)
                throw AudioFileError(m_path, systemReason(int(-got)), AudioFileError::Read);
            // Bytes of a frame cut short are dropped. The position moves by whole frames, so the
            // next read starts at that frame again.
            const int64_t gotFrames = got / m_layout.blockAlign;
            convert(m_bytes.data(), out + done * channels, gotFrames * channels);
            done += gotFrames;
            m_position += gotFrames;
            if (gotFrames < count)
                break; // the file shrank while we read it
        }
        return done;
    }

private:
    // `samples` counts single values over the channels, not frames. Integers are divided by their
    // negative full scale, so a 16-bit -32768 becomes -1 and 32767 falls just short of 1; float
    // samples are not scaled or clipped.
    void convert(const char *in, float *out, int64_t samples) const
    {
        switch (m_layout.coding) {
        case SampleCoding::PCM16:
            for (int64_t i = 0; i < samples; ++i)
                out[i] = float(qFromLittleEndian<int16_t>(in + 2 * i)) * (1.0f / 32768.0f);
            break;
        case SampleCoding::PCM24:
            for (int64_t i = 0; i < samples; ++i) {
                const auto *b = reinterpret_cast<const unsigned char *>(in + 3 * i);
                // The bytes go to the top of the word, and the arithmetic shift back down extends
                // the sign: FF FF FF becomes 0xFFFFFF00 and then -1.
                const int32_t value =
                    int32_t(uint32_t(b[0]) << 8 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 24) >> 8;
                out[i] = float(value) * (1.0f / 8388608.0f);
            }
            break;
        case SampleCoding::PCM32:
            for (int64_t i = 0; i < samples; ++i)
                out[i] = float(double(qFromLittleEndian<int32_t>(in + 4 * i)) / 2147483648.0);
            break;
        case SampleCoding::Float32:
            // The byte order is settled on the integer before its bits are viewed as a float.
            for (int64_t i = 0; i < samples; ++i)
                out[i] = std::bit_cast<float>(qFromLittleEndian<uint32_t>(in + 4 * i));
            break;
        case SampleCoding::Float64:
            for (int64_t i = 0; i < samples; ++i)
                out[i] = float(std::bit_cast<double>(qFromLittleEndian<uint64_t>(in + 8 * i)));
            break;
        }
    }

    std::unique_ptr<FileDescriptor> m_fd;
    WAVLayout m_layout;
    QString m_path;
    int64_t m_position = 0;
    // Kept between reads, so that repeated reads can reuse the allocation.
    std::vector<char> m_bytes;
};

// Decodes forward from the start. Samples wait in m_pending as interleaved floats until read hands
// them out or seek skips them, and m_position counts the frames that have left the buffer. When it
// runs empty, decodeMore asks the decoder for a frame, feeds it packets through feedPacket as
// needed and lets takeFrame append the result.
class FFmpegSource final : public AudioFileReader::Source {
public:
    explicit FFmpegSource(QString path)
        : m_path(std::move(path))
    {
        ffmpeg::quietLogs();
        open();
    }

    int sampleRate() const override { return m_sampleRate; }
    int channelCount() const override { return m_channels; }
    std::optional<int64_t> knownFrameCount() const override
    {
        // At the end of the stream, the frames already passed plus those still waiting are the
        // whole length.
        if (m_finished)
            return m_position + pendingFrames();
        return std::nullopt;
    }
    int64_t position() const override { return m_position; }

    void seek(int64_t frame) override
    {
        frame = std::max<int64_t>(0, frame);
        // A container seek lands on a packet boundary and its timestamps are estimates; counting
        // decoded frames from the start is the only position that is exact for every codec.
        if (frame < m_position)
            open();
        // Goes forward by decoding and discarding, and returns quietly when the stream ends before
        // the target.
        while (m_position < frame) {
            if (pendingFrames() == 0 && !decodeMore())
                return;
            // At frame 1000 with 1024 frames pending, a seek to 1500 skips 500 and leaves 524 for
            // the next read.
            const int64_t skip = std::min(frame - m_position, pendingFrames());
            m_pendingStart += size_t(skip * m_channels);
            m_position += skip;
        }
    }

    int64_t read(int64_t frames, float *out) override
    {
        int64_t done = 0;
        while (done < frames) {
            if (pendingFrames() == 0 && !decodeMore())
                break;
            const int64_t count = std::min(frames - done, pendingFrames());
            std::memcpy(out + done * m_channels, m_pending.data() + m_pendingStart,
                        size_t(count * m_channels) * sizeof(float));
            m_pendingStart += size_t(count * m_channels);
            m_position += count;
            done += count;
        }
        return done;
    }

    // Decodes the rest of the stream and returns the frame count at its end.
    int64_t countToEnd()
    {
        // Samples are dropped as soon as they are counted, so memory does not grow with the length
        // of the file. This leaves the source at its end, with nothing more to read.
        while (decodeMore()) {
            m_position += pendingFrames();
            m_pending.clear();
            m_pendingStart = 0;
        }
        return m_position + pendingFrames();
    }

private:
    // The buffer is measured in samples, so 2048 unread values in stereo are 1024 frames. The max
    // avoids a division by zero while the channel count is still 0.
    int64_t pendingFrames() const
    {
        return int64_t(m_pending.size() - m_pendingStart) / std::max(1, m_channels);
    }

    // Starts decoding at frame 0, and is also how seek goes backwards. Buffer, position and end
    // flags must be reset together, or samples and state from the earlier pass would leak into the
    // new one.
    void open()
    {
        m_converter.reset();
        m_decoder.reset();
        m_format.reset();
        m_pending.clear();
        m_pendingStart = 0;
        m_position = 0;
        m_finished = false;
        m_flushed = false;

        AVFormatContext *raw = nullptr;
        const QByteArray encoded = QFile::encodeName(m_path);
        // On failure FFmpeg frees the context itself, so m_format takes ownership after success.
        if (int error = avformat_open_input(&raw, encoded.constData(), nullptr, nullptr);
            error < 0) {
            // Reasons that concern the path become a file error; other failures count as content
            // that can't be decoded.
            if (error == AVERROR(ENOENT) || error == AVERROR(EACCES) || error == AVERROR(EISDIR))
                throw AudioFileError(m_path, ffmpeg::errorText(error), AudioFileError::Read);
            throw AudioDecodeError(ffmpeg::errorText(error));
        }
        m_format.reset(raw);
        // Some formats reveal their stream parameters in the packets alone, so FFmpeg reads ahead
        // here before a stream is chosen.
        if (int error = avformat_find_stream_info(m_format.get(), nullptr); error < 0)
            throw AudioDecodeError(ffmpeg::errorText(error));
        const AVCodec *codec = nullptr;
        m_streamIndex = av_find_best_stream(m_format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (m_streamIndex < 0 || !codec)
            throw AudioDecodeError(QStringLiteral("The file holds no audio stream."));
        AVStream *stream = m_format->streams[m_streamIndex];
        // Only the chosen stream is read; the demuxer can drop the others' packets early.
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            if (int(i) != m_streamIndex)
                m_format->streams[i]->discard = AVDISCARD_ALL;
        }

        m_decoder.reset(avcodec_alloc_context3(codec));
        if (!m_decoder || avcodec_parameters_to_context(m_decoder.get(), stream->codecpar) < 0)
            throw AudioDecodeError(QStringLiteral("The decoder could not be set up."));
        m_decoder->pkt_timebase = stream->time_base;
        if (int error = avcodec_open2(m_decoder.get(), codec, nullptr); error < 0)
            throw AudioDecodeError(ffmpeg::errorText(error));
        if (m_decoder->sample_rate < 1 || m_decoder->ch_layout.nb_channels < 1)
            throw AudioDecodeError(QStringLiteral("The audio stream has no sample rate or "
                                                  "channels."));
        // These two fix the output format. Should a later frame differ, takeFrame converts it to
        // match.
        m_sampleRate = m_decoder->sample_rate;
        m_channels = m_decoder->ch_layout.nb_channels;
        if (!m_packet)
            m_packet.reset(av_packet_alloc());
        if (!m_frame)
            m_frame.reset(av_frame_alloc());
        if (!m_packet || !m_frame)
            throw AudioDecodeError(QStringLiteral("Out of memory."));
    }

    // Appends the next decoded frame to the pending samples. False at the end of the stream.
    bool decodeMore()
    {
        if (m_finished)
            return false;
        // Removes what has been consumed before more is added; otherwise the buffer would grow
        // over the whole file.
        if (m_pendingStart > 0) {
            m_pending.erase(m_pending.begin(), m_pending.begin() + ptrdiff_t(m_pendingStart));
            m_pendingStart = 0;
        }
        // The decoder is drained before it is fed, since one packet may yield several frames or
        // none.
        for (;;) {
            const int received = avcodec_receive_frame(m_decoder.get(), m_frame.get());
            if (received == 0) {
                const bool took = takeFrame();
                av_frame_unref(m_frame.get());
                // True promises new samples. An empty frame, or one that the converter merely
                // buffered, goes round again.
                if (took)
                    return true;
                continue;
            }
            if (received == AVERROR_EOF) {
                m_finished = true;
                return false;
            }
            // A damaged packet costs its own samples only, as in every other player.
            if (received != AVERROR(EAGAIN) && received != AVERROR_INVALIDDATA)
                throw AudioDecodeError(ffmpeg::errorText(received));
            // After the flush there is nothing left to feed, so an answer without a frame ends the
            // stream instead of looping.
            if (m_flushed) {
                m_finished = true;
                return false;
            }
            feedPacket();
        }
    }

    void feedPacket()
    {
        for (;;) {
            const int read = av_read_frame(m_format.get(), m_packet.get());
            if (read == AVERROR_EOF) {
                // A null packet starts draining, so that frames the decoder has held back still
                // come out.
                avcodec_send_packet(m_decoder.get(), nullptr);
                m_flushed = true;
                return;
            }
            if (read < 0)
                throw AudioDecodeError(ffmpeg::errorText(read));
            if (m_packet->stream_index != m_streamIndex) {
                av_packet_unref(m_packet.get());
                continue;
            }
            const int sent = avcodec_send_packet(m_decoder.get(), m_packet.get());
            // The decoder keeps its own reference to the data, so the packet can be released
            // whether or not it was accepted.
            av_packet_unref(m_packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA)
                throw AudioDecodeError(ffmpeg::errorText(sent));
            return;
        }
    }

    // Appends m_frame to the pending samples in the rate and channel count set by open, and
    // returns whether it added anything.
    bool takeFrame()
    {
        const AVFrame *frame = m_frame.get();
        const int count = frame->nb_samples;
        if (count <= 0)
            return false;
        // A single planar channel lies in memory just like packed floats, so both can be copied
        // without the converter.
        const bool packed = frame->format == AV_SAMPLE_FMT_FLT ||
                            (frame->format == AV_SAMPLE_FMT_FLTP && m_channels == 1);
        if (packed && frame->ch_layout.nb_channels == m_channels &&
            frame->sample_rate == m_sampleRate) {
            const auto *data = reinterpret_cast<const float *>(frame->extended_data[0]);
            m_pending.insert(m_pending.end(), data, data + size_t(count) * size_t(m_channels));
            return true;
        }
        // Built on first need and again when the frames change format midway. Otherwise it is
        // kept, because a resampler carries state from one frame to the next.
        if (!m_converter || frame->format != m_converterFormat ||
            frame->sample_rate != m_converterRate ||
            frame->ch_layout.nb_channels != m_converterChannels) {
            SwrContext *context = nullptr;
            // Zeroed first: av_channel_layout_copy frees what the destination holds, and a
            // stack layout's stray custom map would be freed as a pointer.
            AVChannelLayout outLayout{};
            av_channel_layout_default(&outLayout, m_channels);
            AVChannelLayout inLayout{};
            // An unspecified layout gives no more than a channel count, so the default layout for
            // that count stands in.
            if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC ||
                av_channel_layout_copy(&inLayout, &frame->ch_layout) < 0)
                av_channel_layout_default(&inLayout, frame->ch_layout.nb_channels);
            const int made = swr_alloc_set_opts2(
                &context, &outLayout, AV_SAMPLE_FMT_FLT, m_sampleRate, &inLayout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            // The context has its own copies of the layouts, so the local ones are released before
            // the result is checked.
            av_channel_layout_uninit(&inLayout);
            av_channel_layout_uninit(&outLayout);
            if (made < 0 || swr_init(context) < 0) {
                swr_free(&context);
                throw AudioDecodeError(QStringLiteral("The samples could not be converted."));
            }
            m_converter.reset(context);
            m_converterFormat = frame->format;
            m_converterRate = frame->sample_rate;
            m_converterChannels = frame->ch_layout.nb_channels;
        }
        // An upper bound that includes what the converter has buffered. The vector grows to it and
        // is cut back to the real count afterwards.
        const int room = swr_get_out_samples(m_converter.get(), count);
        const size_t start = m_pending.size();
        m_pending.resize(start + size_t(std::max(room, 0)) * size_t(m_channels));
        // Taken after the resize, which may have moved the buffer.
        auto *output = reinterpret_cast<uint8_t *>(m_pending.data() + start);
        const int converted =
            swr_convert(m_converter.get(), &output, room,
                        const_cast<const uint8_t **>(frame->extended_data), count);
        if (converted < 0)
            throw AudioDecodeError(ffmpeg::errorText(converted));
        m_pending.resize(start + size_t(converted) * size_t(m_channels));
        return converted > 0;
    }

    QString m_path;
    ffmpeg::InputContext m_format;
    ffmpeg::CodecContext m_decoder;
    ffmpeg::Resampler m_converter;
    ffmpeg::Packet m_packet;
    ffmpeg::Frame m_frame;
    int m_streamIndex = -1;
    int m_sampleRate = 0;
    int m_channels = 0;
    // The input format that m_converter was built for, compared with each frame that needs
    // converting. These three values mean nothing while the converter is null.
    int m_converterFormat = -1;
    int m_converterRate = 0;
    int m_converterChannels = 0;
    std::vector<float> m_pending;
    // An index in samples, not frames, and therefore a multiple of the channel count.
    size_t m_pendingStart = 0;
    int64_t m_position = 0;
    bool m_finished = false;
    // The container is used up, but the decoder may still hold frames; m_finished follows once
    // those are out.
    bool m_flushed = false;
};

} // namespace

// Opens the file here even if FFmpeg will read it later, so that a missing or unreadable file is
// reported with the system's reason before any decoding.
AudioFileReader::AudioFileReader(const QString &path)
    : m_path(path)
{
    const QByteArray native = QFile::encodeName(path);
    auto fd = std::make_unique<FileDescriptor>(::open(native.constData(), O_RDONLY | O_CLOEXEC));
    if (fd->get() < 0)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0)
        throw AudioFileError(path, systemReason(errno), AudioFileError::Read);
    // A directory can be opened read-only, so it has to be turned away here. Anything else that is
    // not a regular file gets the same reason.
    if (!S_ISREG(info.st_mode))
        throw AudioFileError(path, systemReason(EISDIR), AudioFileError::Read);
    if (auto layout = parseWAV(fd->get(), int64_t(info.st_size))) {
        m_source = std::make_unique<WAVSource>(std::move(fd), *layout, path);
    } else {
        // FFmpeg opens the path for itself, so this descriptor is no longer needed.
        fd.reset();
        m_source = std::make_unique<FFmpegSource>(path);
    }
    // Set at once for directly read WAV files, and empty for decoded ones until their end is
    // found.
    m_frameCount = m_source->knownFrameCount();
}

AudioFileReader::~AudioFileReader() = default;
// After a move the old reader has no source left, so it may just be destroyed or assigned to.
AudioFileReader::AudioFileReader(AudioFileReader &&) noexcept = default;
AudioFileReader &AudioFileReader::operator=(AudioFileReader &&) noexcept = default;

int AudioFileReader::sampleRate() const
{
    return m_source->sampleRate();
}

int AudioFileReader::channelCount() const
{
    return m_source->channelCount();
}

int64_t AudioFileReader::position() const
{
    return m_source->position();
}

// Can be slow: when the length is unknown, the first call decodes the entire file. The result is
// cached for later calls.
int64_t AudioFileReader::frameCount()
{
    // The source may have reached its end since the last look, which saves the separate count.
    if (!m_frameCount)
        m_frameCount = m_source->knownFrameCount();
    if (!m_frameCount) {
        // A second decoder counts, so that this reader's own position is left alone.
        FFmpegSource counter(m_path);
        m_frameCount = counter.countToEnd();
    }
    return *m_frameCount;
}

int64_t AudioFileReader::read(int64_t frames, float *out)
{
    if (frames <= 0)
        return 0;
    const int64_t got = m_source->read(frames, out);
    // A short read suggests the end has been reached, where a decoding source knows its exact
    // length at no extra cost.
    if (got < frames && !m_frameCount)
        m_frameCount = m_source->knownFrameCount();
    return got;
}

// Averages the channels, so 0.5 and 0.25 give 0.375. A mono file is read straight into `out`
// without the scratch buffer.
int64_t AudioFileReader::readMono(int64_t frames, float *out)
{
    const int channels = channelCount();
    if (channels == 1)
        return read(frames, out);
    constexpr int64_t kBlock = 16384;
    if (!m_scratch) {
        // Made on first use and kept, with room for 16384 frames of all channels; longer requests
        // are served in blocks of that size.
        m_scratch = std::make_unique<float[]>(size_t(kBlock * channels));
        m_scratchFrames = kBlock;
    }
    int64_t done = 0;
    const auto divisor = float(channels);
    while (done < frames) {
        const int64_t got = read(std::min(frames - done, m_scratchFrames), m_scratch.get());
        const float *in = m_scratch.get();
        for (int64_t i = 0; i < got; ++i) {
            float sum = 0;
            for (int c = 0; c < channels; ++c)
                sum += in[i * channels + c];
            out[done + i] = sum / divisor;
        }
        done += got;
        // A short block does not end the loop, but an empty one does.
        if (got == 0)
            break;
    }
    return done;
}

void AudioFileReader::seek(int64_t frame)
{
    m_source->seek(frame);
}

bool AudioFileReader::setWrittenFrameCount(int64_t frames)
{
    if (!m_source->setWrittenFrameCount(frames))
        return false;
    // Follows the source's new length with the same lower bound of 0; otherwise frameCount would
    // go on returning the old value.
    m_frameCount = std::max<int64_t>(0, frames);
    return true;
}

} // namespace quenla
