#pragma once

#include <nlohmann/json.hpp>

#include <QString>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace quenla::test {

using Json = nlohmann::json;
using namespace std::chrono_literals;

struct HostOptions {
    // The descriptor numbers of extra pipes that the host gets open (as a careless parent
    // might leave them), and that its clients must not get.
    std::vector<int> extraDescriptors;
    // Output bytes after which the test closes its end of the host's standard output.
    std::optional<std::size_t> closeOutputAfter;
    // Runs the host under /usr/bin/time for peakResidentKilobytes().
    bool measurePeakMemory = false;
};

// The read-aloud host as a browser runs it: a child of the test whose standard input gets frames
// and whose standard output is read frame by frame on a thread of its own, with the extension's
// origin as its argument and its own folder as the working folder.
class HostProcess {
public:
    explicit HostProcess(const std::string &program, HostOptions options = {});
    ~HostProcess();
    HostProcess(const HostProcess &) = delete;
    HostProcess &operator=(const HostProcess &) = delete;

    void send(const Json &request) { sendBody(request.dump()); }
    void sendBody(const std::string &body);
    void sendBytes(const std::string &bytes);
    void closeInput();

    // Waits until `count` replies have arrived; the replies so far either way.
    std::vector<Json> waitForReplies(std::size_t count, std::chrono::milliseconds timeout = 30s);
    std::vector<Json> replies();
    // The exit status once the host has ended, or nothing when it still runs at `timeout`.
    std::optional<int> waitForExit(std::chrono::milliseconds timeout = 15s);
    // Of the ended host, when measured (HostOptions::measurePeakMemory), else 0.
    long peakResidentKilobytes() const { return m_peakKilobytes; }
    std::string standardError();
    // Everything on the host's standard output was a whole frame whose 4-byte length (least
    // significant byte first) equals the byte count of a JSON object that followed it.
    bool onlyFrames();
    pid_t pid() const { return m_pid; }

private:
    void readReplies(std::optional<std::size_t> closeAfter);

    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
    int m_error = -1;
    int m_exitWatch = -1;
    std::optional<int> m_exitStatus;
    long m_peakKilobytes = 0;
    std::string m_peakFile;
    std::thread m_reader;
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::vector<Json> m_replies;
    bool m_malformed = false;
    bool m_readerDone = false;
};

// A copy of the program's layout in `root`: bin/quenla (a stub for the window program, when
// `withApplication`), libexec/quenla/quenla-read-aloud-host and, when `withClient`, the stand-in
// client as libexec/quenla/quenla.
struct HostLayout {
    QString root;
    QString helpers; // libexec/quenla
    std::string host;

    static HostLayout make(const QString &root, bool withApplication, bool withClient);

    // What the stand-in client does (see tests/standins/fake-quenla).
    void configureClient(const Json &config) const;
    // One entry per run of the stand-in and per SIGTERM it got.
    std::vector<Json> clientLog() const;
    // The stand-ins running now.
    int clientsAlive() const;
};

// The automation folder of the test's environment, where the host looks for a running program.
QString automationRoot();

// Holds the automation service's lock as a running program does, until destroyed.
class ServiceLockHolder {
public:
    ServiceLockHolder();
    ~ServiceLockHolder();
    ServiceLockHolder(const ServiceLockHolder &) = delete;
    ServiceLockHolder &operator=(const ServiceLockHolder &) = delete;

private:
    pid_t m_pid = -1;
    int m_input = -1;
    int m_output = -1;
};

// Looks at `condition` until it holds; false when it still does not at `timeout`.
bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout = 20s);

// The bytes that the stand-in writes as audio.
std::string standInAudio(std::size_t size);
std::string base64Decode(const std::string &text);

} // namespace quenla::test
