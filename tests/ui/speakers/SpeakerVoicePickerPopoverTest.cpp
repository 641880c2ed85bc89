#include "workspace/speakers/VoicePickerTestSupport.h"

#include "support/CatalogueStandIn.h"
#include "support/ModelTester.h"
#include "support/PoolHold.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/speakers/SpeakerPickerStatusStrip.h"
#include "ui/speakers/SpeakerVoicePickerPopover.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "voices/VoiceFavorites.h"
#include "voices/community/VoiceExplorerService.h"

#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using Part = VoicePickerRowDelegate::Part;
using Tab = SpeakerVoicePickerModel::Tab;

// A window with a speaker row's place and the pickers opened beside it; every callback is
// recorded.
struct Popovers : PickerFixture {
    QWidget anchor;
    // Entries look like assign:af_heart for a preset, which is reported by id, assign:Nova for a
    // cloned voice, which is reported by name, or dismiss.
    QStringList events;

    Popovers()
    {
        anchor.resize(240, 400);
        anchor.move(20, 60);
        anchor.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&anchor));
    }
    // The popover is returned as a bare pointer that goes stale once the picker has been
    // dismissed, because it is then deleted. Tests that wait for this watch it through a QPointer.
    // The callbacks hold this fixture, so it must outlive their use.
    SpeakerVoicePickerPopover *open(SpeakerVoicePickerModel::Inputs in)
    {
        // onDismiss has to close a popover that does not exist yet when the callback is built. The
        // shared holder is empty at first and filled right after construction, and its QPointer
        // turns null when the popover is deleted, so a late call records the event and closes
        // nothing.
        auto holder = std::make_shared<QPointer<SpeakerVoicePickerPopover>>();
        auto *popover = new SpeakerVoicePickerPopover(
            std::move(in),
            {.engine = *engine,
             .defaults = defaults,
             .preview = preview,
             .catalogue = catalogueClient},
            {.onAssignPreset = [this](const SpeechVoiceOption &o) { events << "assign:" + o.id; },
             .onAssignCloned =
                 [this](const ReferenceVoiceProfile &p) { events << "assign:" + p.name; },
             .onDismiss =
                 [this, holder] {
                     events << QStringLiteral("dismiss");
                     if (*holder)
                         (*holder)->close();
                 }},
            &anchor, QRect(0, 40, 240, 36));
        *holder = popover;
        popover->present();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(popover));
        settleEvents();
        return popover;
    }
    static int rowOf(SpeakerVoicePickerPopover *p, const QString &identity)
    {
        return p->rows()->rowOf(identity);
    }
    // A failed ASSERT leaves just this helper, not the calling test, and needs it to return void.
    // An empty rectangle means that the row does not have the part. The rectangle is in viewport
    // coordinates, so a row far down the list must be scrolled into view before the click.
    static void click(SpeakerVoicePickerPopover *p, int row, Part part)
    {
        ASSERT_GE(row, 0);
        const QRect rect = p->partRect(row, part);
        ASSERT_FALSE(rect.isEmpty());
        QTest::mouseClick(p->list()->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static QString tooltipAt(SpeakerVoicePickerPopover *p, int row, Part part)
    {
        const QPoint at = p->partRect(row, part).center();
        // Sending the help event directly asks for the tooltip at once, without a hover delay or a
        // moving pointer. It carries the position twice, relative to the viewport and on the
        // screen.
        QHelpEvent help(QEvent::ToolTip, at, p->list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(p->list()->viewport(), &help);
        return QToolTip::text();
    }
    static QStringList accessibleParts(SpeakerVoicePickerPopover *p, int row)
    {
        const PaintedRowsListView::RowParts &parts = p->list()->paintedParts();
        QStringList names;
        for (int i = 0; i < parts.count(row); ++i)
            names << parts.name(row, i);
        return names;
    }
};

} // namespace

TEST(SpeakerVoicePickerPopover, showsTheFrameAndAssignsAPresetWithAClick)
{
    Popovers f;
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    // The markup in the name shows whether the title is taken literally: as rich text it would
    // lose the tag.
    speaker.name = QStringLiteral("Ada <b>");
    speaker.colorHex = QStringLiteral("EC4899");
    speaker.voiceID = QStringLiteral("af_heart");
    SpeakerVoicePickerPopover *p = f.open(f.inputs(QString(), speaker));
    EXPECT_EQ(p->width(), SpeakerVoicePickerPopover::kWidth);
    EXPECT_EQ(p->title()->text(), QStringLiteral("Voice for Ada <b>"));
    EXPECT_EQ(p->title()->textFormat(), Qt::PlainText);
    EXPECT_GE(p->list()->height(), SpeakerVoicePickerPopover::kListMinimumHeight);
    EXPECT_LE(p->list()->height(), SpeakerVoicePickerPopover::kListMaximumHeight);
    EXPECT_GE(p->geometry().left(), f.anchor.geometry().right()) << "beside the row";
    for (Tab tab : {Tab::presets, Tab::mine, Tab::explore})
        ASSERT_NE(p->tabButton(tab), nullptr);
    EXPECT_EQ(p->tabButton(Tab::recent), nullptr);
    EXPECT_TRUE(p->tabButton(Tab::presets)->isChecked());
    EXPECT_TRUE(p->searchField()->hasFocus());

    // The current voice has its check mark; its row reads so.
    const int heart = f.rowOf(p, QStringLiteral("preset:af_heart"));
    EXPECT_TRUE(p->rows()->index(heart).data(VoicePickerListModel::CurrentRole).toBool());
    EXPECT_EQ(p->rows()->accessibleName(heart), QStringLiteral("Heart, current voice"));
    EXPECT_FALSE(p->rows()
                     ->index(f.rowOf(p, QStringLiteral("preset:af_bella")))
                     .data(VoicePickerListModel::CurrentRole)
                     .toBool());
    EXPECT_FALSE(test::saveScreenshot(p, QStringLiteral("speaker-picker-presets")).isEmpty());

    // The popover is deleted some time after it is closed, so the wait is for the QPointer to turn
    // null. After that p must not be used.
    QPointer<SpeakerVoicePickerPopover> open(p);
    f.click(p, heart, Part::main);
    EXPECT_EQ(f.events, (QStringList{"assign:af_heart", "dismiss"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open; }));
    EXPECT_EQ(f.stored(SpeakerVoicePickerModel::kRecentKey), QStringLiteral("preset:af_heart"));
}

TEST(SpeakerVoicePickerPopover, theSearchFieldFiltersEveryTabAndClears)
{
    Popovers f;
    SpeakerVoicePickerPopover *p = f.open(f.inputs());
    EXPECT_FALSE(p->clearButton()->isVisibleTo(p));
    // Two spaces count as text for the clear button, but they filter nothing out: all three voices
    // stay.
    QTest::keyClicks(p->searchField(), QStringLiteral("  "));
    EXPECT_TRUE(p->clearButton()->isVisibleTo(p)) << "the text as typed is not empty";
    EXPECT_EQ(p->rows()->rowCount(), 3);
    // The field now holds two spaces and BEL, so the match ignores the leading space and the case.
    // Heart is listed too, after Bella, although its name lacks these letters: the search covers
    // more than the name.
    QTest::keyClicks(p->searchField(), QStringLiteral("BEL"));
    QStringList shown;
    for (int i = 0; i < p->rows()->rowCount(); ++i)
        shown << p->rows()->row(i).identity();
    EXPECT_EQ(shown, (QStringList{"preset:af_bella", "preset:af_heart"}));
    QTest::keyClicks(p->searchField(), QStringLiteral("zzz"));
    EXPECT_EQ(p->rows()->row(0).identity(), QStringLiteral("No matches."));
    QTest::mouseClick(p->clearButton(), Qt::LeftButton);
    EXPECT_EQ(p->model().query(), QString());
    EXPECT_EQ(p->rows()->rowCount(), 3);

    // From the field the keyboard goes down into the list, and Return assigns.
    QTest::keyClick(p->searchField(), Qt::Key_Down);
    EXPECT_TRUE(p->list()->hasFocus());
    QTest::keyClick(p->list(), Qt::Key_Down);
    QTest::keyClick(p->list(), Qt::Key_Return);
    EXPECT_EQ(f.events, (QStringList{"assign:af_heart", "dismiss"}));
}

TEST(SpeakerVoicePickerPopover, starsAndPreviewsFollowTheSharedStateInTwoOpenPickers)
{
    Popovers f;
    // Popups stack: the one opened last takes the clicks, the other stays open under it.
    SpeakerVoicePickerPopover *two = f.open(f.inputs());
    SpeakerVoicePickerPopover *one = f.open(f.inputs());
    // Both pickers were opened on the same inputs and list the same rows, so a row number found in
    // one serves for the other as well.
    const int bella = f.rowOf(one, QStringLiteral("preset:af_bella"));
    const int adam = f.rowOf(one, QStringLiteral("preset:am_adam"));
    EXPECT_EQ(f.tooltipAt(one, bella, Part::star), QStringLiteral("<span>Add to Favorites</span>"));
    f.click(one, bella, Part::star);
    EXPECT_EQ(f.stored(VoiceFavorites::kKey), QStringLiteral("preset:af_bella"));
    EXPECT_TRUE(two->rows()->index(bella).data(VoicePickerListModel::FavoriteRole).toBool());
    ASSERT_NE(two->tabButton(Tab::favorites), nullptr) << "the other picker offers Favorites now";

    // No sample, no preview button.
    EXPECT_TRUE(one->partRect(adam, Part::preview).isEmpty());
    EXPECT_EQ(f.accessibleParts(one, adam), (QStringList{"Assign Adam", "Add to Favorites"}));
    EXPECT_EQ(f.accessibleParts(one, bella),
              (QStringList{"Assign Bella", "Remove from Favorites", "Preview Bella"}));
    {
        // The load waits in the pool's queue, so that the loading state is there to see.
        test::PoolHold hold;
        f.click(one, bella, Part::preview);
        EXPECT_EQ(one->statusStrip()->previewLabel()->text(),
                  QStringLiteral("Loading preview… Press Stop to cancel."));
        EXPECT_TRUE(one->statusStrip()->previewLabel()->isVisibleTo(one));
        EXPECT_FALSE(two->statusStrip()->previewLabel()->isVisibleTo(two));
        // Part 2 is the preview, after assigning and the star. value() gives an empty string when
        // a row has fewer parts, so a lost button fails the check and does not end the run.
        EXPECT_EQ(f.accessibleParts(two, bella).value(2), QStringLiteral("Stop preview of Bella"));
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 20000));
    EXPECT_FALSE(one->statusStrip()->previewLabel()->isVisibleTo(one));
    EXPECT_EQ(f.tooltipAt(one, bella, Part::preview), QStringLiteral("<span>Stop preview</span>"));
    EXPECT_FALSE(test::saveScreenshot(one, QStringLiteral("speaker-picker-playing")).isEmpty());
    // The other picker's button stops it too: the button follows the shared player.
    EXPECT_TRUE(two->rows()->index(bella).data(VoicePickerListModel::PreviewActiveRole).toBool());
    // Goes through the model because this picker lies under the other and gets no clicks. Toggling
    // the voice that is playing stops it.
    two->model().togglePreview(QStringLiteral("preset:af_bella"), *two->rows()->sampleOf(bella));
    EXPECT_FALSE(f.preview.currentlyPlayingVoiceId());
    // A tab switch there lets go of what that picker started.
    two->model().selectTab(Tab::favorites);

    // From here on opening the sample fails, so the preview ends in an error, and only the picker
    // where it was started shows the message.
    f.failOpen = true;
    f.click(one, bella, Part::preview);
    ASSERT_TRUE(f.waitPreviewIdle());
    settleEvents();
    EXPECT_EQ(one->statusStrip()->previewLabel()->text(), f.preview.errorMessage().value_or(""));
    EXPECT_TRUE(one->statusStrip()->previewLabel()->isVisibleTo(one));
    EXPECT_FALSE(two->statusStrip()->previewLabel()->isVisibleTo(two));
}

