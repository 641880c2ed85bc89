/*
 * Follows voice samples and designed voices through the window, with a real sample store on disk
 * behind the scripted engine. Samples come in through the store, the editor sheet or a saved
 * recording; the tests then compare the toasts, the per-model preferences and the JSON file the
 * store writes. Audio is made with SoX, as the store works on real files. Saving runs in the
 * background, so its result is read after the matching toast has appeared.
 */
#include "ContentViewFixture.h"

#include "domain/SpeechStorage.h"
#include "engine/EngineTestSupport.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/window/VoiceSamples.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Writes a mono 24 kHz file with a 300 Hz sine of the given length into the test's temporary
// folder. The call blocks until SoX is done, so the path can be used at once. Using a name again
// replaces the earlier file.
QString tone(const QString &name, double seconds)
{
    const QString path = currentEnvironment().tempDir() + "/" + name;
    QProcess::execute("sox", {"-n", "-r", "24000", "-c", "1", path, "synth",
                              QString::number(seconds), "sine", "300"});
    return path;
}

// Reads the file and not the store's memory, so the checks see what was really saved. A file that
// cannot be opened counts as no entries, which lets a test expect 0 before the first import.
QJsonArray storedEntries()
{
    QFile file(SpeechStorage::referenceProfilesDirectory() + "/profiles.json");
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).array()
                                          : QJsonArray();
}

// The window on a real voice-sample store in the test's own data folder.
struct SamplesFixture : ContentViewFixture {
    // The base fixture is complete when this body runs, so the engine can be set up here. The real
    // store and the models are in place before appear() starts the window.
    SamplesFixture()
    {
        engine.useRealProfileStore();
        engine.addModel(FakeSpeechEngine::model("cloner", "Cloner", cloning()),
                        SpeechModelInstallState::installed);
        engine.addModel(FakeSpeechEngine::model("other-cloner", "Other Cloner", cloning()),
                        SpeechModelInstallState::installed);
        engine.addModel(FakeSpeechEngine::model("designer", "Designer", designing()),
                        SpeechModelInstallState::installed);
        model->appear();
    }
    VoiceSamples &samples() const { return model->voiceSamples(); }
    // Imports directly through the store, past the window. The scripted engine keeps its own list
    // of profiles, so that list has to be refreshed by hand afterwards.
    ReferenceVoiceProfile imported(const QString &name, const QString &transcript = "Words.")
    {
        ReferenceVoiceProfileStore::ImportRequest request;
        request.sourcePath = tone(name + ".wav", 6);
        request.name = name;
        request.transcript = transcript;
        ReferenceVoiceProfile profile =
            awaitTask(engine.profileStore()->importProfile(std::move(request)));
        engine.setReferenceProfiles(engine.profileStore()->profiles());
        return profile;
    }
    // Builds a voice design record with a 4-second recording at the path the history gives for it.
    // The record itself is not added to the history entries. The filename comes from the fresh ID,
    // so the ID must be set first, and QFile::copy(), which does not overwrite, finds the name
    // free.
    GenerationRecord recording(const QString &prompt, const QString &text = "A warm hello.")
    {
        GenerationRecord entry;
        entry.id = QUuid::createUuid();
        entry.text = text;
        entry.modelID = "designer";
        SpeechGenerationRequest request;
        request.voiceDesignPrompt = prompt;
        request.language = SpeechLanguage::englishUK;
        entry.request = request;
        entry.audioFilename = entry.id.toString(QUuid::WithoutBraces) + ".wav";
        QDir().mkpath(history.folder);
        QFile::copy(tone("design.wav", 4), history.audioPath(entry));
        return entry;
    }
    // Searches the toasts shown so far and not just the last one. An equal message from earlier in
    // the same test would end the wait at once, so wait for a text that has not appeared yet.
    bool waitForToast(const QString &message)
    {
        return QTest::qWaitFor([&] { return toasts.messages().contains(message); }, 20000);
    }
};

} // namespace

TEST(VoiceSamples, usingASampleSwitchesToACloningModelAndOpensCreateSpeech)
{
    SamplesFixture f;
    const ReferenceVoiceProfile sample = f.imported("Grandpa");
    f.model->setSelectedNav(NavigationItem::myVoices);
    ASSERT_EQ(f.model->models().selectedModelID(), "kokoro");
    const SpeechModelPreferences kokoroBefore = f.stored("kokoro");

    f.samples().useReferenceProfile(sample);
    // Two cloning models are installed, and the one added first is taken.
    EXPECT_EQ(f.model->models().selectedModelID(), "cloner");
    EXPECT_EQ(f.stored("cloner").selectedReferenceProfileID, sample.id);
    // The sample goes into the record of the model switched to; the model left behind keeps its
    // record unchanged.
    EXPECT_EQ(f.stored("kokoro"), kokoroBefore);
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("clone"), "cloner");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "cloner");
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::tts);
    ASSERT_FALSE(f.toasts.shown.empty());
    EXPECT_EQ(f.toasts.shown.back().message, "Using Grandpa on Cloner.");
    EXPECT_EQ(f.toasts.shown.back().type, ToastType::success);
}

