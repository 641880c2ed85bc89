/*
 * Keeps the persistent list of installed models for a speech engine that this build cannot run.
 * The constructor reads the list from the engine root into memory. Removal then deletes a model's
 * snapshot, writes the shortened list back and only afterwards updates the copy in memory.
 * Generating and installing both end in the same error, and the health check reports no server.
 */
#include "bridges/LocalSpeechServerService.h"

#include "bridges/BridgeError.h"
#include "domain/SpeechStorage.h"
#include "foundation/AtomicFile.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace quenla {

namespace {

QString installedListPath(const QString &engineRoot)
{
    return QDir(engineRoot).filePath(QString::fromLatin1(SpeechStorage::kInstalledModelsFileName));
}

} // namespace

// The list is loaded through m_engineRoot, not the parameter, which has been moved from by then.
// This relies on m_engineRoot being declared before m_installedModelIDs in the class, because
// members are initialised in declaration order.
LocalSpeechServerService::LocalSpeechServerService(QString errorDomain, QString engineName,
                                                   QString engineRoot, int port,
                                                   const DefaultsStore &settings, QObject *parent)
    : BridgeServerEngine(parent)
    , m_errorDomain(std::move(errorDomain))
    , m_engineName(std::move(engineName))
    , m_engineRoot(std::move(engineRoot))
    , m_port(port)
    , m_settings(settings)
    , m_installedModelIDs(loadInstalledModelIDs(m_engineRoot))
{
}

QSet<QString> LocalSpeechServerService::loadInstalledModelIDs(const QString &engineRoot)
{
    QFile file(installedListPath(engineRoot));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // A damaged list must not stop the service from being constructed, so a decoding error is
    // logged and gives an empty set.
    try {
        const QStringList ids = decodeJsonData<QStringList>(file.readAll());
        return QSet<QString>(ids.begin(), ids.end());
    } catch (const std::exception &error) {
        qCWarning(lcSpeechEngine) << "Ignoring unreadable installed model list in" << engineRoot
                                  << userFacingDescription(error);
        return {};
    }
}

void LocalSpeechServerService::saveInstalledModelIDs(const QString &engineRoot,
                                                     const QSet<QString> &ids)
{
    // A QSet has no stable order, so sorting makes the same set of models give the same file
    // contents.
    QStringList sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    // The folder comes first because the list is written inside it; a failure here throws before
    // the old list is touched.
    if (!makePrivateFolder(engineRoot))
        throw BridgeError(QStringLiteral("SpeechStorage"), BridgeError::serverUnavailable,
                          QStringLiteral("The engine folder could not be created."), engineRoot);
    writeFileAtomically(installedListPath(engineRoot), encodeJsonData(sorted));
}

std::optional<QString>
LocalSpeechServerService::repositoryFor(const SpeechModelDescriptor &model) const
{
    return model.effectiveRepoID(m_settings, SpeechModelDescriptor::systemMemoryGB());
}

void LocalSpeechServerService::throwUnavailable() const
{
    throw BridgeError(
        m_errorDomain, BridgeError::serverUnavailable,
        QStringLiteral("%1 is not available in this build of Quenla.").arg(m_engineName));
}

QCoro::Task<SpeechGenerationResult> LocalSpeechServerService::generate(SpeechGenerationRequest,
                                                                       SpeechModelDescriptor,
                                                                       std::optional<QString>,
                                                                       std::optional<QString>)
{
    throwUnavailable();
    // Never reached, but the co_return makes this function a coroutine, so the error is delivered
    // to whoever awaits the task instead of leaving the call itself.
    co_return {};
}

QCoro::Task<void> LocalSpeechServerService::install(SpeechModelDescriptor,
                                                    BridgeInstallProgressHandler)
{
    throwUnavailable();
    co_return;
}

QCoro::Task<void> LocalSpeechServerService::remove(SpeechModelDescriptor model)
{
    const std::optional<QString> repository = repositoryFor(model);
    if (!repository)
        co_return;
    SpeechStorage::removeHuggingFaceSnapshot(
        *repository, QDir(m_engineRoot).filePath(QStringLiteral("huggingface")));
    // Works on a copy, so if saving throws, the list in memory still names the model. An id that
    // was not in the list changes nothing, though the file is written again.
    QSet<QString> remaining = m_installedModelIDs;
    remaining.remove(model.id);
    saveInstalledModelIDs(m_engineRoot, remaining);
    m_installedModelIDs = remaining;
}

QCoro::Task<std::optional<BridgeHealthResponse>> LocalSpeechServerService::health()
{
    // No server of this kind runs in this build, so no port answers.
    co_return std::nullopt;
}

} // namespace quenla
