/*
 * Streams float samples into a WAV file through one descriptor and a 256 KiB buffer. The
 * constructor writes a header for zero frames, write appends behind it, and close flushes and then
 * overwrites the header with the final frame count. A failed write goes through fail, which
 * patches the header to match what reached the file, closes the descriptor and throws, so the
 * writer takes no more samples. An m_fd of -1 marks a closed or moved-from writer.
 */
#include "audio/FloatWAVWriter.h"

#include "audio/AudioErrors.h"
#include "foundation/PrivateFolder.h"

#include <QFile>
#include <QtEndian>
#include <QScopeGuard>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace quenla {

namespace {

constexpr size_t kBufferBytes = 256 * 1024;

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

std::array<char, FloatWAVWriter::kHeaderSize> makeHeader(uint32_t sampleRate, uint64_t frames)
{
    // The cast fits because write caps the frames at kMaxFrameCount. For 1000 frames this is 4000
    // bytes, and the RIFF size below becomes 4000 + 58 - 8 = 4050, as that size leaves out its own
    // tag and field.
    const auto dataBytes = uint32_t(frames * sizeof(float));
    std::array<char, FloatWAVWriter::kHeaderSize> header{};
    char *at = header.data();
    auto tag = [&at](const char *text) {
        std::memcpy(at, text, 4);
        at += 4;
    };
    auto put32 = [&at](uint32_t value) {
        qToLittleEndian(value, at);
        at += 4;
    };
    auto put16 = [&at](uint16_t value) {
        qToLittleEndian(value, at);
        at += 2;
    };
    tag("RIFF");
    put32(dataBytes + FloatWAVWriter::kHeaderSize - 8);
    tag("WAVE");
    tag("fmt ");
    put32(18);
    put16(3); // IEEE float
    // One channel, which makes a frame 4 bytes: hence the byte rate of sampleRate * 4 and the
    // block size of 4.
    put16(1);
    put32(sampleRate);
    put32(sampleRate * 4);
    put16(4);
    put16(32);
    put16(0); // no extension bytes
    tag("fact");
    put32(4);
    put32(uint32_t(frames));
    tag("data");
    put32(dataBytes);
    return header;
}

// Writes all of `size` bytes at the current position, resuming after short writes and signals.
int writeFully(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += written;
        size -= size_t(written);
    }
    return 0;
}

} // namespace

FloatWAVWriter::FloatWAVWriter(const QString &path, int sampleRate, unsigned permissions)
    : m_path(path)
    , m_sampleRate(sampleRate)
{
    // The header's byte rate field holds sampleRate * 4 in 32 bits, so the highest rate accepted
    // is 1073741823.
    if (sampleRate < 1 || uint64_t(sampleRate) * 4 > 0xFFFFFFFFull)
        throw AudioFileError(path, QStringLiteral("The sample rate %1 Hz cannot be stored in a WAV "
                                                  "file.")
                                       .arg(sampleRate));
    const QByteArray native = QFile::encodeName(path);
    m_fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  mode_t(permissions));
    if (m_fd < 0)
        throw AudioFileError(path, systemReason(errno));
    matchFolderPrivacy(m_fd, path);
    const auto header = makeHeader(uint32_t(sampleRate), 0);
    if (const int error = writeFully(m_fd, header.data(), header.size())) {
        closeDescriptor();
        throw AudioFileError(path, systemReason(error));
    }
    m_buffer.reserve(kBufferBytes);
}

FloatWAVWriter::~FloatWAVWriter()
{
    try {
        close();
    } catch (...) {
        // A destructor cannot report; the caller that wanted to know called close() itself.
    }
}

// Taking the descriptor and leaving -1 makes the source's destructor do nothing, so the file keeps
// a single owner.
FloatWAVWriter::FloatWAVWriter(FloatWAVWriter &&other) noexcept
    : m_path(std::move(other.m_path))
    , m_fd(std::exchange(other.m_fd, -1))
    , m_sampleRate(other.m_sampleRate)
    , m_frameCount(other.m_frameCount)
    , m_buffer(std::move(other.m_buffer))
{
}

FloatWAVWriter &FloatWAVWriter::operator=(FloatWAVWriter &&other) noexcept
{
    if (this != &other) {
        // The file held so far is finished first. Its errors are dropped because this function is
        // noexcept, and close gives up the descriptor even when it fails.
        try {
            close();
        } catch (...) {
        }
        m_path = std::move(other.m_path);
        m_fd = std::exchange(other.m_fd, -1);
        m_sampleRate = other.m_sampleRate;
        m_frameCount = other.m_frameCount;
        m_buffer = std::move(other.m_buffer);
    }
    return *this;
}

