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
const char *const kCancelledProperty = "quenlaCancelled";
const QString kStoppedText = QStringLiteral("The Fish Audio S2 Pro engine stopped unexpectedly.");

QCoro::Task<void> sleepFor(std::chrono::milliseconds duration, CancellationToken token)
{
    const QDeadlineTimer deadline(duration);
    while (!deadline.hasExpired()) {
        token.throwIfCancelled();
        auto sleep = QCoro::sleepFor(std::min<std::chrono::milliseconds>(
            50ms, std::chrono::milliseconds(std::max<qint64>(1, deadline.remainingTime()))));
        co_await std::move(sleep);
    }
    token.throwIfCancelled();
}

} // namespace

QuenlaError FishS2Service::startupError() const
{
    QFile log(logPath());
    if (!log.open(QIODevice::ReadOnly))
        return QuenlaError(kDomain, 1, kStoppedText);
    const QStringList lines = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    const QString tail = lines.mid(std::max<qsizetype>(0, lines.size() - 12)).join(u'\n');
    if (tail.isEmpty())
        return QuenlaError(kDomain, 1, kStoppedText);
    return QuenlaError(kDomain, 1, kStoppedText + QStringLiteral("\n\n") + tail);
}

QCoro::Task<void> FishS2Service::terminateStaleServers(CancellationToken token)
{
    // Only a server of this user, not this program, whose command line names our program or our
    // engine folder is ours to end; anything else on the port is left alone.
    const QStringList marks{executablePath(), QStringLiteral("/s2 --server"), root()};
    std::vector<pid_t> stale = BridgeListeners::ownBridgePids(m_port, marks);
    if (stale.empty())
        co_return;
    QStringList pids;
    for (pid_t pid : stale)
        pids.append(QString::number(pid));
    appendLog(QStringLiteral("Terminating stale s2 server(s) on port %1: %2")
                  .arg(m_port)
                  .arg(pids.join(QStringLiteral(", "))));
    BridgeListeners::signal(stale, SIGTERM);
    const QDeadlineTimer grace(1s);
    while (!grace.hasExpired() && !BridgeListeners::ownBridgePids(m_port, marks).empty()) {
        auto wait = sleepFor(100ms, token);
        co_await std::move(wait);
    }
    // SIGKILL goes only to what a fresh lookup still finds.
    BridgeListeners::signal(BridgeListeners::ownBridgePids(m_port, marks), SIGKILL);
}

QCoro::Task<bool> FishS2Service::answersFromOwnChild()
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_port)));
    request.setTransferTimeout(1000);
    QNetworkReply *reply = m_network.get(request);
    m_inFlight.insert(reply);
    QPointer<FishS2Service> self(this);
    auto finished = qCoro(reply).waitForFinished();
    co_await std::move(finished);
    reply->deleteLater();
    if (!self)
        co_return false;
    m_inFlight.remove(reply);
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        co_return false;
    // Whatever answered must be the child just launched: a stranger on the port never gets the
    // user's text or voice sample.
    if (!isServerRunning())
        co_return false;
    std::vector<quint64> inodes;
    const uid_t me = ::getuid();
    for (const auto &[uid, inode] : BridgeListeners::listeningSockets(m_port)) {
        if (uid == me)
            inodes.push_back(inode);
    }
    co_return !inodes.empty() && BridgeListeners::holdsAnyOf(pid_t(m_process->processId()), inodes);
}

QCoro::Task<void> FishS2Service::ensureServerRunning(CancellationToken token)
{
    QPointer<FishS2Service> self(this);
    if (isServerRunning())
        co_return;
    stopServer();
    auto stale = terminateStaleServers(token);
    co_await std::move(stale);
    if (!self)
        throw CancellationError();
    QDir().mkpath(root());
    const QString log = BridgeDiagnostics::prepareLogFile(logPath());
    const QDir revision(revisionDirectory());
    const int threads = FishS2Audio::physicalCoreCount();

    auto *process = new QProcess(this);
    process->setProgram(executablePath());
    process->setArguments(
        {QStringLiteral("--server"), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
         QStringLiteral("--port"), QString::number(m_port), QStringLiteral("-m"),
         revision.filePath(QString::fromLatin1(FishS2Configuration::kWeightsName)),
         QStringLiteral("-t"),
         revision.filePath(QString::fromLatin1(FishS2Configuration::kTokenizerName)),
         QStringLiteral("--threads"), QString::number(threads), QStringLiteral("--codec-cpu"),
         QStringLiteral("--log-level"), QStringLiteral("warn")});
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardOutputFile(log, QIODevice::Append);
    process->setStandardInputFile(QProcess::nullDevice());
    auto started = qCoro(process).start(QIODevice::ReadOnly);
    if (!co_await std::move(started)) {
        const QString reason = process->errorString();
        process->deleteLater();
        throw QuenlaError(kDomain, 1, kStoppedText, reason);
    }
    if (!self)
        throw CancellationError();
    m_process = process;
    appendLog(QStringLiteral("Started s2 pid=%1 port=%2").arg(process->processId()).arg(m_port));

    const QDeadlineTimer deadline(300s);
    for (;;) {
        if (deadline.hasExpired()) {
            const QuenlaError error = startupError();
            stopServer();
            throw error;
        }
        if (!isServerRunning())
            throw startupError();
        auto probe = answersFromOwnChild();
        const bool ready = co_await std::move(probe);
        if (!self)
            throw CancellationError();
        if (ready)
            co_return;
        auto wait = sleepFor(500ms, token);
        co_await std::move(wait);
        if (!self)
            throw CancellationError();
    }
}

