/*
 * Checks the voice choice a window holds and the signals it sends. Picking a preset voice has to
 * clear a temporary sample and leave the preset in the model's stored record. The fields of the
 * community browser are then changed step by step on one window, where setting a value again must
 * stay silent.
 */
#include "ContentViewFixture.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

TEST(VoiceSelection, aPresetVoiceReplacesATemporarySampleInTheModelsRecord)
{
    ContentViewFixture f;
    f.model->appear();
    VoiceSelection &voices = f.model->voices();
    ReferenceVoiceProfile sample;
    sample.id = QUuid::createUuid();
    sample.name = "Brought back";
    sample.origin = ReferenceVoiceProfile::Origin::temporary;
    // Set before the counter is attached, so the one signal expected below comes from clearing the
    // sample.
    voices.setTemporaryReferenceProfile(sample);
    SignalCounter emitted(&voices);

    f.model->selectPresetVoice(FakeSpeechEngine::voice("bf_emma", SpeechLanguage::englishUK));
    EXPECT_FALSE(voices.temporaryReferenceProfile());
    EXPECT_EQ(f.stored("kokoro").selectedVoiceID, "bf_emma");
    EXPECT_FALSE(f.stored("kokoro").selectedReferenceProfileID);
    EXPECT_EQ(emitted.take(), QStringList{"temporaryReferenceProfileChanged"});
}

TEST(VoiceSelection, theCommunityBrowsersFieldsSignalOnlyWhenTheyChange)
{
    ContentViewFixture f;
    f.model->appear();
    VoiceSelection &voices = f.model->voices();
    SignalCounter emitted(&voices);
    struct Case {
        const char *name;
        std::function<void()> change;
        QStringList expected;
    };
    // The order matters, as each case builds on the state left by those before it. "same search"
    // repeats the value of the case above it, and "same sort" relies on "popular" being the sort
    // at the start.
    const Case cases[] = {
        {"open the browser",
         [&] { f.model->setShowVoiceBrowser(true); },
         {"showVoiceBrowserChanged"}},
        {"search",
         [&] { f.model->setCommunityVoiceSearch("calm"); },
         {"communityVoiceSearchChanged"}},
        {"same search", [&] { f.model->setCommunityVoiceSearch("calm"); }, {}},
        {"same sort", [&] { f.model->setCommunityVoiceSort("popular"); }, {}},
        {"newest first",
         [&] { f.model->setCommunityVoiceSort("newest"); },
         {"communityVoiceSortChanged"}},
        {"a language",
         [&] { f.model->setCommunityVoiceLang("fr"); },
         {"communityVoiceLangChanged"}},
        {"a download",
         [&] { voices.setDownloadingCommunityVoice(true); },
         {"isDownloadingCommunityVoiceChanged"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        EXPECT_EQ(emitted.take(), c.expected);
    }
    EXPECT_EQ(f.model->composerState().communityVoiceSort, "newest");
    // A community voice still downloading holds the generation back.
    f.model->setComposerText("Hello world, this is a test.");
    // This relies on the last case, which left the download flag on.
    EXPECT_FALSE(f.model->composerState().canGenerate);
}
