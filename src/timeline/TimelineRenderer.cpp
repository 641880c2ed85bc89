/*
 * Turns a render request into a WAV file by working through the timeline in consecutive chunks of
 * frames. renderToWAV() fixes rate and length first, then asks a Mixer for one chunk after another
 * and hands the result to the file writer and, when levels are wanted, to a MixMeter. The Mixer
 * sorts and converts the clips to render-rate frames once, opens a ClipStream when a chunk reaches
 * a clip, sums clips into buses, then adds the lanes with ducking and soft-clips the sum. Clip
 * streams and duck gains carry state from chunk to chunk, so chunks must be rendered in ascending
 * order without gaps. The meter measures on a second thread and gives its levels after the last
 * chunk.
 */
#include "timeline/TimelineRenderer.h"

#include "audio/AudioErrors.h"
#include "audio/AudioFileReader.h"
#include "audio/FloatWAVWriter.h"
#include "foundation/Logging.h"
#include "timeline/SoftClip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <ebur128.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include <unistd.h>

namespace quenla::TimelineRenderer {

// The kind is passed to the base class as its numeric code, and kind() casts that code back, so
// the enum values double as error codes.
RenderError::RenderError(Kind kind, QString description, QString detail)
    : QuenlaError(QStringLiteral("TimelineRenderer.RenderError"), kind, std::move(description),
                  std::move(detail))
{
}

RenderError RenderError::makeUnreadableAudio(const QString &name, QString detail)
{
    return RenderError(unreadableAudio, QStringLiteral("Quenla could not read %1.").arg(name),
                       std::move(detail));
}

RenderError RenderError::makeEmptyTimeline()
{
    return RenderError(emptyTimeline, QStringLiteral("The timeline has no audio to render."), {});
}

RenderError RenderError::makeInvalidOutputFormat(QString detail)
{
    return RenderError(invalidOutputFormat,
                       QStringLiteral("Quenla could not create the timeline audio format."),
                       std::move(detail));
}

RenderError RenderError::makeCancelled()
{
    return RenderError(cancelled, QStringLiteral("Timeline rendering was cancelled."), {});
}

namespace {

// Frame positions far beyond any renderable length are held at this bound, so that rounding a
// wild time from a project file cannot overflow.
constexpr int64_t kFrameBound = int64_t(1) << 60;

// Nearest integer, halves away from zero.
int64_t roundFrames(double value)
{
    // llround() has no defined result for NaN, so such a time counts as frame 0.
    if (std::isnan(value))
        return 0;
    // Holding values at 2^60 also leaves room for later sums: a start plus a length reaches at
    // most 2^61, still well inside int64_t.
    if (value >= double(kFrameBound))
        return kFrameBound;
    if (value <= -double(kFrameBound))
        return -kFrameBound;
    return std::llround(value);
}

// The shape of the output file, fixed before mixing starts: totalFrames is durationSeconds ×
// sampleRate, rounded to the nearest frame.
struct Descriptor {
    int sampleRate = 0;
    double durationSeconds = 0;
    int64_t totalFrames = 0;
};

// Returns nothing when there are no clips or when the length rounds to less than one frame. Muted
// clips are not filtered out here, so they still count towards both length and rate and leave
// silence where they lie.
std::optional<Descriptor> makeDescriptor(const std::vector<TimelineClip> &clips,
                                         std::optional<int> preferredSampleRate)
{
    if (clips.empty())
        return std::nullopt;
    Descriptor descriptor;
    // Starting from the first clip's end rather than from 0 keeps the result negative when every
    // clip ends before time 0, which then counts as an empty timeline.
    descriptor.durationSeconds = clips.front().startTime + clips.front().usedLength();
    int highestRate = 0;
    for (const TimelineClip &clip : clips) {
        descriptor.durationSeconds =
            std::max(descriptor.durationSeconds, clip.startTime + clip.usedLength());
        highestRate = std::max(highestRate, clip.activeTake().sampleRate);
    }
    // The highest rate rather than the first listed clip's: project generation lists imported
    // clips first, and one low-rate sound effect must not turn the whole mix into low-rate speech.
    descriptor.sampleRate = preferredSampleRate.value_or(highestRate);
    // Example: clips ending at 3 s and 5 s with takes at 24000 and 48000 Hz give 5 × 48000 =
    // 240000 frames.
    descriptor.totalFrames = roundFrames(descriptor.durationSeconds * descriptor.sampleRate);
    if (descriptor.totalFrames < 1)
        return std::nullopt;
    return descriptor;
}

// Where a clip is summed. Dialogue also drives the ducking, unassigned media goes into the mix as
// it is, and a lane has a bus of its own so that its duck gain can be applied to the lane's sum.
enum class Bus { dialogue, unassignedMedia, lane };

// One audible clip, measured once per render in frames at the render rate.
struct PlacedClip {
    int64_t startFrame = 0;
    int64_t lengthFrames = 0;
    // Counted at the render rate like the other positions here, not at the take's own rate;
    // ClipStream::fetch() converts it to source frames.
    int64_t inPointFrame = 0;
    float gain = 1;
    int64_t fadeInFrames = 0;
    int64_t fadeOutFrames = 0;
    Bus bus = Bus::dialogue;
    size_t laneSlot = 0;
    QString audioFilename;

