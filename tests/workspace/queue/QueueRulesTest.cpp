/*
 * Checks the rules that turn queue data into what the rows and the bar show: names, counts,
 * lengths, borders, buttons and bar state. Most tests are tables of inputs and expected values run
 * through one loop, and call the rules directly on plain values without building a queue. Two
 * tests need a QueueFixture, because sample order is read through the queue's voice choices and
 * model and voice names are looked up from a block's request. The expected strings are compared
 * whole, so separators, rounding and singular forms are part of the contract.
 */
#include "../../queue/QueueFixture.h"

#include "workspace/queue/QueueBarFace.h"
#include "workspace/queue/QueueRowRules.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;
using Status = TextBlock::Status;

namespace {

// Draws a new id on each call, so two samples that share a name remain separate entries. The file
// name is just text made from the name, "Anna" giving "Anna.wav"; no such file is created here.
ReferenceVoiceProfile sample(const char *name, ReferenceVoiceProfile::Origin origin)
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = QString::fromUtf8(name);
    profile.origin = origin;
    profile.audioFilename = profile.name + ".wav";
    return profile;
}

} // namespace

TEST(QueueAvailableReferenceProfiles, putImportedSamplesFirstAndSortEachOriginByNameStably)
{
    using Origin = ReferenceVoiceProfile::Origin;
    struct Case {
        const char *what;
        std::vector<ReferenceVoiceProfile> manager;
        QStringList expected;
    };
    // The names of these two differ only in case, so a comparison that ignores case finds them
    // equal and the manager's order has to decide. The table passes them in both orders, since a
    // sort that broke the tie by letter case would satisfy just one of the two.
    const ReferenceVoiceProfile upper = sample("Anna", Origin::imported);
    const ReferenceVoiceProfile lower = sample("anna", Origin::imported);
    const std::vector<Case> cases = {
        {"case is ignored",
         {sample("Bob", Origin::imported), sample("alice", Origin::imported)},
         {"alice", "Bob"}},
        {"imported before demo",
         {sample("Amy", Origin::bundledDemo), sample("Zed", Origin::imported)},
         {"Zed", "Amy"}},
        {"equal names keep their order", {upper, lower}, {"Anna", "anna"}},
        {"equal names keep their order, reversed", {lower, upper}, {"anna", "Anna"}},
        {"demo before temporary, each by name",
         {sample("Tmp", Origin::temporary), sample("Cara", Origin::bundledDemo),
          sample("Bea", Origin::bundledDemo), sample("Yan", Origin::imported)},
         {"Yan", "Bea", "Cara", "Tmp"}},
        {"no samples", {}, {}},
    };
    // One fixture serves all cases, so each call of setReferenceProfiles has to replace the list
    // from the case before: the last case expects no names straight after one that had four.
    QueueFixture f;
    for (const Case &c : cases) {
        f.manager->setReferenceProfiles(c.manager);
        // Read back from the manager instead of taken from the case, so the second check compares
        // the manager's list with itself around the call. Sorting has to happen on a copy;
        // reordering the list in place would fail here even when the names come out right.
        const std::vector<ReferenceVoiceProfile> before = f.manager->referenceProfiles();
        QStringList names;
        for (const ReferenceVoiceProfile &profile :
             f.queue->voiceChoices().availableReferenceProfiles())
            names << profile.name;
        EXPECT_EQ(names, c.expected) << c.what;
        EXPECT_EQ(f.manager->referenceProfiles(), before) << c.what << ": the manager's list";
    }
}

TEST(QueueRowRules, metadataLineCountsWordsAndEstimatesOnlyPendingBlocks)
{
    struct Case {
        QString text;
        Status status;
        QString expected;
    };
    // The pending rows fit 150 words a minute with the fraction dropped: 2 words are 0.8 s and
    // show ~0s, 4 words are 1.6 s and show ~1s, and 152 words are 60.8 s and still show ~60s. A
    // run of blanks or a line feed separates words once, so blank text counts 0 words. The other
    // statuses keep the word count and lose the estimate.
    const std::vector<Case> cases = {
        {"Hello world", Status::pending, "Kokoro · Heart · 2 words · ~0s"},
        {"one two  three\nfour", Status::pending, "Kokoro · Heart · 4 words · ~1s"},
        {"", Status::pending, "Kokoro · Heart · 0 words · ~0s"},
        {" \n\t ", Status::pending, "Kokoro · Heart · 0 words · ~0s"},
        {QStringLiteral("word ").repeated(150), Status::pending,
         "Kokoro · Heart · 150 words · ~60s"},
        {QStringLiteral("word ").repeated(152), Status::pending,
         "Kokoro · Heart · 152 words · ~60s"},
        {"Hello world", Status::completed, "Kokoro · Heart · 2 words"},
        {"Hello world", Status::generating, "Kokoro · Heart · 2 words"},
        {"Hello world", Status::failed, "Kokoro · Heart · 2 words"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QueueRowRules::metadataLine("Kokoro", "Heart", c.text, c.status), c.expected)
            << c.text.toStdString();
    }
}