TEST(SpeakerVoicePickerPopover, aClonedVoiceWithoutItsRecordingCannotBeAssignedButCanBeStarred)
{
    Popovers f;
    SpeakerVoicePickerPopover *p = f.open(f.inputs(PickerFixture::cloningModel));
    EXPECT_EQ(p->model().selectedTab(), Tab::mine);
    const int lost = f.rowOf(p, VoiceKey::clone(PickerFixture::lostID));
    const int nova = f.rowOf(p, VoiceKey::clone(PickerFixture::novaID));
    // Without the recording there is neither anything to assign nor a sample to play, so the row
    // is disabled and its preview button is gone, while the tooltip tells the reason.
    EXPECT_FALSE(p->rows()->index(lost).data(VoicePickerListModel::EnabledRole).toBool());
    EXPECT_TRUE(p->partRect(lost, Part::preview).isEmpty());
    EXPECT_FALSE(p->partRect(nova, Part::preview).isEmpty());
    EXPECT_EQ(
        f.tooltipAt(p, lost, Part::main),
        QStringLiteral("<span>%1</span>").arg(SpeakerVoicePickerModel::missingRecordingHelp()));
    EXPECT_EQ(f.tooltipAt(p, nova, Part::main),
              QStringLiteral("<span>Assign this voice to Narrator</span>"));
    p->list()->scrollTo(p->rows()->index(lost));
    EXPECT_FALSE(test::saveScreenshot(p, QStringLiteral("speaker-picker-my-voices")).isEmpty());
    f.click(p, lost, Part::main);
    EXPECT_TRUE(f.events.isEmpty());
    f.click(p, lost, Part::star);
    EXPECT_EQ(f.stored(VoiceFavorites::kKey), VoiceKey::clone(PickerFixture::lostID));
    f.click(p, nova, Part::main);
    EXPECT_EQ(f.events, (QStringList{"assign:Nova", "dismiss"}));
}