    int64_t endFrame() const { return startFrame + lengthFrames; }
};

// The lane bus of one lane identifier, and the duck gain it carries from chunk to chunk.
struct LaneSlot {
    QUuid id;
    const MediaLane *lane = nullptr; // nothing when the identifier names no lane
    std::vector<float> bus;
    // The bus holds valid samples for the current chunk only while this is true. mixClip() zeroes
    // the bus when it sets the flag, so lanes without audio cost no clearing.
    bool receivedAudio = false;
    float duckGain = 1;
};

// The source samples of one clip, read forward only for the whole render: `window` holds the
// mono source frames [windowStart, windowStart + window.size()).
class ClipStream {
public:
    // `window` is a spare buffer to reuse: clips come and go by the hundred in a long render.
    ClipStream(const PlacedClip &clip, const QString &audioDirectory, std::vector<float> window)
        : m_clip(clip)
        , m_audioDirectory(audioDirectory)
        , m_window(std::move(window))
    {
        m_window.clear();
    }

    const PlacedClip &clip() const { return m_clip; }
    // Leaves the stream without its samples, so it is called just before the stream is dropped.
    std::vector<float> takeWindow() { return std::move(m_window); }

    // The clip's samples for the render-rate frames [first, first + count) of its take, resampled
    // linearly: position p = sourceRate × frame ÷ renderRate, output m[i] + (m[i+1] − m[i]) ×
    // (p − i), holding the last frame of the file as its own neighbour and 0 beyond the end.
    void fetch(int64_t first, int64_t count, int renderRate, float *out)
    {
        // The file is opened on the first fetch, not when the clip is placed, so an unreadable
        // take surfaces when the render reaches its chunk.
        open();
        const int sourceRate = m_reader->sampleRate();
        if (sourceRate == renderRate) {
            // At equal rates every position is a whole frame, so samples are copied without
            // interpolation.
            fill(first, first + count);
            for (int64_t i = 0; i < count; ++i)
                out[i] = sampleAt(first + i);
            return;
        }
        const double ratio = double(sourceRate) / double(renderRate);
        auto position = [ratio](int64_t frame) { return ratio * double(frame); };
        const auto lo = int64_t(std::floor(position(first)));
        // The exclusive end lies two past the last index because interpolation also reads the
        // right-hand neighbour. Example: from 24000 to 48000 Hz, frames 0 to 3 sit at positions 0,
        // 0.5, 1 and 1.5, so hi is 1 + 2 = 3 and source frames 0 to 2 are loaded.
        const auto hi = int64_t(std::floor(position(first + count - 1))) + 2;
        fill(lo, hi);
        const int64_t windowEnd = m_windowStart + int64_t(m_window.size());
        for (int64_t i = 0; i < count; ++i) {
            const double p = position(first + i);
            // An in-point before the start of the take gives negative positions, which sound as
            // silence. The test must precede the cast, which would round -0.5 to index 0.
            if (p < 0) {
                out[i] = 0;
                continue;
            }
            const auto index = int64_t(p);
            if (index < m_windowStart) {
                out[i] = 0;
                continue;
            }
            // Positions rise with i, so once one lies past the end of the file all later ones do
            // too, and the rest of the output is zeroed at once.
            if (index >= windowEnd) {
                std::fill(out + i, out + count, 0.0f);
                return;
            }
            const int64_t next = std::min(index + 1, windowEnd - 1);
            const float a = m_window[size_t(index - m_windowStart)];
            const float b = m_window[size_t(next - m_windowStart)];
            out[i] = a + (b - a) * float(p - double(index));
        }
    }

private:
    // Gives 0 for frames outside the window, which covers both negative positions and those past
    // the end of the file.
    float sampleAt(int64_t frame) const
    {
        const int64_t offset = frame - m_windowStart;
        if (frame < 0 || offset < 0 || offset >= int64_t(m_window.size()))
            return 0;
        return m_window[size_t(offset)];
    }

