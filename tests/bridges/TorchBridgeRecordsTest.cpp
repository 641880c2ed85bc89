/*
 * Pins down, mostly without a running server, what a Torch bridge profile turns into: its runtime
 * identifier, its generation options, the JSON body of a request, the port, the Python program and
 * the pip command. Data runs from a request and a model descriptor through the profile's option
 * mapping into the payload, and the tests look at both the mapping and the body built from it. The
 * profiles are shared objects taken by reference, so a test that alters one works on a copy. The
 * last test goes through the service itself and expects two installs to be refused.
 */
#include "TorchBridgeFixture.h"

#include "foundation/Json.h"

#include <QJsonArray>

using namespace quenla;
using namespace quenla::test;

namespace {

SpeechModelDescriptor descriptor(const QString &id)
{
    return TorchBridgeFixture::model(id);
}

// The repository comes from the profile's own file table, and at() throws for a model the table
// lacks, so a test must pair a model with the profile that lists it. The options follow the
// descriptor looked up from modelID, whatever model the request was made for.
QJsonObject payload(const TorchBridgeProfile &profile, const SpeechGenerationRequest &request,
                    const QString &modelID, std::optional<QString> reference = std::nullopt,
                    std::optional<QString> transcript = std::nullopt)
{
    const SpeechModelDescriptor model = descriptor(modelID);
    const QString repoID = profile.files.at(modelID).repoID;
    return TorchBridgeService::generatePayload(profile,
                                               {request, model, repoID, reference, transcript})
        .toObject();
}

TEST(TorchBridgeProfile, identifiersSortThePinsByCodePointAndNameTheCondaBuild)
{
    const TorchBridgeProfile &chatterbox = TorchBridgeProfile::chatterbox();
    const TorchBridgeProfile &qwen3 = TorchBridgeProfile::qwen3();
    EXPECT_EQ(chatterbox.pipPackages.size(), 49);
    EXPECT_EQ(qwen3.pipPackages.size(), 33);
    // Both profiles share this ending: only the pins in front of it tell their runtimes apart.
    const QString ending =
        QStringLiteral("|conda:pytorch-2.13.0-cpu_generic|torchaudio-2.11.1|python-3.12.16");
    const QString first = chatterbox.runtimeIdentifier();
    // Code point order puts capitals before small letters, so Deprecated and PyYAML precede
    // annotated-doc. PyYAML also precedes Pygments, because Y (89) is lower than g (103).
    EXPECT_TRUE(first.startsWith(
        QStringLiteral("Deprecated==3.0.0,PyYAML==6.0.3,Pygments==2.21.0,annotated-doc==0.0.5,")));
    // Whole pins are sorted, version included, not bare package names. After the common "typer"
    // the next characters are '-' (45) and '=' (61), so typer-slim comes first; sorting by name
    // alone would put typer first.
    EXPECT_TRUE(first.contains(QStringLiteral("typer-slim==0.24.0,typer==0.27.3")));
    EXPECT_TRUE(first.endsWith(ending));
    const QString second = qwen3.runtimeIdentifier();
    EXPECT_TRUE(second.startsWith(QStringLiteral("PyYAML==6.0.3,accelerate==1.12.0,")));
    // The same rule gives the opposite result here: '=' (61) is lower than '_' (95), so pydantic
    // precedes pydantic_core.
    EXPECT_TRUE(second.contains(QStringLiteral("pydantic==2.14.2,pydantic_core==2.50.2")));
    EXPECT_TRUE(second.endsWith(ending));
    EXPECT_FALSE(first.contains(u'\n'));

    // The identifier sorts the pins itself, so their order in the profile must not matter, while a
    // change to a single pin must give another identifier. After the reversal, index 0 holds what
    // was the last pin.
    TorchBridgeProfile reordered = chatterbox;
    std::reverse(reordered.pipPackages.begin(), reordered.pipPackages.end());
    EXPECT_EQ(reordered.runtimeIdentifier(), first);
    reordered.pipPackages[0] = QStringLiteral("zipp==4.1.3");
    EXPECT_NE(reordered.runtimeIdentifier(), first);
}

TEST(TorchBridgeProfile, modelsFindTheirProfile)
{
    const std::vector<std::pair<QString, QString>> cases{
        {"chatterbox-turbo", "Chatterbox"},
        {"chatterbox", "Chatterbox"},
        {"qwen3-base", "Qwen3-TTS, Breeze and Spark"},
        {"qwen3-voice-design", "Qwen3-TTS, Breeze and Spark"},
        {"breeze-tts-2", "Qwen3-TTS, Breeze and Spark"},
        {"spark", "Qwen3-TTS, Breeze and Spark"}};
    for (const auto &[model, name] : cases)
        EXPECT_EQ(TorchBridgeProfile::profile(model)->name, name) << model.toStdString();
    // Models of other engines and an empty ID get no profile, which callers must handle before
    // they use the result.
    for (const char *other : {"omnivoice", "kokoro", ""})
        EXPECT_FALSE(TorchBridgeProfile::profile(QString::fromLatin1(other)));
}

TEST(TorchBridgeProfile, optionsFollowTheModelsControls)
{
    SpeechGenerationRequest request = TorchBridgeFixture::request(QStringLiteral("chatterbox"));
    // Zero is a real seed for Chatterbox and is passed on as 0.0, unlike the Breeze seed further
    // down, where zero means that no seed is sent.
    request.voiceSettings.chatterboxSeed = 0;
    request.language = SpeechLanguage::czech;
    SpeechModelDescriptor chatterbox = descriptor(QStringLiteral("chatterbox"));
    ASSERT_TRUE(chatterbox.features.supportsChatterboxControls);
    TorchBridgeGenerateOptions options = TorchBridgeProfile::chatterboxOptions(request, chatterbox);
    // Czech yields no language at all rather than a code, while US English yields "en". The server
    // then picks the language for a request that names none.
    EXPECT_FALSE(options.language);
    EXPECT_EQ(options.values.size(), 4u);
    EXPECT_EQ(options.values.at(QStringLiteral("seed")), 0.0);
    request.language = SpeechLanguage::englishUS;
    EXPECT_EQ(TorchBridgeProfile::chatterboxOptions(request, chatterbox).language,
              QStringLiteral("en"));

    // The request still asks for US English here, yet the Breeze mapping sends no language. Seed 0
    // is left out and seed 7 goes out as 7.0.
    SpeechModelDescriptor breeze = descriptor(QStringLiteral("breeze-tts-2"));
    request.voiceSettings.breezeSeed = 0;
    options = TorchBridgeProfile::qwen3Options(request, breeze);
    EXPECT_FALSE(options.values.count(QStringLiteral("seed")));
    EXPECT_FALSE(options.language);
    request.voiceSettings.breezeSeed = 7;
    EXPECT_EQ(TorchBridgeProfile::qwen3Options(request, breeze).values.at(QStringLiteral("seed")),
              7.0);
    // Both flags: the Breeze mapping wins.
    breeze.features.supportsQwen3Controls = true;
    // The cfgScale key shows which mapping ran, since the descriptor now claims the controls of
    // both families.
    EXPECT_TRUE(
        TorchBridgeProfile::qwen3Options(request, breeze).values.count(QStringLiteral("cfgScale")));

    SpeechModelDescriptor qwen = descriptor(QStringLiteral("qwen3-base"));
    ASSERT_TRUE(qwen.features.supportsQwen3Controls);
    options = TorchBridgeProfile::qwen3Options(request, qwen);
    // Qwen3-TTS gets the language by its name with the region, not as a code like Chatterbox's
    // "en".
    EXPECT_EQ(options.language, QStringLiteral("English (US)"));
    EXPECT_EQ(options.values.size(), 4u);
    EXPECT_FALSE(options.values.count(QStringLiteral("maxNewTokens")));
    // The mapping is chosen by the feature flags and not by the model ID: with its flag cleared,
    // the same model gets default options, with no language and no values.
    qwen.features.supportsQwen3Controls = false;
    EXPECT_EQ(TorchBridgeProfile::qwen3Options(request, qwen), TorchBridgeGenerateOptions{});
}

TEST(TorchBridgeService, payloadsCarryThePinnedFilesAndLeaveAbsentValuesOut)
{
    const TorchBridgeProfile &chatterbox = TorchBridgeProfile::chatterbox();
    SpeechGenerationRequest request =
        TorchBridgeFixture::request(QStringLiteral("chatterbox"), QStringLiteral(" Hi \n"));
    request.language = SpeechLanguage::czech;
    // The prompt has blanks around it on purpose. Chatterbox must leave it out altogether, and the
    // voice design model below must receive it trimmed to "warm".
    request.voiceDesignPrompt = QStringLiteral("  warm \n");
    QJsonObject body = payload(chatterbox, request, QStringLiteral("chatterbox"));
    EXPECT_EQ(body.value(QStringLiteral("revision")).toString(),
              QStringLiteral("5bb1f6ee58e50c3b8d408bc82a6d3740c2db6e18"));
    EXPECT_EQ(body.value(QStringLiteral("allowPatterns")).toArray().size(), 6);
    EXPECT_EQ(body.value(QStringLiteral("allowPatterns")).toArray().first().toString(),
              QStringLiteral("ve.pt"));
    // The text to speak is sent exactly as given, outer blanks and line break included; only the
    // voice design prompt is trimmed.
    EXPECT_EQ(body.value(QStringLiteral("text")).toString(), QStringLiteral(" Hi \n"));
    EXPECT_FALSE(body.contains(QStringLiteral("language")));
    EXPECT_FALSE(body.contains(QStringLiteral("voiceDesignPrompt")));
    EXPECT_FALSE(body.contains(QStringLiteral("refAudioPath")));
    EXPECT_FALSE(body.contains(QStringLiteral("refText")));
    // QJsonObject returns its keys sorted, so this list is alphabetical whatever order the options
    // were added in.
    const QStringList keys = body.value(QStringLiteral("options")).toObject().keys();
    EXPECT_EQ(keys, (QStringList{"cfgWeight", "exaggeration", "seed", "temperature"}));
    // An absent value means a missing key, never a JSON null, so the server has one form of
    // absence to deal with.
    for (const QJsonValue &value : body)
        EXPECT_FALSE(value.isNull());
    request.language = SpeechLanguage::englishUS;
    EXPECT_EQ(payload(chatterbox, request, QStringLiteral("chatterbox"))
                  .value(QStringLiteral("language"))
                  .toString(),
              QStringLiteral("en"));

    const TorchBridgeProfile &qwen3 = TorchBridgeProfile::qwen3();
    body = payload(qwen3, request, QStringLiteral("qwen3-voice-design"),
                   QStringLiteral("/tmp/a.wav"), QStringLiteral("words"));
    EXPECT_EQ(body.value(QStringLiteral("voiceDesignPrompt")).toString(), QStringLiteral("warm"));
    EXPECT_EQ(body.value(QStringLiteral("refAudioPath")).toString(), QStringLiteral("/tmp/a.wav"));
    EXPECT_EQ(body.value(QStringLiteral("refText")).toString(), QStringLiteral("words"));
    // A prompt of blanks trims to nothing and then counts as absent, so the key disappears instead
    // of carrying an empty string.
    request.voiceDesignPrompt = QStringLiteral(" \n ");
    EXPECT_FALSE(payload(qwen3, request, QStringLiteral("qwen3-voice-design"))
                     .contains(QStringLiteral("voiceDesignPrompt")));

    SpeechGenerationRequest breeze = TorchBridgeFixture::request(QStringLiteral("breeze-tts-2"));
    breeze.voiceSettings.breezeSeed = 7;
    EXPECT_EQ(payload(qwen3, breeze, QStringLiteral("breeze-tts-2"))
                  .value(QStringLiteral("options"))
                  .toObject()
                  .value(QStringLiteral("seed"))
                  .toDouble(),
              7.0);
    // The request was made for Breeze with seed 7, but the Spark descriptor decides, so the seed
    // does not leak through. The options key itself stays, as an empty object.
    EXPECT_EQ(serializeJson(
                  payload(qwen3, breeze, QStringLiteral("spark")).value(QStringLiteral("options"))),
              QByteArray("{}"));
}

TEST(TorchBridgeService, portsAndTheAssembledProgram)
{
    // The port follows from the bridge's name and the instance ID. One instance gets different
    // ports for its two bridges, so both servers can listen at the same time.
    EXPECT_EQ(SpeechStorage::port(
                  SpeechStorage::torchBridgePortPrefix(QStringLiteral("ChatterboxBridge")),
                  QStringLiteral("com.quenla.app")),
              50048);
    EXPECT_EQ(
        SpeechStorage::port(SpeechStorage::torchBridgePortPrefix(QStringLiteral("Qwen3Bridge")),
                            QStringLiteral("com.quenla.app")),
        55740);
    const QString script = QString::fromUtf8(
        TorchBridgeService::serverScript(TorchBridgeProfile::qwen3(), QStringLiteral("test.ns")));
    // Both placeholders must be filled in before the program is written out, as Python would take
    // a leftover one for ordinary text.
    EXPECT_FALSE(script.contains(QStringLiteral("__BRIDGE_NAME__")));
    EXPECT_FALSE(script.contains(QStringLiteral("__INSTANCE_ID__")));
    EXPECT_TRUE(script.contains(QStringLiteral("\"instanceID\": \"test.ns\"")));
    EXPECT_TRUE(script.contains(QStringLiteral(
        "\"bridgeScriptVersion\": \"2026-10-31-qwen3-breeze-spark-torch-browser-check\"")));
    EXPECT_TRUE(script.contains(QStringLiteral("RUNTIME_PACKAGE = \"qwen-tts\"")));
    EXPECT_TRUE(script.contains(
        QStringLiteral("detail=\"Qwen3-TTS, Breeze and Spark returned no audio.\"")));
    // Breeze, then Spark, then Qwen3-TTS with the dispatch, between the frame's two parts.
    const qsizetype breeze = script.indexOf(QStringLiteral("def _breeze_split("));
    const qsizetype spark = script.indexOf(QStringLiteral("def _spark_synthesize("));
    const qsizetype qwen = script.indexOf(QStringLiteral("def _qwen3_synthesize("));
    // Python needs each definition to have run before the main block starts the server. A missing
    // Breeze, Spark or Qwen3 part fails here too: indexOf then gives -1, which is not above the
    // position before it.
    EXPECT_LT(script.indexOf(QStringLiteral("def _ensure_model(")), breeze);
    EXPECT_LT(breeze, spark);
    EXPECT_LT(spark, qwen);
    EXPECT_LT(qwen, script.indexOf(QStringLiteral("if __name__ == \"__main__\":")));
}

TEST(TorchBridgeRuntime, probeAndPipCommandsAreIsolatedAndPinned)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    f.settings.setValue(QString::fromLatin1(kPackageIndexSetting),
                        QStringLiteral("http://127.0.0.1:9/simple"));
    // Called for what it prepares in the fixture; the runtime under test is put together by hand
    // below.
    TorchBridgeService &service = f.makeService();
    Q_UNUSED(service);
    BridgeRuntimeContext context;
    context.root = f.root();
    context.settings = &f.settings;
    context.environment = [] { return QProcessEnvironment::systemEnvironment(); };
    TorchBridgeRuntime runtime(f.profile, context, *f.conda, f.resources);
    const QStringList pip = runtime.pipArguments();
    // With --no-deps pip installs the listed pins and nothing they depend on, so the list must be
    // complete. Python's -I keeps the user's own packages and PYTHON variables out.
    EXPECT_EQ(pip.mid(0, 8), (QStringList{"-I", "-m", "pip", "install", "--no-deps", "--no-input",
                                          "--index-url", "http://127.0.0.1:9/simple"}));
    // The pins follow in the profile's own order; the sorting seen above belongs to the identifier
    // alone.
    EXPECT_EQ(pip.mid(8), f.profile.pipPackages);
    // The marker is printed last, so it appears only when each import before it worked. The short
    // form merely looks up the version of chatterbox-tts, while the full form also imports its
    // model modules.
    EXPECT_EQ(
        runtime.validationProgram(false),
        QStringLiteral(
            "import importlib.metadata\nimport fastapi, soundfile, uvicorn, torch\n"
            "importlib.metadata.version(\"chatterbox-tts\")\nprint(\"torch-bridge-runtime-ok\")"));
    EXPECT_TRUE(runtime.validationProgram(true).contains(
        QStringLiteral("import chatterbox.tts_turbo\nimport chatterbox.mtl_tts\nprint(")));
}

TEST(TorchBridgeRuntime, aBuildWithoutItsLockfileSaysSo)
{
    TorchBridgeFixture f(TorchBridgeProfile::chatterbox());
    TorchBridgeService &service = f.makeService();
    try {
        awaitTask(service.install(descriptor(QStringLiteral("chatterbox")), {}));
        FAIL() << "installed without a lockfile";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 8);
        EXPECT_EQ(error.description(),
                  QStringLiteral("This copy of Quenla is missing its PyTorch runtime "
                                 "description. Reinstall Quenla."));
    }
    try {
        // The same service still lacks its lockfile, yet the answer is now code 2 and not 8:
        // whether the model belongs to the profile is settled before the runtime is looked at.
        awaitTask(service.install(descriptor(QStringLiteral("omnivoice")), {}));
        FAIL() << "a model of no profile";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 2);
        EXPECT_EQ(error.description(),
                  QStringLiteral("OmniVoice has no Chatterbox download description."));
    }
    // A refused install must not leave the service looking busy.
    EXPECT_FALSE(service.activeGenerationID());
}

} // namespace
