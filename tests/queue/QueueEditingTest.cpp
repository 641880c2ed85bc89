#include "QueueFixture.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

using L = SpeechLanguage;

namespace {

// Takes pointers to the flags to switch on, so features({&F::supportsPresetVoices}) sets that one
// flag and the rest keep their defaults.
SpeechModelFeatures features(std::initializer_list<bool SpeechModelFeatures::*> flags)
{
    SpeechModelFeatures result;
    for (bool SpeechModelFeatures::*flag : flags)
        result.*flag = true;
    return result;
}

using F = SpeechModelFeatures;

std::vector<SpeechModelDescriptor> editingModels()
{
    SpeechModelDescriptor presets =
        standInModel("presets", "Presets",
                     features({&F::supportsPresetVoices, &F::supportsLanguageSelection,
                               &F::supportsSpeedControl}));
    // French and Spanish requests part ways here: French is listed and stays, Spanish is not and
    // becomes US English.
    presets.supportedLanguages = {L::englishUS, L::french};
    presets.voiceOptions = {voiceOption("p1", "Pia", L::englishUS),
                            voiceOption("p2", "Paul", L::french)};
    SpeechModelDescriptor cloner =
        standInModel("cloner", "Cloner",
                     features({&F::supportsPresetVoices, &F::supportsReferenceCloning,
                               &F::supportsLanguageSelection}));
    // A voice without a language, on a model that lists no languages although it supports choosing
    // one. A request's language is therefore cleared for this model.
    cloner.voiceOptions = {voiceOption("c1", "Cleo", std::nullopt)};
    SpeechModelDescriptor designer =
        standInModel("designer", "Designer",
                     features({&F::supportsVoiceDesign, &F::supportsStyleInstruction,
                               &F::supportsReferenceCloning, &F::supportsFadeOutControl}));
    SpeechModelDescriptor voiceless =
        standInModel("voiceless", "Voiceless", features({&F::supportsPresetVoices}));
    return {presets, cloner, designer, voiceless};
}

struct EditingFixture : QueueFixture {
    ReferenceVoiceProfile sample;

    EditingFixture()
        : QueueFixture(true, editingModels())
    {
        // The base class has already built the queue, so the voice choices must pick up voices and
        // samples that reach the manager later. The order decides the fallbacks: Heart is the
        // first voice of all, Emma the first for UK English.
        manager->setKokoroVoices({voiceOption("af_heart", "Heart", L::englishUS),
                                  voiceOption("af_bella", "Bella", L::englishUS),
                                  voiceOption("bf_emma", "Emma", L::englishUK),
                                  voiceOption("bf_alice", "Alice", L::englishUK),
                                  voiceOption("ff_siwis", "Siwis", L::french)});
        sample.id = QUuid::createUuid();
        sample.name = QStringLiteral("Grandma");
        manager->setReferenceProfiles({sample});
    }
};

// Fills the fields a model may have to drop with values that differ from the neutral ones, so that
// a setting wrongly kept or lost shows in the comparison. No reference sample is set; cases that
// need one add it.
SpeechGenerationRequest everything(const QString &model)
{
    SpeechGenerationRequest request;
    request.text = QStringLiteral("Text");
    request.modelID = model;
    request.voiceID = QStringLiteral("p1");
    request.language = L::french;
    request.styleInstruction = QStringLiteral("Warm");
    request.voiceDesignPrompt = QStringLiteral("An old sailor");
    request.voiceSettings.pacing = 1.4f;
    request.voiceSettings.fadeOutLength = 0.3f;
    request.omniVoiceLanguageCode = QStringLiteral("fr");
    return request;
}

// What every model here without style, design, speed or fade-out controls drops.
void dropExtras(SpeechGenerationRequest &r, bool pacing, bool fade)
{
    r.styleInstruction.clear();
    r.voiceDesignPrompt.clear();
    // The flags name the controls the model lacks. For the presets model, which has speed control,
    // the call is (false, true): pacing stays 1.4 and the fade-out goes from 0.3 to 0. Kokoro's
    // cases pass false twice and keep both.
    if (pacing)
        r.voiceSettings.pacing = 1.0f;
    if (fade)
        r.voiceSettings.fadeOutLength = 0;
}

} // namespace

