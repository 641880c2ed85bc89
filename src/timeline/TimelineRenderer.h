#pragma once

#include "foundation/QuenlaError.h"
#include "projects/MediaLane.h"
#include "projects/TimelineClip.h"

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The one offline mixer of timelines: clips and media lanes into one mono 32-bit float WAV file,
// chunk by chunk, so that memory stays bounded whatever the timeline's length. Per frame it
// applies clip and lane volume, linear fades, clip and lane mute, lane solo, ducking of media
// lanes under dialogue, and a tanh soft clip of the sum.
namespace quenla::TimelineRenderer {

inline constexpr int64_t kChunkFrameCount = 65536;

struct FileRenderResult {
    int sampleRate = 0;
    double totalDurationSeconds = 0;
    int64_t renderedFrameCount = 0;
    // Levels of the written mix, present only when the render measured them. Loudness is absent
    // for a mix too quiet to gate (silence); the peak is absent when every sample is 0.
    std::optional<double> integratedLUFS;
    std::optional<double> peakDB;
    // Whether any sum before the soft clip left [-1, 1].
    std::optional<bool> isClipping;

    bool operator==(const FileRenderResult &) const = default;
};

class RenderError : public QuenlaError {
public:
    enum Kind { unreadableAudio = 1, emptyTimeline, invalidOutputFormat, cancelled };

    // "Quenla could not read <name>." with the last path component of the take file.
    static RenderError makeUnreadableAudio(const QString &name, QString detail = {});
    static RenderError makeEmptyTimeline();
    static RenderError makeInvalidOutputFormat(QString detail = {});
    static RenderError makeCancelled();

    Kind kind() const { return Kind(code()); }

private:
    RenderError(Kind kind, QString description, QString detail);
};

// What renderToWAV() mixes and where it writes it. Every field has a default, so that a designated
// initializer names only what it sets; all after the destination may be left out.
struct RenderRequest {
    // Any order.
    std::vector<TimelineClip> clips{};
    QString audioDirectory{};
    QString destination{};
    // The rate of the file; otherwise the highest active-take rate among the clips.
    std::optional<int> preferredSampleRate{};
    std::vector<MediaLane> mediaLanes{};
    int64_t chunkFrameCount = kChunkFrameCount;
    // Tested before every chunk.
    std::function<bool()> shouldCancel{};
    // Measure the mix's loudness, peak and clipping as it is written.
    bool measureLevels = false;
    // Create the file readable by its owner only (temporary mixes in a shared folder).
    bool ownerOnly = false;
    // Called on the rendering thread after each chunk has reached the file, with the frames in it
    // so far and the frames the finished file holds: a reader can follow the file up to there.
    std::function<void(int sampleRate, int64_t writtenFrames, int64_t totalFrames)>
        onChunkWritten{};
};

// Mixes the request's clips into a new file at its destination, replacing a file that is there.
// Takes at rates other than the file's are resampled linearly.
//
// Throws RenderError, or AudioFileError when the destination cannot be prepared or written.
// After a failure or cancellation the destination may hold a partial, readable render.
FileRenderResult renderToWAV(const RenderRequest &request);

} // namespace quenla::TimelineRenderer
Q_DECLARE_METATYPE(quenla::TimelineRenderer::FileRenderResult)
