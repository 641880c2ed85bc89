/*
 * Sends named events to registered callbacks and a usage buffer, and sorts errors into short
 * category words for those events and for the log. configure() must come first: until it has
 * stored the usage buffer, track() drops events. An event passes through track(), which checks the
 * sharing switch, calls the callbacks on the calling thread and then hands the event to the
 * buffer. Errors are judged by type, domain and code or by keywords in their lower-cased
 * description, and the overloads for exception pointers unwrap the error before using the same
 * code. The shared state is a callback registry behind a mutex and three atomics.
 */
#include "reporting/AnalyticsService.h"

#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Logging.h"
#include "foundation/NetworkReplyError.h"
#include "foundation/QuenlaError.h"
#include "reporting/UsageEventService.h"

#include <QLoggingCategory>
#include <QStringList>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>
#include <vector>

namespace quenla {

namespace {

// The mutex guards both the counter and the map. Ids count up from 1 and are not reused after a
// removal, so the map's key order is also the order of registration.
struct Clients {
    std::mutex lock;
    int nextId = 1;
    std::map<int, AnalyticsService::Client> byId;
};

// Built at the first call, which C++ makes safe even when several threads arrive together.
Clients &clients()
{
    static Clients registry;
    return registry;
}

// Null for an error of another type. The pointer refers to the caller's error and must not outlive
// it.
const QuenlaError *asQuenlaError(const std::exception &error)
{
    return dynamic_cast<const QuenlaError *>(&error);
}

// Runs `read` on the exception held by `error`, and gives `fallback` for a null pointer or for
// something thrown that is not a std::exception. Callers spell out Result because it cannot be
// deduced from a lambda.
template <typename Result>
Result withException(std::exception_ptr error, Result fallback,
                     const std::function<Result(const std::exception &)> &read)
{
    // Rethrowing a null exception_ptr is undefined, so it has to be turned away first.
    if (!error)
        return fallback;
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &caught) {
        return read(caught);
    } catch (...) {
        return fallback;
    }
}

using Needles = std::vector<std::pair<QStringList, QString>>;

// The earliest row with a needle inside the text wins, so row order decides between overlapping
// needles. The comparison is case-sensitive: callers pass lower-cased text, and needles must be
// written in lower case.
std::optional<QString> firstMatch(const QString &text, const Needles &table)
{
    for (const auto &[needles, value] : table) {
        for (const QString &needle : needles) {
            if (text.contains(needle))
                return value;
        }
    }
    return std::nullopt;
}

// Only picks the one configure() call that takes effect; track() goes by g_usage instead.
std::atomic<bool> g_configured{false};
std::atomic<bool> g_debug{false};
// Set once by configure(), before any thread but the GUI thread reports; never unset.
std::atomic<UsageEventService *> g_usage{nullptr};

} // namespace

void AnalyticsService::configure(Wiring wiring)
{
    // The exchange sets the flag and returns its old value in one step, so two simultaneous calls
    // cannot both go on.
    if (g_configured.exchange(true))
        return;
    // Either source can switch debugging on, but neither can veto the other: a variable set to "0"
    // still leaves a stored true in force. A missing stored value counts as false.
    const bool debug =
        qgetenv(kDebugEnvironmentVariable) == "1" ||
        wiring.defaults.storedBoolean(QString::fromLatin1(kDebugKey)).value_or(false);
    g_debug = debug;
    g_usage = &wiring.usage;
    // This replaces rules set by an earlier setFilterRules() call, so a second call elsewhere
    // would drop this one.
    if (debug)
        QLoggingCategory::setFilterRules(QStringLiteral("com.quenla.app.Reporting.debug=true"));
}

bool AnalyticsService::isDebugEnabled()
{
    return g_debug;
}

int AnalyticsService::addClient(Client client)
{
    std::lock_guard guard(clients().lock);
    const int id = clients().nextId++;
    clients().byId.emplace(id, std::move(client));
    return id;
}

// An unknown id is ignored. A track() that copied the callbacks before the erase may still call
// this one afterwards, so what the callback uses must stay alive for that long.
void AnalyticsService::removeClient(int id)
{
    std::lock_guard guard(clients().lock);
    clients().byId.erase(id);
}

