#include "bridges/TorchBridgeProfile.h"

namespace quenla {

namespace {

QStringList qwenPatterns()
{
    return {"config.json",       "generation_config.json",   "merges.txt",
            "model.safetensors", "preprocessor_config.json", "tokenizer_config.json",
            "vocab.json",        "speech_tokenizer/*"};
}

} // namespace

const TorchBridgeProfile &TorchBridgeProfile::chatterbox()
{
    static const TorchBridgeProfile profile{
        QStringLiteral("Chatterbox"),
        QStringLiteral("ChatterboxBridge"),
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
            "grapheme_mtl_merged_expanded_v1.json", "conds.pt", "Cangjie5_TC.json"}}}}};
    return profile;
}

const TorchBridgeProfile &TorchBridgeProfile::qwen3()
{
    static const TorchBridgeProfile profile{
        QStringLiteral("Qwen3-TTS, Breeze and Spark"),
        QStringLiteral("Qwen3Bridge"),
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
            "wav2vec2-large-xlsr-53/pytorch_model.bin"}}}}};
    return profile;
}

const std::vector<TorchBridgeProfile> &TorchBridgeProfile::all()
{
    static const std::vector<TorchBridgeProfile> profiles{chatterbox(), qwen3()};
    return profiles;
}

std::optional<TorchBridgeProfile> TorchBridgeProfile::profile(const QString &modelID)
{
    for (const TorchBridgeProfile &candidate : all()) {
        if (candidate.files.count(modelID))
            return candidate;
    }
    return std::nullopt;
}

} // namespace quenla
