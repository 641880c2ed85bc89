/*
 * Feeds fixed inputs to the bridges' decoders, parsers and payload builders and compares the
 * results exactly, with no server running. The replies come first: health, error, audio and
 * generate bodies go in as bytes and come out as values or a thrown error. Version and repair
 * rules, ports, namespaces and the text of the server programs follow. Most tests stand alone, but
 * the namespace test changes a process-wide environment variable and must put it back before it
 * ends.
 */
#include "bridges/BridgeProtocol.h"
#include "bridges/BridgeRuntimePolicy.h"
#include "bridges/BridgeService.h"
#include "bridges/MLXAudioBridgeService.h"
#include "bridges/MLXSpeechBridgeService.h"
#include "bridges/NdjsonLineReader.h"
#include "bridges/OmniVoiceBridgeService.h"
#include "domain/SpeechStorage.h"
#include "foundation/DefaultsStore.h"
#include "foundation/QuenlaError.h"
#include "support/TestEnvironment.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

TEST(BridgeProtocol, healthReplyNeedsOkAndLoadedModels)
{
    // An empty model list is a complete reply, while a missing one makes the decoder throw. An
    // optional field that is left out decodes to no value.
    const BridgeHealthResponse minimal =
        decodeJsonData<BridgeHealthResponse>(R"({"ok":true,"loadedModels":[]})");
    EXPECT_TRUE(minimal.ok);
    EXPECT_EQ(minimal.bridgeScriptVersion, std::nullopt);
    EXPECT_THROW(decodeJsonData<BridgeHealthResponse>(R"({"ok":true})"), JsonDecodeError);
    // A JSON null counts the same as a missing field: runtimeVersion is present here, yet has no
    // value.
    const BridgeHealthResponse full = decodeJsonData<BridgeHealthResponse>(
        R"({"ok":true,"loadedModels":["a/b"],"runtimeVersion":null,"instanceID":"ns","bridgeScriptVersion":"v"})");
    EXPECT_EQ(full.instanceID, QStringLiteral("ns"));
    EXPECT_EQ(full.runtimeVersion, std::nullopt);
    // The audio, rate and label are all there; the missing modelName alone is enough to refuse the
    // reply.
    EXPECT_THROW(decodeJsonData<BridgeGenerateResponse>(
                     R"({"audioBase64":"","sampleRate":1,"voiceLabel":"x"})"),
                 JsonDecodeError);
}

TEST(BridgeProtocol, errorRepliesBecomeTheServersText)
{
    const BridgeReplyErrorStyle omni{QStringLiteral("OmniVoiceBridgeService"),
                                     QStringLiteral("The bridge returned an invalid response."),
                                     std::nullopt};
    // The third member replaces the server's text when that text is a dependency mismatch. The
    // style above has none, so there the same text passes through untouched.
    const BridgeReplyErrorStyle rewording{QStringLiteral("MLXAudioBridgeService"), QString(),
                                          QStringLiteral("reworded")};
    struct Case {
        int status;
        std::optional<QByteArray> body;
        const BridgeReplyErrorStyle *style;
        QString description;
        QString detail;
    };
    // Here detail is a list and not a string, so the whole body, as received, becomes the
    // description.
    const QByteArray validation = R"({"detail":[{"loc":["body","text"],"msg":"field required"}]})";
    const QByteArray mismatch = R"({"detail":"'str' object has no attribute '__module__'"})";
    // An empty body and an absent one differ: the first gives an empty description, the second the
    // fallback text. Bytes that are not valid UTF-8 also end in the fallback. In the last row the
    // server's own words move to detail, so rewording loses nothing.
    const Case cases[] = {
        {500, QByteArray(R"({"detail":"CUDA out of memory"})"), &omni, "CUDA out of memory", {}},
        {422, validation, &omni, QString::fromUtf8(validation), {}},
        {403, QByteArray("Forbidden"), &omni, "Forbidden", {}},
        {500, QByteArray(), &omni, "", {}},
        {500, std::nullopt, &omni, "Unknown server error", {}},
        {500, QByteArray("\xff\xfe"), &omni, "Unknown server error", {}},
        {500, mismatch, &omni, "'str' object has no attribute '__module__'", {}},
        {500, mismatch, &rewording, "reworded", "'str' object has no attribute '__module__'"},
    };
    for (const Case &c : cases) {
        const QuenlaError error = BridgeReply::statusError(*c.style, c.status, c.body);
        EXPECT_EQ(error.code(), c.status);
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(error.detail(), c.detail);
    }
    // An invalid reply has no HTTP status to report, so its code is fixed at 4 and callers can
    // tell it from the statuses above.
    EXPECT_EQ(BridgeReply::invalidResponse(omni).code(), 4);
}

