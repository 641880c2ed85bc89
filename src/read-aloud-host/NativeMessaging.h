#pragma once

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace quenla {

// Frames in both directions: a 4-byte length in the machine's byte order, then that many bytes of
// UTF-8 JSON. A browser never sends an empty message, and nothing larger than this is taken.
inline constexpr std::uint32_t kLargestIncomingFrame = 7'999'999;

// Deeper requests are refused before they are parsed: writing such an "id" back into a reply
// would recurse once per level and could exhaust the stack of the thread that answers.
inline constexpr int kDeepestRequestNesting = 64;

// Reads frames from the browser. Reading also ends, as at the end of input, once `wakeUp` (the
// read end of a pipe) becomes readable: that is how the rest of the program stops the reader
// while it waits for the browser.
class FrameReader {
public:
    FrameReader(int input, int wakeUp);

    // Exactly `count` bytes, or nothing when the input ends first. A count of 0 or less gives
    // empty bytes at once.
    std::optional<std::string> readExactly(long long count);
    // The length of the next frame, or nothing at the end of input (also inside the header).
    std::optional<std::uint32_t> readHeader();
    // The body of the next frame; nothing at the end of input (also inside the frame) and at a
    // header of 0 or above kLargestIncomingFrame, after which the stream cannot be trusted.
    std::optional<std::string> readFrame();

private:
    bool fill(char *bytes, std::size_t count);

    int m_input;
    int m_wakeUp;
};

// Writes framed replies. One lock covers one frame, so that replies written from several threads
// never mix. Once a write has failed (the browser closed its end) every later reply is dropped.
class FrameWriter {
public:
    explicit FrameWriter(int output);

    // Called once, from the thread whose write failed first.
    void setOnFailure(std::function<void()> onFailure) { m_onFailure = std::move(onFailure); }

    // Serialises `reply` compactly and writes its frame; false when it was not written (it
    // could not be serialised, or writing has failed).
    bool send(const nlohmann::json &reply);
    bool hasFailed() const { return m_failed.load(); }

private:
    bool writeAll(const char *bytes, std::size_t count);

    int m_output;
    std::mutex m_writeLock;
    std::atomic<bool> m_failed{false};
    std::function<void()> m_onFailure;
};

// Whether arrays and objects in `body` nest deeper than `limit`, counted outside strings.
bool nestsDeeperThan(std::string_view body, int limit);

// The request object that a frame carries, or nothing when the body is not JSON, not an object,
// or nested deeper than kDeepestRequestNesting.
std::optional<nlohmann::json> parseRequest(std::string_view body);

} // namespace quenla
