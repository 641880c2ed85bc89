// The server side of the Fish Audio S2 Pro engine: starting `s2`, clearing stale servers, the
// multipart generation and its reply.
#include "bridges/BridgeDiagnostics.h"
#include "bridges/BridgeListeners.h"
#include "bridges/BridgeProcessRunner.h"
#include "bridges/FishS2Audio.h"
#include "bridges/FishS2Service.h"
#include "foundation/Logging.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkReply>
#include <QUuid>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorotimer.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace quenla {

namespace {

using namespace std::chrono_literals;

const QString kDomain = QStringLiteral("FishS2Service");
const QString kStoppedText = QStringLiteral("The Fish Audio S2 Pro engine stopped unexpectedly.");

} // namespace

// Explains a dead or unready engine with the end of its own log. It always returns an error with
// code 1, and without a readable or non-empty log it carries just the general text.
QuenlaError FishS2Service::startupError() const
{
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return QuenlaError(kDomain, 1, kStoppedText);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    // Keeps the last 12 non-empty lines: of 30, those from index 18 on. The lower bound of 0 keeps
    // the start from going negative when the log is shorter.
    const QString tail = lines.mid(std::max<qsizetype>(0, lines.size() - 12)).join(u'\n');
    if (tail.isEmpty())
        return QuenlaError(kDomain, 1, kStoppedText);
    return QuenlaError(kDomain, 1, kStoppedText + QStringLiteral("\n\n") + tail);
}

// One readiness probe, called repeatedly through the readiness settings in ensureServerRunning.
QCoro::Task<bool> FishS2Service::answersFromOwnChild()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port())));
    // Limits a single probe to one second, so a connection that is accepted but never answered
    // counts as not ready.
    request.setTransferTimeout(1000);
    auto finished = m_client.wait(m_client.network().get(request));
    const BridgeClient::Reply reply = co_await std::move(finished);
    // Any HTTP status counts as an answer, even 404, since this only asks whether a server speaks
    // HTTP yet. A refused connection or a timeout has no status.
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return false;
    // Whatever answered must be the child just launched: a stranger on the port never gets the
    // user's text or voice sample.
    co_return m_server.ownServerListens();
}

// Leaves a running child alone; otherwise it clears old state, ends stale servers, launches the
// program and waits until it answers. The order matters: a stale server still holding the port
// would keep the new child from listening there.
QCoro::Task<void> FishS2Service::ensureServerRunning(CancellationToken token)
{
    // The service can be destroyed while this coroutine is suspended. The pointer then becomes
    // null, so it is checked after an await before members are used again.
    QPointer<FishS2Service> self(this);
    if (m_server.isRunning())
        co_return;
    stopServer();
    // Only a server of this user, not this program, whose command line names our program or our
    // engine folder is ours to end; anything else on the port is left alone.
    BridgeServerProcess::StaleCleanup stale;
    stale.marks = QStringList{executablePath(), QStringLiteral("/s2 --server"), root()};
    stale.grace = 1s;
    stale.poll = 100ms;
    stale.spareOwnServers = false;
    stale.waitAfterKill = false;
    stale.announce = [this](const QStringList &pids) {
        appendLog(QStringLiteral("Terminating stale s2 server(s) on port %1: %2")
                      .arg(port())
                      .arg(pids.join(QStringLiteral(", "))));
    };
    auto cleanup = m_server.terminateStaleListeners(std::move(stale), token);
    co_await std::move(cleanup);
    if (!self)
        throw CancellationError();
    QDir().mkpath(root());
    const QDir revision(revisionDirectory());
    // generate puts the same cached count into the request's n_threads, so the launch option and
    // the request agree.
    const int threads = FishS2Audio::physicalCoreCount();

    BridgeServerProcess::Launch launch;
    launch.logFile = BridgeDiagnostics::prepareLogFile(logPath());
    launch.program = executablePath();
    // The server binds to loopback only, on the address and port that answersFromOwnChild probes.
    // The weights and tokenizer come from the same revision folder, so the two files belong
    // together.
    launch.arguments = {QStringLiteral("--server"),
                        QStringLiteral("--host"),
                        QStringLiteral("127.0.0.1"),
                        QStringLiteral("--port"),
                        QString::number(port()),
                        QStringLiteral("-m"),
                        revision.filePath(QString::fromLatin1(FishS2Configuration::kWeightsName)),
                        QStringLiteral("-t"),
                        revision.filePath(QString::fromLatin1(FishS2Configuration::kTokenizerName)),
                        QStringLiteral("--threads"),
                        QString::number(threads),
                        QStringLiteral("--codec-cpu"),
                        QStringLiteral("--log-level"),
                        QStringLiteral("warn")};
    // A failed launch is reported with the general stopped text, and the reason goes along as a
    // separate detail.
    auto started = m_server.launch(std::move(launch), [](const QString &reason) {
        return QuenlaError(kDomain, 1, kStoppedText, reason);
    });
    co_await std::move(started);
    if (!self)
        throw CancellationError();
    // The process id is dereferenced without a check, which relies on launch having completed
    // without throwing.
    appendLog(QStringLiteral("Started s2 pid=%1 port=%2").arg(*m_server.processId()).arg(port()));

    // Up to five minutes are allowed for the server to answer. The callbacks use this object, the
    // first for each probe and the second to describe a failure with the log's end.
    BridgeServerProcess::Readiness readiness;
    readiness.deadline = 300s;
    readiness.answers = [this] { return answersFromOwnChild(); };
    readiness.failure = [this] { return startupError(); };
    readiness.stopOnTimeout = true;
    auto ready = m_server.waitUntilReady(std::move(readiness), token);
    // No check of self follows because no member is used after this await; generate makes its own
    // check when it resumes.
    co_await std::move(ready);
}

