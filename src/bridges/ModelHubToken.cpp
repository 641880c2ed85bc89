#include "bridges/ModelHubToken.h"

#include "foundation/NamedSignals.h"
#include "foundation/SignalRace.h"

#include <QFile>
#include <QPointer>
#include <QStringDecoder>

#include <qt6keychain/keychain.h>

#include <sys/stat.h>

#include <chrono>

namespace quenla::ModelHubToken {

namespace {

using namespace std::chrono_literals;

// A secret service that never answers (a locked keyring waiting for a prompt nobody sees) must not
// hold a server start: the token is then looked for as if the store had none.
constexpr auto kStoreTimeout = 5s;

std::optional<QString> nonEmpty(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

void say(const Lookup &lookup, const QString &line)
{
    if (lookup.log)
        lookup.log(line);
}

std::optional<QString> readLegacyFile(const Lookup &lookup)
{
    if (lookup.legacyFile.isEmpty())
        return std::nullopt;
    const QByteArray path = QFile::encodeName(lookup.legacyFile);
    struct stat info;
    if (::stat(path.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    // A secret readable by other users of the computer is closed to them before it is used.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
        ::chmod(path.constData(), S_IRUSR | S_IWUSR) == 0)
        say(lookup, QStringLiteral(
                        "Restricted the plaintext model-hub token file to its owner (mode 0600)"));
    QFile file(lookup.legacyFile);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(64 * 1024);
    auto decoder = QStringDecoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return nonEmpty(text);
}

} // namespace

QCoro::Task<std::optional<QString>> readStore()
{
    auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(kService));
    job->setKey(QString::fromLatin1(kKey));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    std::optional<QString> result;
    bool answered = false;
    // The keychain's library is loaded on first use, so its signals are reached by name. The
    // answer is taken while this call waits for it: the listener goes with the call, and an
    // answer after the time-out reaches nothing. The job deletes itself once it has finished;
    // one that never answers is left to do so.
    QObject listener;
    connectByName(job, SIGNAL(finished(QKeychain::Job *)), &listener, [job, &answered, &result] {
        answered = true;
        if (job->error() == QKeychain::NoError)
            result = job->textData();
    });
    SignalRace answer{std::chrono::milliseconds(kStoreTimeout)};
    answer.onNamed(job, SIGNAL(finished(QKeychain::Job *)), 0);
    job->start();
    co_await answer;
    co_return answered ? result : std::nullopt;
}

QCoro::Task<bool> writeStore(QString token)
{
    auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(kService));
    job->setKey(QString::fromLatin1(kKey));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setTextData(token);
    bool answered = false;
    bool stored = false;
    QObject listener;
    connectByName(job, SIGNAL(finished(QKeychain::Job *)), &listener, [job, &answered, &stored] {
        answered = true;
        stored = job->error() == QKeychain::NoError;
    });
    SignalRace answer{std::chrono::milliseconds(kStoreTimeout)};
    answer.onNamed(job, SIGNAL(finished(QKeychain::Job *)), 0);
    job->start();
    co_await answer;
    co_return stored;
}

QCoro::Task<std::optional<QString>> find(Lookup lookup)
{
    for (const char *name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN"}) {
        if (const std::optional<QString> token = nonEmpty(qEnvironmentVariable(name)))
            co_return token;
    }
    auto stored = readStore();
    if (const std::optional<QString> fromStore = co_await std::move(stored)) {
        if (const std::optional<QString> token = nonEmpty(*fromStore))
            co_return token;
    }
    const std::optional<QString> legacy = readLegacyFile(lookup);
    if (!legacy)
        co_return std::nullopt;
    if (!lookup.moveLegacyFile) {
        say(lookup, QStringLiteral("Using the model-hub token of a plaintext file"));
        co_return legacy;
    }
    auto move = writeStore(*legacy);
    if (co_await std::move(move)) {
        QFile::remove(lookup.legacyFile);
        say(lookup, QStringLiteral("Moved the model-hub token from its plaintext file into the "
                                   "secret service"));
    } else {
        say(lookup, QStringLiteral("Using the model-hub token of a plaintext file: no secret "
                                   "service took it"));
    }
    co_return legacy;
}

} // namespace quenla::ModelHubToken