TEST(VoiceSamples, deletingASampleClearsEveryModelsChoiceOfIt)
{
    SamplesFixture f;
    const ReferenceVoiceProfile sample = f.imported("Gone");
    const ReferenceVoiceProfile kept = f.imported("Kept");
    // Three models share the doomed sample, though none of them is selected, and kokoro holds
    // another one. The deletion must therefore go through the stored records by sample ID and not
    // just clear the current model.
    for (const char *id : {"cloner", "other-cloner", "designer"}) {
        SpeechModelPreferences record = f.stored(id);
        record.selectedReferenceProfileID = sample.id;
        f.store(id, record);
    }
    SpeechModelPreferences other = f.stored("kokoro");
    other.selectedReferenceProfileID = kept.id;
    f.store("kokoro", other);

    f.model->deleteProfile(sample);
    for (const char *id : {"cloner", "other-cloner", "designer"})
        EXPECT_FALSE(f.stored(id).selectedReferenceProfileID) << id;
    EXPECT_EQ(f.stored("kokoro").selectedReferenceProfileID, kept.id);
    EXPECT_EQ(f.toasts.messages().back(), "Voice sample deleted");
    EXPECT_EQ(storedEntries().size(), 1);
    EXPECT_EQ(f.engine.referenceProfiles(), f.engine.profileStore()->profiles());

    const qsizetype shown = f.toasts.shown.size();
    ReferenceVoiceProfile demo = kept;
    // The copy has the ID of a stored sample and differs in its origin. A deletion that ignored
    // the origin would remove the entry, so the unchanged count shows that bundled demos are
    // refused, without a toast.
    demo.origin = ReferenceVoiceProfile::Origin::bundledDemo;
    f.model->deleteProfile(demo);
    EXPECT_EQ(f.toasts.shown.size(), size_t(shown));
    EXPECT_EQ(storedEntries().size(), 1);
}

TEST(VoiceSamples, theEditorSheetCreatesAndUpdatesSamples)
{
    SamplesFixture f;
    // Answers at once with a file, so the editor state is there as soon as the import flow
    // returns. The proposed name is the filename without its extension.
    f.samples().setOpenAudioPanel([](auto answer) { answer(tone("Take 1.wav", 5)); });
    f.samples().startImportProfileFlow();
    ASSERT_TRUE(f.samples().profileEditorState());
    ReferenceProfileEditorState state = *f.samples().profileEditorState();
    EXPECT_EQ(state.name, "Take 1");

    // The state is a local copy, so edits reach the window when it is handed to the save. A
    // transcript of spaces counts as empty and is refused before anything is stored.
    state.transcript = "   ";
    f.samples().saveProfileEditorState(state);
    ASSERT_TRUE(
        f.waitForToast("Enter the exact words spoken in the voice sample before saving it."));
    EXPECT_TRUE(f.samples().profileEditorState()) << "the sheet stays open";
    EXPECT_EQ(storedEntries().size(), 0);

    state.transcript = "Spoken words.";
    state.notes = "Recorded in the kitchen";
    f.samples().saveProfileEditorState(state);
    ASSERT_TRUE(f.waitForToast("Voice sample imported"));
    EXPECT_FALSE(f.samples().profileEditorState());
    ASSERT_EQ(storedEntries().size(), 1);
    const QJsonObject entry = storedEntries()[0].toObject();
    EXPECT_EQ(entry["notes"].toString(), "Recorded in the kitchen");
    // The new sample also becomes the choice of the selected model, here kokoro.
    EXPECT_EQ(f.stored("kokoro").selectedReferenceProfileID,
              QUuid::fromString(entry["id"].toString()));

    const ReferenceVoiceProfile created =
        *f.engine.profile(QUuid::fromString(entry["id"].toString()));
    ReferenceProfileEditorState editing = ReferenceProfileEditorState::editing(created, {});
    editing.name = "Kitchen take";
    // An import needs a transcript, but an update goes through without one.
    editing.transcript = "";
    f.samples().saveProfileEditorState(editing);
    ASSERT_TRUE(f.waitForToast("Voice sample updated"));
    EXPECT_EQ(storedEntries()[0].toObject()["name"].toString(), "Kitchen take");
}

