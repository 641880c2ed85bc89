/*
 * Works the script popovers as a user would, with keys, clicks and text put into fields, and
 * checks what they report through their callbacks. For the speaker popovers, Calls writes each
 * callback as a line in one log, so a single comparison covers arguments, order and unwanted extra
 * calls; the other tests collect picks and count dismissals in local variables. Each popover is
 * shown and activated before it gets input. A reported pick or dismissal does not end a test's use
 * of the popover, so several tests go on with the same one.
 */
#include "ScriptTextViewFixture.h"

#include "support/TestEnvironment.h"

#include "ui/script/ExpressionTagPopover.h"
#include "ui/script/PronunciationPopover.h"
#include "ui/script/SpeakerCommandPopover.h"
#include "ui/script/SpeakerPillEditPopover.h"

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using quenla::test::fixedUuid;
using quenla::test::makeSpeaker;
using quenla::test::ScriptTextViewFixture;

namespace {

// What a popover reported, in order.
struct Calls {
    QStringList log;
    // The callbacks keep a pointer to this object, so it must stay in place and outlive the
    // popover. The tests declare it first, which has it destroyed last.
    SpeakerCommandPopover::Callbacks command()
    {
        return {.onPickExisting = [this](const Speaker &s) { log << "pick:" + s.name; },
                .onCreate = [this](const QString &name) { log << "create:" + name; },
                .onDismiss = [this] { log << "dismiss"; }};
    }
    // Both sets write to the same log. A name for the current speaker and a name for a new one get
    // different prefixes, so the two cannot be confused in a comparison.
    SpeakerPillEditPopover::Callbacks edit()
    {
        return {
            .onRename = [this](const QString &name) { log << "rename:" + name; },
            .onChangeColor = [this](const QString &hex) { log << "color:" + hex; },
            .onChangeSpeaker = [this](const Speaker &s) { log << "change:" + s.name; },
            .onCreateAndChange = [this](const QString &name) { log << "createAndChange:" + name; },
            .onDelete = [this] { log << "delete"; },
            .onDismiss = [this] { log << "dismiss"; }};
    }
};

// ASSERT needs a function that returns void, and its failure leaves only this helper, not the
// calling test. Activation waits until the window is exposed, because the focus checks and key
// input rely on a window that is really on screen.
template <typename W> void showAndFocus(W &widget)
{
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    widget.activateWindow();
}

} // namespace

TEST(SpeakerCommandPopover, returnPicksCreatesOrDoesNothing)
{
    // This speaker has a voice and the next has none; picking works for both.
    const Speaker ana = makeSpeaker(QStringLiteral("ana"), fixedUuid(1), QStringLiteral("v"));
    const Speaker bob = makeSpeaker(QStringLiteral("Bobby"), fixedUuid(2));
    struct Case {
        const char *name;
        std::vector<Speaker> cast;
        QString typed;
        QStringList calls;
        // Counted after typing and before Return. The row that offers to create the typed name is
        // included: "bob" finds Bobby and adds that row, making 2, while the accented capitals
        // fold to a full match with "ana" and leave 1.
        int rows;
    };
    const Case cases[] = {
        {"empty cast, nothing typed", {}, QString(), {}, 0},
        {"new name", {}, QStringLiteral("Bob"), {"create:Bob"}, 1},
        {"spaces kept", {}, QStringLiteral("  Bob "), {"create:  Bob "}, 1},
        {"folded match", {ana, bob}, QStringLiteral("\u00C1NA"), {"pick:ana"}, 1},
        {"partial match and create", {ana, bob}, QStringLiteral("bob"), {"pick:Bobby"}, 2},
        {"empty search picks the first", {ana, bob}, QString(), {"pick:ana"}, 2},
        {"spaces only, empty cast", {}, QStringLiteral("   "), {}, 0},
        {"apostrophes only, empty cast", {}, QStringLiteral("'''"), {"create:'''"}, 0},
    };
    for (const Case &c : cases) {
        Calls calls;
        SpeakerCommandPopover popover(c.cast, calls.command());
        showAndFocus(popover);
        // An empty string sends no keys, so those cases test Return on the untouched popover.
        QTest::keyClicks(popover.searchField(), c.typed);
        EXPECT_EQ(popover.rows()->rowCount(), c.rows) << c.name;
        // Return does not simply take the first row: the apostrophes show no row and still report
        // a name to create, while spaces alone report nothing.
        QTest::keyClick(popover.searchField(), Qt::Key_Return);
        EXPECT_EQ(calls.log, c.calls) << c.name;
    }
}