QCoro::Task<QByteArray> FishS2Service::perform(QByteArray body, QString boundary,
                                               CancellationToken token)
{
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/generate").arg(m_port)));
    request.setTransferTimeout(3600 * 1000);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setRawHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toLatin1());
    QNetworkReply *reply = m_network.post(request, body);
    body = QByteArray();
    m_inFlight.insert(reply);
    QPointer<FishS2Service> self(this);
    QPointer<QNetworkReply> guard(reply);
    const int cancelId = token.onCancel([guard] {
        QMetaObject::invokeMethod(guard, [guard] {
            if (!guard)
                return;
            guard->setProperty(kCancelledProperty, true);
            guard->abort();
        });
    });
    auto finished = qCoro(reply).waitForFinished();
    co_await std::move(finished);
    token.removeCallback(cancelId);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(
        reply, [](QNetworkReply *r) { r->deleteLater(); });
    if (!self)
        throw CancellationError();
    m_inFlight.remove(reply);
    if (reply->property(kCancelledProperty).toBool() || token.isCancelled())
        throw CancellationError();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QByteArray data = reply->isOpen() ? reply->readAll() : QByteArray();
    if (status.isValid() && !data.isEmpty()) {
        const int code = status.toInt();
        if (code >= 200 && code <= 299)
            co_return data;
        QString text = BridgeProcessRunner::decodeOutput(data).trimmed();
        throw QuenlaError(
            kDomain, code,
            QStringLiteral("Fish Audio S2 Pro failed to generate (%1). %2").arg(code).arg(text));
    }
    if (reply->error() != QNetworkReply::NoError && !status.isValid()) {
        if (!isServerRunning())
            throw startupError();
        throw BridgeDiagnostics::transportError(
            int(reply->error()), QStringLiteral("Fish Audio S2 Pro engine"), true, logPath());
    }
    if (!isServerRunning())
        throw startupError();
    throw QuenlaError(kDomain, 4,
                      QStringLiteral("The Fish Audio S2 Pro engine returned an invalid response."));
}

QCoro::Task<SpeechGenerationResult>
FishS2Service::generate(SpeechGenerationRequest request, SpeechModelDescriptor model,
                        std::optional<QString> referenceAudioPath,
                        std::optional<QString> referenceTranscript)
{
    if (m_activeGenerationID)
        throw QuenlaError(kDomain, 9,
                          QStringLiteral("Another Fish Audio S2 Pro generation is already running. "
                                         "Wait for it to finish or cancel it first."));
    const QUuid generationID = QUuid::createUuid();
    m_activeGenerationID = generationID;
    const CancellationToken token;
    m_generationToken = token;
    QPointer<FishS2Service> self(this);
    struct ClearToken {
        QPointer<FishS2Service> self;
        QUuid id;
        ~ClearToken()
        {
            if (self && self->m_activeGenerationID == id)
                self->m_activeGenerationID.reset();
        }
    } clear{self, generationID};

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

    const VoiceSettings &voice = request.voiceSettings;
    std::vector<std::pair<QString, QString>> fields{
        {QStringLiteral("text"), request.text},
        {QStringLiteral("params"),
         FishS2Audio::generationParameters(request.text, voice.fishTemperature, voice.fishTopP,
                                           voice.fishSeed, FishS2Audio::physicalCoreCount())}};
    std::vector<FishS2Audio::FilePart> files;
    if (referenceAudioPath) {
        fields.emplace_back(QStringLiteral("reference_text"), *transcript);
        QFile reference(*referenceAudioPath);
        if (!reference.open(QIODevice::ReadOnly))
            throw QuenlaError(kDomain, 7,
                              QStringLiteral("The selected voice sample could not be read."),
                              reference.errorString());
        files.push_back({QStringLiteral("reference"),
                         FishS2Audio::referenceFileName(*referenceAudioPath), reference.readAll()});
    }
    const QString boundary =
        QStringLiteral("quenla-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QByteArray body = FishS2Audio::multipartBody(fields, files, boundary);
    files.clear();

    QElapsedTimer clock;
    clock.start();
    auto send = perform(std::move(body), boundary, token);
    QByteArray wav = co_await std::move(send);
    if (!self)
        throw CancellationError();
    std::vector<float> samples = FishS2Audio::samplesFromWAV(wav);
    wav = QByteArray();
    if (model.features.supportsSpeedControl)
        samples = FishS2Audio::adjustSpeed(samples, double(voice.pacing));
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