TEST(QueueRowRules, metadataLineNamesTheCatalogueModelOrItsIdAndTheRequestsVoice)
{
    QueueFixture f;
    TextBlock known;
    known.text = "a b";
    known.request = QueueFixture::request("a b");
    // This overload finds the names itself, from the queue and the block's request, where the test
    // above hands them in as text.
    EXPECT_EQ(QueueRowRules::metadataLine(*f.queue, known),
              "Stand-in Speech · Calm · 2 words · ~0s");
    // Copied from the known block, so it keeps the voice choice that gave "Calm" above. Once the
    // model id is not in the catalogue, the id stands in for the model's name and the voice
    // becomes "Model default". The failed status takes the estimate away.
    TextBlock unknown = known;
    unknown.request.modelID = "gone-model";
    unknown.status = Status::failed;
    EXPECT_EQ(QueueRowRules::metadataLine(*f.queue, unknown),
              "gone-model · Model default · 2 words");
}

TEST(QueueRowRules, resultLineGivesWholeSecondsAndNoLengthWithoutAPositiveRate)
{
    struct Case {
        size_t samples;
        int rate;
        QString expected;
    };
    // Seconds are samples divided by rate, with the fraction dropped: 36000 / 24000 is 1.5 and
    // shows 1s, while 23999 at the same rate is one sample short of a second and shows 0s. A rate
    // of zero or below gives no usable length, so the line ends after the voice. Zero samples at a
    // good rate still show 0s.
    const std::vector<Case> cases = {
        {36000, 24000, "Heart · 1s"}, {23999, 24000, "Heart · 0s"}, {48000, 24000, "Heart · 2s"},
        {0, 24000, "Heart · 0s"},     {36000, 0, "Heart"},          {36000, -44100, "Heart"},
    };
    for (const Case &c : cases) {
        SpeechGenerationResult result;
        result.samples.resize(c.samples);
        result.sampleRate = c.rate;
        result.voiceLabel = "Heart";
        EXPECT_EQ(QueueRowRules::resultLine(result), c.expected) << c.samples << " at " << c.rate;
    }
    // A block whose text lost a sentence says which, and why, after its length.
    SpeechGenerationResult lacking;
    lacking.samples.resize(48000);
    lacking.sampleRate = 24000;
    lacking.voiceLabel = "Heart";
    // Each entry pairs the sentence with its reason. The line puts the sentence in quotation marks
    // and the reason in brackets, and a single entry takes the singular "1 sentence".
    lacking.omittedSentences = {{"It broke.", "Failed to generate speech: engine broke"}};
    EXPECT_EQ(QueueRowRules::resultLine(lacking),
              "Heart · 2s · 1 sentence could not be spoken: “It broke.” (Failed to generate "
              "speech: engine broke)");
}

TEST(QueueRowRules, countTextsUseTheSingularOnlyForOne)
{
    // Zero takes the plural like two does, so the test for the singular has to be "equals one" and
    // not "less than two".
    EXPECT_EQ(QueueRowRules::itemCountText(1), "1 item");
    EXPECT_EQ(QueueRowRules::itemCountText(2), "2 items");
    EXPECT_EQ(QueueRowRules::itemCountText(0), "0 items");
    EXPECT_EQ(QueueRowRules::selectedCountText(2), "2 selected");
    // The name keeps the first 60 characters of the text: of 70 letters and an emoji, 60 letters
    // remain and no ellipsis is added.
    EXPECT_EQ(QueueRowRules::checkboxAccessibleName(QStringLiteral("x").repeated(70) + "👍🏽"),
              "Select queue item: " + QStringLiteral("x").repeated(60));
    // This emoji is a thumb plus a skin tone: two code points, four UTF-16 units. A cut after 60
    // QChars would leave 15 of them and a cut after 60 code points would leave 30. Keeping 60 out
    // of 61 shows that the limit counts characters as a reader sees them, so none is split.
    EXPECT_EQ(QueueRowRules::checkboxAccessibleName(QStringLiteral("👍🏽").repeated(61)),
              "Select queue item: " + QStringLiteral("👍🏽").repeated(60));
}

TEST(QueueRowRules, borderTakesTheFirstMatchingRule)
{
    using Border = QueueRowRules::Border;
    struct Case {
        Status status;
        bool selected, editing, hovered;
        Border expected;
    };
    // Selection outranks status and hover: a selected failed row and a selected, hovered completed
    // row both get accent30. A generating row gets accent25 although it is hovered. For a pending
    // row editing outranks hover, accent30 with both set against accent15 with hover alone, and
    // with no flag set the border is clear.
    const std::vector<Case> cases = {
        {Status::failed, true, false, false, Border::accent30},
        {Status::completed, true, false, true, Border::accent30},
        {Status::generating, false, false, true, Border::accent25},
        {Status::completed, false, true, true, Border::green25},
        {Status::failed, false, true, true, Border::red25},
        {Status::pending, false, true, true, Border::accent30},
        {Status::pending, false, false, true, Border::accent15},
        {Status::pending, false, false, false, Border::clear},
    };
    for (const Case &c : cases) {
        QueueRowRules::RowFlags flags;
        flags.isSelected = c.selected;
        flags.isEditing = c.editing;
        flags.isHovered = c.hovered;
        EXPECT_EQ(QueueRowRules::border(c.status, flags), c.expected)
            << rawValue(c.status).toStdString() << c.selected << c.editing << c.hovered;
    }
}

