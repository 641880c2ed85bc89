/*
 * Describes one Python speech bridge to the shared bridge service and builds the requests sent to
 * it. The constructor turns the settings into a description that holds the messages, the start and
 * repair policies, the Python runtime profile and a pointer to the payload builder. The runtime
 * profile in turn draws on the pinned package list and the runtime identifier. The settings affect
 * only where the source archive comes from and which digest it must have.
 */
#include "bridges/MLXAudioBridgeService.h"

#include "domain/SpeechLanguage.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "foundation/Json.h"
#include "foundation/Logging.h"

namespace quenla {

namespace {

const QString kDomain = QStringLiteral("MLXAudioBridgeService");

// A value that is missing or only white space counts as not set and gives the fallback; any other
// value is returned trimmed. The fallback itself is returned as given.
QString setting(const DefaultsStore &settings, const char *key, const QString &fallback)
{
    const std::optional<QString> value = settings.string(QString::fromLatin1(key));
    return value && !value->trimmed().isEmpty() ? value->trimmed() : fallback;
}

BridgeRuntimeProfile mlxAudioRuntime(const DefaultsStore &settings)
{
    BridgeRuntimeProfile profile;
    // The identifier and the package list describe the same environment from two sides, so a
    // change to the pinned versions has to keep them in step.
    profile.runtimeIdentifier = MLXAudioBridgeService::runtimeIdentifier();
    profile.pythonCandidates = python311And312Candidates();
    profile.managedPythonMinorVersion = 12;
    profile.installs = {packageIndexInstall(MLXAudioBridgeService::pinnedPackages(settings))};
    // The lines are joined into one Python program. Any failed import or assertion raises an
    // exception and ends it before the last line, so the success word is printed only when every
    // check has passed. The assertions go further than the imports: they check that the installed
    // package maps the listed model types to themselves and classes them as speech models.
    profile.validationProgram =
        QStringList{
            QStringLiteral("import fastapi"),
            QStringLiteral("import soundfile"),
            QStringLiteral("import scipy"),
            QStringLiteral("import uvicorn"),
            QStringLiteral("import mlx_audio"),
            QStringLiteral(
                "from mlx_audio.tts.utils import MODEL_REMAPPING as TTS_MODEL_REMAPPING"),
            QStringLiteral("from mlx_audio.utils import get_model_category, load_model"),
            QStringLiteral(
                "assert TTS_MODEL_REMAPPING.get(\"fish_qwen3_omni\") == \"fish_qwen3_omni\""),
            QStringLiteral("assert TTS_MODEL_REMAPPING.get(\"qwen3_tts\") == \"qwen3_tts\""),
            QStringLiteral("import importlib"),
            QStringLiteral("importlib.import_module(\"mlx_audio.tts.models.breeze_tts\")"),
            QStringLiteral(
                "assert get_model_category(\"fish_qwen3_omni\", [\"fish\", \"audio\", \"s2\", "
                "\"pro\", \"bf16\"]) == \"tts\""),
            QStringLiteral(
                "assert get_model_category(\"qwen3_tts\", [\"qwen3\", \"tts\", \"12hz\", "
                "\"1.7b\", \"voicedesign\", \"bf16\"]) == \"tts\""),
            QStringLiteral("print(\"bridge-runtime-ok\")"),
        }
            .join(u'\n');
    // Must be exactly the text the last line of the validation program prints; changing one
    // without the other would make a working runtime look broken.
    profile.validationSuccessWord = QStringLiteral("bridge-runtime-ok");
    profile.creatingEnvironmentText = QStringLiteral("Creating local Python environment\u2026");
    profile.updatingToolsText = QStringLiteral("Updating Python packaging tools\u2026");
    profile.installingText = QStringLiteral("Installing speech backends\u2026");
    profile.repairingText = QStringLiteral("Repairing local Python environment\u2026");
    profile.installingAfterRepairText = QStringLiteral("Installing speech backends\u2026");
    // The numbered placeholders are part of the contract with the code that fills them in: two
    // here, for the major and minor version, and one each in the lines for creating the
    // environment and installing.
    profile.unsupportedPythonLine =
        QStringLiteral("Existing bridge runtime uses unsupported Python %1.%2; recreating");
    profile.stalePipLine = QStringLiteral("Existing bridge runtime has stale pip; recreating");
    profile.creatingVenvLine = QStringLiteral("Creating bridge venv using %1");
    profile.upgradingToolsLine = QStringLiteral("Upgrading bridge packaging tools");
    profile.installingLine = QStringLiteral("Installing bridge runtime %1");
    profile.validationFailedText =
        QStringLiteral("The speech bridge runtime could not be validated.");
    profile.noInterpreterText = QStringLiteral("Quenla could not prepare its private Python 3.12 "
                                               "runtime for the downloadable speech engines.");
    profile.createStepText = QStringLiteral("Quenla could not create its Python environment.");
    profile.updateStepText = QStringLiteral("Quenla could not update its Python packaging tools.");
    profile.installStepText =
        QStringLiteral("Quenla could not install its speech engine packages.");
    return profile;
}

} // namespace

QString MLXAudioBridgeService::runtimeIdentifier()
{
    // The versions are written out here and not taken from pinnedPackages, so a new pin for
    // soundfile, scipy, transformers or huggingface_hub must be entered in both places. The commit
    // is shared through kCommit and cannot drift.
    return QStringLiteral("hybrid-tts@") + QString::fromLatin1(kCommit) +
           QStringLiteral("|soundfile==0.13.1|scipy==1.13.1|transformers==5.19.0|huggingface_hub=="
                          "2.2.0|tts:fish_qwen3,qwen3_voice_design,breeze_tts|"
                          "qwen_dependency_repair_v1");
}

QStringList MLXAudioBridgeService::pinnedPackages(const DefaultsStore &settings)
{
    QString base = setting(settings, kMLXAudioArchiveBaseSetting,
                           QStringLiteral("https://github.com/Blaizzy/mlx-audio"));
    // Removes every trailing slash, since the next part brings its own: a base ending in
    // "mlx-audio//" becomes "mlx-audio" and then "mlx-audio/archive/" followed by the commit and
    // ".zip".
    while (base.endsWith(u'/'))
        base.chop(1);
    const QString digest = setting(settings, kMLXAudioArchiveDigestSetting, QString());
    // Uses pip's "name @ address" form, which installs from that archive instead of looking the
    // name up in the package index; "[tts]" also asks for the package's optional speech
    // dependencies.
    QString archive = QStringLiteral("mlx-audio[tts] @ ") + base + QStringLiteral("/archive/") +
                      QString::fromLatin1(kCommit) + QStringLiteral(".zip");
    // pip checks the archive's bytes against the fragment before it builds anything from it.
    archive += QStringLiteral("#sha256=") + digest;
    return {archive,
            QStringLiteral("soundfile==0.13.1"),
            QStringLiteral("scipy==1.13.1"),
            QStringLiteral("transformers==5.19.0"),
            QStringLiteral("huggingface_hub==2.2.0"),
            QStringLiteral("tokenizers==0.23.3"),
            QStringLiteral("fastapi==0.135.1"),
            QStringLiteral("pydantic==2.12.5"),
            QStringLiteral("uvicorn==0.42.0")};
}

BridgeDescription MLXAudioBridgeService::makeDescription(const DefaultsStore &settings)
{
    BridgeDescription d = embeddedScriptBridge(
        kDomain, QStringLiteral("MLX Audio Bridge"), QStringLiteral("MLXAudioBridge"),
        QStringLiteral("quenla_mlx_bridge.py"), kScriptVersion, &lcMLXAudioBridge);
    // The two lambdas capture nothing and ask SpeechStorage on each call, so the description holds
    // no path of its own and no reference to the settings.
    d.containerDirectory = [] { return SpeechStorage::bridgeContainerDirectory(); };
    d.ensureDirectories = [] { SpeechStorage::ensureDirectories(); };
    d.logWriteFailureText = QStringLiteral("Failed to append bridge debug log: %1");
    d.startFailureText = QStringLiteral("The speech bridge failed to start.");
    d.busyText =
        QStringLiteral("Another voice generation is already running. Wait for it to finish "
                       "or cancel it first.");
    // The third member is the text for a runtime mismatch. It speaks of a repair already tried,
    // which fits the rebuild-and-retry policy chosen below, so the two should change together.
    d.replyErrors = {kDomain, QStringLiteral("The bridge returned an invalid response."),
                     QStringLiteral("The local speech engine hit a runtime mismatch while loading "
                                    "this model. Quenla tried repairing it; restart Quenla and try "
                                    "again. If it repeats, send the bridge log to support.")};
    d.invalidAudioText = QStringLiteral("The bridge returned invalid audio data.");
    d.readinessDeadline = std::chrono::seconds(30);
    d.listeningTestBeforeHealth = true;
    d.cleanup = BridgeDescription::Cleanup::onStartAndRepair;
    d.repair = BridgeDescription::Repair::rebuildRuntimeAndRetryOnce;
    d.generatePayload = &MLXAudioBridgeService::generatePayload;
    d.installLog = BridgeDescription::InstallLog::detailed;
    d.installErrorPrefix = QStringLiteral("Model download failed: ");
    d.hubToken = BridgeDescription::HubToken::moveLegacyFile;
    // The settings are read here, once, while the description is built; a later change to the
    // archive base or digest does not reach a service that already exists.
    d.runtime = mlxAudioRuntime(settings);
    return d;
}

// Optional engine groups are added by feature flag, not by model id, so a model with several flags
// gets several groups. The key prefixes keep those apart: "temperature", "fishTemperature" and
// "qwen3Temperature" can stand in one object without overwriting each other.
QJsonValue MLXAudioBridgeService::generatePayload(const BridgeGenerateInputs &inputs)
{
    const SpeechGenerationRequest &request = inputs.request;
    const SpeechModelFeatures &features = inputs.model.features;
    const VoiceSettings &voice = request.voiceSettings;
    JsonObjectWriter payload;
    payload.set(u"modelID", inputs.model.id)
        .set(u"repoID", inputs.repoID)
        .set(u"text", request.text);
    payload.set(u"voice", request.voiceID);
    // Without a requested language the key is not set at all. Models with Chatterbox controls get
    // a language code, the others the language's display name. The display name is wrapped in an
    // optional so that both branches of the conditional have the same type.
    if (request.language) {
        payload.set(u"language", features.supportsChatterboxControls
                                     ? chatterboxLanguageCode(*request.language)
                                     : std::optional<QString>(displayName(*request.language)));
    }
    if (features.supportsSpeedControl)
        payload.set(u"speed", voice.pacing);
    // Only an entirely empty instruction is left out; one made of spaces is still sent, and
    // nothing is trimmed, unlike the voice design prompt below.
    if (!request.styleInstruction.isEmpty())
        payload.set(u"styleInstruction", request.styleInstruction);
    // Trimmed before the test, so a prompt of only spaces is left out and "  calm voice " is sent
    // as "calm voice".
    const QString prompt = request.voiceDesignPrompt.trimmed();
    if (!prompt.isEmpty())
        payload.set(u"voiceDesignPrompt", prompt);
    // Both reference values are handed to the writer without a feature check, so this function
    // relies on its caller to have settled whether the model gets a reference.
    payload.set(u"refAudioPath", inputs.referenceAudioPath);
    payload.set(u"refText", inputs.referenceTranscript);
    if (features.supportsChatterboxControls) {
        payload.set(u"exaggeration", voice.chatterboxExaggeration)
            .set(u"cfgWeight", voice.chatterboxCFGWeight)
            .set(u"temperature", voice.chatterboxTemperature)
            .set(u"seed", voice.chatterboxSeed);
    }
    if (features.supportsFishControls) {
        payload.set(u"fishTemperature", voice.fishTemperature)
            .set(u"fishTopP", voice.fishTopP)
            .set(u"fishRepetitionPenalty", voice.fishRepetitionPenalty)
            .set(u"fishSeed", voice.fishSeed);
    }
    if (features.supportsQwen3Controls) {
        payload.set(u"qwen3Temperature", voice.qwen3Temperature)
            .set(u"qwen3TopK", voice.qwen3TopK)
            .set(u"qwen3TopP", voice.qwen3TopP)
            .set(u"qwen3RepetitionPenalty", voice.qwen3RepetitionPenalty)
            .set(u"qwen3MaxNewTokens", voice.qwen3MaxNewTokens);
    }
    if (features.supportsBreezeControls) {
        payload.set(u"breezeTemperature", voice.breezeTemperature)
            .set(u"breezeCFGScale", voice.breezeCFGScale)
            .set(u"breezeSeed", voice.breezeSeed);
    }
    return payload;
}

// The description is built from dependencies.settings before the base class is constructed, and
// everything else is left to that base.
MLXAudioBridgeService::MLXAudioBridgeService(int port, Dependencies dependencies, QObject *parent)
    : BridgeService(makeDescription(dependencies.settings), port, dependencies, parent)
{
}

} // namespace quenla