TEST(SpeakerCommandPopover, rowsEmptyStateNewSpeakerFieldAndEscape)
{
    Calls calls;
    SpeakerCommandPopover empty({}, calls.command());
    showAndFocus(empty);
    // The empty state needs both an empty cast and an empty search; one typed name replaces it
    // with the row offering to create that name.
    EXPECT_TRUE(empty.emptyState()->isVisible());
    QTest::keyClicks(empty.searchField(), QStringLiteral("Bob"));
    EXPECT_FALSE(empty.emptyState()->isVisible());
    EXPECT_EQ(empty.rows()->index(0).data().toString(), QStringLiteral("Create \"Bob\""));
    QTest::mouseClick(empty.newSpeakerButton(), Qt::LeftButton);
    ASSERT_TRUE(empty.newSpeakerField()->isVisible());
    // A name of spaces alone is ignored, and the field stays in use for the next attempt.
    QTest::keyClicks(empty.newSpeakerField(), QStringLiteral("    "));
    QTest::keyClick(empty.newSpeakerField(), Qt::Key_Return);
    EXPECT_TRUE(calls.log.isEmpty());
    // This field trims the name to "Kim", unlike the search field, which passes spaces on as
    // typed.
    empty.newSpeakerField()->setText(QStringLiteral("  Kim  "));
    QTest::keyClick(empty.newSpeakerField(), Qt::Key_Return);
    QTest::keyClick(empty.newSpeakerField(), Qt::Key_Escape);
    // The single dismissal comes from Escape. Had creating a speaker dismissed the popover too,
    // the log would hold a second one.
    EXPECT_EQ(calls.log, (QStringList{"create:Kim", "dismiss"}));

    // A click on a row picks it; a speaker without a voice is marked.
    Calls clicks;
    const Speaker silent = makeSpeaker(QStringLiteral("Quiet"), fixedUuid(3));
    SpeakerCommandPopover listed({silent}, clicks.command());
    showAndFocus(listed);
    EXPECT_FALSE(listed.rows()->index(0).data(SpeakerCommandListModel::hasVoiceRole).toBool());
    EXPECT_FALSE(test::saveScreenshot(&listed, QStringLiteral("script-speaker-command")).isEmpty());
    // An item view takes its mouse input on the viewport, and visualRect is in the viewport's
    // coordinates, so the two belong together.
    QTest::mouseClick(listed.list()->viewport(), Qt::LeftButton, {},
                      listed.list()->visualRect(listed.rows()->index(0)).center());
    EXPECT_EQ(clicks.log, QStringList{"pick:Quiet"});
}