TEST(BridgeProtocol, wavDecodingAtItsBoundaries)
{
    // The decoder skips 44 bytes without looking at them, which is why a run of 'h' will do as a
    // header. Exactly 44 bytes is an error, but 45 is not: the odd byte is half a sample and is
    // dropped, which leaves an empty result.
    const QByteArray header(44, 'h');
    EXPECT_THROW(BridgeReply::extractSamplesFromWAV(header), QuenlaError);
    EXPECT_TRUE(BridgeReply::extractSamplesFromWAV(header + QByteArray(1, 'x')).empty());
    // Samples are 16-bit little-endian, so ff 7f is 0x7fff, or 32767, and 32767 / 32767 gives
    // exactly 1.
    const std::vector<float> one =
        BridgeReply::extractSamplesFromWAV(header + QByteArray("\xff\x7f", 2));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], 1.0f);
    // Five bytes hold two samples and a stray byte: 00 80 is -32768, 01 00 is 1, and 07 is
    // dropped. The divisor is 32767 for both signs, so the lowest sample lands slightly below -1
    // and is not clamped.
    const std::vector<float> low =
        BridgeReply::extractSamplesFromWAV(header + QByteArray("\x00\x80\x01\x00\x07", 5));
    ASSERT_EQ(low.size(), 2u);
    EXPECT_EQ(low[0], -32768.0f / 32767.0f);
    EXPECT_EQ(low[1], 1.0f / 32767.0f);
}

TEST(BridgeProtocol, base64IsStrict)
{
    EXPECT_EQ(BridgeReply::decodeStrictBase64("aGVsbG8="), QByteArray("hello"));
    EXPECT_EQ(BridgeReply::decodeStrictBase64("aGVsbG8h"), QByteArray("hello!"));
    EXPECT_EQ(BridgeReply::decodeStrictBase64("aGk="), QByteArray("hi"));
    EXPECT_EQ(BridgeReply::decodeStrictBase64("aA=="), QByteArray("h"));
    EXPECT_EQ(BridgeReply::decodeStrictBase64(""), QByteArray());
    // In order: a line break, a space, missing padding, padding in the middle, a lone character
    // with too much padding, and a character outside the alphabet. Qt's default decoding skips
    // illegal characters, so a plain fromBase64() would let some of these through.
    for (const char *bad : {"aGVs\nbG8=", "aGVs bG8=", "aGVsbG8", "aG=sbG8=", "a===", "aGVsbG8*"})
        EXPECT_EQ(BridgeReply::decodeStrictBase64(bad), std::nullopt) << bad;
}

TEST(NdjsonLineReader, splitsOnEveryLineEndAsBytesArrive)
{
    // Mixes all three line ends, has an empty line that must be kept, and ends without a line end.
    // The cut at 8 is the hard one: it falls between the \r and the \n after "two", and must not
    // yield an extra empty line.
    const QByteArray stream = "one\ntwo\r\nthree\rfour\r\n\nfive";
    // Every way of cutting the stream into two chunks gives the same lines.
    for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
        QList<QByteArray> lines;
        // The callback gets a view, so the bytes are copied before they are kept.
        NdjsonLineReader reader([&](QByteArrayView line) { lines.append(line.toByteArray()); });
        reader.feed(QByteArrayView(stream).first(cut));
        reader.feed(QByteArrayView(stream).sliced(cut));
        // "five" has no line end, so the reader can only give it out once it is told that the
        // stream is over.
        reader.finish();
        EXPECT_EQ(lines, (QList<QByteArray>{"one", "two", "three", "four", "", "five"})) << cut;
    }
}