TEST(SpeakerVoicePickerPopover, recentlyUsedListsEveryKindAndTheGuidanceLeadsOn)
{
    Popovers f;
    // Stored before the picker is opened, because it is on opening that a filled list makes Recent
    // the first tab. The list is comma separated and its order is kept: the clone in second place
    // must come out as row 1.
    f.store(SpeakerVoicePickerModel::kRecentKey, QStringLiteral("preset:af_bella,%1,preset:am_adam")
                                                     .arg(VoiceKey::clone(PickerFixture::novaID)));
    SpeakerVoicePickerPopover *p = f.open(f.inputs());
    EXPECT_EQ(p->model().selectedTab(), Tab::recent);
    ASSERT_EQ(p->rows()->rowCount(), 3);
    EXPECT_EQ(p->rows()->row(1).kind, SpeakerVoicePickerModel::ListRow::Kind::clone);
    EXPECT_FALSE(test::saveScreenshot(p, QStringLiteral("speaker-picker-recents")).isEmpty());

    // With no preset voices and no current model the Presets tab has nothing to list and shows a
    // guidance row instead. That row has two painted buttons, each a part of its own, which lead
    // to other tabs.
    SpeakerVoicePickerModel::Inputs neither = f.inputs(PickerFixture::cloningModel);
    neither.presetVoices.clear();
    neither.currentModel.reset();
    SpeakerVoicePickerPopover *guided = f.open(neither);
    guided->model().selectTab(Tab::presets);
    ASSERT_EQ(guided->rows()->row(0).kind, SpeakerVoicePickerModel::ListRow::Kind::guidance);
    EXPECT_EQ(f.accessibleParts(guided, 0), (QStringList{"My Voices", "Explore"}));
    EXPECT_FALSE(test::saveScreenshot(guided, QStringLiteral("speaker-picker-guidance")).isEmpty());
    f.click(guided, 0, Part::guidanceMine);
    EXPECT_EQ(guided->model().selectedTab(), Tab::mine);
    EXPECT_TRUE(guided->tabButton(Tab::mine)->isChecked());
}

