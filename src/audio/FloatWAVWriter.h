#pragma once

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

namespace quenla {

// Writes one-channel 32-bit IEEE float WAV files (format 3 with a "fact" chunk) in chunks, so that
// memory does not grow with the length. The RIFF, fact and data sizes are written as zero first
// and patched when the file is closed; a writer that is destroyed without close() still patches
// them, so a render that stops half-way leaves a readable partial file.
//
// The file is created exclusively (O_CREAT | O_EXCL | O_NOFOLLOW): the caller removes an old file
// at the path first, and a symbolic link planted there is refused rather than followed.
class FloatWAVWriter {
public:
    // "RIFF" header, an 18-byte "fmt " chunk, a "fact" chunk and the "data" chunk header.
    static constexpr int kHeaderSize = 58;
    // The most sample bytes whose RIFF size (data + header - 8) still fits in 32 bits.
    static constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - (kHeaderSize - 8);
    static constexpr uint64_t kMaxFrameCount = kMaxDataBytes / sizeof(float);

    FloatWAVWriter() = default;
    // Creates the file at `path` for `sampleRate` hertz, with `permissions` (before the umask).
    // Throws AudioFileError when the file exists, is a link or cannot be created, and when the rate
    // does not fit the header.
    FloatWAVWriter(const QString &path, int sampleRate, unsigned permissions = 0644);
    ~FloatWAVWriter();

    FloatWAVWriter(FloatWAVWriter &&other) noexcept;
    FloatWAVWriter &operator=(FloatWAVWriter &&other) noexcept;
    FloatWAVWriter(const FloatWAVWriter &) = delete;
    FloatWAVWriter &operator=(const FloatWAVWriter &) = delete;

    bool isOpen() const { return m_fd >= 0; }
    const QString &path() const { return m_path; }
    int sampleRate() const { return m_sampleRate; }
    // Frames appended so far.
    uint64_t frameCount() const { return m_frameCount; }

    // Appends samples. Throws AudioFileError on a write failure, or when the data would outgrow
    // what a WAV header can describe (nothing of that call is written then).
    void write(std::span<const float> samples);
    // Hands the buffered samples to the file, so that a reader following the file while it is
    // written finds every frame counted so far. Throws AudioFileError on a write failure.
    void flush();
    // Flushes, patches the sizes and closes. Throws AudioFileError on failure; the file is closed
    // either way. Closing a closed writer does nothing.
    void close();

private:
    void flushBuffer();
    [[noreturn]] void fail(int error);
    void patchHeader(uint64_t frames);
    void closeDescriptor();

    QString m_path;
    int m_fd = -1;
    int m_sampleRate = 0;
    uint64_t m_frameCount = 0;
    std::vector<char> m_buffer;
};

} // namespace quenla
