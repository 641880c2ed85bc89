/*
 * Drives a real, shown speakers panel with simulated mouse, keyboard and context-menu events, then
 * compares what the widgets show with what ended up in the project. The fixture puts the widget on
 * top of the project binding it inherits, so an edit made through the interface can be read back
 * from the project, and a voice assigned through the binding can be read back from the widget.
 * Requests for the voice picker are only recorded as speaker ids, in order. The tests build a new
 * fixture for each scenario and find click targets from the list's current geometry, so the panel
 * has to be exposed before any of them act.
 */
#include "workspace/speakers/SpeakersTestSupport.h"

#include "support/TestEnvironment.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/speakers/SpeakerListModel.h"
#include "ui/speakers/SpeakerRowDelegate.h"
#include "ui/speakers/SpeakersPanel.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The panel on the real binding of a three-script project, with the picker hook recording the
// speakers it was asked for.
struct Panel : SpeakersFixture {
    // Hides the base member of the same name: plain panel is the widget, SpeakersFixture::panel is
    // the binding that assigns presets. As a member of the derived struct, the widget is destroyed
    // before the base object it was built on.
    std::unique_ptr<SpeakersPanel> panel;
    std::vector<QUuid> pickerCalls;

    // An empty cast gives a project without speakers. With withPicker false the hook is never set,
    // which is how the panel is told that there is no picker to offer.
    explicit Panel(std::vector<Speaker> cast = {}, bool withPicker = true)
        : SpeakersFixture(std::move(cast))
    {
        // The qualified name is required, because unqualified panel is the still empty pointer
        // being assigned here.
        panel = std::make_unique<SpeakersPanel>(*SpeakersFixture::panel);
        if (withPicker)
            panel->setPresentVoicePicker(
                [this](const QUuid &id, const QRect &) { pickerCalls.push_back(id); });
        panel->resize(260, 320);
        panel->show();
        // Row rectangles and visibility checks need a laid-out window, so construction waits for
        // exposure. EXPECT is used because the ASSERT macros return from the enclosing function,
        // which a constructor does not allow.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
    }
    // An item view takes its mouse and context-menu events on the viewport, and visualRect() uses
    // the viewport's coordinates, so events are sent here and not to the list itself.
    QWidget *viewport() const { return panel->listView()->viewport(); }
    QRect rowRect(int row) const
    {
        return panel->listView()->visualRect(panel->rows()->index(row));
    }
    // Asks the delegate for the rectangle, passing the row's current action title, so a click
    // follows the capsule when the row moves or its title changes.
    QRect capsule(int row) const
    {
        return SpeakerRowDelegate::voiceButtonRect(rowRect(row),
                                                   panel->rows()->row(row).actionTitle());
    }
    // Sends the context-menu event synchronously to a point 20 right and 10 down from the row's
    // corner. The menu is read right after sendEvent() returns, so this works only while the panel
    // opens it without blocking.
    QMenu *openMenu(int row) const
    {
        const QPoint at = rowRect(row).topLeft() + QPoint(20, 10);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport()->mapToGlobal(at));
        QApplication::sendEvent(viewport(), &event);
        return panel->rowMenu();
    }
    // Lists the menu from top to bottom with each separator as "-", so a single comparison covers
    // the items, their order and their grouping.
    QStringList menuItems(int row) const
    {
        QMenu *menu = openMenu(row);
        QStringList items;
        for (QAction *action : menu->actions())
            items << (action->isSeparator() ? QStringLiteral("-") : action->text());
        menu->close();
        return items;
    }
    // Triggers the item whose text matches exactly; a text that is not in the menu triggers
    // nothing and reports no failure here. The action runs before the menu is closed.
    void choose(int row, const QString &item) const
    {
        QMenu *menu = openMenu(row);
        for (QAction *action : menu->actions()) {
            if (action->text() == item)
                action->trigger();
        }
        menu->close();
        // The closed popup hands the keyboard back to the panel's window.
        panel->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(panel.get()));
    }
    // "Rename" from the row's menu; the field takes the focus one turn later.
    QLineEdit *startRename(int row) const
    {
        choose(row, QStringLiteral("Rename"));
        QLineEdit *field = panel->renameField();
        EXPECT_NE(field, nullptr);
        // EXPECT does not stop the function, so the null test in front keeps the wait from
        // dereferencing a missing field. For the same reason callers assert the returned pointer
        // again before using it.
        EXPECT_TRUE(field && QTest::qWaitFor([&] { return field->hasFocus(); }));
        return field;
    }
};

} // namespace

