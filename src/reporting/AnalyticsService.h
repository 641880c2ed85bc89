#pragma once

#include <QString>
#include <QVariant>

#include <exception>
#include <functional>
#include <map>
#include <optional>

namespace quenla {

class DefaultsStore;
class UsageEventService;

// The one place through which the application reports usage events and errors. Events go nowhere
// while the user has switched usage sharing off ("com.quenla.usage.enabled" false); otherwise
// they reach the registered clients unchanged and the usage-event buffer (UsageEventService),
// which sends only the allowed parameter names. There is no crash-reporting or analytics service
// on this platform: captured errors are written to the log by category, never by their text.
// Until the program has configured it nothing is reported at all. Every function may be called
// from any thread and none fails its caller.
class AnalyticsService {
public:
    using Parameters = std::map<QString, QString>;
    using Context = std::map<QString, QVariant>;
    using Client = std::function<void(const QString &name, const Parameters &parameters)>;

    static constexpr const char *kDebugEnvironmentVariable = "QUENLA_REPORTING_DEBUG";
    static constexpr const char *kDebugKey = "com.quenla.reporting.debug";

    // What reporting runs on: the store with the debug switch and the program's usage-event
    // buffer, whose store holds the sharing switch. Both live until the program ends.
    struct Wiring {
        const DefaultsStore &defaults;
        UsageEventService &usage;
    };

    // Once, first at start-up (later calls change nothing): takes the wiring and reads the debug
    // switch, which lets captured errors carry their description (at debug level).
    static void configure(Wiring wiring);
    static bool isDebugEnabled();

    // Clients are called on the calling thread; the buffer takes the event on the GUI thread.
    static void track(const QString &name, const Parameters &parameters = {});
    // Once at start-up: "App.launched" with no parameters, then the one-time "first_launch".
    static void trackAppLaunched();
    // A warning line with the error's domain, code and category and the context's names;
    // cancellations are never reported.
    static void captureError(const std::exception &error, const Context &context = {});
    static void captureError(std::exception_ptr error, const Context &context = {});

    // A short lower-case category of an error; "cancelled" for a cancellation.
    static QString failureReason(const std::exception &error);
    static QString failureReason(std::exception_ptr error);
    // What went wrong in a generation, from keywords of the lower-cased description, else
    // "http_<code>" for a bridge's HTTP error; none when nothing tells.
    static std::optional<QString> generationFailureDetail(const std::exception &error);
    // "stage:cause" of a model install from keyword tables over the lower-cased description;
    // none when no keyword matches.
    static std::optional<QString> failureDetail(const std::exception &error);
    static std::optional<QString> failureDetail(std::exception_ptr error);

    // "Speech.generationFailed" with "reason", "model", "usesReferenceVoice" and, when one is
    // found, "detail".
    static void trackSpeechGenerationFailed(const std::exception &error, const QString &modelID,
                                            bool usesReferenceVoice);
    // "Document.imported" with "pageCount" and "chunkCount".
    static void trackDocumentImported(qint64 pageCount, qint64 chunkCount);

    // Returns an id for removeClient.
    static int addClient(Client client);
    static void removeClient(int id);
};

} // namespace quenla
