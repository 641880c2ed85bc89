#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace quenla {

// Reads an audio file sequentially as 32-bit float frames at its own rate, in blocks, so that a
// long file never has to be held in memory. WAV files in 16, 24 or 32-bit PCM or 32 or 64-bit
// float are read directly from the file; everything else (MP3, M4A/AAC, FLAC, OGG, other WAV
// codings) is decoded with FFmpeg. Frame positions of compressed files are counted from the
// decoded stream, after the encoder's priming samples are removed, so that frame N is the same
// frame whether it was reached by reading or by seeking.
//
// Not thread-safe: one reader belongs to one piece of work at a time.
class AudioFileReader {
public:
    // Throws AudioFileError when the file cannot be opened, AudioDecodeError when it holds no
    // audio that can be read.
    explicit AudioFileReader(const QString &path);
    ~AudioFileReader();
    AudioFileReader(AudioFileReader &&) noexcept;
    AudioFileReader &operator=(AudioFileReader &&) noexcept;

    const QString &path() const { return m_path; }
    int sampleRate() const;
    int channelCount() const;
    // The exact number of frames. A WAV header gives it at once; a compressed file is decoded
    // once to count them (the count is kept).
    int64_t frameCount();
    // The frame that the next read starts at.
    int64_t position() const;

    // Reads up to `frames` frames, interleaved (frames × channelCount() floats), into `out`.
    // Returns the number read: fewer than asked only at the end of the file. Throws
    // AudioFileError or AudioDecodeError on a read failure.
    int64_t read(int64_t frames, float *out);
    // The same with each frame reduced to one sample: the sum of its channels divided by their
    // number.
    int64_t readMono(int64_t frames, float *out);
    // Moves to `frame` (0 to frameCount(); beyond the end, the next read returns 0 frames).
    void seek(int64_t frame);
    // For a WAV file that its writer is still filling, whose header does not count its data yet:
    // the caller, who knows how far the writer has got, lets reads go up to `frames` frames.
    // Returns false for a file the reader decodes, whose frames it cannot follow this way.
    bool setWrittenFrameCount(int64_t frames);

    class Source;

private:
    QString m_path;
    std::unique_ptr<Source> m_source;
    std::optional<int64_t> m_frameCount;
    std::unique_ptr<float[]> m_scratch;
    int64_t m_scratchFrames = 0;
};

} // namespace quenla