TEST(SpeakersPanel, showsTheEmptyStateThenTheRowsTheBadgeAndTheWarning)
{
    Panel p;
    EXPECT_TRUE(p.panel->emptyState()->isVisible());
    EXPECT_FALSE(p.panel->listView()->isVisible());
    EXPECT_EQ(p.panel->badge()->text(), QStringLiteral("0"));
    EXPECT_TRUE(p.panel->badge()->toolTip().isEmpty());
    EXPECT_FALSE(p.panel->needsVoicesIndicator()->isVisible());
    QStringList texts;
    for (QLabel *label : p.panel->emptyState()->findChildren<QLabel *>())
        texts << label->text();
    EXPECT_EQ(texts,
              (QStringList{"No speakers yet", "Paste Speaker: blocks\nor type / to add one."}));
    EXPECT_FALSE(saveScreenshot(p.panel.get(), QStringLiteral("speakers-empty")).isEmpty());

    EXPECT_EQ(p.panel->addButton()->toolTip(), QStringLiteral("Add speaker"));
    EXPECT_EQ(p.panel->addButton()->accessibleName(), QStringLiteral("Add speaker"));
    EXPECT_EQ(p.panel->addButton()->size(), QSize(22, 22));
    // Two clicks show that default names stay distinct: the first speaker becomes "Speaker", the
    // second "Speaker 2".
    QTest::mouseClick(p.panel->addButton(), Qt::LeftButton);
    QTest::mouseClick(p.panel->addButton(), Qt::LeftButton);
    ASSERT_EQ(p.panel->rows()->rowCount(), 2);
    EXPECT_EQ(p.panel->rows()->index(1).data().toString(), QStringLiteral("Speaker 2"));
    EXPECT_FALSE(p.panel->emptyState()->isVisible());
    EXPECT_TRUE(p.panel->listView()->isVisible());
    // While voices are missing the badge reads assigned/total, so two new speakers give "0/2".
    // Once both have a voice it falls back to the plain total, "2", and the tooltip and warning go
    // away.
    EXPECT_EQ(p.panel->badge()->text(), QStringLiteral("0/2"));
    EXPECT_EQ(p.panel->badge()->toolTip(), QStringLiteral("0 of 2 speakers have voices assigned"));
    EXPECT_TRUE(p.panel->needsVoicesIndicator()->isVisible());
    // This index is read again after the voices are assigned. A plain QModelIndex does not follow
    // moved rows, so that later check counts on the speaker staying in row 0.
    const QModelIndex first = p.panel->rows()->index(0);
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Speaker, voice assignment"));
    EXPECT_EQ(first.data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("No voice assigned. Press to choose a voice"));

    // A usable voice for both: the calm badge, and the row names the voice.
    p.SpeakersFixture::panel->assignPreset(
        preset(QStringLiteral("af_heart"), QStringLiteral("Heart")), p.project.speakers[0].id);
    p.SpeakersFixture::panel->assignPreset(
        preset(QStringLiteral("am_adam"), QStringLiteral("Adam")), p.project.speakers[1].id);
    EXPECT_EQ(p.panel->badge()->text(), QStringLiteral("2"));
    EXPECT_TRUE(p.panel->badge()->toolTip().isEmpty());
    EXPECT_FALSE(p.panel->needsVoicesIndicator()->isVisible());
    EXPECT_EQ(first.data(Qt::AccessibleDescriptionRole).toString(),
              QStringLiteral("Heart. Press to choose a voice"));
}