    void open()
    {
        if (m_reader)
            return;
        const std::optional<QString> path = audioFilePath(m_audioDirectory, m_clip.audioFilename);
        const QString name = QFileInfo(m_clip.audioFilename).fileName();
        if (!path) {
            // A name from the project file that is not a plain file name would lead outside the
            // audio folder: it is never joined or opened.
            qCCritical(lcTimelineRenderer, "Failed to read %s: %s",
                       qUtf8Printable(m_clip.audioFilename),
                       "The name is not a file name inside the audio folder.");
            throw RenderError::makeUnreadableAudio(name);
        }
        // Set before the reader is opened, because guarded() names this path in the log when
        // opening fails.
        m_path = *path;
        guarded([&] { m_reader.emplace(m_path); });
    }

    // Makes the window cover the source frames [lo, hi), or as much of them as the file holds.
    void fill(int64_t lo, int64_t hi)
    {
        // Clamping both ends turns a range that lies wholly before frame 0 into an empty one at 0,
        // so nothing is read for it.
        lo = std::max<int64_t>(lo, 0);
        hi = std::max(hi, lo);
        const int64_t windowEnd = m_windowStart + int64_t(m_window.size());
        // Nothing in the window is needed any more. While the file has not ended, the reader
        // stands at the window's end, so a seek is needed only when lo lies beyond it. Example: a
        // clip with its in-point at source frame 48000 starts with an empty window at 0 and seeks
        // to 48000, while the next adjoining range reads on without seeking.
        if (lo >= windowEnd) {
            m_window.clear();
            if (lo != windowEnd && !m_ended)
                guarded([&] { m_reader->seek(lo); });
            m_windowStart = lo;
        } else if (lo > m_windowStart) {
            // Dropping the consumed front keeps the window about one chunk long. Frames from lo on
            // stay, since neighbouring chunks may share a source frame when resampling and the
            // reader has already passed it.
            m_window.erase(m_window.begin(), m_window.begin() + ptrdiff_t(lo - m_windowStart));
            m_windowStart = lo;
        }
        const int64_t have = m_windowStart + int64_t(m_window.size());
        if (m_ended || have >= hi)
            return;
        const int64_t wanted = hi - have;
        const size_t start = m_window.size();
        guarded([&] {
            // Grown to the wanted size so that the reader can write in place, then cut to what
            // arrived. A short read marks the end of the file, after which fill() neither seeks
            // nor reads again.
            m_window.resize(start + size_t(wanted));
            const int64_t got = m_reader->readMono(wanted, m_window.data() + start);
            m_window.resize(start + size_t(got));
            if (got < wanted)
                m_ended = true;
        });
    }

    // Runs reader work and turns running out of memory or a QuenlaError into an unreadableAudio
    // error naming the take, so callers see one kind of failure for a bad clip. Other exceptions
    // pass through unchanged.
    template <class Work> void guarded(Work work)
    {
        const QString name = QFileInfo(m_clip.audioFilename).fileName();
        try {
            work();
        } catch (const std::bad_alloc &) {
            throw RenderError::makeUnreadableAudio(name);
        } catch (const QuenlaError &error) {
            qCCritical(lcTimelineRenderer, "Failed to read %s: %s", qUtf8Printable(m_path),
                       qUtf8Printable(error.description()));
            throw RenderError::makeUnreadableAudio(name, error.description());
        }
    }

