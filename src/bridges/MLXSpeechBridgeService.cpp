/*
 * Describes a second Python speech bridge, with its own runtime, folder and script, to the shared
 * bridge service. The constructor passes on a description whose function members lead back here:
 * one checks the reference transcript before the server starts, one builds the request, and one
 * sets thread and priority variables in the environment. The package list also forms the runtime
 * identifier, so the two cannot disagree. The settings are kept by reference for the transcript
 * check and must outlive the service.
 */
#include "bridges/MLXSpeechBridgeService.h"

#include "bridges/BridgeError.h"
#include "domain/SpeechStorage.h"
#include "foundation/Json.h"
#include "foundation/Logging.h"
#include "foundation/Text.h"

#include <climits>

namespace quenla {

namespace {

const QString kDomain = QStringLiteral("MLXSpeechBridgeService");

BridgeRuntimeProfile mlxSpeechRuntime()
{
    BridgeRuntimeProfile profile;
    profile.runtimeIdentifier = MLXSpeechBridgeService::runtimeIdentifier();
    // The bare "python3" paths say nothing about the minor version, so the range set below matters
    // for them: a "python3" that is really 3.12 falls outside it.
    profile.pythonCandidates = {
        QStringLiteral("/usr/local/bin/python3.13"),
        QStringLiteral("/usr/local/bin/python3"),
        QStringLiteral("/usr/bin/python3.13"),
        QStringLiteral("/usr/bin/python3"),
    };
    profile.minimumPythonMinor = 13;
    // Leaves the range open at the top, so 3.14 is within it as well as 3.13.
    profile.maximumPythonMinor = INT_MAX;
    profile.managedPythonMinorVersion = 13;
    profile.forcedRepair = false;
    profile.installs = {packageIndexInstall(MLXSpeechBridgeService::pinnedPackages())};
    // Runs as one program: a failed import ends it with an exception before the print, so the word
    // is seen only after all imports have worked. The text must match validationSuccessWord
    // exactly.
    profile.validationProgram =
        QStringList{
            QStringLiteral("import fastapi"),
            QStringLiteral("import soundfile"),
            QStringLiteral("import uvicorn"),
            QStringLiteral("import mlx_speech"),
            QStringLiteral("from mlx_speech.generation.fish_s2_pro import generate_fish_s2_pro"),
            QStringLiteral("print(\"mlx-speech-runtime-ok\")")}
            .join(u'\n');
    profile.validationSuccessWord = QStringLiteral("mlx-speech-runtime-ok");
    profile.creatingEnvironmentText =
        QStringLiteral("Creating mlx-speech Python environment\u2026");
    profile.updatingToolsText = QStringLiteral("Updating mlx-speech packaging tools\u2026");
    profile.installingText = QStringLiteral("Installing mlx-speech backend\u2026");
    // No forced repair, so no repair texts; a rebuild and a stale environment leave no line.
    profile.unsupportedPythonLine = QString();
    profile.stalePipLine = QString();
    profile.creatingVenvLine = QString();
    profile.installingLine = QStringLiteral("Installing mlx-speech runtime %1");
    // Takes three values in order: the interpreter, then its major and minor version. The line for
    // a skipped candidate takes the interpreter and the reason.
    profile.selectedPythonLine = QStringLiteral("Selected mlx-speech Python %1 version %2.%3");
    profile.skippingPythonLine = QStringLiteral("Skipping mlx-speech Python candidate %1: %2");
    profile.validationFailedText =
        QStringLiteral("The mlx-speech bridge runtime could not be validated.");
    profile.noInterpreterText = QStringLiteral("Quenla could not prepare its private Python 3.13 "
                                               "runtime for the Fish Audio S2 Pro 8-bit backend.");
    return profile;
}

void applyThreadsAndNice(QProcessEnvironment &environment)
{
    // The application's own values, taken as they stand; without them four threads and a nice
    // increment of ten keep the model from starving the window.
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    // Tests whether the variable exists, not whether it has text, so a variable set to an empty
    // value is passed on empty and does not become "4".
    const QString threads = own.contains(QStringLiteral("QUENLA_MLX_SPEECH_THREADS"))
                                ? own.value(QStringLiteral("QUENLA_MLX_SPEECH_THREADS"))
                                : QStringLiteral("4");
    // Different numeric libraries read different variables, so all three get the same number; with
    // the application's value at "8", each becomes "8". An entry already in the environment is
    // replaced.
    for (const char *name : {"OMP_NUM_THREADS", "VECLIB_MAXIMUM_THREADS", "MKL_NUM_THREADS"})
        environment.insert(QString::fromLatin1(name), threads);
    environment.insert(QStringLiteral("QUENLA_MLX_SPEECH_NICE"),
                       own.contains(QStringLiteral("QUENLA_MLX_SPEECH_NICE"))
                           ? own.value(QStringLiteral("QUENLA_MLX_SPEECH_NICE"))
                           : QStringLiteral("10"));
}

} // namespace

QString MLXSpeechBridgeService::runtimeIdentifier()
{
    // Built from the package list, so changing any pin, or even the order, changes the identifier.
    // It now starts "mlx-speech@pypi|mlx-speech==0.1.2|fastapi==0.135.1" and ends with the model
    // name.
    return QStringLiteral("mlx-speech@pypi|") + pinnedPackages().join(u'|') +
           QStringLiteral("|fish-s2-pro-8bit-mlx");
}

QStringList MLXSpeechBridgeService::pinnedPackages()
{
    return {QStringLiteral("mlx-speech==0.1.2"), QStringLiteral("fastapi==0.135.1"),
            QStringLiteral("uvicorn==0.42.0"), QStringLiteral("soundfile==0.13.1")};
}

// Throws only when four things hold together: there is reference audio, the model supports
// cloning, its policy requires a transcript, and the transcript is missing or blank. In every
// other case it returns without effect.
void MLXSpeechBridgeService::checkReferenceTranscript(const BridgeGenerateInputs &inputs,
                                                      const DefaultsStore &settings)
{
    // Comes first so that a request without a usable reference never looks up the policy.
    if (!inputs.referenceAudioPath || !inputs.model.features.supportsReferenceCloning)
        return;
    const std::optional<ReferenceSamplePolicy> policy =
        inputs.model.referenceSamplePolicy(settings, SpeechModelDescriptor::systemMemoryGB());
    // A transcript of only white space counts as none, and a model without a policy is let
    // through.
    if (!policy || !policy->requiresTranscript || nilIfBlank(inputs.referenceTranscript))
        return;
    throw BridgeError(
        kDomain, BridgeError::invalidMessage,
        inputs.model.displayName +
            QStringLiteral(" needs the exact spoken transcript for this voice sample. "
                           "Edit it in My Voices or choose a sample that includes a "
                           "transcript."));
}

// The sampling values prefixed "fish" are sent for every model, with no feature flag consulted;
// speed is the only conditional entry. The request's language, voice, style instruction and design
// prompt are not passed on.
QJsonValue MLXSpeechBridgeService::generatePayload(const BridgeGenerateInputs &inputs)
{
    const VoiceSettings &voice = inputs.request.voiceSettings;
    JsonObjectWriter payload;
    payload.set(u"modelID", inputs.model.id)
        .set(u"repoID", inputs.repoID)
        .set(u"text", inputs.request.text);
    if (inputs.model.features.supportsSpeedControl)
        payload.set(u"speed", voice.pacing);
    payload.set(u"refAudioPath", inputs.referenceAudioPath)
        .set(u"refText", inputs.referenceTranscript)
        .set(u"fishTemperature", voice.fishTemperature)
        .set(u"fishTopP", voice.fishTopP)
        .set(u"fishRepetitionPenalty", voice.fishRepetitionPenalty)
        .set(u"fishSeed", voice.fishSeed);
    return payload;
}

BridgeDescription MLXSpeechBridgeService::makeDescription(const DefaultsStore &settings)
{
    BridgeDescription d = embeddedScriptBridge(
        kDomain, QStringLiteral("MLX Speech Bridge"), QStringLiteral("MLXSpeechBridge"),
        QStringLiteral("quenla_mlx_speech_bridge.py"), kScriptVersion, &lcMLXSpeechBridge);
    d.containerDirectory = [] { return SpeechStorage::mlxSpeechContainerDirectory(); };
    d.ensureDirectories = [] { SpeechStorage::ensureMLXSpeechDirectories(); };
    d.logWriteFailureText = QStringLiteral("Failed to append mlx-speech log: %1");
    d.startFailureText = QStringLiteral("The mlx-speech bridge failed to start.");
    d.busyText = QStringLiteral("Another Fish Audio generation is already running. Wait for it to "
                                "finish or cancel it first.");
    // The empty third member means this bridge has no special text for a runtime mismatch.
    d.replyErrors = {kDomain, QStringLiteral("The mlx-speech bridge returned an invalid response."),
                     std::nullopt};
    d.invalidAudioText = QStringLiteral("The mlx-speech bridge returned invalid audio data.");
    d.readinessDeadline = std::chrono::seconds(30);
    d.listeningTestBeforeHealth = true;
    d.logVersionMismatch = false;
    d.staleListenersLine =
        QStringLiteral("Terminating stale mlx-speech listener(s) on port %1: %2");
    d.cleanup = BridgeDescription::Cleanup::onStart;
    // The retry here is a restart after a Metal failure, not a rebuild of the Python environment,
    // which agrees with forcedRepair being false in the runtime profile.
    d.repair = BridgeDescription::Repair::restartOnMetalFailureOnce;
    d.generatePayload = &MLXSpeechBridgeService::generatePayload;
    // The store outlives every bridge made with it.
    d.validateBeforeStart = [&settings](const BridgeGenerateInputs &inputs) {
        checkReferenceTranscript(inputs, settings);
    };
    d.installLog = BridgeDescription::InstallLog::none;
    d.installErrorPrefix = QString();
    d.hubToken = BridgeDescription::HubToken::readLegacyFile;
    // A plain function pointer is enough, since the function reads the process environment itself
    // and needs no settings.
    d.adjustEnvironment = &applyThreadsAndNice;
    d.runtime = mlxSpeechRuntime();
    return d;
}

// The description keeps a reference to dependencies.settings inside its transcript check, so the
// store passed in must live as long as this service.
MLXSpeechBridgeService::MLXSpeechBridgeService(int port, Dependencies dependencies, QObject *parent)
    : BridgeService(makeDescription(dependencies.settings), port, dependencies, parent)
{
}

} // namespace quenla
