#include "ChildProcess.h"
#include "NativeMessaging.h"
#include "QuenlaBridge.h"

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

using namespace quenla;

namespace {

// A runaway extension could otherwise start a client per message without end.
constexpr int kMostRequestsAtOnce = 16;
constexpr auto kDrainTime = std::chrono::milliseconds(5000);

// The requests being answered: at most kMostRequestsAtOnce, and the end of input waits for them.
class RequestSlots {
public:
    // Waits for a free slot and takes it; false when the host stops meanwhile.
    bool take(const FrameWriter &writer)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_active < kMostRequestsAtOnce || m_stopped; });
        if (m_stopped || writer.hasFailed())
            return false;
        ++m_active;
        return true;
    }
    void give()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        --m_active;
        m_changed.notify_all();
    }
    void stop()
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        m_stopped = true;
        m_changed.notify_all();
    }
    void waitUntilIdle(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_until(lock, deadline, [&] { return m_active == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    int m_active = 0;
    bool m_stopped = false;
};

[[noreturn]] void endProgram()
{
    // Threads of abandoned requests may still run: nothing is torn down under them.
    ::_exit(0);
}

// The browser ends the host with SIGTERM (or its terminal with SIGHUP): the clients still
// running are told to stop, so that each cancels its job, and the host ends at once.
void watchForTermination()
{
    sigset_t signals;
    ::sigemptyset(&signals);
    ::sigaddset(&signals, SIGTERM);
    ::sigaddset(&signals, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::thread([signals] {
        int number = 0;
        while (::sigwait(&signals, &number) != 0) {
        }
        terminateChildProcesses();
        endProgram();
    }).detach();
}

void quietStandardError()
{
    const int null = ::open("/dev/null", O_WRONLY);
    if (null < 0)
        return;
    if (null != STDERR_FILENO) {
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
}

[[noreturn]] void runNotInstalled(FrameReader &reader, FrameWriter &writer)
{
    for (;;) {
        const std::optional<std::string> body = reader.readFrame();
        if (!body)
            endProgram();
        const std::optional<nlohmann::json> request = parseRequest(*body);
        if (!request)
            endProgram();
        const auto id = request->find("id");
        writer.send(nlohmann::json{{"id", id != request->end() ? *id : nlohmann::json(0)},
                                   {"ok", false},
                                   {"reason", "not_installed"},
                                   {"error", "Quenla is not installed on this computer."}});
        if (writer.hasFailed())
            endProgram();
    }
}

[[noreturn]] void runNormal(const std::string &cli, FrameReader &reader, FrameWriter &writer,
                            RequestSlots &slots)
{
    const QuenlaBridge bridge(cli);
    const auto answer = [&bridge, &writer](const nlohmann::json &request) {
        // A reply that cannot be written is skipped; the next one is still tried.
        for (const nlohmann::json &reply : bridge.handle(request))
            writer.send(reply);
    };
    for (;;) {
        const std::optional<std::string> body = reader.readFrame();
        if (!body)
            break;
        std::optional<nlohmann::json> request = parseRequest(*body);
        if (!request)
            continue;
        if (!slots.take(writer))
            break;
        try {
            std::thread([answer, &slots, request = std::move(*request)] {
                answer(request);
                slots.give();
            }).detach();
        } catch (const std::system_error &) {
            // No thread to be had: this one request is answered here.
            answer(*request);
            slots.give();
        }
    }
    slots.waitUntilIdle(std::chrono::steady_clock::now() + kDrainTime);
    terminateChildProcesses();
    endProgram();
}

} // namespace

int main()
{
    quietStandardError();
    // A reply written after the browser has gone fails like any other write instead of ending
    // the host.
    std::signal(SIGPIPE, SIG_IGN);
    watchForTermination();

    int wakeUp[2] = {-1, -1};
    if (::pipe2(wakeUp, O_CLOEXEC) != 0)
        wakeUp[0] = wakeUp[1] = -1;
    FrameReader reader(STDIN_FILENO, wakeUp[0]);
    FrameWriter writer(STDOUT_FILENO);
    RequestSlots slots;
    // Once a reply cannot be written, nobody reads the others: reading stops, and the host ends
    // after the requests still running.
    writer.setOnFailure([&slots, wakeUp = wakeUp[1]] {
        slots.stop();
        if (wakeUp >= 0) {
            const char byte = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeUp, &byte, 1);
        }
    });

    const std::optional<std::string> cli = QuenlaBridge::findCLI();
    if (!cli)
        runNotInstalled(reader, writer);
    runNormal(*cli, reader, writer, slots);
}