TEST(BridgeRuntimePolicy, versionsAndRepairRules)
{
    // Space around the version is ignored, but both a major and a minor number are needed.
    EXPECT_EQ(BridgePythonVersion::parse(" 3.12\n"), (BridgePythonVersion{3, 12}));
    EXPECT_EQ(BridgePythonVersion::parse("3"), std::nullopt);
    EXPECT_EQ(BridgePythonVersion::parse("3.x"), std::nullopt);
    // A pip version without a third number gets 0 there, so 23.0 reads as 23.0.0. One number alone
    // is refused.
    EXPECT_EQ(BridgePipVersion::parse("pip 22.3.1 from /x (python 3.11)"),
              (BridgePipVersion{22, 3, 1}));
    EXPECT_EQ(BridgePipVersion::parse("pip 23.0 from /x"), (BridgePipVersion{23, 0, 0}));
    EXPECT_EQ(BridgePipVersion::parse("pip 24"), std::nullopt);
    EXPECT_FALSE((BridgePythonVersion{3, 13}.isSupported()));
    EXPECT_TRUE((BridgePipVersion{23, 0, 0}.isCurrent()));

    // The match ignores case and word order but needs all the parts: the third text names the
    // attribute and __module__, but has no "str".
    EXPECT_TRUE(BridgeRuntimePolicy::isDependencyMismatch(
        "Error: 'str' object has no attribute '__module__'"));
    EXPECT_TRUE(BridgeRuntimePolicy::isDependencyMismatch("ATTRIBUTE of STR lacks __MODULE__"));
    EXPECT_FALSE(BridgeRuntimePolicy::isDependencyMismatch("__module__ attribute missing"));
    const BridgePythonVersion ok{3, 12};
    const BridgePipVersion pip{24, 0, 0};
    // Either the error text or a version can force a repair. The first two calls use good
    // versions, so only the text decides; the next two use a meaningless text, so only the version
    // does. Versions that could not be read are no reason to rebuild.
    EXPECT_TRUE(
        BridgeRuntimePolicy::shouldForceRepair("ERROR: NO MATCHING DISTRIBUTION FOUND", ok, pip));
    EXPECT_FALSE(BridgeRuntimePolicy::shouldForceRepair("Connection reset by peer", ok, pip));
    EXPECT_TRUE(BridgeRuntimePolicy::shouldForceRepair("x", BridgePythonVersion{3, 13}, pip));
    EXPECT_TRUE(BridgeRuntimePolicy::shouldForceRepair("x", ok, BridgePipVersion{22, 3, 1}));
    EXPECT_FALSE(BridgeRuntimePolicy::shouldForceRepair("x", std::nullopt, std::nullopt));
}

TEST(SpeechStorage, portsOfTheSixPrefixes)
{
    // The port depends on the prefix together with the namespace, so one namespace gives each kind
    // of bridge its own port. A changed derivation shows up here as a different number.
    const std::pair<const char *, int> cases[] = {
        {"bridge-port|", 59002},  {"mlx-speech-port|", 48623},       {"omnivoice-port|", 41132},
        {"fish-s2-port|", 44409}, {"ChatterboxBridge-port|", 50048}, {"Qwen3Bridge-port|", 55740},
    };
    for (const auto &[prefix, port] : cases)
        EXPECT_EQ(
            SpeechStorage::port(QString::fromLatin1(prefix), QStringLiteral("com.quenla.app")),
            port)
            << prefix;
}

TEST(SpeechStorage, namespaceOverrideMustBeAPlainName)
{
    // The variable belongs to the whole process, so later tests would see what is left in it. The
    // checks below are EXPECT and not ASSERT, which would return early and skip the restore.
    const QByteArray saved = qgetenv("QUENLA_BRIDGE_NAMESPACE");
    // Dots, dashes, digits and underscores are fine inside a name. An empty value, a path, a
    // leading dot, a space or a quote falls back to the default namespace.
    const std::pair<const char *, const char *> cases[] = {
        {"test.abc-1_2", "test.abc-1_2"}, {"", "com.quenla.app"},    {"../x", "com.quenla.app"},
        {".hidden", "com.quenla.app"},    {"a b", "com.quenla.app"}, {"a\"b", "com.quenla.app"},
    };
    for (const auto &[value, expected] : cases) {
        qputenv("QUENLA_BRIDGE_NAMESPACE", value);
        EXPECT_EQ(SpeechStorage::bridgeNamespace(), QString::fromLatin1(expected)) << value;
    }
    // Each character is allowed here, so it is the length of 65 that causes the fallback.
    qputenv("QUENLA_BRIDGE_NAMESPACE", QByteArray(65, 'a'));
    EXPECT_EQ(SpeechStorage::bridgeNamespace(), QStringLiteral("com.quenla.app"));
    // qgetenv() gives an empty array for an unset variable as well as for an empty one, so both
    // are restored as unset.
    if (saved.isEmpty())
        qunsetenv("QUENLA_BRIDGE_NAMESPACE");
    else
        qputenv("QUENLA_BRIDGE_NAMESPACE", saved);
}