TEST(SpeakerPillEditPopover, actionsCallBackInTheirOrder)
{
    // The colour is the one at index 5 of the swatches, which the ring check and the colour case
    // both use.
    const Speaker ana =
        makeSpeaker(QStringLiteral("Ana"), fixedUuid(1), {}, {}, QStringLiteral("06B6D4"));
    const Speaker ben = makeSpeaker(QStringLiteral("Ben"), fixedUuid(2));
    struct Case {
        const char *name;
        std::function<void(SpeakerPillEditPopover &)> act;
        QStringList calls;
    };
    // A name is trimmed and then compared with the current one, case included: "  Ana " becomes
    // "Ana" and counts as unchanged, "ana" is a rename, and an emptied field renames nothing. The
    // real action is reported before the dismissal, and only choosing a colour leaves the popover
    // open.
    const Case cases[] = {
        {"unchanged name",
         [](auto &p) { QTest::keyClick(p.nameField(), Qt::Key_Return); },
         {"dismiss"}},
        {"spaces around",
         [](auto &p) {
             p.nameField()->setText(QStringLiteral("  Ana "));
             QTest::mouseClick(p.doneButton(), Qt::LeftButton);
         },
         {"dismiss"}},
        {"case counts",
         [](auto &p) {
             p.nameField()->setText(QStringLiteral("ana"));
             QTest::keyClick(p.nameField(), Qt::Key_Return);
         },
         {"rename:ana", "dismiss"}},
        {"emptied",
         [](auto &p) {
             p.nameField()->clear();
             QTest::mouseClick(p.doneButton(), Qt::LeftButton);
         },
         {"dismiss"}},
        {"escape drops the edit",
         [](auto &p) {
             p.nameField()->setText(QStringLiteral("Zed"));
             // The field holds a changed name at this point, so a missing rename shows that Escape
             // does not commit.
             QTest::keyClick(p.nameField(), Qt::Key_Escape);
         },
         {"dismiss"}},
        {"colour stays open",
         [](auto &p) { QTest::mouseClick(p.swatches()[5], Qt::LeftButton); },
         {"color:06B6D4"}},
        {"other speaker",
         [](auto &p) {
             QTest::mouseClick(p.changeSectionHeader(), Qt::LeftButton);
             // Once the section has opened.
             QPushButton *row = p.otherSpeakerRows().front();
             // The row is clipped while the section grows, and a simulated click aims at the
             // widget's centre. Waiting for more than 10 pixels of visible height keeps the click
             // from landing before the row can take it.
             ASSERT_TRUE(QTest::qWaitFor([&] {
                 return row->isVisible() && row->visibleRegion().boundingRect().height() > 10;
             }));
             QTest::mouseClick(row, Qt::LeftButton);
         },
         {"change:Ben", "dismiss"}},
        {"delete",
         [](auto &p) { QTest::mouseClick(p.deleteButton(), Qt::LeftButton); },
         {"delete", "dismiss"}},
    };
    for (const Case &c : cases) {
        Calls calls;
        SpeakerPillEditPopover popover(ana, {ben}, calls.edit());
        showAndFocus(popover);
        // Swatch 5 is ringed from the start, so the colour case also shows that clicking the
        // current colour is still reported.
        EXPECT_EQ(popover.ringedSwatch(), 5) << c.name;
        c.act(popover);
        EXPECT_EQ(calls.log, c.calls) << c.name;
    }
}

TEST(SpeakerPillEditPopover, aCastOfOneOffersOnlyANewSpeakerAndTheRingIsCaseSensitive)
{
    Calls calls;
    // The same colour as in the test above, in small letters. The ring compares the text of the
    // code, so no swatch matches and the index is -1.
    Speaker lower =
        makeSpeaker(QStringLiteral("Ana"), fixedUuid(1), {}, {}, QStringLiteral("06b6d4"));
    SpeakerPillEditPopover popover(lower, {}, calls.edit());
    showAndFocus(popover);
    EXPECT_EQ(popover.ringedSwatch(), -1);
    QTest::mouseClick(popover.changeSectionHeader(), Qt::LeftButton);
    EXPECT_TRUE(popover.isChangeSectionOpen());
    // The hint may appear only after the header click has been worked through, hence the wait,
    // although the section already counts as open.
    EXPECT_TRUE(QTest::qWaitFor([&] { return popover.noOtherSpeakersHint()->isVisible(); }));
    EXPECT_TRUE(popover.otherSpeakerRows().empty());
    EXPECT_FALSE(test::saveScreenshot(&popover, QStringLiteral("script-pill-editor")).isEmpty());
    QTest::keyClicks(popover.newSpeakerField(), QStringLiteral("   "));
    QTest::keyClick(popover.newSpeakerField(), Qt::Key_Return);
    EXPECT_TRUE(calls.log.isEmpty());
    popover.newSpeakerField()->setText(QStringLiteral(" Cy "));
    // Text in the new speaker field is enough to hide the hint; the name need not be submitted
    // first.
    EXPECT_FALSE(popover.noOtherSpeakersHint()->isVisible());
    QTest::keyClick(popover.newSpeakerField(), Qt::Key_Return);
    // Here creating a speaker also dismisses, without an Escape, unlike in the command popover.
    EXPECT_EQ(calls.log, (QStringList{"createAndChange:Cy", "dismiss"}));
    // The owner hands the recoloured speaker back; what was typed stays.
    popover.nameField()->setText(QStringLiteral("Typed"));
    lower.colorHex = QStringLiteral("F59E0B");
    // Only the ring follows the new colour, to index 3. The typed name and the opened section have
    // to survive, or a colour change would throw away an edit in progress.
    popover.setSpeaker(lower, {});
    EXPECT_EQ(popover.ringedSwatch(), 3);
    EXPECT_EQ(popover.nameField()->text(), QStringLiteral("Typed"));
    EXPECT_TRUE(popover.isChangeSectionOpen());
}

