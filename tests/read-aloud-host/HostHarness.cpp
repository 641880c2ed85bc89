#include "HostHarness.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace quenla::test {

namespace {

void writeAll(int fd, const char *bytes, std::size_t count)
{
    // A pipe may take just a part of the bytes, so the rest is offered again. A failed write ends
    // the loop silently; tests notice it by the replies or the exit status.
    while (count > 0) {
        const ssize_t written = ::write(fd, bytes, count);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes += written;
        count -= std::size_t(written);
    }
}

// Reads `count` bytes; false at the end of the stream.
bool readAll(int fd, char *bytes, std::size_t count)
{
    // A pipe hands over what it has, often less than asked. A count of 0 succeeds without reading,
    // so a frame with an empty body is not mistaken for the end of the stream.
    while (count > 0) {
        const ssize_t got = ::read(fd, bytes, count);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        bytes += got;
        count -= std::size_t(got);
    }
    return true;
}

pid_t spawn(const std::string &program, const std::vector<std::string> &arguments,
            const std::string &workingFolder, const std::vector<std::pair<int, int>> &descriptors)
{
    // The pipes are opened with O_CLOEXEC, and the copies made by dup2 lose that flag. So the
    // child keeps the numbers named as targets and none of the original pipe ends.
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    for (const auto &[from, to] : descriptors)
        ::posix_spawn_file_actions_adddup2(&actions, from, to);
    // The folder changes in the child alone; the test process keeps its own.
    if (!workingFolder.empty())
        ::posix_spawn_file_actions_addchdir_np(&actions, workingFolder.c_str());
    // The pointers lead into the caller's strings, which outlive the posix_spawn call. The list
    // starts with the program's own path and must end with a null pointer.
    std::vector<char *> argv{const_cast<char *>(program.c_str())};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failure =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number instead of setting errno, so the message is made from
    // the returned value.
    if (failure != 0)
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(failure));
    return pid;
}