TEST(SpeakerVoicePickerPopover, theStripShowsAnImportAndEscapeAbandonsItAndDismissesOnce)
{
    Popovers f;
    SpeakerVoicePickerPopover *p = f.open(f.inputs());
    SpeakerPickerStatusStrip *strip = p->statusStrip();
    // With the gate's operation the import stays under way, so the progress part of the strip can
    // be examined and cancelled.
    ImportGate gate;
    p->model().assignment().start(QStringLiteral("nova-remote"), QStringLiteral("Nova"),
                                  gate.operation({}), [](const ReferenceVoiceProfile &) {});
    EXPECT_TRUE(strip->assignmentPart()->isVisibleTo(p));
    EXPECT_EQ(strip->progressLabel()->text(), QStringLiteral("Adding Nova…"));
    EXPECT_EQ(strip->cancelButton()->text(), QStringLiteral("Cancel Assignment"));
    EXPECT_FALSE(test::saveScreenshot(p, QStringLiteral("speaker-picker-adding")).isEmpty());
    QTest::mouseClick(strip->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(strip->assignmentPart()->isVisibleTo(p));

    p->model().assignment().start(QStringLiteral("nova-remote"), QStringLiteral("Nova"),
                                  ImportGate::failing(QStringLiteral("The server went away.")),
                                  [](const ReferenceVoiceProfile &) {});
    ASSERT_TRUE(QTest::qWaitFor([&] { return strip->errorPart()->isVisibleTo(p); }));
    EXPECT_EQ(strip->errorLabel()->text(),
              QStringLiteral("Could not add Nova: The server went away."));
    EXPECT_FALSE(test::saveScreenshot(p, QStringLiteral("speaker-picker-failed")).isEmpty());

    p->model().assignment().start(QStringLiteral("nova-remote"), QStringLiteral("Nova"),
                                  gate.operation({}), [](const ReferenceVoiceProfile &) {});
    QPointer<SpeakerVoicePickerPopover> open(p);
    QTest::keyClick(p->searchField(), Qt::Key_Escape);
    EXPECT_EQ(f.events, QStringList{"dismiss"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !open; }));
    // Checked again after the popover is gone: onDismiss itself closes the popover, and neither
    // that closing nor the deletion may report a second dismissal.
    EXPECT_EQ(f.events, QStringList{"dismiss"});
}

