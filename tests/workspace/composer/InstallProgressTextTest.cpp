/*
 * Checks how one install progress record becomes the texts shown to the user. Status and installer
 * message choose the phase description, percent and total decide whether a percentage appears, and
 * byte counts and speed form the detail line. Parts that are unknown are left out instead of being
 * shown as zero. Amounts use steps of 1024 although the labels say KB, MB and GB.
 */
#include "workspace/composer/InstallProgressText.h"

#include <gtest/gtest.h>

#include <limits>

using namespace quenla;
using namespace quenla::ComposerRules;

namespace {

constexpr qint64 kGiB = 1024LL * 1024 * 1024;
constexpr qint64 kMiB = 1024LL * 1024;

TEST(InstallProgressText, phasePercentAndDetailFollowTheRecord)
{
    struct Case {
        const char *name;
        BridgeInstallProgress progress;
        InstallProgressText expected;
    };
    const std::optional<QString> none;
    // A blank message falls back to the standard text, and downloading and complete use their own
    // wording. The percentage appears once it is above zero, a total is known or the status is
    // complete. Speed arrives in MB/s and drops to KB/s below one: 0.5 becomes 512 KB/s. A speed
    // of 0 or infinity is left out, and a total of 0 counts as unknown. A percent of -3 is held at
    // 0 and so shows no percentage.
    const Case cases[] = {
        {"waiting without anything known",
         {QStringLiteral("starting"), 0, QStringLiteral("  \n"), {}, {}, {}},
         {0, QStringLiteral("Preparing install…"), none, none}},
        {"installer message is trimmed",
         {QStringLiteral("starting"), 0, QStringLiteral(" Resolving packages\n"), {}, {}, {}},
         {0, QStringLiteral("Resolving packages"), none, none}},
        {"a known total shows the percentage even at zero",
         {QStringLiteral("downloading"), 0, {}, {}, 0, 4 * kGiB},
         {0, QStringLiteral("Downloading model"), QStringLiteral("0%"),
          QStringLiteral("0 KB / 4.0 GB")}},
        {"a quarter at 12.5 MB/s",
         {QStringLiteral("downloading"), 25, {}, 12.5, kGiB, 4 * kGiB},
         {25, QStringLiteral("Downloading model"), QStringLiteral("25%"),
          QStringLiteral("1.0 GB / 4.0 GB · 12.5 MB/s")}},
        {"no total: downloaded amount and a slow speed",
         {QStringLiteral("downloading"), 0, {}, 0.5, 50 * kMiB, {}},
         {0, QStringLiteral("Downloading model"), none,
          QStringLiteral("50 MB downloaded · 512 KB/s")}},
        {"complete without numbers",
         {QStringLiteral("complete"), 0, QStringLiteral("ignored"), 0.0, {}, 0},
         {0, QStringLiteral("Download complete"), QStringLiteral("0%"), none}},
        {"out-of-range percentages are clamped",
         {QStringLiteral("downloading"), 250, {}, {}, {}, {}},
         {100, QStringLiteral("Downloading model"), QStringLiteral("100%"), none}},
        {"a speed that is not a number counts as none",
         {QStringLiteral("error"),
          -3,
          QStringLiteral("Disk full"),
          std::numeric_limits<double>::infinity(),
          {},
          {}},
         {0, QStringLiteral("Disk full"), none, none}},
    };
    for (const Case &c : cases) {
        // Fields are compared one at a time so that a failure names both the case and the part
        // that differs.
        const InstallProgressText text = installProgressText(c.progress);
        EXPECT_EQ(text.percent, c.expected.percent) << c.name;
        EXPECT_EQ(text.phaseDescription, c.expected.phaseDescription) << c.name;
        EXPECT_EQ(text.formattedPercent, c.expected.formattedPercent) << c.name;
        EXPECT_EQ(text.detailLine, c.expected.detailLine) << c.name;
    }
}

TEST(InstallProgressText, transferredAmountsChooseTheirUnit)
{
    EXPECT_EQ(formatTransferred(0), QStringLiteral("0 KB"));
    // Kilobytes are rounded to whole numbers: 1536 bytes are 1.5 KB and read 2 KB.
    EXPECT_EQ(formatTransferred(1536), QStringLiteral("2 KB"));
    EXPECT_EQ(formatTransferred(kMiB), QStringLiteral("1 MB"));
    // Just under a tenth of a gigabyte is still counted in megabytes.
    EXPECT_EQ(formatTransferred(102 * kMiB), QStringLiteral("102 MB"));
    // The switch to gigabytes comes at a tenth: 103 / 1024 is about 0.1006, while 102 / 1024 is
    // about 0.0996 and stays in megabytes.
    EXPECT_EQ(formatTransferred(103 * kMiB), QStringLiteral("0.1 GB"));
    EXPECT_EQ(formatTransferred(10 * kGiB + kGiB / 2), QStringLiteral("10.5 GB"));
}

} // namespace