TEST(SpeakersPanel, renamesInPlaceUntilReturnOrEscape)
{
    Panel p({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1)),
             makeSpeaker(QStringLiteral("Bob"), fixedUuid(2))});
    EXPECT_EQ(p.menuItems(0),
              (QStringList{QString::fromUtf8("Choose Voice…"), "Rename", "-", "Delete Speaker"}));
    QLineEdit *field = p.startRename(0);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Ann"));
    EXPECT_EQ(field->placeholderText(), QStringLiteral("Speaker name"));
    // Selecting the text makes the typed characters replace "Ann" instead of adding to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("  Anna"));
    // The tab goes in through insert() because a Tab key press would move the focus. The field now
    // holds two leading spaces and a trailing tab, and the name stored on Return must be the
    // trimmed "Anna".
    field->insert(QStringLiteral("\t"));

    // A click on the renamed row is for the field, not the picker; the capsule still opens it.
    QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, p.rowRect(0).topLeft() + QPoint(4, 4));
    EXPECT_TRUE(p.pickerCalls.empty());
    QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, p.capsule(0).center());
    // The call count runs through the rest of the test: one after this capsule click, two after
    // the click on Bob's row, three once renaming has ended and Ann's row opens the picker again.
    EXPECT_EQ(p.pickerCalls, std::vector<QUuid>{fixedUuid(1)});
    // Focus elsewhere keeps the field and what was typed.
    p.panel->addButton()->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, p.rowRect(1).center());
    EXPECT_EQ(p.pickerCalls.size(), 2u);
    // Comparing pointers shows that the field survived the loss of focus and was not replaced by a
    // new one with the same text.
    ASSERT_EQ(p.panel->renameField(), field);
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(field->text(), QStringLiteral("  Anna\t"));
    // Losing focus must not commit: the project keeps "Ann" until Return is pressed.
    EXPECT_EQ(p.project.speakers[0].name, QStringLiteral("Ann"));
    EXPECT_FALSE(saveScreenshot(p.panel.get(), QStringLiteral("speakers-renaming")).isEmpty());

    field->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(p.project.speakers[0].name, QStringLiteral("Anna"));
    // Scripts carry their own speaker lists, so the rename has to reach the last of the three
    // scripts as well as the project's list.
    EXPECT_EQ(p.project.scripts[2].speakers[0].name, QStringLiteral("Anna"));
    EXPECT_EQ(p.panel->renameField(), nullptr);
    // A row of -1 means that no rename is in progress.
    EXPECT_EQ(p.panel->renamingRow(), -1);
    // Out of rename mode, a click on the row opens the picker.
    QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, p.rowRect(0).topLeft() + QPoint(4, 4));
    EXPECT_EQ(p.pickerCalls.size(), 3u);

    // Escape drops the edit; the next rename starts from the stored name.
    field = p.startRename(1);
    ASSERT_NE(field, nullptr);
    // Whether this replaces or extends "Bob" does not matter, since Escape discards the text
    // either way.
    QTest::keyClicks(field, QStringLiteral("Robert"));
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_EQ(p.panel->renameField(), nullptr);
    EXPECT_EQ(p.project.speakers[1].name, QStringLiteral("Bob"));
    field = p.startRename(1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Bob"));
    // A blank entry ends renaming and keeps the name.
    field->clear();
    QTest::keyClicks(field, QStringLiteral("   "));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(p.panel->renameField(), nullptr);
    EXPECT_EQ(p.project.speakers[1].name, QStringLiteral("Bob"));
}