TEST(SpeakerVoicePickerPopover, theExploreTabListsPagesAndImportsACommunityVoice)
{
    Popovers f;
    test::CatalogueStandIn catalogue({QStringLiteral("audio_bytes=240044")});
    f.defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
    SpeakerVoicePickerPopover *p = f.open(f.inputs());
    test::ModelContractCheck contract(p->rows());
    QTest::mouseClick(p->tabButton(Tab::explore), Qt::LeftButton);
    ASSERT_EQ(p->rows()->rowCount(), 1);
    EXPECT_EQ(p->rows()->row(0).kind, SpeakerVoicePickerModel::ListRow::Kind::loading);
    EXPECT_FALSE(
        test::saveScreenshot(p, QStringLiteral("speaker-picker-explore-loading")).isEmpty());
    // A page brings 50 voices and the footer takes one more row: 51 after the first page, 101
    // after the second. The footer therefore sits at row 50 and then at row 100.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->rows()->rowCount() == 51; }, 10000));
    settleEvents();

    // Rows that cannot be added say why; the footer pages on.
    int noTranscript = -1;
    int good = -1;
    int otherGood = -1;
    for (int row = 0; row < 50; ++row) {
        const QModelIndex index = p->rows()->index(row);
        const QString missing = index.data(VoicePickerListModel::MissingRole).toString();
        if (missing == QStringLiteral("Transcript unavailable") && noTranscript < 0)
            noTranscript = row;
        // otherGood is tried before good is set, so one row cannot fill both. If rows 3 and 5 are
        // the first complete ones, row 3 finds good at -1 and goes to good, and row 5 then goes to
        // otherGood.
        if (missing.isEmpty() && good >= 0 && otherGood < 0)
            otherGood = row;
        if (missing.isEmpty() && good < 0)
            good = row;
    }
    ASSERT_GE(noTranscript, 0);
    ASSERT_GE(good, 0);
    EXPECT_FALSE(p->rows()->index(noTranscript).data(VoicePickerListModel::EnabledRole).toBool());
    EXPECT_FALSE(p->partRect(noTranscript, Part::preview).isEmpty()) << "it still has a sample";
    EXPECT_FALSE(test::saveScreenshot(p, QStringLiteral("speaker-picker-explore")).isEmpty());
    p->list()->scrollTo(p->rows()->index(50));
    EXPECT_EQ(p->rows()->row(50).action, QStringLiteral("Load More"));
    settleEvents();
    // A page is added to the rows, not a new list: the loaded rows and the view's place stay.
    QSignalSpy resets(p->rows(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(p->rows(), &QAbstractItemModel::rowsInserted);
    const QString firstRow = p->rows()->row(0).identity();
    f.click(p, 50, Part::action);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->rows()->rowCount() == 101; }, 10000));
    EXPECT_EQ(resets.size(), 0);
    EXPECT_FALSE(inserted.isEmpty());
    EXPECT_EQ(p->rows()->row(0).identity(), firstRow);
    // The view is still down at the old footer, so the chosen voice is brought back into view
    // before it is clicked.
    p->list()->scrollTo(p->rows()->index(good));

    const QString name = p->rows()->index(good).data().toString();
    EXPECT_EQ(f.tooltipAt(p, good, Part::main),
              QStringLiteral("<span>Add to My Voices and assign to Narrator</span>"));
    QPointer<SpeakerVoicePickerPopover> open(p);
    f.click(p, good, Part::main);
    EXPECT_TRUE(p->statusStrip()->assignmentPart()->isVisibleTo(p));
    EXPECT_TRUE(p->rows()->index(good).data(VoicePickerListModel::AddingRole).toBool());
    EXPECT_EQ(f.tooltipAt(p, otherGood, Part::main),
              QStringLiteral("<span>Cancel the current assignment before choosing another "
                             "community voice.</span>"));
    EXPECT_FALSE(
        test::saveScreenshot(p, QStringLiteral("speaker-picker-explore-adding")).isEmpty());
    // A community voice is assigned only once it has been imported as a cloned one, so assigning
    // and dismissing come after the import, not with the click.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !open; }, 30000));
    EXPECT_EQ(f.events, (QStringList{"assign:" + name, "dismiss"}));
}