void FloatWAVWriter::write(std::span<const float> samples)
{
    if (!isOpen())
        throw AudioFileError(m_path, QStringLiteral("The file is not open for writing."));
    // Subtracting from the limit cannot wrap, as m_frameCount never exceeds it; adding the two
    // counts could.
    if (samples.size() > kMaxFrameCount - m_frameCount)
        throw AudioFileError(m_path, QStringLiteral("The audio is too long for a WAV file."));
    if constexpr (std::endian::native == std::endian::little) {
        // Large blocks (a render's chunks) go to the file as they are, without a copy.
        if (m_buffer.empty() && samples.size_bytes() >= kBufferBytes) {
            // Bypassing the buffer is allowed only while it is empty, or these samples would land
            // ahead of earlier ones.
            if (const int error = writeFully(m_fd, reinterpret_cast<const char *>(samples.data()),
                                             samples.size_bytes()))
                fail(error);
            m_frameCount += samples.size();
            return;
        }
    }
    size_t offset = 0;
    while (offset < samples.size()) {
        // The buffer holds 65536 floats and is never full at this point. With 10 buffered and
        // 100000 arriving, the first pass copies 65526 and flushes, and the second leaves 34474
        // waiting.
        const size_t room = (kBufferBytes - m_buffer.size()) / sizeof(float);
        const size_t count = std::min(room, samples.size() - offset);
        const size_t start = m_buffer.size();
        m_buffer.resize(start + count * sizeof(float));
        char *out = m_buffer.data() + start;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out, samples.data() + offset, count * sizeof(float));
        } else {
            for (size_t i = 0; i < count; ++i)
                qToLittleEndian(std::bit_cast<uint32_t>(samples[offset + i]), out + i * 4);
        }
        offset += count;
        if (m_buffer.size() + sizeof(float) > kBufferBytes)
            flushBuffer();
    }
    m_frameCount += samples.size();
}

void FloatWAVWriter::flush()
{
    if (!isOpen())
        throw AudioFileError(m_path, QStringLiteral("The file is not open for writing."));
    flushBuffer();
}

void FloatWAVWriter::flushBuffer()
{
    if (m_buffer.empty())
        return;
    const int error = writeFully(m_fd, m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    if (error)
        fail(error);
}

void FloatWAVWriter::fail(int error)
{
    // Whatever reached the disk stays described correctly; the writer is finished.
    const off_t end = ::lseek(m_fd, 0, SEEK_CUR);
    // The offset shows how much really arrived, counted in whole frames: an end at 4060 gives
    // (4060 - 58) / 4 = 1000. A failure to patch is swallowed so that the first error is the one
    // reported.
    try {
        if (end >= kHeaderSize)
            patchHeader(uint64_t(end - kHeaderSize) / sizeof(float));
    } catch (...) {
    }
    closeDescriptor();
    throw AudioFileError(m_path, systemReason(error));
}

// Rewrites the whole header from position 0 with pwrite, which leaves the append offset where it
// was.
void FloatWAVWriter::patchHeader(uint64_t frames)
{
    const auto header = makeHeader(uint32_t(m_sampleRate), frames);
    const char *data = header.data();
    size_t size = header.size();
    off_t position = 0;
    while (size > 0) {
        const ssize_t written = ::pwrite(m_fd, data, size, position);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw AudioFileError(m_path, systemReason(errno));
        }
        data += written;
        size -= size_t(written);
        position += written;
    }
}

void FloatWAVWriter::closeDescriptor()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

void FloatWAVWriter::close()
{
    if (!isOpen())
        return;
    // Runs before the guard exists, because fail closes the descriptor itself.
    flushBuffer();
    auto closeOnFailure = qScopeGuard([&] { closeDescriptor(); });
    patchHeader(m_frameCount);
    // Dismissed before the real close, so that the descriptor is not closed twice.
    closeOnFailure.dismiss();
    const int result = ::close(m_fd);
    // Saved at once, before another call can change errno. m_fd is reset before the throw so that
    // the destructor finds a closed writer.
    const int error = errno;
    m_fd = -1;
    if (result != 0 && error != EINTR)
        throw AudioFileError(m_path, systemReason(error));
}

} // namespace quenla
