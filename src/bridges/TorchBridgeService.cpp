/*
 * Turns a Torch profile into a bridge service by filling in a BridgeDescription, partly with
 * functions to be called later: one assembles the Python server, others build the JSON bodies for
 * generating and installing. The constructor hands this description to BridgeService and then
 * builds a TorchBridgeRuntime from the context the base provides; prepareRuntime() passes its work
 * on to that object. The profile's file table links the parts, since payloads, log lines and the
 * repository name all look a model up there by its id.
 */
#include "bridges/TorchBridgeService.h"

#include "bridges/BridgeError.h"
#include "bridges/ManagedCondaRuntime.h"
#include "bridges/TorchBridgeRuntime.h"
#include "domain/SpeechStorage.h"
#include "foundation/AppPaths.h"
#include "foundation/Json.h"
#include "foundation/Logging.h"
#include "foundation/PrivateFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

namespace quenla {

namespace {

const QString kDomain = QStringLiteral("TorchBridgeService");

// Trims the section, so that serverScript() alone decides on the empty lines between the parts. A
// section that cannot be opened throws, with its name as the detail, instead of yielding a server
// with a hole in it.
QString frameSection(const QString &name)
{
    loadBridgeScripts();
    QFile file(QStringLiteral(":/bridges/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw BridgeError(kDomain, BridgeError::serverUnavailable,
                          QStringLiteral("The speech server program is missing from this build."),
                          name);
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Gives nothing for a feature the model lacks or for text of only spaces, so that
// generatePayload() leaves the key out instead of sending an empty string. With support, "  calm
// " becomes "calm".
std::optional<QString> trimmedText(bool supported, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (!supported || trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QJsonArray patternArray(const QStringList &patterns)
{
    QJsonArray array;
    for (const QString &pattern : patterns)
        array.append(pattern);
    return array;
}

// Both the generate and the install body start from this object, so they name the same repository,
// revision and patterns for a model.
QJsonObject filesObject(const QString &modelID, const TorchBridgeModelFiles &files)
{
    QJsonObject object;
    object.insert(QStringLiteral("modelID"), modelID);
    object.insert(QStringLiteral("repoID"), files.repoID);
    object.insert(QStringLiteral("revision"), files.revision);
    object.insert(QStringLiteral("allowPatterns"), patternArray(files.allowPatterns));
    return object;
}

BridgeRuntimeProfile torchEnvironment(const QString &resourceFolder)
{
    BridgeRuntimeProfile runtime;
    runtime.extraEnvironment = {
        {QStringLiteral("HF_HUB_DISABLE_SHARED_BLOBS"), QStringLiteral("1")},
        {QStringLiteral("HF_HUB_DISABLE_TELEMETRY"), QStringLiteral("1")},
        // These servers always run PyTorch's CPU build, whatever the user's environment says.
        {QStringLiteral("QUENLA_TORCH_DEVICE"), QStringLiteral("cpu")},
    };
    // The source folders are optional: each variable is set only when its folder exists, so the
    // server is never pointed at a path that is not there.
    const QString breeze = QDir(resourceFolder).filePath(QStringLiteral("breeze-tts"));
    if (QFileInfo(breeze).isDir())
        runtime.extraEnvironment.emplace_back(QStringLiteral("BREEZE_SRC"), breeze);
    const QString spark = QDir(resourceFolder).filePath(QStringLiteral("spark-tts"));
    if (QFileInfo(spark).isDir())
        runtime.extraEnvironment.emplace_back(QStringLiteral("QUENLA_SPARKTTS_SRC"), spark);
    return runtime;
}

} // namespace

QString TorchBridgeService::defaultResourceFolder()
{
    return QDir(AppPaths::resourceDirectory()).filePath(QStringLiteral("TorchRuntime"));
}

QByteArray TorchBridgeService::serverScript(const TorchBridgeProfile &profile,
                                            const QString &bridgeNamespace)
{
    // The shared part goes into the header before the placeholders are replaced, so any
    // placeholder it holds is filled in as well.
    const QString header = QString::fromUtf8(
        insertSharedServerPart(frameSection(QStringLiteral("torch_bridge_header.py")).toUtf8()));
    const QString modelCode = profile.modelCode ? profile.modelCode() : QString();
    // Two newlines leave one empty line between trimmed parts. A profile without model code gets
    // an empty string here, which leaves three empty lines between header and tail; Python ignores
    // them.
    QString script = header + QStringLiteral("\n\n") + modelCode + QStringLiteral("\n\n") +
                     frameSection(QStringLiteral("torch_bridge_tail.py")) + u'\n';
    // In this order: a later value can never hold an earlier placeholder that gets replaced.
    script.replace(QStringLiteral("__RUNTIME_PACKAGE__"), profile.runtimePackage);
    script.replace(QStringLiteral("__INSTANCE_ID__"), bridgeNamespace);
    script.replace(QStringLiteral("__SCRIPT_VERSION__"), profile.scriptVersion);
    script.replace(QStringLiteral("__BRIDGE_NAME__"), profile.name);
    return script.toUtf8();
}

QJsonValue TorchBridgeService::generatePayload(const TorchBridgeProfile &profile,
                                               const BridgeGenerateInputs &inputs)
{
    // The model's id has to be in the profile's file table: at() throws std::out_of_range for an
    // unknown one, not the BridgeError that modelFiles() raises.
    const TorchBridgeModelFiles &files = profile.files.at(inputs.model.id);
    // A profile may have no options function; the body then carries no language and an empty
    // options object.
    const TorchBridgeGenerateOptions options = profile.options
                                                   ? profile.options(inputs.request, inputs.model)
                                                   : TorchBridgeGenerateOptions{};
    const SpeechModelFeatures &features = inputs.model.features;
    QJsonObject body = filesObject(inputs.model.id, files);
    body.insert(QStringLiteral("text"), inputs.request.text);
    if (options.language)
        body.insert(QStringLiteral("language"), *options.language);
    if (inputs.referenceAudioPath)
        body.insert(QStringLiteral("refAudioPath"), *inputs.referenceAudioPath);
    if (inputs.referenceTranscript)
        body.insert(QStringLiteral("refText"), *inputs.referenceTranscript);
    // Prompt and instruction depend on the model's features, so text left in the request from a
    // model that supports them is not sent to one that does not.
    if (const auto prompt =
            trimmedText(features.supportsVoiceDesign, inputs.request.voiceDesignPrompt))
        body.insert(QStringLiteral("voiceDesignPrompt"), *prompt);
    if (const auto style =
            trimmedText(features.supportsStyleInstruction, inputs.request.styleInstruction))
        body.insert(QStringLiteral("styleInstruction"), *style);
    QJsonObject values;
    for (const auto &[key, value] : options.values)
        values.insert(key, value);
    // Inserted even without values, so the key is present in every generate body, unlike the
    // optional ones above.
    body.insert(QStringLiteral("options"), values);
    return body;
}

// The functions stored in the description capture the profile or its container name by value,
// because they outlive this call and the reference it was given. Capturing by reference would
// leave them pointing at the constructor's parameter, which is moved from and then destroyed.
BridgeDescription TorchBridgeService::makeDescription(const TorchBridgeProfile &profile,
                                                      const QString &resourceFolder)
{
    BridgeDescription d;
    d.errorDomain = kDomain;
    d.bridgeName = profile.name + QStringLiteral(" Bridge");
    const QString container = profile.containerName;
    // The path is worked out at each call and not stored, so it follows whatever support root is
    // in force at that moment.
    d.containerDirectory = [container] {
        return QDir(SpeechStorage::supportRoot()).filePath(container);
    };
    d.ensureDirectories = [container] {
        const QString home =
            QDir(SpeechStorage::torchBridgeRoot(container)).filePath(QStringLiteral("huggingface"));
        if (!makePrivateFolder(home))
            throw BridgeError(kDomain, BridgeError::serverUnavailable,
                              QStringLiteral("Quenla could not create the folder of the "
                                             "speech engine."),
                              home);
    };
    d.containerMark = container;
    d.scriptFileName = profile.scriptName;
    d.scriptVersion = profile.scriptVersion;
    d.assembleScript = [profile](const QString &bridgeNamespace) {
        return serverScript(profile, bridgeNamespace);
    };
    // Isolated mode keeps Python's environment variables and the user's site folder away from the
    // server. pip and the probe in TorchBridgeRuntime run with the same flag, so the server finds
    // the packages that were validated.
    d.interpreterOptions = {QStringLiteral("-I")};
    d.logCategory = &lcTorchBridge;
    d.logWriteFailureText = QStringLiteral("Failed to append Torch bridge log: %1");
    d.startFailureText = QStringLiteral("The %1 backend failed to start.").arg(profile.name);
    d.busyText =
        QStringLiteral("Another %1 generation is already running. Wait for it to finish or "
                       "cancel it first.")
            .arg(profile.name);
    d.replyErrors = {kDomain, QStringLiteral("The bridge returned an invalid response."),
                     std::nullopt};
    d.invalidAudioText = QStringLiteral("The bridge returned invalid audio data.");
    d.readinessDeadline = std::chrono::seconds(120);
    d.listeningTestBeforeHealth = false;
    d.cleanup = BridgeDescription::Cleanup::onStart;
    d.repair = BridgeDescription::Repair::none;
    d.generatePayload = [profile](const BridgeGenerateInputs &inputs) {
        return generatePayload(profile, inputs);
    };
    d.generateReplyNamesModel = false;
    // The QString argument is ignored: repository and revision come from the pinned table. As in
    // generatePayload(), an id missing there makes at() throw.
    d.installPayload = [profile](const SpeechModelDescriptor &model,
                                 const QString &) -> QJsonValue {
        return filesObject(model.id, profile.files.at(model.id));
    };
    // One arg() call fills all three places in a single pass, so a percent sign in an id is not
    // mistaken for a place. Model "m" from "org/m" at revision "abc" is logged as "Install
    // requested modelID=m repoID=org/m@abc".
    d.installRequestedLine = [profile](const SpeechModelDescriptor &model, const QString &repoID) {
        return QStringLiteral("Install requested modelID=%1 repoID=%2@%3")
            .arg(model.id, repoID, profile.files.at(model.id).revision);
    };
    d.installFinishedLine = [](const SpeechModelDescriptor &model, const QString &) {
        return QStringLiteral("Install finished modelID=%1").arg(model.id);
    };
    d.installLog = BridgeDescription::InstallLog::quiet;
    d.installErrorPrefix = QString();
    d.runtime = torchEnvironment(resourceFolder);
    return d;
}

// The base class is initialised before m_profile, so makeDescription() and the port prefix read
// the parameter while it is still whole; it is moved from only afterwards. Settings and conda
// manager are references in the dependencies and have to outlive the service.
TorchBridgeService::TorchBridgeService(TorchBridgeProfile profile, TorchDependencies dependencies,
                                       QObject *parent)
    : BridgeService(
          makeDescription(profile, dependencies.resourceFolder.isEmpty()
                                       ? defaultResourceFolder()
                                       : dependencies.resourceFolder),
          SpeechStorage::port(SpeechStorage::torchBridgePortPrefix(profile.containerName)),
          {dependencies.settings, nullptr}, parent)
    , m_profile(std::move(profile))
{
    // Built in the body, when the base that supplies runtimeContext() is complete and m_profile is
    // filled. An empty folder is resolved by the same rule as for the description above; the two
    // have to agree, or the lockfile and the source folders would come from different places.
    m_torchRuntime = std::make_unique<TorchBridgeRuntime>(
        m_profile, runtimeContext(), dependencies.conda,
        dependencies.resourceFolder.isEmpty() ? defaultResourceFolder()
                                              : dependencies.resourceFolder);
}

// Defined here because the header only forward-declares TorchBridgeRuntime, and unique_ptr needs
// the complete type to delete it.
TorchBridgeService::~TorchBridgeService() = default;

// The reference points into m_profile and is valid only as long as the service lives. An unknown
// id becomes an error that names the model as the user sees it.
const TorchBridgeModelFiles &
TorchBridgeService::modelFiles(const SpeechModelDescriptor &model) const
{
    const auto found = m_profile.files.find(model.id);
    if (found == m_profile.files.end())
        throw BridgeError(kDomain, BridgeError::modelUnavailable,
                          QStringLiteral("%1 has no %2 download description.")
                              .arg(model.displayName, m_profile.name));
    return found->second;
}

// Never answers with nullopt: a model outside the profile's table ends in the exception of
// modelFiles().
std::optional<QString> TorchBridgeService::repositoryFor(const SpeechModelDescriptor &model) const
{
    return modelFiles(model).repoID;
}

// The work runs on the runtime object this service owns, so the service has to stay alive until
// the task has ended.
QCoro::Task<void> TorchBridgeService::prepareRuntime(BridgeProgressText progress,
                                                     CancellationToken token)
{
    auto prepare = m_torchRuntime->prepare(std::move(progress), token);
    co_await std::move(prepare);
}

} // namespace quenla