void AnalyticsService::track(const QString &name, const Parameters &parameters)
{
    try {
        UsageEventService *usage = g_usage;
        // The sharing switch is tested before the callbacks are looked up, so it silences them as
        // well as the buffer.
        if (!usage || !usage->isEnabled())
            return;
        // The callbacks are copied under the lock and called without it. The mutex is not
        // recursive, so a callback that adds or removes a client would otherwise deadlock.
        std::vector<Client> targets;
        {
            std::lock_guard guard(clients().lock);
            for (const auto &[id, client] : clients().byId)
                targets.push_back(client);
        }
        // Callbacks run in order of registration. If one throws, the catch below ends the whole
        // delivery, including the record() call.
        for (const Client &client : targets)
            client(name, parameters);
        usage->record(name, parameters);
    } catch (...) {
        // Reporting never fails its caller.
    }
}

void AnalyticsService::trackAppLaunched()
{
    track(QStringLiteral("App.launched"));
    // Queued, so it runs later from the event loop of the buffer's thread and not inside this
    // call. The sharing switch is not consulted here, only whether configure() has run.
    if (UsageEventService *usage = g_usage)
        QMetaObject::invokeMethod(usage, &UsageEventService::recordFirstLaunchIfNeeded,
                                  Qt::QueuedConnection);
}

void AnalyticsService::captureError(const std::exception &error, const Context &context)
{
    if (isCancellation(error))
        return;
    const auto *quenlaError = asQuenlaError(error);
    // Only the names are collected, in the map's sorted order: a context with "model" and
    // "attempt" logs "attempt, model". The values stay out of the log.
    QStringList keys;
    for (const auto &[key, value] : context)
        keys << key;
    qCWarning(lcReporting).noquote()
        << "Error captured:" << (quenlaError ? quenlaError->domain() : QStringLiteral("exception"))
        << (quenlaError ? quenlaError->code() : 0) << "reason:" << failureReason(error)
        << "context:" << keys.join(QStringLiteral(", "));
    qCDebug(lcReporting).noquote()
        << "Captured error's description:" << userFacingDescription(error);
}

// A null pointer or an exception outside std::exception logs nothing. The int exists only because
// withException() must return a value.
void AnalyticsService::captureError(std::exception_ptr error, const Context &context)
{
    withException<int>(error, 0, [&context](const std::exception &e) {
        captureError(e, context);
        return 0;
    });
}

// Goes from the surest evidence to the weakest: the error's type, then its domain and code, then
// words in its description. A domain handled here returns at once, so its description is not
// searched.
QString AnalyticsService::failureReason(const std::exception &error)
{
    if (dynamic_cast<const CancellationError *>(&error))
        return QStringLiteral("cancelled");
    const QuenlaError *quenlaError = asQuenlaError(error);
    if (quenlaError) {
        const QString &domain = quenlaError->domain();
        const int code = quenlaError->code();
        if (domain == QStringLiteral("ReferenceAudioValidationError"))
            return QStringLiteral("voice_sample");
        if (domain == QStringLiteral("SpeechEngineManager")) {
            switch (code) {
            case 1:
                return QStringLiteral("unknown_model");
            case 2:
                return QStringLiteral("not_installed");
            case 4:
                return QStringLiteral("voice_sample");
            case 5:
                return QStringLiteral("low_memory");
            case 6:
            case 7:
                return QStringLiteral("voice_missing");
            // Codes without a case of their own end here, for example 3.
            default:
                return QStringLiteral("engine");
            }
        }
        if (domain == NetworkReplyError::kDomain) {
            switch (QNetworkReply::NetworkError(code)) {
            case QNetworkReply::OperationCanceledError:
                return QStringLiteral("cancelled");
            case QNetworkReply::TimeoutError:
                return QStringLiteral("timeout");
            case QNetworkReply::HostNotFoundError:
            case QNetworkReply::ConnectionRefusedError:
            case QNetworkReply::RemoteHostClosedError:
            case QNetworkReply::TemporaryNetworkFailureError:
            case QNetworkReply::NetworkSessionFailedError:
            case QNetworkReply::UnknownNetworkError:
                return QStringLiteral("network");
            // Errors outside the connection group above, such as ContentNotFoundError, count as a
            // problem with the address or its answer.
            default:
                return QStringLiteral("url");
            }
        }
        // Recognised by type, whatever its domain. A full disk gets the same word here, in the
        // POSIX branch and in the keyword search, so those reports group together.
        if (const auto *fileError = dynamic_cast<const AtomicFileError *>(&error))
            return fileError->systemError() == ENOSPC ? QStringLiteral("disk_full")
                                                      : QStringLiteral("file");
        if (domain == QStringLiteral("POSIX"))
            return code == ENOSPC ? QStringLiteral("disk_full") : QStringLiteral("posix");
    }
    // The order of these tests matters: "Python bridge stopped" gives "bridge", because that word
    // is tested before "python".
    const QString text = userFacingDescription(error).toLower();
    if (text.contains(QStringLiteral("memory")))
        return QStringLiteral("low_memory");
    // Both words are required, so that "namespace" alone does not count as a full disk.
    if (text.contains(QStringLiteral("space")) && text.contains(QStringLiteral("disk")))
        return QStringLiteral("disk_full");
    if (text.contains(QStringLiteral("timed out")) || text.contains(QStringLiteral("timeout")))
        return QStringLiteral("timeout");
    if (text.contains(QStringLiteral("model download failed")))
        return QStringLiteral("download");
    if (text.contains(QStringLiteral("bridge")))
        return QStringLiteral("bridge");
    if (text.contains(QStringLiteral("python")))
        return QStringLiteral("python");
    // The domain is consulted last, so a bridge error whose text mentions Python is still reported
    // as "python".
    if (quenlaError && quenlaError->domain().endsWith(QStringLiteral("BridgeService")))
        return QStringLiteral("bridge");
    return QStringLiteral("other");
}

