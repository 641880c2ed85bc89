#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quenla {

// Answers one request of the read-aloud extension by running the command-line client `quenla`
// once and reading the JSON it prints. The bridge holds nothing but the client's location, so
// that many requests may be handled at once from different threads.
class QuenlaBridge {
public:
    // A failed request: a short reason code for the extension and a sentence for the user.
    struct Failure {
        std::string reason;
        std::string message;
    };

    explicit QuenlaBridge(std::string cli);

    // The client this host runs: the first executable among its own folder's "quenla", the
    // system's and the user's copies. Never ".../bin/quenla", which here is the window program.
    static std::optional<std::string> findCLI();
    // Whether the window program sits where this host's copy of the application keeps it.
    static bool isApplicationInstalled();
    // Whether a running application serves the automation folder (it holds the service lock).
    static bool isApplicationRunning();
    // The application's automation folder: the data folder of the XDG rules + "/Quenla/Automation".
    static std::string automationRoot();

    // The replies to `request`, each carrying the request's "id" (the number 0 without one).
    std::vector<nlohmann::json> handle(const nlohmann::json &request) const;

    // The failure that a message of the client stands for.
    static Failure failure(std::string message);
    // `output` unless the client reports a failed or cancelled job.
    static nlohmann::json checked(nlohmann::json output);

private:
    struct CLIFields {
        std::optional<std::string> text;
        std::optional<std::string> inputPath;
        std::optional<std::string> outputPath;
        std::optional<std::string> voiceID;
        std::optional<double> speed;
        bool force = false;
    };

    std::vector<nlohmann::json> dispatch(const nlohmann::json &request) const;
    nlohmann::json status() const;
    nlohmann::json voices() const;
    std::vector<nlohmann::json> speak(const std::string &text,
                                      const std::optional<std::string> &voice, double speed) const;
    nlohmann::json runCLI(const std::string &command, const CLIFields &fields,
                          double timeoutSeconds) const;

    std::string m_cli;
};

} // namespace quenla
