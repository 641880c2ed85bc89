#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace quenla {

struct ChildProcessRun {
    bool timedOut = false;
    // The exit status, or 128 + the signal that ended the program.
    int exitStatus = -1;
    std::string output;
    std::string error;
};

// Runs `program` with `arguments` (the first being the command word, not the program's name):
// standard input the null device, standard output and error on two pipes that the calling thread
// drains, no other descriptor of this process, the signals at their defaults. A program still
// running at `timeout` is asked to end with SIGTERM and killed 2 s later; it is always reaped
// before this returns. Throws std::system_error when the program cannot be started.
ChildProcessRun runChildProcess(const std::string &program,
                                const std::vector<std::string> &arguments,
                                std::chrono::milliseconds timeout);

// Sends SIGTERM to every program started here that has not been reaped, and starts no other: the
// host is about to end, and each client cancels its job when told to stop.
void terminateChildProcesses();

} // namespace quenla
