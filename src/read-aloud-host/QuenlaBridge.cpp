/*
 * Answers requests for status, voices and spoken text by running the Quenla command-line client
 * and turning its JSON into replies. handle is the way in: it passes the request to dispatch,
 * copies the request's id into every reply and turns a thrown Failure or standard exception into a
 * reply with a reason. dispatch asks first whether the application is installed and running, then
 * picks the command. All three commands go through runCLI, which starts the client with a time
 * limit and throws unless it gets a usable JSON object. speak also exchanges text and audio with
 * the client through files in a private folder.
 */
#include "QuenlaBridge.h"

#include "ChildProcess.h"
#include "HostText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quenla {

using nlohmann::json;

namespace {

// Characters of base64 in one reply. It is a multiple of 4, so each slice holds whole groups and
// can be decoded by itself; a full one is 175,000 groups, or 525,000 bytes of audio.
constexpr std::size_t kAudioSlice = 700'000;
// One argument of a program may hold at most 131,071 bytes here; longer texts, and texts that an
// argument cannot carry at all, go to the client in a file.
constexpr std::size_t kLongestTextArgument = 100'000;
// Files of requests that ended without cleaning up (a host killed mid-request, a job that the
// application finished after its client had gone) are removed by later requests.
constexpr std::time_t kLeftoverAge = 10 * 60;

const char *const kNotInstalled = "Quenla is not installed on this computer.";
const char *const kCouldNotComplete = "Quenla could not complete the request.";

[[noreturn]] void fail(std::string reason, std::string message)
{
    throw QuenlaBridge::Failure{std::move(reason), std::move(message)};
}

[[noreturn]] void failWithSystemError(int error)
{
    fail("error", std::strerror(error));
}

// A missing key, a value of another type and an `object` that is not a JSON object all give the
// fallback, so callers need not check the client's JSON first.
std::string textOr(const json &object, const char *key, std::string fallback = {})
{
    if (object.is_object()) {
        const auto found = object.find(key);
        if (found != object.end() && found->is_string())
            return found->get<std::string>();
    }
    return fallback;
}

bool isExecutableFile(const std::string &path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string ownFolder()
{
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return {};
    const std::string executable(path, std::size_t(length));
    const std::size_t slash = executable.rfind('/');
    return slash == std::string::npos ? std::string() : executable.substr(0, slash);
}

// $HOME first, as the application's own paths follow it, then the user database.
std::string homeFolder()
{
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// Resolves links and dot segments; empty when the path does not exist or cannot be resolved, which
// speak treats as no match.
std::string realPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The "read-aloud" folder, made private to this user; its parents are made as the application
// would make them.
std::string prepareReadAloudFolder()
{
    const std::string root = QuenlaBridge::automationRoot();
    const std::string folder = root + "/read-aloud";
    // Makes one level per turn: /a/b/read-aloud gives /a, then /a/b, then the whole path, when
    // find returns npos and substr takes everything. Folders that exist already are accepted as
    // they are.
    for (std::size_t slash = 1; slash != std::string::npos;) {
        slash = folder.find('/', slash + 1);
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            failWithSystemError(errno);
    }
    struct stat info {};
    // lstat and not stat: a symbolic link in this place has to fail the S_ISDIR test instead of
    // being followed. EEXIST above accepts anything that bears the name, so type and owner are
    // checked only here.
    if (::lstat(folder.c_str(), &info) != 0)
        failWithSystemError(errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        failWithSystemError(ENOTDIR);
    if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
        failWithSystemError(errno);
    return folder;
}

// Goes only by age and by names of the form newUuidText makes, so other files in the folder stay.
// The limit of 600 s is well above the 85 s that speak gives the client, which leaves the files of
// a request still under way alone. Errors are passed over, so a leftover that cannot be removed
// does not stop a new request.
void removeLeftovers(const std::string &folder)
{
    DIR *listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    const std::time_t now = std::time(nullptr);
    while (const dirent *entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (!isUuidName(name, ".m4a") && !isUuidName(name, ".txt"))
            continue;
        struct stat info {};
        if (::fstatat(::dirfd(listing), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode) && now - info.st_mtime > kLeftoverAge)
            ::unlinkat(::dirfd(listing), entry->d_name, 0);
    }
    ::closedir(listing);
}

void writePrivateFile(const std::string &path, const std::string &bytes)
{
    // O_EXCL fails if the name is taken, even by a link, and mode 0600 keeps the text from other
    // users from the moment the file exists.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        failWithSystemError(errno);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Saved before close, which may set errno itself. A write of 0 bytes sets none, so it
            // counts as EIO.
            const int error = n < 0 ? errno : EIO;
            ::close(fd);
            failWithSystemError(error);
        }
        written += std::size_t(n);
    }
    // Some file systems report a failed write only at close.
    if (::close(fd) != 0)
        failWithSystemError(errno);
}

// The whole of a regular file; never waits on a FIFO or follows a link in the last place.
std::string readAudioFile(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        failWithSystemError(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        failWithSystemError(EINVAL);
    }
    std::string bytes;
    bytes.reserve(std::size_t(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            const int error = errno;
            ::close(fd);
            failWithSystemError(error);
        }
        if (got == 0)
            break;
        bytes.append(buffer, std::size_t(got));
    }
    ::close(fd);
    return bytes;
}

// Removes the request's own files when the request ends, however it ends.
class RemovedAtEnd {
public:
    explicit RemovedAtEnd(std::string path)
        : m_path(std::move(path))
    {
    }
    ~RemovedAtEnd()
    {
        // An empty path means that there is nothing to remove. The result of unlink is ignored, as
        // the file may never have been made or may be gone already.
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    RemovedAtEnd(const RemovedAtEnd &) = delete;
    RemovedAtEnd &operator=(const RemovedAtEnd &) = delete;

private:
    std::string m_path;
};

} // namespace

QuenlaBridge::QuenlaBridge(std::string cli)
    : m_cli(std::move(cli))
{
}

// The first match wins, with the client beside this program ahead of the system folders and the
// one in the user's home last.
std::optional<std::string> QuenlaBridge::findCLI()
{
    const std::string home = homeFolder();
    std::vector<std::string> candidates;
    if (const std::string own = ownFolder(); !own.empty())
        candidates.push_back(own + "/quenla");
    candidates.push_back("/usr/libexec/quenla/quenla");
    candidates.push_back("/usr/local/libexec/quenla/quenla");
    if (!home.empty())
        candidates.push_back(home + "/.local/bin/quenla");
    for (const std::string &candidate : candidates)
        if (isExecutableFile(candidate))
            return candidate;
    return std::nullopt;
}

bool QuenlaBridge::isApplicationInstalled()
{
    // The installed layout and the build tree alike: bin/quenla beside libexec/quenla/.
    const std::string own = ownFolder();
    return !own.empty() && isExecutableFile(own + "/../../bin/quenla");
}

bool QuenlaBridge::isApplicationRunning()
{
    const std::string lockPath = automationRoot() + "/.service.lock";
    const int fd = ::open(lockPath.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Only asks: a lock taken here would keep the application from serving.
    struct flock probe {};
    // Asks about a write lock because that conflicts with shared and exclusive locks alike. Zeroed
    // start and length cover the whole file, and l_pid has to be 0 for the F_OFD commands.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    // The kernel sets l_type to F_UNLCK when nothing stands in the way; otherwise it describes the
    // conflicting lock, which is taken to mean that the application is running.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

std::string QuenlaBridge::automationRoot()
{
    // Only an absolute XDG_DATA_HOME counts; a relative or empty one falls back to .local/share in
    // the home folder.
    const char *data = std::getenv("XDG_DATA_HOME");
    const std::string base =
        data && data[0] == '/' ? std::string(data) : homeFolder() + "/.local/share";
    return base + "/Quenla/Automation";
}

std::vector<json> QuenlaBridge::handle(const json &request) const
{
    const auto found = request.find("id");
    // Any JSON value is echoed as it came, and a request without an id gets 0. It is taken before
    // dispatch so that failure replies carry it too.
    const json id = found != request.end() ? *found : json(0);
    const auto failureReply = [&](const std::string &reason, const std::string &message) {
        return std::vector<json>{
            json{{"id", id}, {"ok", false}, {"reason", reason}, {"error", message}}};
    };
    try {
        std::vector<json> replies = dispatch(request);
        for (json &reply : replies)
            reply["id"] = id;
        return replies;
    } catch (const Failure &failure) {
        return failureReply(failure.reason, failure.message);
    } catch (const std::exception &error) {
        return failureReply("error", error.what());
    }
}

std::vector<json> QuenlaBridge::dispatch(const json &request) const
{
    // Both checks precede the command, so even an unknown command is answered with not_installed
    // or not_running when one of these applies.
    if (!isApplicationInstalled())
        fail("not_installed", kNotInstalled);
    if (!isApplicationRunning())
        fail("not_running", "Quenla is not open.");
    const std::string command = textOr(request, "cmd");
    if (command == "status")
        return {status()};
    if (command == "voices")
        return {voices()};
    if (command == "speak") {
        const auto voice = request.find("voice");
        const auto speed = request.find("speed");
        return speak(textOr(request, "text"),
                     voice != request.end() && voice->is_string()
                         ? std::optional<std::string>(voice->get<std::string>())
                         : std::nullopt,
                     speed != request.end() && speed->is_number() ? speed->get<double>() : 1.0);
    }
    fail("error", "Unknown command " + command + ".");
}

json QuenlaBridge::status() const
{
    const json output = runCLI("status", {}, 15);
    const auto found = output.find("status");
    if (found == output.end() || !found->is_object())
        fail("error", "Quenla sent no status.");
    const json &status = *found;
    const auto isTrue = [&](const char *key) {
        const auto flag = status.find(key);
        return flag != status.end() && flag->is_boolean() && flag->get<bool>();
    };
    // Setup is looked at first, so when both flags are off the reason is setup_incomplete. A
    // missing or non-Boolean flag counts as false.
    const std::string reason = !isTrue("setupComplete")       ? "setup_incomplete"
                               : !isTrue("automationEnabled") ? "automation_disabled"
                                                              : "ok";
    return json{{"ok", reason == "ok"},
                {"reason", reason},
                {"version", textOr(status, "appVersion")},
                {"defaultModel", textOr(status, "defaultModelID")}};
}

json QuenlaBridge::voices() const
{
    const json output = runCLI("voices", {}, 20);
    json list = json::array();
    if (const auto found = output.find("voices"); found != output.end() && found->is_array()) {
        for (const json &entry : *found) {
            // Entries that are not objects are dropped, while a missing field becomes an empty
            // string, so each listed voice has all five keys.
            if (!entry.is_object())
                continue;
            list.push_back(json{{"id", textOr(entry, "id")},
                                {"name", textOr(entry, "name")},
                                {"language", textOr(entry, "language")},
                                {"gender", textOr(entry, "gender")},
                                {"kind", textOr(entry, "kind")}});
        }
    }
    return json{{"ok", true}, {"reason", "ok"}, {"voices", std::move(list)}};
}

std::vector<json> QuenlaBridge::speak(const std::string &text,
                                      const std::optional<std::string> &voice, double speed) const
{
    const std::string trimmed = trimWhiteSpace(text);
    if (trimmed.empty())
        fail("error", "No text to read.");

    const std::string folder = prepareReadAloudFolder();
    removeLeftovers(folder);
    const std::string name = newUuidText();
    const std::string outputPath = folder + "/" + name + ".m4a";
    // Armed before the client runs, so a failure or timeout later in this function still removes a
    // partly written file.
    const RemovedAtEnd output(outputPath);

    CLIFields fields;
    fields.outputPath = outputPath;
    fields.force = true;
    fields.speed = std::clamp(speed, 0.5, 2.0);
    if (voice && !voice->empty())
        fields.voiceID = *voice;
    std::optional<RemovedAtEnd> input;
    // A zero byte would end an argument early, since programs receive their arguments as C
    // strings.
    if (trimmed.size() > kLongestTextArgument || trimmed.find('\0') != std::string::npos) {
        const std::string inputPath = folder + "/" + name + ".txt";
        writePrivateFile(inputPath, trimmed);
        input.emplace(inputPath);
        fields.inputPath = inputPath;
    } else {
        fields.text = trimmed;
    }

    const json result = runCLI("generate", fields, 85);
    json artifact;
    if (const auto artifacts = result.find("artifacts");
        artifacts != result.end() && artifacts->is_array() && !artifacts->empty())
        artifact = artifacts->front();

    // The client may name another file than the one asked for. It is read, and removed, only
    // when it is a regular file inside the folder of these requests.
    std::string audioPath = outputPath;
    bool removeAudio = false;
    if (const std::string named = textOr(artifact, "path"); !named.empty() && named != outputPath) {
        // Both sides are resolved before they are compared, so links and .. in the named path are
        // judged by where they lead. The added slash keeps a sibling such as read-aloud-old from
        // matching. If the test fails, the path asked for is read instead.
        const std::string real = realPath(named);
        const std::string realFolder = realPath(folder);
        struct stat info {};
        if (!real.empty() && !realFolder.empty() && real.rfind(realFolder + "/", 0) == 0 &&
            ::lstat(real.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
            audioPath = real;
            removeAudio = true;
        }
    }
    std::string audio;
    {
        // Lives only for this block, so a file named by the client goes as soon as it has been
        // read, or when reading throws. For the path asked for it is left empty, and `output` does
        // the removal.
        const RemovedAtEnd named(removeAudio ? audioPath : std::string());
        audio = readAudioFile(audioPath);
    }
    double duration = 0;
    if (artifact.is_object()) {
        const auto seconds = artifact.find("durationSeconds");
        if (seconds != artifact.end() && seconds->is_number())
            duration = seconds->get<double>();
    }

    const std::string encoded = base64Encode(audio);
    // Drops the raw bytes before the replies are built, so that they are not held beside the
    // encoded copies.
    audio = std::string();
    const auto reply = [&](std::string_view slice) {
        json spoken{{"ok", true}, {"reason", "ok"}, {"mime", "audio/mp4"}, {"duration", duration}};
        spoken["audio"] = std::string(slice);
        return spoken;
    };
    if (encoded.size() <= kAudioSlice)
        return {reply(encoded)};
    // Rounds up: 1,500,000 characters give 3 parts, two of 700,000 and one of 100,000. Parts count
    // from 0, and substr shortens the last one by itself.
    const std::size_t parts = (encoded.size() + kAudioSlice - 1) / kAudioSlice;
    std::vector<json> replies;
    replies.reserve(parts);
    for (std::size_t part = 0; part < parts; ++part) {
        json slice = reply(std::string_view(encoded).substr(part * kAudioSlice, kAudioSlice));
        slice["part"] = part;
        slice["parts"] = parts;
        replies.push_back(std::move(slice));
    }
    return replies;
}

json QuenlaBridge::runCLI(const std::string &command, const CLIFields &fields,
                          double timeoutSeconds) const
{
    std::vector<std::string> arguments{command};
    if (fields.text)
        arguments.insert(arguments.end(), {"--text", *fields.text});
    else if (fields.inputPath)
        arguments.insert(arguments.end(), {"--input", *fields.inputPath});
    if (fields.outputPath)
        arguments.insert(arguments.end(), {"--output", *fields.outputPath});
    if (fields.voiceID)
        arguments.insert(arguments.end(), {"--voice", *fields.voiceID});
    if (fields.speed) {
        // This program never sets a locale, so the decimal mark is always a full stop.
        char rate[64];
        std::snprintf(rate, sizeof rate, "%.2f", *fields.speed);
        arguments.insert(arguments.end(), {"--speed", rate});
    }
    if (fields.force)
        arguments.push_back("--force");
    arguments.push_back("--json");

    ChildProcessRun run;
    try {
        run = runChildProcess(
            m_cli, arguments,
            std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000)));
    } catch (const std::system_error &error) {
        failWithSystemError(error.code().value());
    }
    // A client stopped at its limit has an exit status too, so this is tested first to report the
    // real cause.
    if (run.timedOut)
        fail("error", "Quenla took too long to answer.");
    if (run.exitStatus == 0) {
        json output;
        try {
            output = json::parse(run.output);
        } catch (const json::parse_error &error) {
            fail("error", error.what());
        }
        if (!output.is_object())
            fail("error", "Quenla sent an unreadable reply.");
        // An exit status of 0 does not settle it: checked still throws when the state says failed
        // or cancelled.
        return checked(std::move(output));
    }
    // The text goes into a JSON reply, and the serialiser throws on invalid UTF-8, so it is
    // repaired first.
    std::string message = trimWhiteSpace(repairUtf8(run.error));
    if (message.rfind("Error: ", 0) == 0)
        message.erase(0, 7);
    throw failure(message.empty() ? std::string(kCouldNotComplete) : message);
}

json QuenlaBridge::checked(json output)
{
    const std::string state = textOr(output, "state");
    if (state == "failed" || state == "cancelled")
        throw failure(textOr(output, "error", kCouldNotComplete));
    return output;
}

// Chooses the reason from the client's wording, without regard to ASCII case; if that wording
// changes, these cases turn into a plain "error". The message itself is passed on unchanged.
QuenlaBridge::Failure QuenlaBridge::failure(std::string message)
{
    const std::string lower = asciiLower(message);
    const char *reason = lower.find("finish quenla setup") != std::string::npos ? "setup_incomplete"
                         : lower.find("automation is disabled") != std::string::npos
                             ? "automation_disabled"
                             : "error";
    return Failure{reason, std::move(message)};
}

} // namespace quenla