    PlacedClip m_clip;
    QString m_audioDirectory;
    QString m_path;
    std::optional<AudioFileReader> m_reader;
    std::vector<float> m_window;
    int64_t m_windowStart = 0;
    bool m_ended = false;
};

struct LoudnessMeterDeleter {
    // ebur128_destroy() takes the address of the pointer and sets it to null; here that only
    // changes the local copy.
    void operator()(ebur128_state *state) const { ebur128_destroy(&state); }
};

// The levels of the mix as it is written: loudness and sample peak of the soft-clipped output,
// and clipping of the sum before the soft clip (after it nothing reaches 1). Loudness gating
// filters every frame and costs about half as much as the mix itself, so it runs on a thread of
// its own, a few chunks behind the render; the render waits for it only at the end.
class MixMeter {
public:
    explicit MixMeter(int sampleRate)
        : m_state(ebur128_init(1, unsigned(sampleRate), EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK))
    {
        if (!m_state)
            throw RenderError::makeInvalidOutputFormat(QStringLiteral("The loudness meter could "
                                                                      "not be created."));
        // Started after the state check, so a failed creation leaves no thread to join.
        m_worker = std::thread([this] { measureQueued(); });
    }

    ~MixMeter() { stop(); }

    MixMeter(const MixMeter &) = delete;
    MixMeter &operator=(const MixMeter &) = delete;

    // Runs on the render thread, as do all uses of m_clipping, so it takes no lock. A sum of
    // exactly 1 does not count as clipping, and one hit settles the answer for the whole render.
    void addSums(const float *sums, size_t count)
    {
        if (m_clipping)
            return;
        for (size_t i = 0; i < count; ++i) {
            if (std::fabs(sums[i]) > 1.0f) {
                m_clipping = true;
                return;
            }
        }
    }

    // Copies the samples, because the mixer overwrites its buffer with the next chunk. When the
    // queue is full it blocks until the worker takes a block, which bounds memory if measuring is
    // slower than mixing. It must not be called after finish(), when no worker is left to empty
    // the queue.
    void addOutput(const float *samples, size_t count)
    {
        std::vector<float> block;
        {
            std::unique_lock lock(m_mutex);
            m_changed.wait(lock, [this] { return m_queue.size() < kQueueLength; });
            // Reuses a buffer the worker has finished with, so a long render does not allocate one
            // per chunk.
            if (!m_spare.empty()) {
                block = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        block.assign(samples, samples + count);
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(block));
        }
        // The render thread and the worker wait on the same condition variable for different
        // conditions, and each rechecks its own on waking.
        m_changed.notify_all();
    }

    // Waits for the queued chunks and fills in the three levels.
    void finish(FileRenderResult &result)
    {
        // Joining the worker first means that all queued audio has been counted and that no other
        // thread uses the loudness state below.
        stop();
        double loudness = 0;
        // The library reports a mix too quiet to gate as minus infinity, which the finite test
        // leaves as an absent value.
        if (ebur128_loudness_global(m_state.get(), &loudness) == EBUR128_SUCCESS &&
            std::isfinite(loudness))
            result.integratedLUFS = loudness;
        double peak = 0;
        // The logarithm of 0 is not finite, so a silent mix gets no peak. Example: a peak of 0.5
        // gives 20 × log10(0.5), about -6.02 dB.
        if (ebur128_sample_peak(m_state.get(), 0, &peak) == EBUR128_SUCCESS && peak > 0)
            result.peakDB = 20 * std::log10(peak);
        result.isClipping = m_clipping;
    }

private:
    static constexpr size_t kQueueLength = 4;

