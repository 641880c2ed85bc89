/*
 * Follows a community voice from its choice in the voice library, through the download of its
 * sample, to a temporary reference profile that the composer can use. The download is replaced by
 * a gate that the test opens, so the state in between can be checked before success or failure is
 * let through. Selecting has to come before the gate opens, because the waiting download is
 * resumed by a signal and a signal sent earlier would be missed.
 */
#include "ContentViewFixture.h"

#include "foundation/QuenlaError.h"
#include "workspace/window/VoiceLibrary.h"

#include <QTest>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// A sample download that ends when the test says so, with a path or a failure.
class Gate : public QObject {
    Q_OBJECT
public:
    // Model ids in the order in which downloads were asked for, noted before the wait, so a test
    // can see a request that has not ended.
    QStringList requested;
    void succeed(const QString &path)
    {
        // The path must be in place before the signal, since the resumed download reads it to tell
        // success from failure.
        m_path = path;
        emit opened();
    }
    // Leaves the path alone, so it means failure only on a gate that has not succeeded before.
    void fail() { emit opened(); }
    // Takes the voice by value, so the coroutine owns it while suspended. Once resumed, an empty
    // path becomes an exception and any other path the result.
    QCoro::Task<QString> download(CommunityVoice voice)
    {
        requested << voice.modelId;
        co_await qCoro(this, &Gate::opened);
        if (m_path.isEmpty())
            throw QuenlaError("Test", 1, "No sample.");
        co_return m_path;
    }
signals:
    void opened();

private:
    QString m_path;
};

// Apart from id, name and language the values are fixed, and the tests compare the finished
// profile with them.
CommunityVoice voice(const char *id, const char *name, const char *language = "en")
{
    CommunityVoice v;
    v.modelId = QString::fromUtf8(id);
    v.name = QString::fromUtf8(name);
    v.description = "Warm and slow.";
    v.tags = {"calm", "narration"};
    v.language = QString::fromUtf8(language);
    v.audioFile = "sample.mp3";
    v.transcript = "Hello there.";
    return v;
}

// A window with an installed model that can clone, next to the one selected at the start. The
// model is added before the window appears.
struct HandoffWindow : ContentViewFixture {
    Gate gate;
    HandoffWindow()
    {
        engine.addModel(FakeSpeechEngine::model("cloner", "Cloner", cloning()),
                        SpeechModelInstallState::installed);
        model->appear();
        model->voiceLibrary().setCommunityVoiceDownload(
            [this](CommunityVoice v) { return gate.download(std::move(v)); });
    }
    VoiceSelection &voices() { return model->voices(); }
};

} // namespace

TEST(CommunityVoiceHandoff, theFirstChoiceDownloadsAndBecomesATemporarySampleOnACloningModel)
{
    HandoffWindow w;
    ASSERT_EQ(w.model->models().selectedModelID(), "kokoro");
    ReferenceVoiceProfile stored = w.addProfile("Mine");
    // Gives the cloning model a stored sample first; otherwise the later check that the choice was
    // cleared would prove nothing.
    w.store("cloner", [&] {
        SpeechModelPreferences p;
        p.selectedReferenceProfileID = stored.id;
        return p;
    }());

    w.model->voiceLibrary().selectCommunityVoice(voice("voice_1-a", "Ava"));
    EXPECT_TRUE(w.voices().isDownloadingCommunityVoice());
    // The choice shows at once, while the sample is still on its way.
    ASSERT_TRUE(w.voices().selectedCommunityVoice());
    EXPECT_EQ(w.voices().selectedCommunityVoice()->modelId, "voice_1-a");
    // A second choice while the first downloads is dropped.
    w.model->voiceLibrary().selectCommunityVoice(voice("other", "Bo"));
    // The gate was asked once, so the dropped choice started no download of its own.
    EXPECT_EQ(w.gate.requested, QStringList{"voice_1-a"});
    EXPECT_EQ(w.voices().selectedCommunityVoice()->modelId, "voice_1-a");

    // No audio is written here: the profile is expected to carry the path exactly as the download
    // returned it.
    const QString path = currentEnvironment().tempDir() + "/voice_1-a.mp3";
    w.gate.succeed(path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.voices().isDownloadingCommunityVoice(); }, 2000));
    const std::optional<ReferenceVoiceProfile> &sample = w.voices().temporaryReferenceProfile();
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->origin, ReferenceVoiceProfile::Origin::temporary);
    EXPECT_EQ(sample->audioFilename, path);
    EXPECT_EQ(sample->name, "Ava");
    EXPECT_EQ(sample->transcript, "Hello there.");
    EXPECT_EQ(sample->notes, "Warm and slow.");
    EXPECT_EQ(sample->traits.description, "Warm and slow.");
    EXPECT_EQ(sample->traits.tags, (QStringList{"calm", "narration"}));
    // The bare code "en" of the test voice is read as US English.
    EXPECT_EQ(sample->preferredLanguages, std::vector<SpeechLanguage>{SpeechLanguage::englishUS});
    EXPECT_EQ(w.voices().selectedCommunityVoice()->modelId, "voice_1-a");
    EXPECT_EQ(w.model->models().selectedModelID(), "cloner");
    // The community voice replaces the stored sample chosen for that model.
    EXPECT_FALSE(w.stored("cloner").selectedReferenceProfileID);
    // The switch to the cloning model is remembered for both workspaces, not just for the current
    // selection.
    EXPECT_EQ(w.settings.settings().workspaceModelIDs.at("clone"), "cloner");
    EXPECT_EQ(w.settings.settings().workspaceModelIDs.at("write"), "cloner");
    EXPECT_EQ(w.model->choices().activeReferenceProfile()->audioFilename, path);
    EXPECT_TRUE(w.toasts.shown.empty());
}