QString AnalyticsService::failureReason(std::exception_ptr error)
{
    return withException<QString>(error, QStringLiteral("other"),
                                  [](const std::exception &e) { return failureReason(e); });
}

// Searches two independent tables, one for the step that failed and one for the cause. "Model
// download failed: 404 Not Found" gives "model_download:not_found".
std::optional<QString> AnalyticsService::failureDetail(const std::exception &error)
{
    static const Needles stages = {
        {{"failed to start"}, "start"},
        {{"private python"}, "python_setup"},
        {{"python environment"}, "venv"},
        {{"packaging tools"}, "pip_bootstrap"},
        {{"speech engine packages"}, "pip_install"},
        {{"could not be validated"}, "validate"},
        {{"model download failed"}, "model_download"},
        {{"install request failed"}, "install_http"},
        {{"invalid response"}, "bad_response"},
        {{"invalid server response"}, "bad_response"},
        {{"invalid audio"}, "bad_response"},
    };
    // Specific rows must stay above general ones. "http error 429" gives "rate_limit", "http error
    // 503" matches the prefix "http error 5" and gives "server_error", and "http error 418" falls
    // through to "http". Likewise "connection timed out" is a "timeout", not "network".
    static const Needles causes = {
        {{"address already in use"}, "port_in_use"},
        {{"no developer tools", "xcode-select", "xcrun"}, "xcode_tools"},
        {{"failed building wheel", "failed to build"}, "build"},
        {{"no module named", "importerror"}, "import"},
        {{"no matching distribution", "could not find a version", "resolutionimpossible"},
         "pip_resolve"},
        {{"do not match the hashes", "checksum"}, "integrity"},
        {{"certificate", "ssl"}, "ssl"},
        {{"dns error", "failed to lookup address", "nodename nor servname", "name resolution"},
         "dns"},
        {{"too many requests", "http error 429"}, "rate_limit"},
        {{"401 client error", "401 unauthorized", "unauthorized", "gated"}, "hf_auth"},
        {{"403 client error", "403 forbidden"}, "forbidden"},
        {{"404 not found", "404 client error", "repository not found", "entry not found"},
         "not_found"},
        {{"server error", "service unavailable", "bad gateway", "gateway time", "http error 5"},
         "server_error"},
        {{"no space left"}, "disk_full"},
        {{"permission denied", "operation not permitted"}, "permission"},
        {{"bad cpu type"}, "arch"},
        {{"illegal instruction", "segmentation fault"}, "crash"},
        {{"killed"}, "killed"},
        {{"timed out", "timeout"}, "timeout"},
        {{"max retries", "request failed after", "error sending request", "connection"}, "network"},
        {{"client error", "http status", "http error"}, "http"},
    };
    const QString text = userFacingDescription(error).toLower();
    const std::optional<QString> stage = firstMatch(text, stages);
    const std::optional<QString> cause = firstMatch(text, causes);
    if (!stage && !cause)
        return std::nullopt;
    // A missing half is filled in, as in "start:unknown" or "other:killed". The check above keeps
    // "other:unknown" from being returned.
    return stage.value_or(QStringLiteral("other")) + u':' +
           cause.value_or(QStringLiteral("unknown"));
}