TEST(VoiceSamples, proposesNamesForDesignedRecordings)
{
    SamplesFixture f;
    SavedDesignedVoice saved;
    saved.name = "Lighthouse Keeper";
    saved.modelID = "designer";
    saved.prompt = "an old keeper of the light";
    f.settings.update([&](AppSettings &s) { s.savedDesignedVoices = {saved}; });
    // An empty prompt leads to a dated name, so the clock is fixed to a day in March.
    f.samples().setClockForTesting([] { return QDateTime(QDate(2026, 3, 5), QTime(14, 7)); });
    // The name is the first phrase with capital initials, cut after six words: the second prompt
    // has ten words and stops at "Meditation". The empty part before a leading comma is skipped. A
    // trimmed prompt equal to that of a saved voice takes the voice's name instead. That
    // comparison heeds case, so the last prompt, with its capital A, gets its own six words.
    const std::vector<std::pair<QString, QString>> cases = {
        {"warm elderly narrator, slow pace.", "Warm Elderly Narrator"},
        {"a deep calm voice for meditation apps with gentle pacing",
         "A Deep Calm Voice For Meditation"},
        {", calm", "Calm"},
        {"  an old keeper of the light \n", "Lighthouse Keeper"},
        {"An old keeper of the light", "An Old Keeper Of The Light"},
    };
    for (const auto &[prompt, expected] : cases)
        EXPECT_EQ(f.samples().defaultVoiceCloneName(f.recording(prompt)), expected)
            << prompt.toStdString();
    const QString dated = f.samples().defaultVoiceCloneName(f.recording(""));
    EXPECT_TRUE(dated.startsWith("Voice ")) << dated.toStdString();
    EXPECT_TRUE(dated.contains("Mar")) << dated.toStdString();
}

TEST(VoiceSamples, savingARecordingAsAVoiceStoresADesignedSample)
{
    SamplesFixture f;
    const GenerationRecord record = f.recording("warm, friendly narrator with a slight rasp");
    const QString name = f.samples().defaultVoiceCloneName(record);
    EXPECT_EQ(name, "Warm");
    // The padding around the name and the description must not reach the stored entry.
    f.samples().commitSaveAsVoiceClone(record, "  " + name + " ", "  Friendly  ");
    ASSERT_TRUE(f.waitForToast("Saved Warm to My Voices."));
    ASSERT_EQ(storedEntries().size(), 1);
    const QJsonObject entry = storedEntries()[0].toObject();
    EXPECT_EQ(entry["name"].toString(), "Warm");
    EXPECT_EQ(entry["tags"].toArray(), QJsonArray{"designed"});
    EXPECT_EQ(entry["gender"].toString(), "unknown");
    EXPECT_EQ(entry["profileDescription"].toString(), "Friendly");
    EXPECT_EQ(entry["preferredLanguages"].toArray(), QJsonArray{"British"});
    // The text that was spoken serves as the transcript, so the user need not type it. The
    // language comes from the record's request: UK English is stored as "British".
    EXPECT_EQ(entry["transcript"].toString(), "A warm hello.");
    EXPECT_TRUE(entry["audioFilename"].toString().endsWith("_Warm.wav"));

    GenerationRecord missing = record;
    // The record still names its file, which is now gone from the disk. The refusal comes before
    // any background work, so its toast can be read straight away.
    QFile::remove(f.history.audioPath(record));
    f.samples().commitSaveAsVoiceClone(missing, "Warm", "");
    EXPECT_EQ(f.toasts.messages().back(), QString::fromUtf8("Audio file is missing — can't save."));
    // A save made after the refusal lands after anything the refused one could have stored.
    f.samples().commitSaveAsVoiceClone(f.recording("bright"), "Bright", "");
    ASSERT_TRUE(f.waitForToast("Saved Bright to My Voices."));
    // Warm and Bright make 2; a third entry would mean that the refused save was stored.
    EXPECT_EQ(storedEntries().size(), 2);
}

TEST(VoiceSamples, designedVoicesComeBackToSpeakOrToRemix)
{
    SamplesFixture f;
    SavedDesignedVoice voice;
    voice.name = "Storm";
    voice.modelID = "designer";
    voice.prompt = "a booming storm voice";
    voice.language = SpeechLanguage::french;
    // Loading writes the voice's prompt and language into the record of its model, makes that
    // model the choice for writing and opens the speech page.
    f.samples().loadDesignedVoice(voice);
    EXPECT_EQ(f.model->models().selectedModelID(), "designer");
    EXPECT_EQ(f.stored("designer").voiceDesignPrompt, "a booming storm voice");
    EXPECT_EQ(f.stored("designer").selectedLanguage, SpeechLanguage::french);
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "designer");
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::tts);
    EXPECT_EQ(f.toasts.messages().back(), "Using Storm. Type and hit Generate.");

    // The same voice now opens voice design, and the model is remembered under that workspace's
    // key.
    f.samples().remixDesignedVoice(voice);
    EXPECT_EQ(f.model->navigation().selectedNav(), NavigationItem::voiceDesign);
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("voiceDesign"), "designer");
    EXPECT_EQ(f.toasts.messages().back(), "Remixing Storm. Tweak and save as a new voice.");

    // No model with this ID was added to the engine, so the voice is refused with a toast.
    voice.modelID = "gone";
    f.samples().loadDesignedVoice(voice);
    EXPECT_EQ(f.toasts.messages().back(), "Model for this saved voice isn't available.");
}