TEST(OmniVoiceBridgeService, payloadCarriesLanguageSpeedAndReferenceAsTheRulesSay)
{
    SpeechModelDescriptor model;
    model.id = QStringLiteral("omnivoice");
    model.features.supportsSpeedControl = true;
    const QString repo = QStringLiteral("k2-fsa/OmniVoice");
    struct Case {
        const char *name;
        std::optional<QString> code;
        float pacing;
        bool speedControl;
        std::optional<QString> reference, transcript;
        QByteArray expected;
    };
    // Language: "eng" is sent by its name, "auto", empty and none leave the key out, and other
    // codes go as they are. The match is case-sensitive, so "Auto" is sent. Speed: 1.0 and the
    // nearby 1.005 are left out, and so is 1.25 when the model has no speed control. The float
    // 0.8f must be written as 0.8, not as its widened value 0.800000011920929. An empty transcript
    // is still sent beside a reference.
    const Case cases[] = {
        {"english by name",
         QStringLiteral("eng"),
         1.0f,
         true,
         {},
         {},
         R"({"language":"English","modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","text":"Hi"})"},
        {"auto",
         QStringLiteral("auto"),
         1.005f,
         true,
         {},
         {},
         R"({"modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","text":"Hi"})"},
        {"empty",
         QString(),
         1.0f,
         true,
         {},
         {},
         R"({"modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","text":"Hi"})"},
        {"none",
         std::nullopt,
         1.0f,
         true,
         {},
         {},
         R"({"modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","text":"Hi"})"},
        {"Auto is a code",
         QStringLiteral("Auto"),
         1.0f,
         true,
         {},
         {},
         R"({"language":"Auto","modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","text":"Hi"})"},
        {"unknown code as sent",
         QStringLiteral("en"),
         1.25f,
         true,
         {},
         {},
         R"({"language":"en","modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","speed":1.25,"text":"Hi"})"},
        {"no speed control",
         std::nullopt,
         1.25f,
         false,
         {},
         {},
         R"({"modelID":"omnivoice","repoID":"k2-fsa/OmniVoice","text":"Hi"})"},
        {"reference with empty transcript", std::nullopt, 0.8f, true, QStringLiteral("/r.wav"),
         QString(),
         R"({"modelID":"omnivoice","refAudioPath":"/r.wav","refText":"","repoID":"k2-fsa/OmniVoice","speed":0.8,"text":"Hi"})"},
    };
    for (const Case &c : cases) {
        SpeechGenerationRequest request;
        request.text = QStringLiteral("Hi");
        request.omniVoiceLanguageCode = c.code;
        request.voiceSettings.pacing = c.pacing;
        // Set in every case and expected in none, so a payload that began to carry it would fail
        // all the rows.
        request.styleInstruction = QStringLiteral("never sent");
        model.features.supportsSpeedControl = c.speedControl;
        const BridgeGenerateInputs inputs{request, model, repo, c.reference, c.transcript};
        // Compares the serialized bytes, so an added key, a changed order or another number format
        // fails too.
        EXPECT_EQ(serializeJson(OmniVoiceBridgeService::generatePayload(inputs)), c.expected)
            << c.name;
    }
}

TEST(BridgeService, identityGoesIntoTheHealthReplyOnly)
{
    // The values already in the program are replaced, whatever they are, and the text around them
    // stays as it is.
    const QByteArray program = "x = 1\n        \"instanceID\": \"com.quenla.app\",\n"
                               "        \"bridgeScriptVersion\": \"old\",\n}\n";
    EXPECT_EQ(
        BridgeService::insertIdentity(program, QStringLiteral("test.a-b"), QStringLiteral("v2")),
        QByteArray("x = 1\n        \"instanceID\": \"test.a-b\",\n"
                   "        \"bridgeScriptVersion\": \"v2\",\n}\n"));
    EXPECT_THROW(
        BridgeService::insertIdentity("no health reply", QStringLiteral("n"), QStringLiteral("v")),
        QuenlaError);
    // The program carried by this build has exactly one place for them.
    const BridgeDescription description = OmniVoiceBridgeService::makeDescription();
    QFile resource(description.scriptResource);
    ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
    // The real program goes through the same replacement, so a change to its health reply that
    // hides the two lines makes this throw. The version expected below has to change together with
    // the description's.
    const QByteArray script = BridgeService::insertIdentity(
        resource.readAll(), QStringLiteral("ns.x"), description.scriptVersion);
    EXPECT_TRUE(script.contains("\"instanceID\": \"ns.x\",\n        \"bridgeScriptVersion\": "
                                "\"2026-10-31-omnivoice-v2-browser-check\""));
}