std::optional<QString> AnalyticsService::generationFailureDetail(const std::exception &error)
{
    // Row order decides here too: "Metal: out of memory" gives "metal", and "connection timed out"
    // gives "timeout" rather than "bridge_unreachable".
    static const Needles needles = {
        {{"speaks only in cloned voices"}, "clone_voice_required"},
        {{"could not read this text"}, "unreadable_text"},
        {{"is not supported by this base model"}, "preset_voice_unsupported"},
        {{"no audio was generated"}, "no_audio"},
        {{"already running"}, "busy"},
        {{"mtlcompilerservice"}, "metal_compiler"},
        {{"metal"}, "metal"},
        {{"no module named"}, "missing_module"},
        {{"importerror"}, "missing_module"},
        {{"addmm"}, "shape"},
        {{"shape"}, "shape"},
        {{"out of memory"}, "low_memory"},
        {{"memory"}, "low_memory"},
        {{"failed to start"}, "bridge_start"},
        {{"invalid audio"}, "bad_audio"},
        {{"invalid response"}, "bad_response"},
        {{"reference"}, "voice_sample"},
        {{"transcript"}, "voice_sample"},
        {{"timed out"}, "timeout"},
        {{"could not connect"}, "bridge_unreachable"},
        {{"connection refused"}, "bridge_unreachable"},
        {{"connection"}, "bridge_unreachable"},
        {{"no audio generated"}, "no_audio"},
    };
    if (std::optional<QString> found = firstMatch(userFacingDescription(error).toLower(), needles))
        return found;
    const QuenlaError *quenlaError = asQuenlaError(error);
    // Reached only when no keyword matched. Code 503 from a domain ending in "BridgeService"
    // becomes "http_503", while codes outside 400 to 599 give no detail.
    if (quenlaError && quenlaError->domain().endsWith(QStringLiteral("BridgeService")) &&
        quenlaError->code() >= 400 && quenlaError->code() <= 599)
        return QStringLiteral("http_%1").arg(quenlaError->code());
    return std::nullopt;
}

// Reason and detail are worked out separately and may differ: a plain exception saying "Metal: out
// of memory" has reason "low_memory" and detail "metal". Unlike captureError(), this does not
// filter out cancellations, which go out with reason "cancelled".
void AnalyticsService::trackSpeechGenerationFailed(const std::exception &error,
                                                   const QString &modelID, bool usesReferenceVoice)
{
    Parameters parameters{{QStringLiteral("reason"), failureReason(error)},
                          {QStringLiteral("model"), modelID},
                          {QStringLiteral("usesReferenceVoice"),
                           usesReferenceVoice ? QStringLiteral("true") : QStringLiteral("false")}};
    // Without a detail the key is left out altogether, not sent empty.
    if (std::optional<QString> detail = generationFailureDetail(error))
        parameters[QStringLiteral("detail")] = *detail;
    track(QStringLiteral("Speech.generationFailed"), parameters);
}

// Parameter values are strings, so the counts are sent as plain decimal digits without group
// separators: 1200 becomes "1200".
void AnalyticsService::trackDocumentImported(qint64 pageCount, qint64 chunkCount)
{
    track(QStringLiteral("Document.imported"),
          {{QStringLiteral("pageCount"), QString::number(pageCount)},
           {QStringLiteral("chunkCount"), QString::number(chunkCount)}});
}

// A null pointer or a foreign exception gives no detail, the same answer as a description without
// keywords.
std::optional<QString> AnalyticsService::failureDetail(std::exception_ptr error)
{
    return withException<std::optional<QString>>(
        error, std::nullopt, [](const std::exception &e) { return failureDetail(e); });
}

} // namespace quenla