// Sends one finished multipart body and returns the raw reply, which is non-empty on success. The
// boundary must be the one the body was built with, because the server finds the parts by the
// value in the header.
QCoro::Task<QByteArray> FishS2Service::perform(QByteArray body, QString boundary,
                                               CancellationToken token)
{
    const QNetworkRequest request =
        m_client.request(QStringLiteral("/generate"), 3600 * 1000,
                         "multipart/form-data; boundary=" + boundary.toLatin1());
    QNetworkReply *sent = m_client.network().post(request, body);
    // Drops this coroutine's reference to the body, which may hold a whole voice sample, so that
    // it is not kept in the frame while the reply is awaited.
    body = QByteArray();
    auto finished = m_client.finish(sent, token);
    const BridgeClient::Reply reply = co_await std::move(finished);
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // An aborted reply may already be closed, and reading a closed device is an error in Qt; it is
    // treated as empty instead.
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    // Status and body are looked at before the network error because Qt also reports an error for
    // 4xx and 5xx replies. A 500 with a message thus surfaces as code 500 with the server's own
    // text, not as a transport failure.
    if (status.isValid() && !data.isEmpty()) {
        const int code = status.toInt();
        if (code >= 200 && code <= 299)
            co_return data;
        QString text = BridgeProcessRunner::decodeOutput(data).trimmed();
        throw QuenlaError(
            kDomain, code,
            QStringLiteral("Fish Audio S2 Pro failed to generate (%1). %2").arg(code).arg(text));
    }
    // Without a status the exchange itself failed. If the child has died, the end of its log says
    // more than the socket error, so that is checked first.
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        if (!m_server.isRunning())
            throw startupError();
        throw BridgeDiagnostics::transportError(
            int(reply->error()), QStringLiteral("Fish Audio S2 Pro engine"), true, logPath());
    }
    // Reached by a reply with a status but no body, such as an empty 200, and by one with neither
    // status nor error. A dead child is again the better explanation.
    if (!m_server.isRunning())
        throw startupError();
    throw QuenlaError(kDomain, 4,
                      QStringLiteral("The Fish Audio S2 Pro engine returned an invalid response."));
}