TEST(CommunityVoiceHandoff, aFailedDownloadDropsTheNewAndTheEarlierVoiceAndSaysSo)
{
    HandoffWindow w;
    // Puts an earlier voice in place directly, without a download, so that the failure has
    // something to remove.
    w.model->voiceLibrary().applyTemporaryCommunityVoice(voice("earlier", "Earl"),
                                                         currentEnvironment().tempDir() + "/e.mp3");
    ASSERT_TRUE(w.voices().temporaryReferenceProfile());
    // Read after the earlier voice was applied, so a model switch made by that step is not blamed
    // on the failed download.
    const QString modelBefore = w.model->models().selectedModelID();

    w.model->voiceLibrary().selectCommunityVoice(voice("x", "<b>Bold</b> & Co"));
    EXPECT_EQ(w.voices().selectedCommunityVoice()->modelId, "x");
    w.gate.fail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.voices().isDownloadingCommunityVoice(); }, 2000));
    EXPECT_FALSE(w.voices().selectedCommunityVoice());
    EXPECT_FALSE(w.voices().temporaryReferenceProfile());
    EXPECT_EQ(w.model->models().selectedModelID(), modelBefore);
    // The name holds markup characters on purpose: the message must carry them unchanged, neither
    // escaped nor stripped.
    EXPECT_EQ(w.toasts.messages(),
              QStringList{"Couldn't download <b>Bold</b> & Co. Please try again."});
    EXPECT_EQ(w.toasts.shown.back().type, ToastType::error);
    EXPECT_EQ(w.toasts.shown.back().duration, 5.0);

    // Nothing downloads any more, so the next choice is taken.
    w.model->voiceLibrary().selectCommunityVoice(voice("y", "Yve"));
    EXPECT_EQ(w.gate.requested, (QStringList{"x", "y"}));
}

TEST(CommunityVoiceHandoff, onlyABareKnownLanguageCodeGivesTheSampleALanguage)
{
    struct Case {
        const char *code;
        std::vector<SpeechLanguage> expected;
    };
    // Case does not matter, so "PT" is Portuguese, but a region suffix rules a code out, as in
    // "pt-BR". "it" is bare and still gives no language.
    const Case cases[] = {
        {"PT", {SpeechLanguage::portuguese}},
        {"pt-BR", {}},
        {"ja", {SpeechLanguage::japanese}},
        {"zh", {SpeechLanguage::chinese}},
        {"en-us", {}},
        {"it", {}},
        {"", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoiceLibrary::inferredLanguages(voice("v", "V", c.code)), c.expected) << c.code;
    CommunityVoice bare = voice("v", "V");
    // A voice without a transcript gives a profile with an empty one.
    bare.transcript.reset();
    EXPECT_EQ(VoiceLibrary::makeTemporaryReferenceProfile(bare, "/tmp/v.mp3").transcript, "");
}

#include "CommunityVoiceHandoffTest.moc"
