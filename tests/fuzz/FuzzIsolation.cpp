// Every harness runs in a home of its own: libFuzzer calls this before the first input, so that
// no reader or store the harness drives (the queue makes the voice-sample folder, for one) ever
// writes into the home of whoever runs `make fuzz`. The folder is the harness's work folder
// (FuzzSupport.h) and goes when the process ends.

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string workFolder()
{
    const char *temporary = std::getenv("TMPDIR");
    const std::string base = temporary && *temporary ? temporary : "/tmp";
    return base + "/quenla-fuzz-" + std::to_string(::getpid());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const std::string root = workFolder();
    ::mkdir(root.c_str(), 0700);
    const std::pair<const char *, const char *> folders[] = {{"HOME", "/home"},
                                                             {"XDG_DATA_HOME", "/data"},
                                                             {"XDG_CONFIG_HOME", "/config"},
                                                             {"XDG_CACHE_HOME", "/cache"},
                                                             {"XDG_STATE_HOME", "/state"}};
    for (const auto &[variable, name] : folders) {
        const std::string path = root + name;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
            std::abort();
        ::setenv(variable, path.c_str(), 1);
    }
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(workFolder(), ignored);
    });
    return 0;
}
