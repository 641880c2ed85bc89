/*
 * Checks when the install banner appears and what it says. A model descriptor, the low-memory
 * choice and an optional install state decide whether it shows; mode, state and model name then
 * give the title. Progress is judged in two steps, first whether there is anything to measure and
 * then which fraction to draw. For fish models the machine's memory also selects a warning text
 * and can disable the install button.
 */
#include "workspace/composer/InstallBannerRules.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

// Has a repository and a size for both variants, so a test can remove one field and see what
// depends on it.
SpeechModelDescriptor downloadable()
{
    SpeechModelDescriptor model;
    model.id = QStringLiteral("fish-s2-pro");
    model.displayName = QStringLiteral("Fish Audio S2 Pro");
    model.repoID = QStringLiteral("fish/s2-pro");
    model.lowMemoryRepoID = QStringLiteral("fish/s2-pro-8bit");
    model.estimatedDownloadSizeGB = 10.04;
    model.lowMemoryDownloadSizeGB = 5.45;
    return model;
}

TEST(InstallBanner, showsForDownloadableModelsNotYetUsable)
{
    using S = SpeechModelInstallState;
    SpeechModelDescriptor bundled = downloadable();
    bundled.isBundled = true;
    SpeechModelDescriptor noLowMemoryRepo = downloadable();
    noLowMemoryRepo.lowMemoryRepoID.reset();
    struct Case {
        SpeechModelDescriptor model;
        bool lowMemory;
        std::optional<S> state;
        bool shows;
    };
    // A missing state is treated like a model that is not installed. Removing and failed keep the
    // banner, as the model cannot be used in either case. A bundled model hides it whether the
    // descriptor or the state says so. A model without a low-memory repository has nothing to
    // download once that variant is chosen, so the banner hides for true and shows for false.
    const Case cases[] = {
        {downloadable(), false, std::nullopt, true},
        {downloadable(), false, S::notInstalled, true},
        {downloadable(), false, S::installing, true},
        {downloadable(), false, S::removing, true},
        {downloadable(), false, S::failed, true},
        {downloadable(), false, S::installed, false},
        {downloadable(), false, S::bundled, false},
        {bundled, false, std::nullopt, false},
        {noLowMemoryRepo, true, std::nullopt, false},
        {noLowMemoryRepo, false, std::nullopt, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(showsInstallBanner(c.model, c.lowMemory, c.state), c.shows);
}

TEST(InstallBanner, titlesAndSizeFollowStateModeAndVariant)
{
    using M = ContentViewWorkspaceMode;
    using S = SpeechModelInstallState;
    const QString name = QStringLiteral("Qwen3-TTS");
    struct Case {
        M mode;
        S state;
        const char *title;
    };
    // In voice design mode the fixed name "Voice Design" replaces the model name. A failed install
    // reads the same as one that was not started.
    const Case cases[] = {
        {M::write, S::notInstalled, "Qwen3-TTS needs to be installed"},
        {M::clone, S::installing, "Installing Qwen3-TTS"},
        {M::write, S::removing, "Removing Qwen3-TTS"},
        {M::write, S::failed, "Qwen3-TTS needs to be installed"},
        {M::voiceDesign, S::removing, "Removing Voice Design"},
        {M::voiceDesign, S::installing, "Installing Voice Design"},
        {M::voiceDesign, S::failed, "Voice Design needs to be installed"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(installBannerTitle(c.mode, c.state, name), QString::fromUtf8(c.title));
    // The size follows the chosen variant and has one decimal, so 10.04 reads 10.0. An unknown
    // size gives no text instead of a zero.
    EXPECT_EQ(downloadSizeText(downloadable(), false), QStringLiteral("10.0 GB download"));
    EXPECT_EQ(downloadSizeText(downloadable(), true), QStringLiteral("5.5 GB download"));
    SpeechModelDescriptor unknownSize = downloadable();
    unknownSize.estimatedDownloadSizeGB.reset();
    EXPECT_FALSE(downloadSizeText(unknownSize, false));
}

TEST(InstallBanner, progressIsMeasuredOnceATotalPercentOrCompletionIsKnown)
{
    struct Case {
        QString status;
        int percent;
        std::optional<qint64> downloaded;
        std::optional<qint64> total;
        bool measured;
        double fraction;
    };
    // A positive total, a positive percent or the status "complete" makes progress measurable; a
    // total of 0 does not. The fraction prefers bytes over percent: 1 of 4 billion gives 0.25
    // although the percent says 10. Without usable bytes it is percent / 100, so 40 gives 0.4.
    // Both ways are held between 0 and 1, as the rows with -5, 500 and 250 show. Complete with
    // percent 0 is measured but still draws 0.
    const Case cases[] = {
        {"downloading", 10, 1'000'000'000, 4'000'000'000, true, 0.25},
        {"starting", 0, std::nullopt, std::nullopt, false, 0},
        {"complete", 0, std::nullopt, std::nullopt, true, 0},
        {"complete", 100, std::nullopt, std::nullopt, true, 1},
        {"downloading", 40, std::nullopt, std::nullopt, true, 0.4},
        {"downloading", 0, 10, 0, false, 0},
        {"downloading", 0, -5, 100, true, 0},
        {"downloading", 0, 500, 100, true, 1},
        {"downloading", 250, std::nullopt, std::nullopt, true, 1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(showsMeasuredProgress(c.status, c.percent, c.total), c.measured)
            << c.status.toStdString() << c.percent;
        EXPECT_DOUBLE_EQ(installProgressFraction(c.downloaded, c.total, c.percent), c.fraction);
    }
}

TEST(InstallBanner, memoryNoteBandsForFishModels)
{
    SpeechModelFeatures fish;
    fish.supportsFishControls = true;
    using L = MemoryWarning::Level;
    struct Case {
        int memory;
        bool lowMemory;
        L level;
        const char *message;
    };
    // The bands begin at fixed amounts: 24 is caution and 23 slow, 16 is still slow and 15
    // insufficient. At 32 the model runs well. In the two lowest bands the low-memory choice adds
    // a sentence about the 8-bit model, so the same amount of memory can give two texts.
    const Case cases[] = {
        {32, false, L::good, "Your computer has 32GB memory — S2 Pro will run well."},
        {24, false, L::caution,
         "Your computer has 24GB memory — S2 Pro will work but may be slow on long text. Close "
         "other apps for best performance."},
        {16, true, L::slow,
         "Your computer has 16GB memory — S2 Pro will be slow with heavy memory swapping. Using "
         "optimized 8-bit model to reduce memory usage. Close other apps for best performance."},
        {23, false, L::slow,
         "Your computer has 23GB memory — S2 Pro will be slow with heavy memory swapping. Close "
         "other apps for best performance."},
        {15, true, L::insufficient,
         "Your computer has 15GB memory — S2 Pro requires at least 16GB. The optimized 8-bit model "
         "is selected to help, but performance may still be limited. Consider Chatterbox or "
         "Qwen3-TTS instead."},
        {8, false, L::insufficient,
         "Your computer has 8GB memory — S2 Pro requires at least 16GB. Consider Chatterbox or "
         "Qwen3-TTS instead."},
    };
    for (const Case &c : cases) {
        const auto warning = modelMemoryWarning(fish, c.memory, c.lowMemory);
        // Stops the test when there is no warning, because the next lines dereference it.
        ASSERT_TRUE(warning);
        EXPECT_EQ(warning->level, c.level);
        EXPECT_EQ(warning->message, QString::fromUtf8(c.message));
    }
    // The warning is tied to fish controls; other models get none even with 8 GB and the
    // low-memory choice.
    EXPECT_FALSE(modelMemoryWarning(SpeechModelFeatures{}, 8, true));
    // The button's limit matches the edge of the insufficient band: 15 GB blocks the install, 16
    // GB allows it with a warning. Models without fish controls can be installed at 4 GB.
    EXPECT_FALSE(installButtonEnabled(fish, 15));
    EXPECT_TRUE(installButtonEnabled(fish, 16));
    EXPECT_TRUE(installButtonEnabled(SpeechModelFeatures{}, 4));
}

} // namespace
