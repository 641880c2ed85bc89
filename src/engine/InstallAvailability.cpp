/*
 * Works out whether a model can be installed on this computer at all and, if not, puts the
 * obstacle into one sentence for the user. `InstallRoads::probe` gathers the facts from files and
 * settings into plain booleans. `unavailableReason` then judges one model against those booleans
 * and touches neither disk nor settings, so a single probe can serve a whole list of models.
 */
#include "engine/InstallAvailability.h"

#include "bridges/BridgeRuntimeProfile.h"
#include "bridges/FishS2Service.h"
#include "bridges/ManagedCondaRuntime.h"
#include "bridges/ManagedPythonRuntime.h"
#include "bridges/TorchBridgeRuntime.h"
#include "bridges/TorchBridgeService.h"
#include "foundation/DefaultsStore.h"

#include <QDir>
#include <QFileInfo>

namespace quenla {

namespace {

// QFileInfo follows links, so a link to a program counts. Folders usually carry the execute
// permission too, which is why isFile() is asked as well. An empty path or a missing file gives
// false.
bool isExecutable(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.isExecutable();
}

// Two names compared as they are: a pattern would be compiled for them at every start-up, when
// the engine asks which models can be installed.
bool namesSupportedPython(QStringView fileName)
{
    if (!fileName.startsWith(u"python3."))
        return false;
    // The prefix is 8 characters long, so "python3.12" leaves "12" and passes. The rest must match
    // whole: "python3.1" leaves "1" and "python3.11-config" leaves "11-config", and both are
    // refused.
    const QStringView minor = fileName.mid(8);
    return minor == u"11" || minor == u"12";
}

QString sentence(const QString &what, const QString &where, const QString &model)
{
    // The three texts go in with one arg() call, so a percent sign followed by a digit inside a
    // model name stays text and is not taken for a further marker.
    return QStringLiteral("This build does not include %1 (%2), which installing %3 needs; the "
                          "README says how a build gets it.")
        .arg(what, where, model);
}

} // namespace

bool InstallRoads::hasSupportedPython(const QStringList &candidates)
{
    // The first match ends the search, and an empty list gives false. A link named "python3" that
    // resolves to "python3.12" counts; one that resolves to "python3.13" does not.
    for (const QString &candidate : candidates) {
        if (!isExecutable(candidate))
            continue;
        // "python3" tells its version only through its link; a plain "python3" binary would
        // have to be run, and the launch starts no process for this.
        if (namesSupportedPython(QFileInfo(candidate).fileName()) ||
            namesSupportedPython(QFileInfo(QFileInfo(candidate).canonicalFilePath()).fileName()))
            return true;
    }
    return false;
}

InstallRoads InstallRoads::probe(const DefaultsStore &settings, const ManagedPythonRuntime &python,
                                 const QString &torchResourceFolder)
{
    InstallRoads roads;
    const QString torchFolder = torchResourceFolder.isEmpty()
                                    ? TorchBridgeService::defaultResourceFolder()
                                    : torchResourceFolder;
    roads.torchRuntimeDescription =
        ManagedCondaRuntime::lockfilePath(QString::fromLatin1(TorchBridgeRuntime::kLockfileName),
                                          torchFolder)
            .has_value();
    // For both source folders only their presence is tested, not what they hold.
    roads.breezeSources =
        QFileInfo(QDir(torchFolder).filePath(QStringLiteral("breeze-tts"))).isDir();
    roads.sparkSources = QFileInfo(QDir(torchFolder).filePath(QStringLiteral("spark-tts"))).isDir();
    roads.fishS2Server = isExecutable(FishS2Service::executablePath(settings));
    // The three ways are tried in turn, so the settings and the installed interpreter are looked
    // at only when no candidate fits. A checksum setting of nothing but spaces counts as absent.
    roads.pythonRuntime = hasSupportedPython(python311And312Candidates()) ||
                          !settings.string(QString::fromLatin1(kUVDigestSetting))
                               .value_or(QString())
                               .trimmed()
                               .isEmpty() ||
                          python.installedPythonExecutable(12).has_value();
    return roads;
}

std::optional<QString> unavailableReason(const SpeechModelDescriptor &model,
                                         const InstallRoads &roads)
{
    // Asked before the backend kind, because a bundled model needs no road even when its kind
    // would.
    if (model.isBundled)
        return std::nullopt;
    switch (model.backendKind) {
    case SpeechBackendKind::nativeKokoro:
        return std::nullopt;
    case SpeechBackendKind::mlxBridge:
    case SpeechBackendKind::omniVoiceBridge:
        if (roads.pythonRuntime)
            return std::nullopt;
        return QStringLiteral("This computer has no Python 3.11 or 3.12, and this build does not "
                              "include the checksum under which Quenla downloads its own Python, "
                              "which installing %1 needs; the README says how a build gets it.")
            .arg(model.displayName);
    case SpeechBackendKind::torchBridge:
        // Each PyTorch model needs the lockfile, so it is asked for first: with both it and the
        // Breeze sources absent, the user reads about the lockfile. Models other than the two
        // named below need nothing more.
        if (!roads.torchRuntimeDescription)
            return sentence(QStringLiteral("the PyTorch runtime description"),
                            QStringLiteral("TorchRuntime/") +
                                QString::fromLatin1(TorchBridgeRuntime::kLockfileName) +
                                QStringLiteral(".lock"),
                            model.displayName);
        if (model.id == QLatin1String("breeze-tts-2") && !roads.breezeSources)
            return sentence(QStringLiteral("the Breeze TTS 2 inference sources"),
                            QStringLiteral("TorchRuntime/breeze-tts"), model.displayName);
        if (model.id == QLatin1String("spark") && !roads.sparkSources)
            return sentence(QStringLiteral("the Spark TTS inference sources"),
                            QStringLiteral("TorchRuntime/spark-tts"), model.displayName);
        return std::nullopt;
    case SpeechBackendKind::nativeFishS2:
        if (roads.fishS2Server)
            return std::nullopt;
        return sentence(QStringLiteral("the Fish Audio S2 Pro server program"),
                        QStringLiteral("s2"), model.displayName);
    }
    // Reached only by a kind that no case names; such a model counts as installable.
    return std::nullopt;
}

} // namespace quenla
