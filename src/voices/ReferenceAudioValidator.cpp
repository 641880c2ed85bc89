/*
 * Checks a recording from cheap to costly: file attributes first, then a full decode that counts
 * the frames. Refusals leave as a ReferenceAudioValidationError whose case picks the user's
 * sentence, while a decoder failure also carries its reason as detail. The blocking check does all
 * the work, and the coroutine only moves it to a background task.
 */
#include "voices/ReferenceAudioValidator.h"

#include "audio/AudioErrors.h"
#include "foundation/BackgroundTask.h"
#include "voices/ReferenceAudioReader.h"

#include <QFile>

extern "C" {
#include <libavutil/frame.h>
}

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

namespace quenla {

namespace {

// `maximumBytes` matters for `tooLarge` alone. The division is whole-number, so 33554432 / 1048576
// reads as 32MB and a fraction would be dropped.
QString describe(ReferenceAudioValidationError::Case errorCase, qint64 maximumBytes)
{
    using Case = ReferenceAudioValidationError::Case;
    switch (errorCase) {
    case Case::tooLarge:
        return QStringLiteral("The selected voice sample is larger than %1MB.")
            .arg(maximumBytes / 1'048'576);
    // Leaves the switch for the shared sentence at the end, which also gives the function a result
    // for a value outside the enum.
    case Case::unreadable:
        break;
    case Case::missing:
        return QStringLiteral("The selected voice sample is missing. Re-import it in My Voices.");
    case Case::notAFile:
        return QStringLiteral("The selected voice sample is not a local audio file.");
    case Case::empty:
        return QStringLiteral("The selected voice sample contains no audio.");
    }
    return QStringLiteral("The selected voice sample could not be decoded. Re-import a clean WAV, "
                          "MP3, M4A, or FLAC file.");
}

ReferenceAudioInspection measure(const QString &path)
{
    using Case = ReferenceAudioValidationError::Case;
    std::optional<ReferenceAudioReader> reader;
    try {
        reader.emplace(path);
    } catch (const QuenlaError &error) {
        throw ReferenceAudioValidationError(Case::unreadable, 0, error.detail());
    }
    ReferenceAudioInspection inspection;
    inspection.sampleRate = reader->sampleRate();
    // A negative count becomes 0 before the unsigned cast; otherwise it would turn into a huge
    // number and pass the test below.
    inspection.channelCount = uint32_t(std::max(0, reader->channelCount()));
    if (inspection.sampleRate <= 0 || inspection.channelCount == 0)
        throw ReferenceAudioValidationError(Case::empty);
    // The length comes from decoding to the end, not from a header. `nb_samples` counts per
    // channel, so 96000 frames at 48000 Hz give 2 seconds in mono and stereo alike.
    qint64 frames = 0;
    try {
        while (const AVFrame *frame = reader->nextFrame())
            frames += frame->nb_samples;
    } catch (const QuenlaError &error) {
        throw ReferenceAudioValidationError(Case::unreadable, 0, error.detail());
    }
    if (frames < 1)
        throw ReferenceAudioValidationError(Case::empty);
    inspection.durationSeconds = double(frames) / inspection.sampleRate;
    if (!std::isfinite(inspection.durationSeconds) || !(inspection.durationSeconds > 0))
        throw ReferenceAudioValidationError(Case::empty);
    return inspection;
}

} // namespace

// The enum's position becomes the error code, from 0 for `tooLarge` to 4 for `empty`, so
// reordering the cases changes the codes.
ReferenceAudioValidationError::ReferenceAudioValidationError(Case errorCase, qint64 maximumBytes,
                                                             QString reason)
    : QuenlaError(QStringLiteral("ReferenceAudioValidationError"), static_cast<int>(errorCase),
                  describe(errorCase, maximumBytes), std::move(reason))
    , m_case(errorCase)
{
}

ReferenceAudioInspection ReferenceAudioValidator::inspectNow(const QString &path,
                                                             qint64 maximumFileSize)
{
    using Case = ReferenceAudioValidationError::Case;
    const QByteArray name = QFile::encodeName(path);
    struct stat status {};
    // lstat: a symbolic link is judged as itself, so a link never passes for the file it names.
    if (path.isEmpty() || ::lstat(name.constData(), &status) != 0) {
        // An empty path never reaches lstat, so errno is not consulted for it. ENOTDIR means a
        // parent in the path is no folder, which also counts as missing; other failures, such as
        // denied access, become an AudioFileError.
        if (path.isEmpty() || errno == ENOENT || errno == ENOTDIR)
            throw ReferenceAudioValidationError(Case::missing);
        throw AudioFileError(path, QString::fromLocal8Bit(std::strerror(errno)),
                             AudioFileError::Read);
    }
    if (!S_ISREG(status.st_mode))
        throw ReferenceAudioValidationError(Case::notAFile);
    const qint64 size = status.st_size;
    if (size < 1)
        throw ReferenceAudioValidationError(Case::empty);
    // The limit is inclusive: a file of exactly `maximumFileSize` bytes passes.
    if (size > maximumFileSize)
        throw ReferenceAudioValidationError(Case::tooLarge, maximumFileSize);
    ReferenceAudioInspection inspection = measure(path);
    inspection.fileSizeBytes = size;
    return inspection;
}

QCoro::Task<ReferenceAudioInspection> ReferenceAudioValidator::inspect(QString path,
                                                                       qint64 maximumFileSize)
{
    // The task owns its copy of the path, so it does not depend on the caller's string.
    auto work = [path = std::move(path), maximumFileSize] {
        return inspectNow(path, maximumFileSize);
    };
    auto inspecting = runInBackground(std::move(work));
    co_return co_await std::move(inspecting);
}

} // namespace quenla
