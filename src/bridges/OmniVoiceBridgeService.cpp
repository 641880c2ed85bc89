/*
 * Describes the OmniVoice server to the shared BridgeService and turns a generation request into
 * the JSON body for it. The constructor passes the result of makeDescription() to the base class;
 * that description carries the Python runtime from omniVoiceRuntime(), the user-facing texts and a
 * pointer to generatePayload(). The class adds no state of its own, so a change of behaviour here
 * is a change of the description or of the payload.
 */
#include "bridges/OmniVoiceBridgeService.h"

#include "domain/OmniVoiceLanguages.h"
#include "domain/SpeechStorage.h"
#include "foundation/Logging.h"

#include <cmath>

namespace quenla {

namespace {

BridgeRuntimeProfile omniVoiceRuntime()
{
    // Every requirement is pinned, and the pins are part of the identifier: a new pin reinstalls.
    // PyTorch comes from its CPU wheel index: PyPI's Linux wheels are the CUDA build, gigabytes
    // that a computer without an NVIDIA card never uses.
    const QStringList torch{QStringLiteral("torch==2.8.0"), QStringLiteral("torchaudio==2.8.0")};
    // omnivoice has to stay first: the identifier below skips the first entry.
    const QStringList packages{
        QStringLiteral("omnivoice==0.1.4"),       QStringLiteral("soundfile==0.13.1"),
        QStringLiteral("librosa==0.11.0"),        QStringLiteral("fastapi==0.116.1"),
        QStringLiteral("uvicorn==0.35.0"),        QStringLiteral("pydantic==2.11.7"),
        QStringLiteral("huggingface_hub==0.34.4")};

    BridgeRuntimeProfile profile;
    profile.runtimeIdentifier = QStringLiteral("omnivoice-tts@0.1.4|") + torch.join(u'|') + u'|' +
                                packages.mid(1).join(u'|') + QStringLiteral("|tts:omnivoice");
    profile.pythonCandidates = python311And312Candidates();
    profile.managedPythonMinorVersion = 12;
    // Two entries, since torch and torchaudio have an index of their own while the other packages
    // share the general one.
    profile.installs = {
        {torch, QString::fromLatin1(kTorchIndexSetting),
         QStringLiteral("https://download.pytorch.org/whl/cpu")},
        packageIndexInstall(packages),
    };
    // A failed import ends the program before the print, so the success word appears only when all
    // five modules load.
    profile.validationProgram = QStringLiteral("import fastapi\nimport soundfile\nimport uvicorn\n"
                                               "import torch\nimport omnivoice\n"
                                               "print(\"omnivoice-runtime-ok\")");
    profile.validationSuccessWord = QStringLiteral("omnivoice-runtime-ok");
    profile.creatingEnvironmentText =
        QStringLiteral("Creating local Python environment for OmniVoice\u2026");
    profile.updatingToolsText = QStringLiteral("Updating Python packaging tools\u2026");
    profile.installingText =
        QStringLiteral("Installing OmniVoice backend (this downloads PyTorch, one-time)\u2026");
    profile.repairingText = QStringLiteral("Repairing local Python environment\u2026");
    profile.installingAfterRepairText = QStringLiteral("Installing OmniVoice backend\u2026");
    profile.unsupportedPythonLine =
        QStringLiteral("Existing OmniVoice runtime uses unsupported Python %1.%2; recreating");
    profile.stalePipLine = QStringLiteral("Existing OmniVoice runtime has stale pip; recreating");
    profile.creatingVenvLine = QStringLiteral("Creating OmniVoice venv using %1");
    profile.installingLine = QStringLiteral("Installing OmniVoice runtime %1");
    profile.validationFailedText = QStringLiteral("The OmniVoice runtime could not be validated.");
    profile.noInterpreterText =
        QStringLiteral("OmniVoice could not prepare Quenla's private Python 3.12 runtime.");
    // PyTorch's MPS allocator reads this; 0.0 lifts its upper limit on memory.
    profile.extraEnvironment = {
        {QStringLiteral("PYTORCH_MPS_HIGH_WATERMARK_RATIO"), QStringLiteral("0.0")}};
    return profile;
}

} // namespace

BridgeDescription OmniVoiceBridgeService::makeDescription()
{
    BridgeDescription d = embeddedScriptBridge(
        QStringLiteral("OmniVoiceBridgeService"), QStringLiteral("OmniVoice Bridge"),
        QStringLiteral("OmniVoiceBridge"), QStringLiteral("quenla_omnivoice_bridge.py"),
        kScriptVersion, &lcOmniVoiceBridge);
    // Lambdas, so the folder is asked for at the time of use and not while the description is
    // built.
    d.containerDirectory = [] { return SpeechStorage::omniVoiceContainerDirectory(); };
    d.ensureDirectories = [] { SpeechStorage::ensureOmniVoiceDirectories(); };
    d.logWriteFailureText = QStringLiteral("Failed to append OmniVoice bridge log: %1");
    d.startFailureText = QStringLiteral("The OmniVoice backend failed to start.");
    d.busyText = QStringLiteral("Another OmniVoice generation is already running. Wait for it to "
                                "finish or cancel it first.");
    // Copies d.errorDomain, so a change of the domain has to come before this line.
    d.replyErrors = {d.errorDomain, QStringLiteral("The bridge returned an invalid response."),
                     std::nullopt};
    d.invalidAudioText = QStringLiteral("The bridge returned invalid audio data.");
    d.readinessDeadline = std::chrono::seconds(60);
    d.listeningTestBeforeHealth = false;
    d.cleanup = BridgeDescription::Cleanup::onStart;
    d.repair = BridgeDescription::Repair::none;
    d.generatePayload = &OmniVoiceBridgeService::generatePayload;
    d.installLog = BridgeDescription::InstallLog::quiet;
    d.installErrorPrefix = QString();
    d.runtime = omniVoiceRuntime();
    return d;
}

QJsonValue OmniVoiceBridgeService::generatePayload(const BridgeGenerateInputs &inputs)
{
    OmniVoiceGeneratePayload payload;
    payload.modelID = inputs.model.id;
    payload.repoID = inputs.repoID;
    payload.text = inputs.request.text;
    const std::optional<QString> &code = inputs.request.omniVoiceLanguageCode;
    // A missing code, an empty one and "auto" all leave the payload's language unset.
    if (code && !code->isEmpty() && *code != QLatin1String("auto")) {
        const std::optional<OmniVoiceLanguage> language = OmniVoiceLanguages::language(*code);
        payload.language = language ? language->englishName : *code;
    }
    // A pacing of 1.005 is within 0.01 of normal and leaves the speed unset; 1.2 is sent, provided
    // the model supports speed control.
    const float pacing = inputs.request.voiceSettings.pacing;
    if (inputs.model.features.supportsSpeedControl && std::fabs(pacing - 1.0f) >= 0.01f)
        payload.speed = pacing;
    payload.refAudioPath = inputs.referenceAudioPath;
    payload.refText = inputs.referenceTranscript;
    return toJson(payload);
}

// makeDescription() is static, so it can run here before the base class is built.
OmniVoiceBridgeService::OmniVoiceBridgeService(int port, Dependencies dependencies, QObject *parent)
    : BridgeService(makeDescription(), port, dependencies, parent)
{
}

} // namespace quenla
