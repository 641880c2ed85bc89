/*
 * Checks how AnalyticsService turns exceptions into short reason and detail strings, and where its
 * events and captured errors end up. The first two tests run tables of hand-built errors through
 * the classifiers. The later ones fire track and capture calls, then compare what reached a
 * client, the UsageEventService buffer or the log. The sharing switch, the buffer and the Qt
 * message handler are process-wide, so setup comes before the calls under test, and the event
 * tests settle the event loop before they read results.
 */
#include "foundation/AtomicFile.h"
#include "foundation/DefaultsStore.h"
#include "foundation/NetworkReplyError.h"
#include "reporting/AnalyticsService.h"
#include "reporting/UsageEventService.h"

#include "support/ConfiguredReporting.h"
#include "support/TestEnvironment.h"

#include <QLoggingCategory>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

using namespace quenla;

namespace {

// The message is the same for each code, so a difference in the expected reason comes from the
// code alone: 1 expects unknown_model, 3 expects engine.
std::shared_ptr<std::exception> engine(int code)
{
    return std::make_shared<QuenlaError>("SpeechEngineManager", code, "Engine trouble.");
}

// Returned as a std::exception pointer, but the object keeps its concrete type, which the
// classifier has to recover from the base reference it is given.
std::shared_ptr<std::exception> network(QNetworkReply::NetworkError code)
{
    return std::make_shared<NetworkReplyError>(code, "Network trouble.");
}

// Leaves domain, code and text free, for rules that look at one of them while the others say
// nothing useful.
std::shared_ptr<std::exception> described(const char *domain, int code, const char *description)
{
    return std::make_shared<QuenlaError>(domain, code, description);
}

// The lines written in one category while it lives.
class LogCapture {
public:
    // Qt's message handler is a plain function pointer, so the category and the lines have to be
    // static. Two captures alive at once would share them, and a new one clears the lines of the
    // last. The category pointer is kept, not copied, so pass a string literal.
    explicit LogCapture(const char *category)
    {
        s_category = category;
        s_lines.clear();
        // Installed last, so the first message handled already finds the category set and the list
        // empty.
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList lines() { return s_lines; }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        // Messages of other categories are dropped while the capture lives, not passed to the
        // previous handler. The text is compared because equal category names may sit at different
        // addresses. The level becomes a prefix, so a test can check it with startsWith.
        if (context.category && qstrcmp(context.category, s_category) == 0)
            s_lines << QStringLiteral("%1 %2").arg(type == QtWarningMsg ? "warning" : "other",
                                                   message);
    }
    static inline const char *s_category = nullptr;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// Several cases would fit a broader rule too, and the expected reason shows which one wins: an
// aborted request is a QNetworkReply error yet gives cancelled, and a timed out one gives timeout,
// not network.
TEST(AnalyticsService, classifiesEveryKindOfFailureInTheRulesOrder)
{
    struct Case {
        const char *name;
        std::shared_ptr<std::exception> error;
        const char *reason;
    };
    const Case cases[] = {
        {"cancellation", std::make_shared<CancellationError>(), "cancelled"},
        {"voice sample", described("ReferenceAudioValidationError", 3, "x"), "voice_sample"},
        {"unknown model", engine(1), "unknown_model"},
        {"not installed", engine(2), "not_installed"},
        {"chunked unknown model", engine(3), "engine"},
        {"low memory", engine(5), "low_memory"},
        {"voice missing", engine(7), "voice_missing"},
        {"temporary network failure", network(QNetworkReply::TemporaryNetworkFailureError),
         "network"},
        {"refused connection", network(QNetworkReply::ConnectionRefusedError), "network"},
        {"host not found", network(QNetworkReply::HostNotFoundError), "network"},
        {"unknown protocol", network(QNetworkReply::ProtocolUnknownError), "url"},
        {"aborted request", network(QNetworkReply::OperationCanceledError), "cancelled"},
        {"timed out request", network(QNetworkReply::TimeoutError), "timeout"},
        {"full disk", std::make_shared<AtomicFileError>("/x/y.json", "No space", ENOSPC),
         "disk_full"},
        {"other file error", std::make_shared<AtomicFileError>("/x/y.json", "denied", EACCES),
         "file"},
        {"posix full disk", described("POSIX", 28, "x"), "disk_full"},
        {"download text", described("X", 1, "Model download failed: 403 Forbidden"), "download"},
        {"memory text", described("X", 1, "Ran out of Memory"), "low_memory"},
        {"bridge domain", described("MLXAudioBridgeService", 3, "odd"), "bridge"},
        {"killed", described("X", 1, "Process was killed"), "other"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The error is passed as a std::exception reference, just as a general catch block would
        // hold it.
        EXPECT_EQ(AnalyticsService::failureReason(*c.error), QLatin1String(c.reason));
    }
}

// The two detail functions read the same error differently. "Request timed out" gives timeout for
// a generation and other:timeout for an install, where the part before the colon names the stage.
// No match is nullopt, not an empty string.
TEST(AnalyticsService, detailsComeFromTheirTablesInOrder)
{
    struct Case {
        const char *name;
        std::shared_ptr<std::exception> error;
        std::optional<QString> generation;
        std::optional<QString> install;
    };
    // The text is tried before the code: 500 with "Metal broke" gives metal, while 503 with
    // "Busy." falls through to http_503. A 302 from the same domain gives no detail at all.
    const Case cases[] = {
        {"download forbidden", described("X", 1, "Model download failed: 403 Forbidden"),
         std::nullopt, QStringLiteral("model_download:forbidden")},
        {"no audio", described("X", 1, "No audio was generated"), QStringLiteral("no_audio"),
         std::nullopt},
        {"timed out", described("X", 1, "Request timed out"), QStringLiteral("timeout"),
         QStringLiteral("other:timeout")},
        {"bridge 503 without needles", described("TorchBridgeService", 503, "Busy."),
         QStringLiteral("http_503"), std::nullopt},
        {"bridge 302", described("TorchBridgeService", 302, "Moved."), std::nullopt, std::nullopt},
        {"a needle wins over the code", described("MLXAudioBridgeService", 500, "Metal broke"),
         QStringLiteral("metal"), std::nullopt},
        {"killed", described("X", 1, "Process was killed"), std::nullopt,
         QStringLiteral("other:killed")},
        {"start port", described("X", 1, "Failed to start: address already in use"),
         QStringLiteral("bridge_start"), QStringLiteral("start:port_in_use")},
        {"nothing", described("X", 1, "Plain"), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnalyticsService::generationFailureDetail(*c.error), c.generation);
        EXPECT_EQ(AnalyticsService::failureDetail(*c.error), c.install);
    }
}

TEST(AnalyticsService, tracksReachClientsAndTheBufferOnlyWhileSharingIsOn)
{
    // The on pass goes first and leaves two events in the buffer, so the off pass also shows that
    // they are gone by then.
    for (const bool sharing : {true, false}) {
        SCOPED_TRACE(sharing ? "on" : "off");
        DefaultsStore::standard().setValue(UsageEventService::kEnabledKey, sharing);
        UsageEventService::shared().setEnabledByUser(sharing);
        test::RecordedAnalytics recorded;
        const auto &events = recorded.events;
        // This error fits several rules at once. Its domain gives the reason bridge, and its text
        // gives the detail no_audio ahead of the http_503 its code would give.
        AnalyticsService::trackSpeechGenerationFailed(
            QuenlaError("MLXAudioBridgeService", 503, "No audio was generated"), "kokoro", false);
        AnalyticsService::trackDocumentImported(12, 40);
        recorded.stop();
        test::settleEvents();
        if (!sharing) {
            EXPECT_TRUE(events.empty());
            EXPECT_TRUE(UsageEventService::shared().buffer().empty());
            continue;
        }
        // An assertion that ends the test, since the lines below index into the events.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].second, (AnalyticsService::Parameters{{"reason", "bridge"},
                                                                  {"model", "kokoro"},
                                                                  {"usesReferenceVoice", "false"},
                                                                  {"detail", "no_audio"}}));
        EXPECT_EQ(events[1].first, QStringLiteral("Document.imported"));
        EXPECT_EQ(events[1].second,
                  (AnalyticsService::Parameters{{"pageCount", "12"}, {"chunkCount", "40"}}));
        // The buffer keeps the allowed names only.
        const auto &buffer = UsageEventService::shared().buffer();
        ASSERT_EQ(buffer.size(), 2u);
        // The client received four parameters for this event; usesReferenceVoice and detail are
        // left out of the buffered copy.
        EXPECT_EQ(buffer[0].parameters,
                  (UsageEventService::Parameters{{"reason", "bridge"}, {"model", "kokoro"}}));
    }
}