TEST(BatchQueueEditing, normalisationFitsTheRequestToItsModel)
{
    EditingFixture f;
    const QUuid sampleID = f.sample.id;
    // An empty model means that the request is fitted to the model it already names; otherwise it
    // moves to the given one.
    struct Case {
        const char *name;
        std::function<SpeechGenerationRequest()> input;
        std::optional<QString> model;
        std::function<void(SpeechGenerationRequest &)> expected; // applied to the input
    };
    // In the second case the voice p1 is marked US English while the request asks for French, and
    // both stay: for this model a voice only has to be on its list. Kokoro is stricter, as its own
    // table below shows.
    const std::vector<Case> cases = {
        {"an unknown model is left alone but for its id", [] { return everything("presets"); },
         QStringLiteral("nowhere"), [](SpeechGenerationRequest &r) { r.modelID = "nowhere"; }},
        {"a voice the model offers stays; unsupported settings go",
         [] { return everything("presets"); }, std::nullopt,
         [](SpeechGenerationRequest &r) { dropExtras(r, false, true); }},
        {"a voice of another model becomes the first voice of the new one",
         [] { return everything("presets"); }, QStringLiteral("cloner"),
         [](SpeechGenerationRequest &r) {
             r.modelID = "cloner";
             // The voice p1 is not on the cloner's list, so the list's first entry takes its
             // place.
             r.voiceID = "c1";
             r.language.reset(); // the model lists no languages
             dropExtras(r, true, true);
         }},
        {"a model without voices leaves none", [] { return everything("presets"); },
         QStringLiteral("voiceless"),
         [](SpeechGenerationRequest &r) {
             r.modelID = "voiceless";
             r.voiceID.reset();
             r.language.reset();
             dropExtras(r, true, true);
         }},
        {"a saved sample is kept and the preset voice dropped",
         [&] {
             SpeechGenerationRequest r = everything("cloner");
             // The cloner does offer c1, so only the sample can be the reason that this voice is
             // dropped.
             r.voiceID = "c1";
             r.referenceProfileID = sampleID;
             return r;
         },
         std::nullopt,
         [](SpeechGenerationRequest &r) {
             r.voiceID.reset();
             r.language.reset();
             dropExtras(r, true, true);
         }},
        {"a temporary sample counts as a sample",
         [] {
             SpeechGenerationRequest r = everything("cloner");
             r.voiceID = "c1";
             // The expected request keeps this path and name, so the audio alone must push out the
             // preset voice without any saved profile id.
             r.temporaryReferenceAudioPath = "/tmp/community.wav";
             r.temporaryReferenceName = "Community";
             return r;
         },
         std::nullopt,
         [](SpeechGenerationRequest &r) {
             r.voiceID.reset();
             r.language.reset();
             dropExtras(r, true, true);
         }},
        {"a sample brought to a preset-only model leaves no voice at all",
         [&] {
             SpeechGenerationRequest r = everything("cloner");
             r.referenceProfileID = sampleID;
             // A transcript without audio or name: it has to go along with the profile id when the
             // new model cannot clone.
             r.temporaryReferenceTranscript = "words";
             return r;
         },
         QStringLiteral("presets"),
         [](SpeechGenerationRequest &r) {
             r.modelID = "presets";
             // The voice p1 belongs to the presets model and would be valid, yet it is dropped
             // because the request came in with a sample. The second pass at the end of this test
             // depends on that.
             r.voiceID.reset();
             r.referenceProfileID.reset();
             r.temporaryReferenceTranscript.reset();
             dropExtras(r, false, true);
         }},
        {"a language the model does not list becomes its first",
         [] {
             SpeechGenerationRequest r = everything("presets");
             r.language = L::spanish;
             return r;
         },
         std::nullopt,
         [](SpeechGenerationRequest &r) {
             r.language = L::englishUS;
             dropExtras(r, false, true);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SpeechGenerationRequest input = c.input();
        // The expectation starts as a copy of the input, so each field the case does not touch
        // must come back unchanged.
        SpeechGenerationRequest expected = input;
        c.expected(expected);
        EXPECT_EQ(f.queue->voiceChoices().normalizedRequest(input, c.model), expected);
    }

    // Kokoro's voice follows the request's language.
    struct KokoroCase {
        const char *name;
        const char *voice;
        SpeechLanguage language;
        const char *expectedVoice;
    };
    // In the second row Alice stays although Emma comes first for UK English: the first match is
    // used only when the current voice does not speak the language. In the last row no voice
    // speaks Hindi, so the first voice of the whole list is taken.
    const std::vector<KokoroCase> kokoroCases = {
        {"Kokoro in English (UK) takes the first en-GB voice", "af_bella", L::englishUK, "bf_emma"},
        {"Kokoro keeps a current voice of the language", "bf_alice", L::englishUK, "bf_alice"},
        {"Kokoro in a language no voice speaks takes its first voice", "ff_siwis", L::hindi,
         "af_heart"},
    };
    for (const KokoroCase &c : kokoroCases) {
        SCOPED_TRACE(c.name);
        SpeechGenerationRequest input = everything("kokoro");
        input.voiceID = QString::fromLatin1(c.voice);
        input.language = c.language;
        SpeechGenerationRequest expected = input;
        expected.voiceID = QString::fromLatin1(c.expectedVoice);
        // Only the style and design texts go; Kokoro keeps pacing 1.4 and fade-out 0.3.
        dropExtras(expected, false, false);
        EXPECT_EQ(f.queue->voiceChoices().normalizedRequest(input, std::nullopt), expected);
    }

    // A second pass can differ from the first: the sample is gone, so the voice comes back.
    SpeechGenerationRequest carried = everything("cloner");
    carried.referenceProfileID = sampleID;
    const SpeechGenerationRequest once =
        f.queue->voiceChoices().normalizedRequest(carried, QStringLiteral("presets"));
    EXPECT_FALSE(once.voiceID);
    // The request now names the presets model, has no sample and no voice, so the model's first
    // voice fills the gap. Code that normalises twice can therefore get another result than code
    // that does it once.
    EXPECT_EQ(f.queue->voiceChoices().normalizedRequest(once).voiceID, "p1");
}

TEST(BatchQueueEditing, voiceLabels)
{
    EditingFixture f;
    SpeechGenerationRequest base;
    base.modelID = "presets";
    // The rows show the order of precedence: a saved sample's name wins over a temporary name and
    // a preset voice, and an id without a profile reads as missing instead of falling through. A
    // temporary name is shown with its spaces, but one of blanks only counts as none. The voice c1
    // belongs to another model, so it gives the default label.
    const std::vector<std::pair<std::function<void(SpeechGenerationRequest &)>, const char *>>
        table = {
            {[&](SpeechGenerationRequest &r) {
                 r.referenceProfileID = f.sample.id;
                 r.temporaryReferenceName = "Other";
                 r.voiceID = "p1";
             },
             "Grandma"},
            {[](SpeechGenerationRequest &r) { r.referenceProfileID = QUuid::createUuid(); },
             "Missing voice"},
            {[](SpeechGenerationRequest &r) { r.temporaryReferenceName = "  Sea Captain "; },
             "  Sea Captain "},
            {[](SpeechGenerationRequest &r) { r.temporaryReferenceName = " \n"; }, "Model default"},
            {[](SpeechGenerationRequest &r) { r.voiceID = "p2"; }, "Paul"},
            {[](SpeechGenerationRequest &r) { r.voiceID = "c1"; }, "Model default"},
            {[](SpeechGenerationRequest &r) {
                 r.modelID = "designer";
                 // The prompt counts on a model that supports voice design, and only if it holds
                 // more than blanks, as the next row checks.
                 r.voiceDesignPrompt = "A calm narrator";
             },
             "Designed voice"},
            {[](SpeechGenerationRequest &r) {
                 r.modelID = "designer";
                 r.voiceDesignPrompt = "   ";
             },
             "Model default"},
            {[](SpeechGenerationRequest &r) {
                 r.modelID = "kokoro";
                 r.voiceID = "bf_emma";
             },
             "Emma"},
        };
    // Each row starts from a fresh copy of the base request, so no row sees the fields of the one
    // before; the index tells which row failed.
    for (size_t i = 0; i < table.size(); ++i) {
        SpeechGenerationRequest request = base;
        table[i].first(request);
        EXPECT_EQ(f.queue->voiceChoices().voiceLabel(request), QString::fromUtf8(table[i].second))
            << i;
    }
}

TEST(BatchQueueEditing, editableModelsAreTheReadyOnesInCatalogueOrder)
{
    EditingFixture f;
    QSignalSpy choices(&f.queue->voiceChoices(), &QueueVoiceChoices::voiceChoicesChanged);
    auto ids = [&] {
        QStringList list;
        for (const SpeechModelDescriptor &model : f.queue->voiceChoices().editableModels())
            list << model.id;
        return list;
    };
    EXPECT_EQ(ids(), QStringList({"kokoro", "standin"}));
    // Holds the install halfway, so that the test can see that a model still installing is not
    // offered yet.
    f.bridge->holdInstalls = true;
    auto installing = f.manager->install(QStringLiteral("designer"));
    EXPECT_EQ(f.manager->installState("designer"), SpeechModelInstallState::installing);
    EXPECT_EQ(ids(), QStringList({"kokoro", "standin"}));
    // The signal is not remembered, so it must come after the install has begun to wait for it;
    // only then can the task below finish.
    emit f.bridge->installReleased();
    awaitTask(std::move(installing));
    EXPECT_EQ(ids(), QStringList({"kokoro", "standin", "designer"}));
    // Just one signal or more is asked for, since an install may report several changes.
    EXPECT_GT(choices.count(), 0);
}

TEST(BatchQueueEditing, updateBlockStoresATrimmedNormalisedEditOfAnOpenBlock)
{
    EditingFixture f;
    // The texts double as keys for the server's replies. The text "done" has no entry and so gets
    // the default tone.
    f.bridge->replies["broken"].failure = QStringLiteral("Nope.");
    f.bridge->replies["slow"].wait = true;
    const QUuid done = f.add("done");
    const QUuid broken = f.add("broken");
    const QUuid slow = f.add("slow");
    f.runner->generateAll();
    // One waiting request means that the run has reached the slow block, so the broken one has
    // already failed but the queue is still processing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.bridge->waiting == 1; }, 5000));
    SpeechGenerationRequest draft = everything("presets");
    EXPECT_FALSE(f.queue->updateBlock(broken, " fixed ", draft)) << "refused while processing";
    f.runner->cancelProcessing();
    ASSERT_TRUE(f.waitIdle());
    // Taken after the run has ended, so that later differences can come only from the edits.
    const std::vector<TextBlock> before = f.queue->blocks();

    EXPECT_FALSE(f.queue->updateBlock(done, "changed", draft)) << "a completed block";
    EXPECT_FALSE(f.queue->updateBlock(QUuid::createUuid(), "changed", draft));
    EXPECT_FALSE(f.queue->updateBlock(broken, " \n ", draft));
    EXPECT_EQ(f.queue->blocks(), before);

    // A failed save leaves everything as it was.
    SpeechGenerationRequest unsaveable = draft;
    // The not-a-number value is what makes the save fail: the same block and draft are accepted
    // further down without it.
    unsaveable.voiceSettings.emotionEnergy = std::nanf("");
    EXPECT_FALSE(f.queue->updateBlock(broken, "fixed", unsaveable));
    EXPECT_EQ(f.queue->blocks(), before);

    ASSERT_TRUE(f.queue->updateBlock(broken, "  fixed text \n", draft));
    const TextBlock &edited = *f.queue->block(broken);
    EXPECT_EQ(edited.text, "fixed text");
    EXPECT_EQ(edited.request.text, "fixed text");
    EXPECT_EQ(edited.status, TextBlock::Status::pending);
    EXPECT_FALSE(edited.errorMessage);
    // The draft carries the text "Text", but the separate argument wins after trimming, in the
    // block and in its request alike.
    SpeechGenerationRequest expected = f.queue->voiceChoices().normalizedRequest(draft);
    expected.text = "fixed text";
    EXPECT_EQ(edited.request, expected);
    // An edited block keeps its place, here the second, and its id.
    EXPECT_EQ(f.queue->blocks()[1].id, broken);
    // The block whose generation was interrupted is open again and can be edited too.
    EXPECT_TRUE(f.queue->updateBlock(slow, "slow but edited", draft));
}