    void stop()
    {
        {
            // Set under the lock so that the worker cannot miss the change between testing its
            // condition and going to sleep.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        // finish() and then the destructor both come here; the second call finds the thread
        // already joined and does nothing.
        if (m_worker.joinable())
            m_worker.join();
    }

    void measureQueued()
    {
        for (;;) {
            std::vector<float> block;
            {
                std::unique_lock lock(m_mutex);
                m_changed.wait(lock, [this] { return !m_queue.empty() || m_stopping; });
                // The queue is tested rather than m_stopping, so the worker measures all that is
                // left before it exits.
                if (m_queue.empty())
                    return;
                block = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // A place in the queue is free as soon as the block is taken out, so a waiting render
            // thread can go on while this block is measured without the lock.
            m_changed.notify_all();
            ebur128_add_frames_float(m_state.get(), block.data(), block.size());
            std::lock_guard lock(m_mutex);
            m_spare.push_back(std::move(block));
        }
    }

    std::unique_ptr<ebur128_state, LoudnessMeterDeleter> m_state;
    bool m_clipping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<float>> m_queue;
    std::vector<std::vector<float>> m_spare;
    bool m_stopping = false;
    std::thread m_worker;
};

class Mixer {
public:
    // Keeps a reference to the media lanes and pointers into them, so that vector must outlive the
    // mixer and stay unchanged. Chunks passed to renderChunk() may be at most chunkFrameCount
    // long, since the buffers are sized once here.
    Mixer(const std::vector<TimelineClip> &clips, const QString &audioDirectory,
          const std::vector<MediaLane> &mediaLanes, int sampleRate, int64_t chunkFrameCount)
        : m_audioDirectory(audioDirectory)
        , m_lanes(mediaLanes)
        , m_sampleRate(sampleRate)
    {
        // Must come before the buses are sized below, because placing the clips is what creates
        // the lane slots.
        placeClips(clips);
        const auto capacity = size_t(chunkFrameCount);
        m_dialogue.resize(capacity);
        m_activity.resize(capacity);
        m_unassigned.resize(capacity);
        m_mix.resize(capacity);
        m_samples.resize(capacity);
        for (LaneSlot &slot : m_slots)
            slot.bus.resize(capacity);
    }

    // Renders the frames [chunkStart, chunkStart + n) into mix(); `meter` may be null.
    const float *renderChunk(int64_t chunkStart, int64_t n, MixMeter *meter)
    {
        const auto count = size_t(n);
        std::fill_n(m_dialogue.begin(), count, 0.0f);
        std::fill_n(m_activity.begin(), count, char(0));
        std::fill_n(m_unassigned.begin(), count, 0.0f);
        for (LaneSlot &slot : m_slots)
            slot.receivedAudio = false;

        const int64_t chunkEnd = chunkStart + n;
        // Clips are ordered by start, so the scan stops at the first one beyond this chunk and
        // resumes there next time; a clip is looked at once per render.
        while (m_nextClip < m_placed.size() && m_placed[m_nextClip].startFrame < chunkEnd) {
            const PlacedClip &clip = m_placed[m_nextClip++];
            // With consecutive chunks this rejects clips that end before the timeline begins, such
            // as one of 80 frames starting at frame -100.
            if (clip.endFrame() > chunkStart) {
                std::vector<float> window;
                if (!m_spareWindows.empty()) {
                    window = std::move(m_spareWindows.back());
                    m_spareWindows.pop_back();
                }
                m_active.push_back(
                    std::make_unique<ClipStream>(clip, m_audioDirectory, std::move(window)));
            }
        }
        for (const auto &stream : m_active)
            mixClip(*stream, chunkStart, n);
        // Streams whose clip ends within this chunk are dropped, which closes their files, and
        // their buffers go to later clips.
        std::erase_if(m_active, [this, chunkEnd](const auto &stream) {
            if (stream->clip().endFrame() > chunkEnd)
                return false;
            m_spareWindows.push_back(stream->takeWindow());
            return true;
        });

        float *mix = m_mix.data();
        for (size_t k = 0; k < count; ++k)
            mix[k] = m_dialogue[k] + m_unassigned[k];
        // Lanes are added after all clips are mixed, because ducking needs the dialogue activity
        // of the whole chunk. A lane without audio in this chunk is skipped and keeps its duck
        // gain unchanged until it sounds again.
        for (LaneSlot &slot : m_slots) {
            if (slot.receivedAudio)
                addLane(slot, count);
        }
        // The meter must see the sums before the soft clip to notice clipping, and the output
        // after it to measure what is written.
        if (meter)
            meter->addSums(mix, count);
        softClip(mix, count);
        if (meter)
            meter->addOutput(mix, count);
        return mix;
    }

private:
    // Drops silenced and empty clips and converts the rest to frames in start order. The sort is
    // stable, so clips with equal start times are summed in the order they were listed.
    void placeClips(const std::vector<TimelineClip> &clips)
    {
        std::vector<const TimelineClip *> order;
        order.reserve(clips.size());
        for (const TimelineClip &clip : clips)
            order.push_back(&clip);
        std::stable_sort(order.begin(), order.end(),
                         [](const auto *a, const auto *b) { return a->startTime < b->startTime; });

        std::vector<QUuid> soloLanes;
        for (const MediaLane &lane : m_lanes) {
            if (lane.isSolo)
                soloLanes.push_back(lane.id);
        }
        const double rate = m_sampleRate;
        for (const TimelineClip *clip : order) {
            if (clip->isMuted)
                continue;
            const MediaLane *lane = clip->laneID ? findLane(*clip->laneID) : nullptr;
            if (clip->kind == TimelineClip::Kind::imported) {
                // Lane mute and solo are for media; speech is never silenced by them.
                if (lane) {
                    if (lane->isMuted)
                        continue;
                    if (!soloLanes.empty() && !std::ranges::count(soloLanes, lane->id))
                        continue;
                } else if (!soloLanes.empty()) {
                    // While some lane is solo, imported clips without a lane, or with an
                    // identifier that matches none, are silent too.
                    continue;
                }
            }
            PlacedClip placed;
            placed.startFrame = roundFrames(clip->startTime * rate);
            placed.lengthFrames = roundFrames(clip->usedLength() * rate);
            placed.inPointFrame = roundFrames(clip->inPointSeconds * rate);
            // A clip shorter than half a frame rounds to nothing. Example: 0.00001 s at 48000 Hz
            // is 0.48 frames, so it is dropped.
            if (placed.lengthFrames <= 0)
                continue;
            // Lane volume applies to generated speech with a lane as well, unlike lane mute and
            // solo.
            const double laneVolume = lane ? lane->volume : 1.0;
            placed.gain = float(std::clamp(laneVolume * clip->volume, 0.0, 4.0));
            // Each fade gets at most half of the clip, so the two cannot overlap. Example: in a
            // clip of 1000 frames, a fade of 800 is cut to 500. Negative fades stay negative and
            // are treated as no fade in mixClip().
            const int64_t half = placed.lengthFrames <= 1 ? 1 : placed.lengthFrames / 2;
            placed.fadeInFrames = std::min(half, roundFrames(clip->fadeInSeconds * rate));
            placed.fadeOutFrames = std::min(half, roundFrames(clip->fadeOutSeconds * rate));
            placed.audioFilename = clip->activeTake().audioFilename;
            // Generated speech goes to the dialogue bus even when it has a lane, so it triggers
            // ducking and is never ducked itself.
            if (clip->kind == TimelineClip::Kind::generated) {
                placed.bus = Bus::dialogue;
            } else if (!clip->laneID) {
                placed.bus = Bus::unassignedMedia;
            } else {
                placed.bus = Bus::lane;
                placed.laneSlot = slotFor(*clip->laneID, lane);
            }
            m_placed.push_back(std::move(placed));
        }
    }

    const MediaLane *findLane(const QUuid &id) const
    {
        for (const MediaLane &lane : m_lanes) {
            if (lane.id == id)
                return &lane;
        }
        return nullptr;
    }

    // Returns an index rather than a pointer, since m_slots can still grow and move its elements.
    // Clips with the same unknown identifier share a slot whose lane is null.
    size_t slotFor(const QUuid &id, const MediaLane *lane)
    {
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (m_slots[i].id == id)
                return i;
        }
        m_slots.push_back(LaneSlot{id, lane, {}, false, 1.0f});
        return m_slots.size() - 1;
    }

    void mixClip(ClipStream &stream, int64_t chunkStart, int64_t n)
    {
        const PlacedClip &clip = stream.clip();
        const int64_t s = std::max(clip.startFrame, chunkStart);
        const int64_t e = std::min(clip.endFrame(), chunkStart + n);
        if (s >= e)
            return;
        // c counts from the start of the clip, o from the start of the chunk. Example: a clip of
        // 10000 frames starting at 60000, in the chunk starting at 65536, gives s = 65536, e =
        // 70000, c = 5536, o = 0 and count = 4464.
        const int64_t c = s - clip.startFrame;
        const int64_t o = s - chunkStart;
        const int64_t count = e - s;
        float *samples = m_samples.data();
        stream.fetch(clip.inPointFrame + c, count, m_sampleRate, samples);

        float *bus = nullptr;
        switch (clip.bus) {
        case Bus::dialogue:
            bus = m_dialogue.data();
            // Activity covers the clip's whole extent whatever its samples or gain, so pauses
            // inside a speech clip keep the lanes ducked.
            std::fill_n(m_activity.begin() + o, count, char(1));
            break;
        case Bus::unassignedMedia:
            bus = m_unassigned.data();
            break;
        case Bus::lane: {
            LaneSlot &slot = m_slots[clip.laneSlot];
            if (!slot.receivedAudio) {
                std::fill_n(slot.bus.begin(), size_t(n), 0.0f);
                slot.receivedAudio = true;
            }
            bus = slot.bus.data();
            break;
        }
        }
        bus += o;

        const float gain = clip.gain;
        const int64_t fadeIn = clip.fadeInFrames;
        const int64_t fadeOut = clip.fadeOutFrames;
        const int64_t last = clip.lengthFrames - 1;
        // Frames outside both fades take the plain gain; the fades follow the linear ramps
        // factor = x ÷ fade-in and max(remaining, 0) ÷ fade-out, in single precision.
        const int64_t plainFrom = std::max<int64_t>(fadeIn >= 1 ? fadeIn : 0, c);
        const int64_t plainTo =
            std::min<int64_t>(fadeOut >= 1 ? last - fadeOut + 1 : last + 1, c + count);
        auto faded = [&](int64_t x) {
            float factor = gain;
            if (fadeIn >= 1 && x < fadeIn)
                factor = (float(x) / float(fadeIn)) * factor;
            if (fadeOut >= 1) {
                const int64_t remaining = last - x;
                if (remaining < fadeOut)
                    factor = (float(std::max<int64_t>(remaining, 0)) / float(fadeOut)) * factor;
            }
            return factor;
        };
        // No frame of this part is plain, as when the chunk ends inside the fade-in. The three
        // loops below would then run past the part's end or add frames twice, so the ramp is
        // evaluated for each frame here.
        if (plainFrom >= plainTo) {
            for (int64_t j = 0; j < count; ++j)
                bus[j] += faded(c + j) * samples[j];
            return;
        }
        for (int64_t x = c; x < plainFrom; ++x)
            bus[x - c] += faded(x) * samples[x - c];
        for (int64_t x = plainFrom; x < plainTo; ++x)
            bus[x - c] += gain * samples[x - c];
        for (int64_t x = plainTo; x < c + count; ++x)
            bus[x - c] += faded(x) * samples[x - c];
    }

    void addLane(LaneSlot &slot, size_t count)
    {
        float *mix = m_mix.data();
        const float *bus = slot.bus.data();
        // An identifier that matches no lane has no settings to apply, so its audio is added at
        // full level without ducking.
        if (!slot.lane) {
            for (size_t k = 0; k < count; ++k)
                mix[k] = mix[k] + bus[k];
            return;
        }
        const MediaLane &lane = *slot.lane;
        if (!lane.duckingEnabled) {
            for (size_t k = 0; k < count; ++k)
                mix[k] = bus[k] + mix[k];
            slot.duckGain = 1;
            return;
        }
        // Converts decibels to a linear factor: -12 dB gives about 0.25.
        const auto duckGain = float(std::pow(10.0, lane.duckingAmountDB / 20.0));
        // Times become frame counts of at least 1, which avoids dividing by zero; with 1 the gain
        // jumps to its target in a single frame.
        const auto attack =
            float(std::max<int64_t>(1, roundFrames(lane.duckingAttack * m_sampleRate)));
        const auto release =
            float(std::max<int64_t>(1, roundFrames(lane.duckingRelease * m_sampleRate)));
        // A one-pole smoother: it falls towards the duck gain wherever dialogue covers the frame
        // and rises back towards 1 elsewhere, carried across chunk borders.
        float g = slot.duckGain;
        const char *activity = m_activity.data();
        size_t k = 0;
        while (k < count) {
            const float target = activity[k] ? duckGain : 1.0f;
            const float steps = g > target ? attack : release;
            // Each frame closes 1 ÷ steps of the remaining distance. Example: with a duck gain of
            // 0.25 and an attack of 4 frames, g goes from 1 to 0.8125 and then to 0.671875.
            const float next = g + (target - g) / steps;
            if (next == g) {
                // The smoother has settled on a value it no longer moves from: it keeps it for as
                // long as the target stays the same, so the rest of that run needs no recurrence.
                size_t end = k + 1;
                while (end < count && activity[end] == activity[k])
                    ++end;
                for (; k < end; ++k)
                    mix[k] = g * bus[k] + mix[k];
                continue;
            }
            g = next;
            mix[k] = g * bus[k] + mix[k];
            ++k;
        }
        slot.duckGain = g;
    }

    QString m_audioDirectory;
    const std::vector<MediaLane> &m_lanes;
    int m_sampleRate = 0;
    std::vector<PlacedClip> m_placed;
    size_t m_nextClip = 0;
    std::vector<std::unique_ptr<ClipStream>> m_active;
    std::vector<std::vector<float>> m_spareWindows;
    std::vector<LaneSlot> m_slots;
    std::vector<float> m_dialogue;
    std::vector<char> m_activity;
    std::vector<float> m_unassigned;
    std::vector<float> m_mix;
    std::vector<float> m_samples;
};

// Creates the folder and removes an existing file, so the writer starts a new one instead of
// reusing the old file and its permissions. A destination that does not exist yet is fine; other
// unlink failures are reported with the system's message.
void prepareDestination(const QString &destination)
{
    const QFileInfo info(destination);
    const QString folder = info.absolutePath();
    if (!QDir().mkpath(folder))
        throw AudioFileError(destination, QStringLiteral("The folder \u201c%1\u201d could not be "
                                                         "created.")
                                              .arg(folder));
    const QByteArray native = QFile::encodeName(info.absoluteFilePath());
    if (::unlink(native.constData()) != 0 && errno != ENOENT)
        throw AudioFileError(destination, QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

FileRenderResult renderToWAV(const RenderRequest &request)
{
    const std::optional<Descriptor> descriptor =
        makeDescriptor(request.clips, request.preferredSampleRate);
    if (!descriptor)
        throw RenderError::makeEmptyTimeline();
    // A WAV header stores the bytes per second in 32 bits, and a mono float frame takes 4 bytes,
    // so rates above 1073741823 are refused.
    if (request.chunkFrameCount <= 0 || descriptor->sampleRate < 1 ||
        uint64_t(descriptor->sampleRate) * sizeof(float) > 0xFFFFFFFFull)
        throw RenderError::makeInvalidOutputFormat();
    // 32-bit RIFF sizes cannot describe more: a longer render would wrap them and leave a file
    // that no reader takes, so it is refused before anything is written.
    if (uint64_t(descriptor->totalFrames) > FloatWAVWriter::kMaxFrameCount)
        throw RenderError::makeInvalidOutputFormat(
            QStringLiteral("%1 frames do not fit in a WAV file.").arg(descriptor->totalFrames));

    // The chunk size is capped at the render's length, so a short timeline does not allocate
    // buffers for a large chunk.
    Mixer mixer(request.clips, request.audioDirectory, request.mediaLanes, descriptor->sampleRate,
                std::min(request.chunkFrameCount, descriptor->totalFrames));
    std::optional<MixMeter> meter;
    if (request.measureLevels)
        meter.emplace(descriptor->sampleRate);

    // From here on the old file is gone. The checks above come first so that a refused request
    // leaves it in place.
    prepareDestination(request.destination);
    FloatWAVWriter writer(request.destination, descriptor->sampleRate,
                          request.ownerOnly ? 0600 : 0644);

    int64_t written = 0;
    while (written < descriptor->totalFrames) {
        if (request.shouldCancel && request.shouldCancel())
            throw RenderError::makeCancelled();
        // The last chunk may be shorter. Example: 150000 frames in chunks of 65536 are written as
        // 65536, 65536 and 18928.
        const int64_t n = std::min(descriptor->totalFrames - written, request.chunkFrameCount);
        const float *mix = mixer.renderChunk(written, n, meter ? &*meter : nullptr);
        writer.write(std::span(mix, size_t(n)));
        written += n;
        if (request.onChunkWritten) {
            // Flushed before the callback, so that a reader following the file finds the frames it
            // is told about.
            writer.flush();
            request.onChunkWritten(descriptor->sampleRate, written, descriptor->totalFrames);
        }
    }
    writer.close();

    FileRenderResult result;
    result.sampleRate = descriptor->sampleRate;
    result.totalDurationSeconds = descriptor->durationSeconds;
    result.renderedFrameCount = descriptor->totalFrames;
    if (meter)
        meter->finish(result);
    return result;
}

} // namespace quenla::TimelineRenderer