TEST(SpeakersPanel, deletesOnlyAfterTheDialogSaysDelete)
{
    const Speaker ann = makeSpeaker(QStringLiteral("Ann"), fixedUuid(1));
    Panel p({ann, makeSpeaker(QStringLiteral("Bob"), fixedUuid(2))});
    // A full copy, so the comparison after Cancel covers the scripts as well as the speaker list.
    const Project before = p.project;
    p.choose(0, QStringLiteral("Delete Speaker"));
    QuenlaAlert *alert = p.panel->deleteAlert();
    ASSERT_NE(alert, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert->isVisible(); }));
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Delete Ann?"));
    QStringList buttons;
    for (QPushButton *button : alert->buttons())
        buttons << button->text();
    EXPECT_EQ(buttons, (QStringList{"Cancel", "Delete"}));
    EXPECT_FALSE(saveScreenshot(alert, QStringLiteral("speakers-delete-dialog")).isEmpty());
    QTest::mouseClick(alert->button(QStringLiteral("Cancel")), Qt::LeftButton);
    // The alert goes away through the event loop. Waiting until the panel reports none ensures
    // that the next deleteAlert() returns the second dialog, and the old pointer is not used after
    // this.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !p.panel->deleteAlert(); }));
    EXPECT_EQ(p.project, before);

    p.choose(0, QStringLiteral("Delete Speaker"));
    ASSERT_NE(p.panel->deleteAlert(), nullptr);
    QTest::mouseClick(p.panel->deleteAlert()->button(QStringLiteral("Delete")), Qt::LeftButton);
    // Checked without waiting, so the speaker has to be gone by the time the click on Delete
    // returns.
    ASSERT_EQ(p.panel->rows()->rowCount(), 1);
    EXPECT_EQ(p.panel->rows()->row(0).speaker.name, QStringLiteral("Bob"));
    for (const Script &script : p.project.scripts)
        EXPECT_FALSE(script.bodyMarkup.contains(pillText(ann.id)));
}

TEST(SpeakersPanel, namesShowAsTypedOnOneLine)
{
    // Read as rich text this name would show as "x&", so any place that interprets it gives itself
    // away.
    const QString markup = QStringLiteral("<b>x</b>&amp;");
    Panel p({makeSpeaker(markup, fixedUuid(1)),
             makeSpeaker(QString(200, QLatin1Char('W')), fixedUuid(2)),
             makeSpeaker(QStringLiteral("Cy"), fixedUuid(3))});
    const QModelIndex row = p.panel->rows()->index(0);
    EXPECT_EQ(row.data().toString(), markup);
    QTextDocument tooltip;
    // The tooltip is rendered as HTML and turned back into plain text. The result equals the typed
    // name only if the model escaped it.
    tooltip.setHtml(row.data(Qt::ToolTipRole).toString());
    EXPECT_EQ(tooltip.toPlainText(), markup);
    // A long name is one line like any other: the rows are the same height.
    EXPECT_EQ(p.rowRect(1).height(), p.rowRect(2).height());
    // Equal heights alone would also hold if every row had grown to fit a wrapped name; the upper
    // bound rules that out.
    EXPECT_LT(p.rowRect(1).height(), 60);
    EXPECT_FALSE(saveScreenshot(p.panel.get(), QStringLiteral("speakers-long-names")).isEmpty());

    p.choose(0, QStringLiteral("Delete Speaker"));
    QuenlaAlert *alert = p.panel->deleteAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), QStringLiteral("Delete ") + markup + QStringLiteral("?"));
    for (QLabel *label : alert->findChildren<QLabel *>()) {
        if (label->text().contains(markup)) {
            // QLabel detects rich text by default, so a label showing the name must be set to
            // plain text explicitly.
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
        }
    }
    QTest::mouseClick(alert->button(QStringLiteral("Cancel")), Qt::LeftButton);
}

