// The native-messaging frames that a browser sends the read-aloud host: whatever the bytes, the
// host reads them frame by frame as it does on its input, answers each request it can parse with
// replies that carry the request's "id", and writes frames that read back as the values sent.
// The harness's own home holds no application, so every request is answered without running
// anything.

#include "read-aloud-host/NativeMessaging.h"
#include "read-aloud-host/QuenlaBridge.h"

#include <cstdio>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

using namespace quenla;
using nlohmann::json;

namespace {

[[noreturn]] void fail(const char *what, const json &value)
{
    std::fprintf(stderr, "%s: %s\n", what,
                 value.dump(-1, ' ', false, json::error_handler_t::replace).c_str());
    std::abort();
}

int memoryFile(const char *name)
{
    const int fd = ::memfd_create(name, MFD_CLOEXEC);
    if (fd < 0)
        std::abort();
    return fd;
}

// What the host's writer puts out, read back with the host's reader.
std::vector<json> readBack(int fd)
{
    ::lseek(fd, 0, SEEK_SET);
    FrameReader reader(fd, -1);
    std::vector<json> values;
    while (const std::optional<std::uint32_t> length = reader.readHeader()) {
        const std::optional<std::string> body = reader.readExactly(*length);
        if (!body)
            std::abort();
        json value = json::parse(*body, nullptr, false);
        if (value.is_discarded())
            fail("the host wrote a frame that is not JSON", json(*body));
        values.push_back(std::move(value));
    }
    return values;
}

// Whether the library's own writer gives back an equal value: a number out of range reads as
// infinity, which no JSON writer can give back.
bool survivesTheLibrary(const json &value)
{
    const json again = json::parse(value.dump(), nullptr, false);
    return !again.is_discarded() && again == value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const int input = memoryFile("frames");
    if (::write(input, data, size) != ssize_t(size))
        std::abort();
    ::lseek(input, 0, SEEK_SET);
    const int output = memoryFile("replies");

    static const QuenlaBridge bridge("/nonexistent/quenla");
    FrameReader reader(input, -1);
    FrameWriter writer(output);
    std::vector<json> sent;
    // As the host's loop does.
    for (int frames = 0; frames < 64; ++frames) {
        const std::optional<std::string> body = reader.readFrame();
        if (!body)
            break;
        const std::optional<json> request = parseRequest(*body);
        if (!request)
            continue;
        if (nestsDeeperThan(*body, kDeepestRequestNesting) || !request->is_object())
            fail("a refused request was parsed", *request);
        const auto found = request->find("id");
        const json id = found != request->end() ? *found : json(0);
        for (const json &reply : bridge.handle(*request)) {
            if (!reply.is_object() || reply.value("id", json()) != id)
                fail("a reply does not carry the request's id", reply);
            if (writer.send(reply))
                sent.push_back(reply);
        }
        // The writer's own compact form of the whole request, strings copied as they stand.
        if (survivesTheLibrary(*request) && writer.send(*request))
            sent.push_back(*request);
    }
    const std::vector<json> received = readBack(output);
    if (received.size() != sent.size())
        fail("the frames read back are not the frames written", json(received.size()));
    for (size_t i = 0; i < sent.size(); ++i) {
        if (!(received[i] == sent[i]))
            fail("a frame reads back as another value", sent[i]);
    }
    ::close(input);
    ::close(output);
    return 0;
}