TEST(ExpressionTagPopover, searchesLabelsAndPicksTheFirstMatch)
{
    ScriptTextViewFixture f;
    const SpeechModelDescriptor fish = test::fishModel();
    // Expected titles and labels are read from the catalog, so the test holds whatever tags it
    // lists. It must exist, as it is dereferenced below.
    const auto catalog = ExpressionTagSupport::catalog(fish, f.settings);
    ASSERT_TRUE(catalog);
    QStringList picks;
    int dismissals = 0;
    // The model name contains markup on purpose: with the plain text format the label shows the
    // tags as characters and does not turn them into bold type.
    ExpressionTagPopover popover(fish, f.settings, {QStringLiteral("Fish <b>Audio</b>")},
                                 {.onPick = [&](const QString &label) { picks << label; },
                                  .onDismiss = [&] { ++dismissals; }});
    showAndFocus(popover);
    EXPECT_EQ(popover.title()->text(), QStringLiteral("Tags for ") + catalog->modelDisplayName);
    EXPECT_EQ(popover.supportedModels()->textFormat(), Qt::PlainText);
    // Spaces alone count as no search, so the quick tags stay visible if the catalog has some.
    QTest::keyClicks(popover.searchField(), QStringLiteral("   "));
    EXPECT_EQ(popover.quickInsertGrid()->isVisible(), !catalog->quickTags.empty());
    // Row 0 is a heading, yet Return picks the first tag of the catalog: headings are skipped.
    EXPECT_TRUE(popover.rows()->index(0).data(ExpressionTagListModel::isHeadingRole).toBool());
    QTest::keyClick(popover.searchField(), Qt::Key_Return);
    // Has to stop the test on failure, since front needs an entry.
    ASSERT_EQ(picks.size(), 1);
    EXPECT_EQ(picks.front(), catalog->allTags().front().label);

    popover.searchField()->setText(QStringLiteral("zzzqqq"));
    EXPECT_TRUE(popover.noMatches()->isVisible());
    EXPECT_FALSE(popover.quickInsertGrid()->isVisible());
    // With no match Return reports nothing, so the count stays at the one earlier pick.
    QTest::keyClick(popover.searchField(), Qt::Key_Return);
    EXPECT_EQ(picks.size(), 1);
    QTest::keyClick(popover.searchField(), Qt::Key_Escape);
    // Escape accounts for the only dismissal; the pick before it caused none.
    EXPECT_EQ(dismissals, 1);
    EXPECT_EQ(picks.size(), 1);
    EXPECT_FALSE(test::saveScreenshot(&popover, QStringLiteral("script-tag-picker")).isEmpty());
}

TEST(PronunciationPopover, insertsTrimmedTextsOnceBothAreThere)
{
    QStringList picks;
    int dismissals = 0;
    PronunciationPopover popover(
        {.onPick = [&](const QString &d, const QString &p) { picks << d + u'|' + p; },
         .onDismiss = [&] { ++dismissals; }});
    showAndFocus(popover);
    EXPECT_FALSE(popover.insertButton()->isEnabled());
    QTest::keyClicks(popover.displayField(), QStringLiteral("  tomato "));
    // Return in the first field moves on to the second and inserts nothing. The focus check needs
    // the window to be active.
    QTest::keyClick(popover.displayField(), Qt::Key_Return);
    EXPECT_TRUE(popover.phoneticField()->hasFocus());
    QTest::keyClicks(popover.phoneticField(), QStringLiteral("   "));
    EXPECT_FALSE(test::saveScreenshot(&popover, QStringLiteral("script-pronunciation")).isEmpty());
    EXPECT_FALSE(popover.insertButton()->isEnabled());
    // Return obeys the same condition as the button: a phonetic text of spaces counts as missing,
    // so nothing is inserted.
    QTest::keyClick(popover.phoneticField(), Qt::Key_Return);
    EXPECT_TRUE(picks.isEmpty());
    // The trailing tab is trimmed like a space, and the display text loses its outer spaces only
    // now, on insertion: "  tomato " is reported as "tomato".
    popover.phoneticField()->setText(QStringLiteral("tuh-may-toh\t"));
    EXPECT_TRUE(popover.insertButton()->isEnabled());
    QTest::keyClick(popover.phoneticField(), Qt::Key_Return);
    EXPECT_EQ(picks, QStringList{"tomato|tuh-may-toh"});
    QTest::keyClick(popover.phoneticField(), Qt::Key_Escape);
    // Inserting reports no dismissal of its own; the one counted comes from Escape.
    EXPECT_EQ(dismissals, 1);
}