TEST(SpeakersPanel, withoutAPickerOffersNeitherTheCapsuleNorChooseVoice)
{
    Panel p({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1))}, false);
    EXPECT_EQ(p.menuItems(0), (QStringList{"Rename", "-", "Delete Speaker"}));
    EXPECT_FALSE(p.panel->delegate()->showsVoiceButton());
    // The capsule rectangle is computed from geometry alone, so the click can be aimed at the
    // place where the capsule would be even though it is not drawn.
    QTest::mouseClick(p.viewport(), Qt::LeftButton, {}, p.capsule(0).center());
    EXPECT_TRUE(p.pickerCalls.empty());
}

// Return, Enter and Space open the current row's picker; with Ctrl, Alt or Meta held they are
// the window's commands (Ctrl+Return generates) and leave the row alone.
TEST(SpeakersPanel, onlyAPlainReturnEnterOrSpaceOpensTheCurrentRowsPicker)
{
    struct Case {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // Keypad Enter arrives with KeypadModifier set, so the panel cannot simply demand that no
    // modifier is present: the keypad flag must be let through while Ctrl and Alt are refused.
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, true},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, true},
        {"Space", Qt::Key_Space, Qt::NoModifier, true},
        {"Ctrl+Return", Qt::Key_Return, Qt::ControlModifier, false},
        {"Ctrl+Enter", Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier, false},
        {"Alt+Return", Qt::Key_Return, Qt::AltModifier, false},
    };
    for (const Case &c : cases) {
        // A new panel for each case starts the call list empty, so the expected count is exactly
        // one or zero.
        Panel p({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1))});
        QListView *list = p.panel->listView();
        // The keys act on the current row, so one has to be set before the key press.
        list->setCurrentIndex(p.panel->rows()->index(0));
        list->setFocus();
        QTest::keyClick(list, c.key, c.modifiers);
        EXPECT_EQ(p.pickerCalls.size(), c.opens ? 1u : 0u) << c.name;
    }
}

TEST(SpeakersPanel, twoSpeakersSharingAnIdKeepTheirOwnRenameField)
{
    Panel p({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1)),
             makeSpeaker(QStringLiteral("Twin"), fixedUuid(1))});
    ASSERT_EQ(p.panel->rows()->rowCount(), 2);
    QLineEdit *field = p.startRename(1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), QStringLiteral("Twin"));
    EXPECT_EQ(p.panel->renamingRow(), 1);
    // With equal ids, only the row number tells the twins apart. The first row having no widget
    // shows that the field was placed by row and not by looking up the id.
    EXPECT_EQ(p.panel->listView()->indexWidget(p.panel->rows()->index(0)), nullptr);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Anna"));
    QTest::keyClick(field, Qt::Key_Return);
    // The edit reaches the first speaker with the id; both rows stay.
    ASSERT_EQ(p.panel->rows()->rowCount(), 2);
    EXPECT_EQ(p.project.speakers[0].name, QStringLiteral("Anna"));
    // The field was opened on row 1, but the commit goes by id and stops at the first match, so
    // "Anna" lands in speakers[0] and this name stays.
    EXPECT_EQ(p.project.speakers[1].name, QStringLiteral("Twin"));
    EXPECT_EQ(p.panel->renameField(), nullptr);
}

TEST(SpeakersPanel, theRowUnderThePointerIsFilled)
{
    Panel p({makeSpeaker(QStringLiteral("Ann"), fixedUuid(1)),
             makeSpeaker(QStringLiteral("Bob"), fixedUuid(2))});
    QTest::mouseMove(p.viewport(), p.rowRect(1).center());
    // The fill is awaited because it may take several event loop turns to reach its end value. The
    // exact comparison needs it to finish at precisely 1.0, and at 0.0 after the pointer leaves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.panel->hoverAmount(1) == 1.0; }));
    EXPECT_EQ(p.panel->hoverAmount(0), 0.0);
    QEvent leave(QEvent::Leave);
    // The leave event is sent by hand to the viewport, so the fade-out does not depend on moving
    // the pointer off the window.
    QApplication::sendEvent(p.viewport(), &leave);
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.panel->hoverAmount(1) == 0.0; }));
}