TEST(BridgeService, everyServerProgramCarriesTheSharedGuardsAndMonitorOnce)
{
    // Two of the descriptions are built from settings, so they get a store of their own in the
    // test's config directory.
    const DefaultsStore defaults(
        test::currentEnvironment().configHome() + QStringLiteral("/q.conf"), QString());
    for (const QString &resource :
         {OmniVoiceBridgeService::makeDescription().scriptResource,
          MLXSpeechBridgeService::makeDescription(defaults).scriptResource,
          MLXAudioBridgeService::makeDescription(defaults).scriptResource,
          QStringLiteral(":/bridges/torch_bridge_header.py")}) {
        SCOPED_TRACE(resource.toStdString());
        QFile file(resource);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        // Puts the shared code where the placeholder stands. Counting each piece afterwards
        // catches both a program that lacks it and one that still defines its own copy.
        const QByteArray program = BridgeService::insertSharedServerPart(file.readAll());
        EXPECT_FALSE(program.contains("__BRIDGE_SERVER_COMMON__"));
        for (const char *piece : {"class BrowserGuard:", "class TokenGuard:", "app = FastAPI()",
                                  "class _DownloadMonitor(threading.Thread):"})
            EXPECT_EQ(program.count(piece), 1) << piece;
    }
    // A program that does not name the shared part, or names it twice, is not written out.
    EXPECT_THROW(BridgeService::insertSharedServerPart("print(1)\n"), QuenlaError);
    // With two placeholders the classes would be defined twice, so this is refused just like
    // having none.
    EXPECT_THROW(BridgeService::insertSharedServerPart(
                     "# __BRIDGE_SERVER_COMMON__\nx\n# __BRIDGE_SERVER_COMMON__\n"),
                 QuenlaError);
}

} // namespace

namespace {

TEST(BridgeProtocol, generateRepliesDecodeTheSameOnTheFastAndTheFullRoad)
{
    // A header and one sample make 46 bytes, whose base64 form ends in two padding signs.
    const QByteArray wav = QByteArray(44, 'h') + QByteArray("\xff\x7f", 2);
    const QByteArray audio = wav.toBase64();
    // The two flags are separate failures: a reply that is not well formed throws, while one with
    // bad base64 decodes but has no wav.
    struct Case {
        const char *name;
        QByteArray body;
        bool decodes;
        bool validAudio;
    };
    // The second row nests another audioBase64 and a quoted brace inside an extra field, ahead of
    // the real audio. A search for the first such key, or for the first closing brace, would go
    // wrong there.
    const Case cases[] = {
        {"plain",
         R"({"audioBase64":")" + audio +
             R"(","sampleRate":24000,"voiceLabel":"Default","modelName":"m"})",
         true, true},
        {"other order and spacing",
         " {\n \"modelName\" : \"m\", \"extra\": {\"audioBase64\": [1, \"}\"]}, "
         "\"sampleRate\":24000,\n"
         " \"voiceLabel\":\"Default\", \"audioBase64\" : \"" +
             audio + "\" }",
         true, true},
        {"an escaped slash is invalid base64 anyway",
         R"({"audioBase64":"ab\/c","sampleRate":1,"voiceLabel":"v","modelName":"m"})", true, false},
        {"a line break inside",
         R"({"audioBase64":"aGVs\nbG8=","sampleRate":1,"voiceLabel":"v","modelName":"m"})", true,
         false},
        {"missing model name",
         R"({"audioBase64":")" + audio + R"(","sampleRate":1,"voiceLabel":"v"})", false, false},
        {"audio of the wrong kind",
         R"({"audioBase64":5,"sampleRate":1,"voiceLabel":"v","modelName":"m"})", false, false},
        {"not an object", "[]", false, false},
        {"truncated", R"({"audioBase64":")" + audio, false, false},
    };
    for (const Case &c : cases) {
        try {
            const BridgeReply::DecodedGenerateReply reply =
                BridgeReply::decodeGenerateReply(c.body);
            EXPECT_TRUE(c.decodes) << c.name;
            EXPECT_EQ(reply.wav.has_value(), c.validAudio) << c.name;
            // Only the rows with valid audio share the rate 24000 and the label "Default"; the
            // others use filler values.
            if (c.validAudio) {
                EXPECT_EQ(*reply.wav, wav) << c.name;
                EXPECT_EQ(reply.sampleRate, 24000) << c.name;
                EXPECT_EQ(reply.voiceLabel, QStringLiteral("Default")) << c.name;
            }
        } catch (const JsonDecodeError &) {
            // A throw is right only for a row that must not decode. Any other exception type is
            // not caught here and fails the test.
            EXPECT_FALSE(c.decodes) << c.name;
        }
    }
}

} // namespace
