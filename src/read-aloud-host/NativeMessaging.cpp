/*
 * Carries JSON between the browser and the host as length-prefixed frames. On the way in,
 * readFrame takes a header and then a body through fill, which also gives up when the wake-up
 * descriptor has something to report; parseRequest checks the nesting before it parses. On the way
 * out, send turns a reply into text before it takes the lock, then writes length and body as one
 * unit. A failed read or write is final for the stream, since nothing here searches for the next
 * frame boundary.
 */
#include "NativeMessaging.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <poll.h>
#include <unistd.h>

namespace quenla {

FrameReader::FrameReader(int input, int wakeUp)
    : m_input(input)
    , m_wakeUp(wakeUp)
{
}

bool FrameReader::fill(char *bytes, std::size_t count)
{
    std::size_t gathered = 0;
    while (gathered < count) {
        pollfd watched[2] = {{m_input, POLLIN, 0}, {m_wakeUp, POLLIN, 0}};
        if (::poll(watched, m_wakeUp >= 0 ? 2 : 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // Checked before the input, so a request to stop wins even when more bytes are waiting.
        if (m_wakeUp >= 0 && watched[1].revents != 0)
            return false;
        if (watched[0].revents == 0)
            continue;
        // Each read asks only for the bytes still missing, so nothing of the next frame is
        // taken early.
        const ssize_t got = ::read(m_input, bytes + gathered, count - gathered);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        // 0 is the end of input; bytes gathered so far are given up with it.
        if (got <= 0)
            return false;
        gathered += std::size_t(got);
    }
    return true;
}

std::optional<std::string> FrameReader::readExactly(long long count)
{
    if (count <= 0)
        return std::string();
    std::string bytes(std::size_t(count), '\0');
    if (!fill(bytes.data(), bytes.size()))
        return std::nullopt;
    return bytes;
}

std::optional<std::uint32_t> FrameReader::readHeader()
{
    std::uint32_t length = 0;
    if (!fill(reinterpret_cast<char *>(&length), sizeof length))
        return std::nullopt;
    return length;
}

std::optional<std::string> FrameReader::readFrame()
{
    const std::optional<std::uint32_t> length = readHeader();
    if (!length || *length == 0 || *length > kLargestIncomingFrame)
        return std::nullopt;
    return readExactly(*length);
}

namespace {

// Compact JSON as nlohmann::json::dump() writes it, but strings that need no escaping (the
// audio's base64 above all) are copied as they stand: escaping each byte of megabytes of audio
// costs many times the encoding itself.
void appendCompact(std::string &out, const nlohmann::json &value)
{
    const auto appendString = [&out](const std::string &text) {
        // Bytes of 0x80 and above fail this test whether char is signed or not, so non-ASCII text
        // goes to dump(), which throws on invalid UTF-8; send catches that.
        const bool plain = std::all_of(text.begin(), text.end(), [](char c) {
            return c >= 0x20 && c < 0x7F && c != '"' && c != '\\';
        });
        if (!plain) {
            out += nlohmann::json(text).dump();
            return;
        }
        out += '"';
        out += text;
        out += '"';
    };
    if (value.is_object()) {
        out += '{';
        bool first = true;
        for (auto item = value.begin(); item != value.end(); ++item) {
            if (!first)
                out += ',';
            first = false;
            appendString(item.key());
            out += ':';
            appendCompact(out, item.value());
        }
        out += '}';
    } else if (value.is_array()) {
        out += '[';
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (i > 0)
                out += ',';
            appendCompact(out, value[i]);
        }
        out += ']';
    } else if (value.is_string()) {
        appendString(value.get_ref<const std::string &>());
    } else {
        out += value.dump();
    }
}

// Adds up the string values at every depth, without keys or punctuation. It only sizes the
// reservation in send, so an estimate is enough to spare most of the regrowing while long audio is
// appended.
std::size_t stringBytes(const nlohmann::json &value)
{
    if (value.is_string())
        return value.get_ref<const std::string &>().size();
    std::size_t bytes = 0;
    if (value.is_structured())
        for (const nlohmann::json &item : value)
            bytes += stringBytes(item);
    return bytes;
}

} // namespace

FrameWriter::FrameWriter(int output)
    : m_output(output)
{
}

bool FrameWriter::writeAll(const char *bytes, std::size_t count)
{
    while (count > 0) {
        const ssize_t written = ::write(m_output, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes += written;
        count -= std::size_t(written);
    }
    return true;
}

bool FrameWriter::send(const nlohmann::json &reply)
{
    std::string body;
    try {
        body.reserve(stringBytes(reply) + 256);
        appendCompact(body, reply);
    } catch (const nlohmann::json::exception &) {
        return false;
    }
    // The header holds 32 bits; the length of a larger body would be cut to a wrong number.
    if (body.size() > UINT32_MAX)
        return false;
    const std::uint32_t length = std::uint32_t(body.size());
    bool failedNow = false;
    {
        const std::lock_guard<std::mutex> frame(m_writeLock);
        // Looked at under the lock, so a thread that waited behind a failing write does not add
        // its frame after half of another.
        if (m_failed.load())
            return false;
        if (writeAll(reinterpret_cast<const char *>(&length), sizeof length) &&
            writeAll(body.data(), body.size()))
            return true;
        // Half a frame may have gone out; the stream cannot be trusted after it.
        m_failed.store(true);
        failedNow = true;
    }
    // Runs after the lock is released, so the callback may itself call send, which then returns
    // false. m_onFailure is read without the lock, so it has to be set before several threads
    // send.
    if (failedNow && m_onFailure)
        m_onFailure();
    return false;
}

bool nestsDeeperThan(std::string_view body, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : body) {
        if (inString) {
            // The character after a backslash is skipped, so an escaped quote does not end the
            // string.
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            // With a limit of 1, `[[` stops here at depth 2, while `[][]` never passes 1.
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

std::optional<nlohmann::json> parseRequest(std::string_view body)
{
    if (nestsDeeperThan(body, kDeepestRequestNesting))
        return std::nullopt;
    // The last argument turns off exceptions: malformed JSON comes back as a discarded value.
    nlohmann::json request = nlohmann::json::parse(body, nullptr, false);
    if (request.is_discarded() || !request.is_object())
        return std::nullopt;
    return request;
}

} // namespace quenla