void copyExecutable(const QString &from, const QString &to)
{
    QDir().mkpath(QFileInfo(to).absolutePath());
    // QFile::copy refuses to overwrite, and a test may build a layout twice in the same root.
    QFile::remove(to);
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString());
    QFile::setPermissions(to,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

HostProcess::HostProcess(const std::string &program, HostOptions options)
{
    int input[2], output[2], error[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 ||
        ::pipe2(error, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes");
    // In each pair, element 0 is the end to read from and 1 the end to write to: the host reads
    // from `input` and writes to `output` and `error`.
    std::vector<std::pair<int, int>> descriptors{{input[0], 0}, {output[1], 1}, {error[1], 2}};
    std::vector<int> extras;
    for (const int number : options.extraDescriptors) {
        int extra[2];
        if (::pipe2(extra, O_CLOEXEC) != 0)
            throw std::runtime_error("no pipes");
        // The host gets the writing end under the requested number. Both ends stay open here until
        // it has started and are closed further down.
        descriptors.emplace_back(extra[1], number);
        extras.insert(extras.end(), {extra[0], extra[1]});
    }
    // Everything before the last slash: "/a/b/host" gives "/a/b". The program must therefore be
    // given as a path.
    const std::string folder = program.substr(0, program.rfind('/'));
    const std::string origin = "chrome-extension://noihjepkeimfheikllpjocnkocmigdjg/";
    if (options.measurePeakMemory) {
        // Measured by a small parent of the host's own: a peak taken from this test's process
        // would count the test's memory too.
        m_peakFile = folder + "/peak-memory.txt";
        // `m_pid` is now the process of `time`, which ends with the host's own exit status and
        // writes the peak in kilobytes to the file.
        m_pid = spawn("/usr/bin/time", {"-f", "%M", "-o", m_peakFile, program, origin}, folder,
                      descriptors);
    } else {
        m_pid = spawn(program, {origin}, folder, descriptors);
    }
    // If the test kept the writing ends, its own copies would hold the pipes open and the reader
    // would never see the end of the output.
    for (int fd : {input[0], output[1], error[1]})
        ::close(fd);
    for (int fd : extras)
        ::close(fd);
    m_input = input[1];
    m_output = output[0];
    m_error = error[0];
    // This descriptor becomes readable when the process ends, which lets waitForExit() poll with a
    // time limit that waitpid alone lacks.
    m_exitWatch = int(::syscall(SYS_pidfd_open, m_pid, 0));
    // Started last, because the thread reads from `m_output`. The option is captured by value,
    // since `options` is gone once the constructor returns.
    m_reader =
        std::thread([this, closeAfter = options.closeOutputAfter] { readReplies(closeAfter); });
}

HostProcess::~HostProcess()
{
    // The order matters: the host is ended first, so that its output closes and the reader can
    // finish; the reader is joined before the descriptor it reads from is closed.
    closeInput();
    if (!m_exitStatus) {
        ::kill(m_pid, SIGKILL);
        waitForExit(10s);
    }
    if (m_reader.joinable())
        m_reader.join();
    for (int fd : {m_output, m_error, m_exitWatch})
        if (fd >= 0)
            ::close(fd);
}

void HostProcess::readReplies(std::optional<std::size_t> closeAfter)
{
    std::size_t taken = 0;
    for (;;) {
        // The given number of bytes may end inside a frame. `m_output` becomes -1 so that the
        // destructor does not close the same number again.
        if (closeAfter) {
            // Take a part of the first frame, then hang up as a browser that went away does.
            std::string part(*closeAfter, '\0');
            readAll(m_output, part.data(), part.size());
            ::close(m_output);
            m_output = -1;
            break;
        }
        unsigned char header[4];
        // One byte is read alone to tell two endings apart: none at all means that the output
        // ended between frames, while an end within the other three means a broken frame.
        if (!readAll(m_output, reinterpret_cast<char *>(header), 1))
            break;
        if (!readAll(m_output, reinterpret_cast<char *>(header) + 1, 3)) {
            m_malformed = true;
            break;
        }
        // Least significant byte first: the bytes 05 01 00 00 give 5 + 256 = 261.
        const std::size_t length = std::size_t(header[0]) | std::size_t(header[1]) << 8 |
                                   std::size_t(header[2]) << 16 | std::size_t(header[3]) << 24;
        std::string body(length, '\0');
        if (!readAll(m_output, body.data(), length)) {
            const std::lock_guard<std::mutex> lock(m_lock);
            m_malformed = true;
            break;
        }
        taken += 4 + length;
        // With `false` a parse error gives a discarded value instead of an exception, which would
        // end the whole test program if it left this thread.
        Json reply = Json::parse(body, nullptr, false);
        const std::lock_guard<std::mutex> lock(m_lock);
        // A bad body is noted and reading goes on, since its length still leads to the next frame.
        if (reply.is_discarded() || !reply.is_object())
            m_malformed = true;
        else
            m_replies.push_back(std::move(reply));
        m_arrived.notify_all();
    }
    const std::lock_guard<std::mutex> lock(m_lock);
    // Reached however the loop ended; waitForExit() waits for this flag.
    m_readerDone = true;
    m_arrived.notify_all();
}

void HostProcess::sendBody(const std::string &body)
{
    // A body of 300 bytes gets the header 2C 01 00 00. Nothing checks the body, so tests can frame
    // text that is no JSON.
    const std::uint32_t length = std::uint32_t(body.size());
    const char header[4] = {char(length & 0xFF), char((length >> 8) & 0xFF),
                            char((length >> 16) & 0xFF), char((length >> 24) & 0xFF)};
    sendBytes(std::string(header, 4) + body);
}

void HostProcess::sendBytes(const std::string &bytes)
{
    // Sent without a header, for headers that are cut short or out of bounds. After closeInput()
    // this does nothing.
    if (m_input >= 0)
        writeAll(m_input, bytes.data(), bytes.size());
}

void HostProcess::closeInput()
{
    if (m_input >= 0)
        ::close(m_input);
    // The -1 makes a second call harmless, as the destructor calls this again.
    m_input = -1;
}

std::vector<Json> HostProcess::waitForReplies(std::size_t count, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // `count` is the total since the host started, not the number of new replies. Replies already
    // there return at once, and a timeout returns fewer than asked.
    m_arrived.wait_for(lock, timeout, [&] { return m_replies.size() >= count; });
    return m_replies;
}

std::vector<Json> HostProcess::replies()
{
    const std::lock_guard<std::mutex> lock(m_lock);
    return m_replies;
}

std::optional<int> HostProcess::waitForExit(std::chrono::milliseconds timeout)
{
    if (m_exitStatus)
        return m_exitStatus;
    pollfd exit{m_exitWatch, POLLIN, 0};
    // Zero means that time ran out and a negative value that polling failed; the host is not
    // reaped in either case, so a later call can try again.
    if (::poll(&exit, 1, int(timeout.count())) <= 0)
        return std::nullopt;
    int status = 0;
    if (::waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    // `time` writes this file when the host has ended, so it is read after the wait. Text that is
    // no number gives 0.
    if (!m_peakFile.empty()) {
        QFile peak(QString::fromStdString(m_peakFile));
        if (peak.open(QIODevice::ReadOnly))
            m_peakKilobytes = peak.readAll().trimmed().toLong();
    }
    // An end by signal is counted as a shell does: SIGKILL, number 9, gives 137 and so cannot pass
    // for a normal exit.
    m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // The last replies may still be in the pipe when the host has ended: they are read before
    // its exit is reported, so that replies() holds everything the host wrote.
    std::unique_lock<std::mutex> lock(m_lock);
    m_arrived.wait_for(lock, timeout, [&] { return m_readerDone; });
    return m_exitStatus;
}

// Returns what is in the pipe now without waiting for its end, which a still running process could
// hold off. The text is consumed, so a second call returns just what came later.
std::string HostProcess::standardError()
{
    std::string text;
    ::fcntl(m_error, F_SETFL, O_NONBLOCK);
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(m_error, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(got));
    return text;
}

bool HostProcess::onlyFrames()
{
    // Once the exit is known, the reader is awaited so that the last frame counts too. Before
    // that, the answer covers the frames read so far.
    if (m_reader.joinable() && m_exitStatus)
        m_reader.join();
    const std::lock_guard<std::mutex> lock(m_lock);
    return !m_malformed;
}

HostLayout HostLayout::make(const QString &root, bool withApplication, bool withClient)
{
    HostLayout layout;
    layout.root = root;
    layout.helpers = root + QStringLiteral("/libexec/quenla");
    QDir().mkpath(layout.helpers);
    const QString host = layout.helpers + QStringLiteral("/quenla-read-aloud-host");
    copyExecutable(QStringLiteral(QUENLA_TEST_BINARY_DIR "/libexec/quenla/quenla-read-aloud-host"),
                   host);
    layout.host = host.toStdString();
    if (withApplication) {
        const QString stub = root + QStringLiteral("/bin/quenla");
        QDir().mkpath(root + QStringLiteral("/bin"));
        QFile file(stub);
        file.open(QIODevice::WriteOnly);
        // The stub does nothing but succeed; its presence is what the layout needs.
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                            QFileDevice::ExeOwner);
    }
    if (withClient)
        copyExecutable(QStringLiteral(QUENLA_TEST_SOURCE_DIR "/standins/fake-quenla"),
                       layout.helpers + QStringLiteral("/quenla"));
    return layout;
}

void HostLayout::configureClient(const Json &config) const
{
    QFile file(helpers + QStringLiteral("/fake-quenla.json"));
    // Replaces the whole earlier configuration. The file is closed on return, so a client started
    // afterwards reads it complete.
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QByteArray::fromStdString(config.dump()));
}

std::vector<Json> HostLayout::clientLog() const
{
    std::vector<Json> entries;
    QFile file(helpers + QStringLiteral("/fake-quenla.log"));
    if (!file.open(QIODevice::ReadOnly))
        return entries;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            entries.push_back(Json::parse(line.toStdString()));
    return entries;
}

int HostLayout::clientsAlive() const
{
    return int(QDir(helpers + QStringLiteral("/fake-quenla.alive"))
                   .entryList(QDir::Files | QDir::Hidden)
                   .size());
}

QString automationRoot()
{
    return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Quenla/Automation");
}

ServiceLockHolder::ServiceLockHolder()
{
    // The folder has to exist before the child can take a lock in it.
    QDir().mkpath(automationRoot());
    int input[2], output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipes");
    m_pid =
        spawn("/usr/bin/python3", {QUENLA_TEST_SOURCE_DIR "/standins/spool_client.py", "hold-lock"},
              {}, {{input[0], 0}, {output[1], 1}});
    ::close(input[0]);
    ::close(output[1]);
    m_input = input[1];
    m_output = output[0];
    // "holding" once the lock is taken; its output stays open, as it may come in two writes.
    char said[8] = {};
    readAll(m_output, said, 8);
    // "holding\n" is exactly 8 characters. A child that ends early leaves zero bytes in the
    // buffer, so the comparison fails and the constructor throws.
    if (std::string(said, 8) != "holding\n")
        throw std::runtime_error("the lock holder did not take the lock");
}

ServiceLockHolder::~ServiceLockHolder()
{
    ::close(m_input);
    ::close(m_output);
    // No signal is sent and the wait has no limit, so the pipes must be closed first: the end of
    // its input is the child's sign to finish.
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

bool waitUntil(const std::function<bool()> &condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The condition is looked at before the clock, so it is tried at least once and one that
    // already holds costs no sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // What is waited for is another process's file; there is no event to wait on.
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string standInAudio(std::size_t size)
{
    std::string bytes(size, '\0');
    // The values run 7, 38, 69 and repeat after 251 bytes. A slice of 525,000 bytes is no multiple
    // of 251, so swapped or lost slices change the result.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char((i * 31 + 7) % 251);
    return bytes;
}

std::string base64Decode(const std::string &text)
{
    // Characters outside the alphabet are skipped by this decoder, so a test that forbids line
    // breaks has to look for them itself.
    return QByteArray::fromBase64(QByteArray::fromStdString(text)).toStdString();
}

} // namespace quenla::test