QCoro::Task<SpeechGenerationResult>
FishS2Service::generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
                        std::optional<QString> referenceAudioPath,
                        std::optional<QString> referenceTranscript)
{
    // The claim comes before any other work and stays in scope to the end of the coroutine. Its
    // token goes to both the server start and the request, so one cancellation covers either
    // phase.
    const BridgeGenerationSlot::Claim generation = m_generation.claim(
        QuenlaError(kDomain, 9,
                    QStringLiteral("Another Fish Audio S2 Pro generation is already running. "
                                   "Wait for it to finish or cancel it first.")));
    const CancellationToken token = generation.token();
    QPointer<FishS2Service> self(this);

    // The transcript is checked before the server is started, so a missing one fails at once
    // instead of after the engine has loaded. Text of only white space counts as missing.
    std::optional<QString> transcript;
    if (referenceAudioPath) {
        const QString trimmed = referenceTranscript.value_or(QString()).trimmed();
        if (trimmed.isEmpty())
            throw QuenlaError(kDomain, 4,
                              QStringLiteral("Fish Audio S2 Pro needs the transcript of the voice "
                                             "sample. Add it in My Voices."));
        transcript = trimmed;
    }

    auto start = ensureServerRunning(token);
    co_await std::move(start);
    if (!self)
        throw CancellationError();

    // A reference into request, which is a by-value parameter and lives in the coroutine frame, so
    // it stays valid across the awaits below.
    const VoiceSettings &voice = request.voiceSettings;
    std::vector<std::pair<QString, QString>> fields{
        {QStringLiteral("text"), request.text},
        {QStringLiteral("params"),
         FishS2Audio::generationParameters(request.text, voice.fishTemperature, voice.fishTopP,
                                           voice.fishSeed, FishS2Audio::physicalCoreCount())}};
    std::vector<FishS2Audio::FilePart> files;
    if (referenceAudioPath) {
        fields.emplace_back(QStringLiteral("reference_text"), *transcript);
        // The sample is opened only once the server is ready, so a file removed during the start
        // is reported here and nothing is sent.
        QFile reference(*referenceAudioPath);
        if (!reference.open(QIODevice::ReadOnly))
            throw QuenlaError(kDomain, 7,
                              QStringLiteral("The selected voice sample could not be read."),
                              reference.errorString());
        files.push_back({QStringLiteral("reference"),
                         FishS2Audio::referenceFileName(*referenceAudioPath), reference.readAll()});
    }
    // A new random UUID for each request makes it practically impossible for the boundary to occur
    // inside the text or the sample's bytes, where it would end a part early.
    const QString boundary =
        QStringLiteral("quenla-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QByteArray body = FishS2Audio::multipartBody(fields, files, boundary);
    // multipartBody has copied the bytes, so the separate copy of the sample can be released
    // before the long wait.
    files.clear();

    // Started after the server is ready, so the logged time covers the request, decoding and speed
    // change but not the engine's start.
    QElapsedTimer clock;
    clock.start();
    auto send = perform(std::move(body), boundary, token);
    QByteArray wav = co_await std::move(send);
    if (!self)
        throw CancellationError();
    std::vector<float> samples = FishS2Audio::samplesFromWAV(wav);
    // The encoded reply is no longer needed; releasing it here keeps it from adding to the memory
    // used while adjustSpeed builds a second sample buffer.
    wav = QByteArray();
    // For models without speed control the pacing setting is ignored and the samples stay as
    // generated.
    if (model.features.supportsSpeedControl)
        samples = FishS2Audio::adjustSpeed(samples, double(voice.pacing));
    // The length is taken after the speed change: 441,000 samples are logged as 10.00s.
    // samplesFromWAV returns no sample rate, so the 44100 here must match the one set on the
    // result below.
    appendLog(QString::asprintf("Generated %.2fs audio in %.1fs", double(samples.size()) / 44100.0,
                                double(clock.elapsed()) / 1000.0));

    SpeechGenerationResult result;
    result.samples = std::move(samples);
    result.sampleRate = 44100;
    result.modelID = model.id;
    result.modelName = model.displayName;
    result.voiceLabel = model.displayName;
    result.referenceProfileID = request.referenceProfileID;
    co_return result;
}

} // namespace quenla
