/*
 * Checks the progress record of a model install: how byte counts become text, how missing counts
 * are filled in from fallback values, which lines are shown for each status, and how the record is
 * read from and written to JSON. The tests build their values through record() and compare whole
 * records or exact texts, so a change of wording or rounding shows here.
 */
#include "domain/BridgeInstallProgress.h"
#include "foundation/Json.h"

#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The units are powers of 1024, although the displayed texts say KB, MB and GB.
constexpr qint64 kGiB = 1024LL * 1024 * 1024;
constexpr qint64 kMiB = 1024LL * 1024;

// Takes the speed last because few cases need it, while the record itself holds it before the two
// byte counts; the return statement puts the values in that order.
BridgeInstallProgress record(const char *status, int percent, const char *message = "",
                             std::optional<qint64> downloaded = {},
                             std::optional<qint64> total = {}, std::optional<double> speed = {})
{
    return {
        QString::fromUtf8(status), percent, QString::fromUtf8(message), speed, downloaded, total};
}

TEST(BridgeInstallProgress, formatTransferredChangesUnitAtOneMebibyteAndATenthOfAGibibyte)
{
    // Rounding does not change the unit: one byte below a mebibyte still reads "1024 KB". A tenth
    // of a gibibyte is 107374182.4 bytes, so 107374182 is shown as 102 MB and the next byte gives
    // "0.1 GB". 1536 bytes are 1.5 KB and round up to 2.
    const std::pair<qint64, const char *> cases[] = {
        {0, "0 KB"},
        {1536, "2 KB"},
        {kMiB - 1, "1024 KB"},
        {kMiB, "1 MB"},
        {107374182, "102 MB"},
        {107374183, "0.1 GB"},
        {10 * kGiB + kGiB / 2, "10.5 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(BridgeInstallProgress::formatTransferred(bytes), QString::fromUtf8(text))
            << bytes;
}

TEST(BridgeInstallProgress, applyingFallbackFillsCountsAndRecomputesPercentAndMessage)
{
    struct Case {
        const char *name;
        BridgeInstallProgress input;
        std::optional<qint64> fallbackDownloaded, fallbackTotal;
        BridgeInstallProgress expected;
    };
    // Percentages are cut off, not rounded: 999 of 1000 is 99.9 and gives 99. In the first case,
    // 1000000000 / 1073741824 is about 0.93, hence "0.9 GB". A fallback fills a count that is
    // missing and leaves the record's own alone.
    const Case cases[] = {
        {"a total from the estimate", record("downloading", 0, "Downloading..."), 0, 1000000000,
         record("downloading", 0, "0 KB / 0.9 GB (0%)", 0, 1000000000)},
        {"no total keeps message and percent",
         record("downloading", 7, "Downloading..."),
         0,
         {},
         record("downloading", 7, "Downloading...", 0, {})},
        {"999 of 1000 is not done",
         record("downloading", 0, "x", 999, 1000),
         0,
         {},
         record("downloading", 99, "1 KB / 1 KB (99%)", 999, 1000)},
        {"complete may say 100",
         record("complete", 0, "Download complete", 1000, 1000),
         {},
         {},
         record("complete", 100, "Download complete", 1000, 1000)},
        {"the record's own total wins", record("downloading", 0, "x", 5 * kMiB, 10 * kMiB), 0, kGiB,
         record("downloading", 50, "5 MB / 10 MB (50%)", 5 * kMiB, 10 * kMiB)},
        {"a starting record keeps its text", record("starting", 0, "Fetching model info..."),
         std::nullopt, kGiB, record("starting", 0, "Fetching model info...", {}, kGiB)},
        {"unknown total: bytes downloaded",
         record("downloading", 0, "x", 50 * kMiB),
         0,
         {},
         record("downloading", 0, "50 MB downloaded", 50 * kMiB, {})},
    };
    for (const Case &c : cases) {
        const BridgeInstallProgress result =
            c.input.applyingFallback(c.fallbackDownloaded, c.fallbackTotal);
        EXPECT_EQ(result, c.expected) << c.name << ": " << result.debugSummary().toStdString();
    }
}

TEST(BridgeInstallProgress, displayTextsFollowTheRecord)
{
    // A message of blanks alone counts as none and gets the standard text; otherwise the message
    // is trimmed.
    EXPECT_EQ(record("starting", 0, "   ").phaseDescription(),
              QStringLiteral("Preparing install\u2026"));
    EXPECT_EQ(record("starting", 0, " Resolving\n").phaseDescription(),
              QStringLiteral("Resolving"));
    EXPECT_EQ(record("downloading", 3, "x").phaseDescription(),
              QStringLiteral("Downloading model"));
    EXPECT_EQ(record("complete", 100).phaseDescription(), QStringLiteral("Download complete"));

    // Without a known total, a starting record has no percentage at all, which is different from
    // "0%". Values above 100 are capped.
    EXPECT_EQ(record("starting", 0).formattedPercent(), std::nullopt);
    EXPECT_EQ(record("complete", 0).formattedPercent(), QStringLiteral("0%"));
    EXPECT_EQ(record("downloading", 250).formattedPercent(), QStringLiteral("100%"));
    EXPECT_EQ(record("downloading", 0, "", 0, 4 * kGiB).formattedPercent(), QStringLiteral("0%"));

    EXPECT_EQ(record("downloading", 25, "", kGiB, 4 * kGiB, 12.5).detailLine(),
              QStringLiteral("1.0 GB / 4.0 GB \u00B7 12.5 MB/s"));
    // Below 1 MB/s the speed changes unit: 0.5 * 1024 = 512 KB/s.
    EXPECT_EQ(record("downloading", 0, "", 50 * kMiB, {}, 0.5).detailLine(),
              QStringLiteral("50 MB downloaded \u00B7 512 KB/s"));
    // Neither bytes, total nor speed has anything to tell, so there is no line instead of a row of
    // zeros.
    EXPECT_EQ(record("downloading", 0, "", 0, {}, 0.0).detailLine(), std::nullopt);

    // The line feed in the message becomes a space, which keeps the summary on one line for logs.
    EXPECT_EQ(record("error", 0, "two\nlines", {}, 10, 1.5).debugSummary(),
              QStringLiteral("status=error percent=0 message=\"two lines\" speedMBps=1.5 "
                             "downloadedBytes=nil totalBytes=10"));
}

TEST(BridgeInstallProgress, decodesIntegerPercentAndRefusesMissingKeys)
{
    const auto decode = [](const char *json) {
        return decodeJsonData<BridgeInstallProgress>(QByteArray(json));
    };
    // An explicit null reads like a missing value for the optional fields.
    EXPECT_EQ(decode(R"({"status":"downloading","percent":12,"message":"m","speedMBps":null,)"
                     R"("downloadedBytes":5,"totalBytes":null})"),
              record("downloading", 12, "m", 5));
    // The percentage is required and must be a whole number; 1.5 is refused instead of being cut
    // to 1.
    EXPECT_THROW(decode(R"({"status":"starting","message":"m"})"), JsonDecodeError);
    EXPECT_THROW(decode(R"({"status":"starting","percent":1.5,"message":"m"})"), JsonDecodeError);
    const QJsonObject written = toJson(record("starting", 0, "m")).toObject();
    // Empty optionals are left out, not written as null. QJsonObject returns its keys sorted,
    // hence the alphabetical order.
    EXPECT_EQ(written.keys(), (QStringList{"message", "percent", "status"}));
}

} // namespace
