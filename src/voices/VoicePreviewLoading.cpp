#include "voices/VoicePreviewLoading.h"

#include "audio/AudioErrors.h"
#include "audio/FFmpegSupport.h"
#include "voices/ReferenceAudioReader.h"

#include <QFile>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>

namespace quenla {

namespace {

QString previewErrorText(VoicePreviewError::Code code)
{
    switch (code) {
    case VoicePreviewError::emptySample:
        return QStringLiteral("The selected voice sample is empty.");
    case VoicePreviewError::bufferUnavailable:
        return QStringLiteral("Unable to prepare the voice preview buffer.");
    case VoicePreviewError::gitLFSPointer:
        return QStringLiteral(
            "This bundled preview sample was not downloaded with the app assets.");
    }
    return {};
}

// The first line of a version 1 Git LFS pointer file, without its line break.
constexpr char kLFSPointerVersionLine[] = "version https://git-lfs.github.com/spec/v1";
static_assert(sizeof(kLFSPointerVersionLine) - 1 == 42);

// Only the head of the file is read: a pointer is a few lines long and a sample can be large.
bool isGitLFSPointer(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(128);
    return head.startsWith(QByteArrayView(kLFSPointerVersionLine));
}

// True when the file's bytes are recognised as a media container, whether or not it holds a
// single decodable frame. Probed from the data alone: a name ending in ".wav" proves nothing.
bool isRecognisedContainer(const QString &path)
{
    AVIOContext *io = nullptr;
    if (avio_open(&io, QFile::encodeName(path).constData(), AVIO_FLAG_READ) < 0)
        return false;
    const AVInputFormat *format = nullptr;
    const int score = av_probe_input_buffer2(io, &format, nullptr, nullptr, 0, 0);
    avio_closep(&io);
    return score >= 0 && format;
}

} // namespace

VoicePreviewError::VoicePreviewError(Code code)
    : QuenlaError(QStringLiteral("VoicePreviewService"), int(code), previewErrorText(code))
{
}

double clampedPreviewSeconds(double requested)
{
    if (!std::isfinite(requested))
        return 12;
    if (requested < 1)
        return 1;
    return std::min(requested, 60.0);
}

VoicePreviewBuffer loadPreviewBuffer(const QString &path, double previewDuration)
{
    if (isGitLFSPointer(path))
        throw VoicePreviewError(VoicePreviewError::gitLFSPointer);
    if (!QFile::exists(path))
        throw AudioFileError(path, QStringLiteral("No such file or directory"),
                             AudioFileError::Read);
    std::optional<ReferenceAudioReader> opened;
    try {
        opened.emplace(path);
    } catch (const AudioDecodeError &) {
        // An audio file without frames (an MP3 of headers alone) cannot even be opened, yet it
        // is an empty sample rather than something that is not audio.
        if (isRecognisedContainer(path))
            throw VoicePreviewError(VoicePreviewError::emptySample);
        throw;
    }
    ReferenceAudioReader &reader = *opened;
    const int rate = reader.sampleRate();
    if (rate < 1 || reader.channelCount() < 1)
        throw AudioDecodeError(QStringLiteral("no sample rate or channels"));
    const double wanted = clampedPreviewSeconds(previewDuration) * double(rate);
    if (wanted > double(std::numeric_limits<uint32_t>::max()))
        throw VoicePreviewError(VoicePreviewError::bufferUnavailable);
    const auto limit = size_t(wanted);

    VoicePreviewBuffer buffer;
    buffer.sampleRate = rate;
    try {
        buffer.samples.reserve(limit);
    } catch (const std::bad_alloc &) {
        throw VoicePreviewError(VoicePreviewError::bufferUnavailable);
    }

    // Every frame is mixed down to mono floats at the file's rate: the output plays one channel.
    ffmpeg::Resampler mixer;
    std::vector<float> mixed;
    while (buffer.samples.size() < limit) {
        AVFrame *frame = reader.nextFrame();
        if (!frame)
            break;
        if (frame->nb_samples < 1)
            continue;
        if (!mixer) {
            SwrContext *context = nullptr;
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
            if (swr_alloc_set_opts2(&context, &mono, AV_SAMPLE_FMT_FLT, frame->sample_rate,
                                    &frame->ch_layout, AVSampleFormat(frame->format),
                                    frame->sample_rate, 0, nullptr) < 0 ||
                swr_init(context) < 0) {
                swr_free(&context);
                throw AudioDecodeError(QStringLiteral("sample conversion set-up failed"));
            }
            mixer.reset(context);
        }
        mixed.resize(size_t(frame->nb_samples));
        auto *output = reinterpret_cast<uint8_t *>(mixed.data());
        const int converted =
            swr_convert(mixer.get(), &output, frame->nb_samples,
                        const_cast<const uint8_t **>(frame->extended_data), frame->nb_samples);
        if (converted < 0)
            throw AudioDecodeError(ffmpeg::errorText(converted));
        const size_t take = std::min(size_t(converted), limit - buffer.samples.size());
        buffer.samples.insert(buffer.samples.end(), mixed.begin(), mixed.begin() + qsizetype(take));
    }
    if (buffer.samples.empty())
        throw VoicePreviewError(VoicePreviewError::emptySample);
    return buffer;
}

} // namespace quenla
