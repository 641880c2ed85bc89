/*
 * Holds the two PyTorch server profiles, one for Chatterbox and one shared by Qwen3-TTS, Breeze
 * and Spark, and the functions that fill their generate options. profile() finds the one whose
 * file table has the model id. That profile then supplies the pip pins for runtimeIdentifier(),
 * the files of each model, a function that puts together the model part of the server program, and
 * the options function that turns a request into named values. The profiles are constant once
 * built, so nothing here changes between requests.
 */
#include "bridges/TorchBridgeProfile.h"

#include "bridges/BridgeDescription.h"
#include "domain/SpeechLanguage.h"

#include <QFile>

#include <algorithm>

namespace quenla {

namespace {

// Joined straight onto the pip pins, hence the leading bar. As part of the identifier, a changed
// version here changes it just as a changed pip pin does.
const QString kCondaVersions =
    QStringLiteral("|conda:pytorch-2.13.0-cpu_generic|torchaudio-2.11.1|python-3.12.16");

QString scriptSection(const char *name)
{
    loadBridgeScripts();
    QFile file(QStringLiteral(":/bridges/") + QString::fromLatin1(name));
    // A build without its server programs would write an empty server; fail where it shows.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The Torch server section %s is missing from this build", name);
    // Trimmed, so that the three newlines put between sections in qwen3() come out as exactly two
    // blank lines.
    return QString::fromUtf8(file.readAll()).trimmed();
}

// Both Qwen3 models take these files, so an entry added here applies to qwen3-base and
// qwen3-voice-design alike.
QStringList qwenPatterns()
{
    return {"config.json",       "generation_config.json",   "merges.txt",
            "model.safetensors", "preprocessor_config.json", "tokenizer_config.json",
            "vocab.json",        "speech_tokenizer/*"};
}

} // namespace

QString TorchBridgeProfile::runtimeIdentifier() const
{
    // Sorts a copy: pipPackages keeps its order, and reordering the list alone leaves the
    // identifier as it was.
    QStringList sorted = pipPackages;
    // QString's operator< compares UTF-16 code units, which for these ASCII pins is code-point
    // order: capitals before small letters, "-" before "=" before "_".
    std::sort(sorted.begin(), sorted.end());
    // For Chatterbox this begins
    // Deprecated==3.0.0,PyYAML==6.0.3,Pygments==2.21.0,annotated-doc==0.0.5 and ends with
    // zipp==4.1.2 followed by the conda part.
    return sorted.join(u',') + kCondaVersions;
}

// Without Chatterbox controls the options come back empty, even when the request names a language.
// With them all four values are set, the seed included when it is 0, unlike the Breeze seed in
// qwen3Options().
TorchBridgeGenerateOptions
TorchBridgeProfile::chatterboxOptions(const SpeechGenerationRequest &request,
                                      const SpeechModelDescriptor &model)
{
    TorchBridgeGenerateOptions options;
    if (!model.features.supportsChatterboxControls)
        return options;
    // Chatterbox takes a language code, where qwen3Options() passes a display name.
    if (request.language)
        options.language = chatterboxLanguageCode(*request.language);
    const VoiceSettings &settings = request.voiceSettings;
    // The values share one type, double, so the seed is converted too; whole numbers up to 2^53
    // stay exact.
    options.values = {{QStringLiteral("exaggeration"), double(settings.chatterboxExaggeration)},
                      {QStringLiteral("cfgWeight"), double(settings.chatterboxCFGWeight)},
                      {QStringLiteral("temperature"), double(settings.chatterboxTemperature)},
                      {QStringLiteral("seed"), double(settings.chatterboxSeed)}};
    return options;
}

// Serves the whole shared profile, choosing by feature flag: Breeze controls are tested first and
// win if a model has both flags, Qwen3 controls come next, and a model with neither gets empty
// options.
TorchBridgeGenerateOptions TorchBridgeProfile::qwen3Options(const SpeechGenerationRequest &request,
                                                            const SpeechModelDescriptor &model)
{
    TorchBridgeGenerateOptions options;
    const VoiceSettings &settings = request.voiceSettings;
    // This branch returns before the language is looked at, so the options of a Breeze model carry
    // none. A seed of 7 gives three values, a seed of 0 only two.
    if (model.features.supportsBreezeControls) {
        options.values = {{QStringLiteral("temperature"), double(settings.breezeTemperature)},
                          {QStringLiteral("cfgScale"), double(settings.breezeCFGScale)}};
        // Seed 0 means "no seeding" to the server: the key stays out.
        if (settings.breezeSeed != 0)
            options.values.emplace(QStringLiteral("seed"), double(settings.breezeSeed));
        return options;
    }
    if (model.features.supportsQwen3Controls) {
        if (request.language)
            options.language = displayName(*request.language);
        // The Max Length setting is left out: it would cut chunks off at about 16 s.
        options.values = {
            {QStringLiteral("temperature"), double(settings.qwen3Temperature)},
            {QStringLiteral("topK"), double(settings.qwen3TopK)},
            {QStringLiteral("topP"), double(settings.qwen3TopP)},
            {QStringLiteral("repetitionPenalty"), double(settings.qwen3RepetitionPenalty)}};
    }
    return options;
}

// Built on the first call and kept to the end of the program, so a reference to it can be held.
// The values go to the fields by position: an entry added or moved has to match the order of the
// fields.
const TorchBridgeProfile &TorchBridgeProfile::chatterbox()
{
    static const TorchBridgeProfile profile{
        QStringLiteral("Chatterbox"),
        QStringLiteral("ChatterboxBridge"),
        QStringLiteral("quenla_chatterbox_bridge.py"),
        QStringLiteral("2026-10-31-chatterbox-torch-browser-check"),
        {"annotated-doc==0.0.5",
         "annotated-types==0.8.0",
         "anyio==4.15.1",
         "catalogue==2.0.10",
         "chatterbox-tts==0.1.7",
         "click==8.5.0",
         "conformer==0.3.2",
         "Deprecated==3.0.0",
         "diffusers==0.29.0",
         "einops==0.8.2",
         "fastapi==0.162.0",
         "h11==0.16.0",
         "hf-xet==1.7.1",
         "httpcore==1.0.9",
         "httpx==0.28.1",
         "huggingface_hub==1.33.0",
         "importlib_metadata==10.1.0",
         "jaconv==0.5.0",
         "markdown-it-py==4.2.0",
         "mdurl==0.1.2",
         "ml_dtypes==0.6.0",
         "omegaconf==2.4.0",
         "onnx==1.23.2",
         "opentelemetry-api==1.45.2",
         "protobuf==7.36.2",
         "pydantic_core==2.50.2",
         "pydantic==2.14.2",
         "Pygments==2.21.0",
         "pykakasi==2.3.0",
         "pyloudnorm==0.2.0",
         "PyYAML==6.0.3",
         "regex==2026.9.29",
         "resemble-perth==1.0.1",
         "rich==15.0.0",
         "s3tokenizer==0.3.0",
         "safetensors==0.5.3",
         "shellingham==1.5.4",
         "spacy_pkuseg==1.0.2",
         "srsly==2.5.5",
         "starlette==1.10.0",
         "tokenizers==0.22.2",
         "tqdm==4.70.1",
         "transformers==5.2.0",
         "typer-slim==0.24.0",
         "typer==0.27.3",
         "typing-inspection==0.4.4",
         "uvicorn==0.54.0",
         "wrapt==2.5.2",
         "zipp==4.1.2"},
        QStringLiteral("chatterbox-tts"),
        {"chatterbox.tts_turbo", "chatterbox.mtl_tts"},
        {{QStringLiteral("chatterbox-turbo"),
          {QStringLiteral("ResembleAI/chatterbox-turbo"),
           QStringLiteral("749d1c1a46eb10492095d68fbcf55691ccf137cd"),
           {"ve.safetensors", "t3_turbo_v1.safetensors", "s3gen_meanflow.safetensors", "conds.pt",
            "added_tokens.json", "merges.txt", "special_tokens_map.json", "tokenizer_config.json",
            "vocab.json"}}},
         {QStringLiteral("chatterbox"),
          {QStringLiteral("ResembleAI/chatterbox"),
           QStringLiteral("5bb1f6ee58e50c3b8d408bc82a6d3740c2db6e18"),
           {"ve.pt", "t3_mtl23ls_v2.safetensors", "s3gen.pt",
            "grapheme_mtl_merged_expanded_v1.json", "conds.pt", "Cangjie5_TC.json"}}}},
        [] { return scriptSection("torch_chatterbox_model.py"); },
        &TorchBridgeProfile::chatterboxOptions};
    return profile;
}

// One runtime for four model ids of three families: the pins have to suit all of them at once, and
// the script function joins the Breeze, Spark and Qwen3 sections. Its transformers and
// huggingface_hub pins differ from Chatterbox's, so the two profiles cannot share one environment.
const TorchBridgeProfile &TorchBridgeProfile::qwen3()
{
    static const TorchBridgeProfile profile{
        QStringLiteral("Qwen3-TTS, Breeze and Spark"),
        QStringLiteral("Qwen3Bridge"),
        QStringLiteral("quenla_qwen3_bridge.py"),
        QStringLiteral("2026-10-31-qwen3-breeze-spark-torch-browser-check"),
        {"accelerate==1.12.0",
         "annotated-doc==0.0.5",
         "annotated-types==0.8.0",
         "anyio==4.15.1",
         "click==8.5.0",
         "coloredlogs==15.0.1",
         "einops==0.8.2",
         "einx==0.4.3",
         "fastapi==0.162.0",
         "flatbuffers==25.12.19",
         "frozendict==2.5.0",
         "h11==0.16.0",
         "hf-xet==1.8.0",
         "huggingface_hub==0.36.2",
         "humanfriendly==10.0",
         "omegaconf==2.4.0",
         "onnxruntime==1.23.2",
         "opentelemetry-api==1.45.2",
         "protobuf==7.36.2",
         "psutil==7.2.2",
         "pydantic==2.14.2",
         "pydantic_core==2.50.2",
         "PyYAML==6.0.3",
         "qwen-tts==0.1.1",
         "regex==2026.9.29",
         "safetensors==0.8.0",
         "sox==1.5.0",
         "starlette==1.10.0",
         "tokenizers==0.22.2",
         "tqdm==4.70.1",
         "transformers==4.57.3",
         "typing-inspection==0.4.4",
         "uvicorn==0.54.0"},
        QStringLiteral("qwen-tts"),
        {"qwen_tts"},
        {{QStringLiteral("qwen3-base"),
          {QStringLiteral("Qwen/Qwen3-TTS-12Hz-0.6B-Base"),
           QStringLiteral("5d83992436eae1d760afd27aff78a71d676296fc"), qwenPatterns()}},
         {QStringLiteral("qwen3-voice-design"),
          {QStringLiteral("Qwen/Qwen3-TTS-12Hz-1.7B-VoiceDesign"),
           QStringLiteral("5ecdb67327fd37bb2e042aab12ff7391903235d3"), qwenPatterns()}},
         {QStringLiteral("breeze-tts-2"),
          {QStringLiteral("BreezeBlue/Breeze-TTS-2"),
           QStringLiteral("3e28c5151381a722f1d8661b4118c298caa77aa4"),
           {"config.json", "generation_config.json", "model-*.safetensors",
            "model.safetensors.index.json", "special_tokens_map.json", "tokenizer.json",
            "tokenizer_config.json", "audio_tokenizer/*"}}},
         {QStringLiteral("spark"),
          {QStringLiteral("SparkAudio/Spark-TTS-0.5B"),
           QStringLiteral("642071559bfc6346c2359d19dcb6be3f9dd8a05d"),
           {"config.yaml", "BiCodec/*", "LLM/*", "wav2vec2-large-xlsr-53/config.json",
            "wav2vec2-large-xlsr-53/preprocessor_config.json",
            "wav2vec2-large-xlsr-53/pytorch_model.bin"}}}},
        [] {
            return scriptSection("torch_breeze_model.py") + QStringLiteral("\n\n\n") +
                   scriptSection("torch_spark_model.py") + QStringLiteral("\n\n\n") +
                   scriptSection("torch_qwen3_model.py");
        },
        &TorchBridgeProfile::qwen3Options};
    return profile;
}

// Holds copies of both profiles, made on the first call. A further profile has to be listed here,
// since profile() searches nothing else.
const std::vector<TorchBridgeProfile> &TorchBridgeProfile::all()
{
    static const std::vector<TorchBridgeProfile> profiles{chatterbox(), qwen3()};
    return profiles;
}

std::optional<TorchBridgeProfile> TorchBridgeProfile::profile(const QString &modelID)
{
    // The first profile with the id wins; the ids are all different, so the order does not matter.
    // For "spark" the Chatterbox table has no entry and the second profile is returned, as a copy;
    // an unknown id gives none.
    for (const TorchBridgeProfile &candidate : all()) {
        if (candidate.files.count(modelID))
            return candidate;
    }
    return std::nullopt;
}

} // namespace quenla