TEST(SpeakerVoicePickerPopover, aRowDrawnFromItsPictureIsDrawnAfreshOnceItShowsSomethingElse)
{
    Popovers f;
    SpeakerVoicePickerPopover *p = f.open(f.inputs());
    const QString key = QStringLiteral("preset:af_bella");
    // Gives the pixels of the Bella row as the list paints it. A row partly outside the viewport
    // would give a cropped picture, hence the check that it lies fully inside.
    const auto rowImage = [&key](SpeakerVoicePickerPopover *picker) {
        const QRect rect =
            picker->list()->visualRect(picker->rows()->index(picker->rows()->rowOf(key)));
        EXPECT_TRUE(picker->list()->viewport()->rect().contains(rect));
        return picker->list()->viewport()->grab(rect).toImage();
    };
    const QImage plain = rowImage(p);
    EXPECT_EQ(rowImage(p), plain);
    p->model().toggleFavorite(key);
    settleEvents();
    const QImage starred = rowImage(p);
    EXPECT_NE(starred, plain) << "the star is filled";
    // A picker opened now draws the row for the first time, and alike.
    SpeakerVoicePickerPopover *fresh = f.open(f.inputs());
    // Compares a row redrawn after a change with one that never had another look, so leftovers of
    // the unstarred picture would show.
    EXPECT_EQ(rowImage(fresh), starred);
    // The star is removed in the other picker this time; p learns of it through the shared
    // favorites and must not show its starred picture any longer.
    fresh->model().toggleFavorite(key);
    settleEvents();
    EXPECT_EQ(rowImage(p), plain);
}