TEST(QueueRowRules, buttonsFitTheStatusAndAllButPlayAreDisabledDuringARun)
{
    using B = QueueRowRules::Button;
    using Shown = QueueRowRules::ShownButton;
    struct Case {
        const char *what;
        Status status;
        QueueRowRules::RowFlags flags;
        std::vector<Shown> expected;
    };
    // The expected lists fix the order of the buttons as well as their presence. Editing a failed
    // row takes its edit button away. A generating row offers remove on hover, but the block being
    // generated offers nothing even when selected. A run does not change which buttons a failed or
    // completed row has; it disables them, except play on a completed row.
    const std::vector<Case> cases = {
        {"pending", Status::pending, {}, {{B::edit, true}, {B::remove, true}}},
        {"completed", Status::completed, {}, {{B::playPause, true}, {B::remove, true}}},
        {"failed", Status::failed, {}, {{B::retry, true}, {B::edit, true}, {B::remove, true}}},
        {"failed, being edited",
         Status::failed,
         {.isEditing = true},
         {{B::retry, true}, {B::remove, true}}},
        {"generating, neither selected nor hovered", Status::generating, {}, {}},
        {"generating, hovered", Status::generating, {.isHovered = true}, {{B::remove, true}}},
        {"the current block, selected",
         Status::generating,
         {.isSelected = true, .isCurrentlyGenerating = true},
         {}},
        {"during a run",
         Status::failed,
         {.isQueueProcessing = true},
         {{B::retry, false}, {B::edit, false}, {B::remove, false}}},
        {"completed during a run",
         Status::completed,
         {.isQueueProcessing = true},
         {{B::playPause, true}, {B::remove, false}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QueueRowRules::buttons(c.status, c.flags), c.expected) << c.what;
    // One button serves both directions, and the flag picks the verb: true gives "Pause", false
    // gives "Play".
    EXPECT_EQ(QueueRowRules::accessibleName(B::playPause, true), "Pause queue recording");
    EXPECT_EQ(QueueRowRules::accessibleName(B::playPause, false), "Play queue recording");
}

TEST(QueueBarFace, hasOneFacePerQueueState)
{
    struct Case {
        const char *what;
        QueueRunState state;
        QueueBarFace expected;
    };
    const QString idleHelp = "Remove queue items";
    const QString busyHelp = "Stop generation before clearing the queue";
    // Kept in one value because the processing case expects the text in the state to reach the
    // face unchanged.
    const std::optional<QString> estimate = QStringLiteral("~3s of audio pending");
    // Fields left out of a state or an expected face keep their defaults. generateAllEnabled is
    // true in both running cases while showsGenerateAll is false, so the enabled flag alone does
    // not say that the button can be seen. Stopping is a run with isCancelled set: its state still
    // carries an estimate, but the face names none, reads "Stopping…" and disables stop.
    const std::vector<Case> cases = {
        {"empty", {}, {.clearEnabled = false, .clearHelp = idleHelp}},
        {"idle with pending blocks",
         {.isEmpty = false, .hasPendingBlocks = true, .hasFailedBlocks = true, .failedCount = 1},
         {.clearEnabled = true,
          .clearHelp = idleHelp,
          .showsRetryFailed = true,
          .generateAllEnabled = true}},
        {"idle without pending blocks",
         {.isEmpty = false, .hasCompletedBlocks = true, .completedCount = 2},
         {.clearEnabled = true,
          .clearHelp = idleHelp,
          .showsClearCompleted = true,
          .showsPlayAll = true,
          .showsExport = true}},
        {"processing",
         {.isEmpty = false,
          .isProcessing = true,
          .hasPendingBlocks = true,
          .hasCompletedBlocks = true,
          .hasFailedBlocks = true,
          .completedCount = 2,
          .failedCount = 1,
          .estimatedPendingAudioDuration = estimate},
         {.clearHelp = busyHelp,
          .showsClearCompleted = true,
          .showsPlayAll = true,
          .showsExport = true,
          .showsGenerateAll = false,
          .generateAllEnabled = true,
          .showsIndicator = true,
          .estimate = estimate,
          .statusText = "2 ready · 1 failed",
          .stopEnabled = true}},
        {"stopping",
         {.isEmpty = false,
          .isProcessing = true,
          .isCancelled = true,
          .hasPendingBlocks = true,
          .estimatedPendingAudioDuration = estimate},
         {.clearHelp = busyHelp,
          .showsGenerateAll = false,
          .generateAllEnabled = true,
          .showsIndicator = true,
          .statusText = "Stopping…",
          .stopEnabled = false}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(QueueBarFace::of(c.state), c.expected) << c.what;
}