TEST(AnalyticsService, theLaunchRecordsAppLaunchedAndTheFirstLaunchOnce)
{
    std::vector<QString> names;
    test::configureReporting();
    // The callback holds a reference to names, so the client is removed below before names goes
    // out of scope.
    const int client = AnalyticsService::addClient(
        [&](const QString &name, const AnalyticsService::Parameters &parameters) {
            EXPECT_TRUE(parameters.empty());
            names.push_back(name);
        });
    AnalyticsService::trackAppLaunched();
    test::settleEvents();
    AnalyticsService::trackAppLaunched();
    test::settleEvents();
    AnalyticsService::removeClient(client);
    // The client hears of both launches but not of first_launch, which shows up in the buffer
    // alone, after the first App.launched and not after the second.
    EXPECT_EQ(names, (std::vector<QString>{"App.launched", "App.launched"}));
    QStringList buffered;
    for (const auto &event : UsageEventService::shared().buffer())
        buffered << event.name;
    EXPECT_EQ(buffered, (QStringList{"App.launched", "first_launch", "App.launched"}));
}

TEST(AnalyticsService, capturedErrorsAreLoggedByCategoryAndCancellationsNever)
{
    LogCapture capture("com.quenla.app.Reporting");
    // A cancellation comes in two forms, an aborted network reply and a CancellationError, and
    // neither may leave a line.
    AnalyticsService::captureError(NetworkReplyError(QNetworkReply::OperationCanceledError, "x"));
    AnalyticsService::captureError(CancellationError());
    EXPECT_TRUE(LogCapture::lines().isEmpty()) << LogCapture::lines().join("\n").toStdString();

    AnalyticsService::captureError(
        NetworkReplyError(QNetworkReply::ConnectionRefusedError, "Secret user text"),
        {{"model", "kokoro"}, {"textLength", 12}});
    ASSERT_EQ(LogCapture::lines().size(), 1);
    const QString line = LogCapture::lines().front();
    EXPECT_TRUE(line.startsWith("warning ")) << line.toStdString();
    // The search is case-sensitive, so "network" is not met by "QNetworkReply": the line must hold
    // both the domain and the reason, besides the parameter names.
    for (const char *part : {"QNetworkReply", "network", "model", "textLength"})
        EXPECT_TRUE(line.contains(QLatin1String(part))) << part << ": " << line.toStdString();
    // An error's own text may quote what the user typed, so it must stay out of the log.
    EXPECT_FALSE(line.contains("Secret")) << line.toStdString();
}