TEST(SpeakerVoicePickerPopover, aPageAddsOnlyItsRowsAndAVoiceThatChangedOnARefetchIsReplaced)
{
    using Row = SpeakerVoicePickerModel::ListRow;
    Popovers f;
    test::CatalogueStandIn catalogue;
    f.defaults.setValue(VoiceExplorerService::kCatalogueBaseURLKey, catalogue.baseURL());
    SpeakerVoicePickerPopover *p = f.open(f.inputs());
    test::ModelContractCheck contract(p->rows());
    // Copies what the list model hands to the view. Comparing it with listRows() shows that the
    // single inserts, removals and replacements add up to the rows the picker model itself holds.
    const auto shown = [p] {
        std::vector<Row> rows;
        for (int row = 0; row < p->rows()->rowCount(); ++row)
            rows.push_back(p->rows()->row(row));
        return rows;
    };
    // The row count alone would not do. A page that fails leaves 101 rows both before and after
    // the request, so the wait also needs search and loading to be over.
    const auto idleWith = [p](int rows) {
        return QTest::qWaitFor(
            [&] {
                return !p->model().isSearching() && !p->model().explorerService().isLoading() &&
                       p->rows()->rowCount() == rows;
            },
            10000);
    };
    QTest::mouseClick(p->tabButton(Tab::explore), Qt::LeftButton);
    ASSERT_TRUE(idleWith(51));

    // The loaded rows are never taken out; the page comes in whole before the footer.
    QSignalSpy inserted(p->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(p->rows(), &QAbstractItemModel::rowsRemoved);
    p->list()->scrollTo(p->rows()->index(50));
    f.click(p, 50, Part::action);
    ASSERT_TRUE(idleWith(101));
    int pageInserts = 0;
    // Each recorded signal holds the parent, the first row and the last row. Page two must arrive
    // as one insert from 50 to 99, which is its 50 voices; the comparison adds 1 for such a span
    // and 0 for another, such as a new footer.
    for (const QList<QVariant> &span : inserted) {
        EXPECT_GE(span[1].toInt(), 50);
        pageInserts += span[1].toInt() == 50 && span[2].toInt() == 99;
    }
    EXPECT_EQ(pageInserts, 1);
    for (const QList<QVariant> &span : removed)
        EXPECT_GE(span[1].toInt(), 50) << "only the footer gives way";
    EXPECT_EQ(shown(), p->model().listRows());

    // Page 3 fails; a space typed in the search then asks for page 1 again, whose last voice
    // has more likes now.
    catalogue.setFault(QStringLiteral("fail_page"), QStringLiteral("3"));
    p->list()->scrollTo(p->rows()->index(100));
    f.click(p, 100, Part::action);
    ASSERT_TRUE(idleWith(101));
    ASSERT_EQ(p->rows()->row(100).action, QStringLiteral("Retry"));
    catalogue.clearFaults();
    catalogue.setFault(QStringLiteral("liked_page"), QStringLiteral("1"));
    // Row 49 is the last voice of page 1. A copy is kept, as the refetch replaces the row.
    const Row before = p->rows()->row(49);
    QTest::keyClick(p->searchField(), Qt::Key_Space);
    ASSERT_TRUE(idleWith(51));
    EXPECT_NE(p->rows()->row(49), before) << "the refetched voice changed";
    // Same voice, other content: a model that compared identities alone would have kept the
    // outdated row.
    EXPECT_EQ(p->rows()->row(49).identity(), before.identity());
    EXPECT_EQ(shown(), p->model().listRows());
}
