/*
 * Puts the real settings view in its window on a fixture's services, works it with simulated
 * clicks and keys, and checks both what the widgets show and what reached the stores. Most tests
 * build the fixture first, seed settings, a policy or tool paths, and then build Window, which
 * shows the view and waits until it is exposed. From there, select() switches panes through the
 * sidebar, and openAlert() and answer() handle confirmations and errors. Slow work such as
 * installs runs against fakes that can be held and released, so the states in between can be
 * checked. Two tests go beyond the window's flow: one counts repaints of a neighbouring row, and
 * the last sizes a model row on its own.
 */
#include "ui/settings/SettingsView.h"

#include "ui/design/ClampedTextLabel.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/SwitchToggle.h"
#include "ui/settings/AutomationPane.h"
#include "ui/settings/GeneralPane.h"
#include "ui/settings/ModelsPane.h"
#include "ui/settings/SettingsLayout.h"
#include "ui/settings/StoragePane.h"
#include "ui/settings/UpdatesPane.h"
#include "ui/shell/SettingsWindow.h"

#include "settings/SettingsFixture.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// Keeps the event loop running until the condition holds, for at most ten seconds. It returns
// false on a timeout instead of failing by itself, so callers wrap it in ASSERT_TRUE.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 10000);
}

// The settings window as the program shows it, on the fixture's services.
struct Window {
    // Held by reference, so a test declares its fixture before its Window; the Window is then
    // destroyed first, while the services still exist.
    test::SettingsFixture &f;
    std::vector<QUrl> opened;
    SettingsWindow window;
    // A QPointer turns null when the view is destroyed, so it never dangles.
    QPointer<SettingsView> view;

    explicit Window(test::SettingsFixture &fixture)
        : f(fixture)
    {
        // The callback records links instead of opening a browser. It captures this, so a Window
        // must stay where it was built; a copy or a move would leave the callback filling the old
        // object's list.
        view = new SettingsView(f.collaborators(),
                                {.openURL = [this](const QUrl &url) { opened.push_back(url); }});
        window.setContent(view);
        window.show();
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from its function and
        // cannot be used in a constructor.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        test::settleEvents();
    }
    // Switches tabs the way a user does, and returns the pane now shown, or null when it is not of
    // the type asked for. Callers that only want the switch pass QWidget, which fits whatever pane
    // comes up.
    template <class Pane> Pane *select(SettingsTab tab)
    {
        SettingsSidebarRow *row = view->sidebarRow(tab);
        // Far to the right of the title, inside the rounded row.
        QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(row->width() - 6, row->height() / 2));
        test::settleEvents();
        return qobject_cast<Pane *>(view->currentPane());
    }
    // Looks for a visible alert and not merely an existing one, since a closed alert may still be
    // a child of the window. Ask again after each answer instead of keeping the pointer.
    QuenlaAlert *openAlert() const
    {
        for (QuenlaAlert *alert : window.findChildren<QuenlaAlert *>())
            if (alert->isVisible())
                return alert;
        return nullptr;
    }
    // Presses the button with this text in the open alert and lets the result arrive before
    // returning. A failed ASSERT here leaves only this helper: the calling test is marked failed
    // but runs on.
    void answer(const QString &button)
    {
        QuenlaAlert *alert = openAlert();
        ASSERT_TRUE(alert);
        QPushButton *pressed = alert->button(button);
        ASSERT_TRUE(pressed) << button.toStdString();
        QTest::mouseClick(pressed, Qt::LeftButton);
        test::settleEvents();
    }
};

} // namespace

TEST(SettingsView, opensOnGeneralAndEachRowSelectsItsPaneWhereverItIsClicked)
{
    test::SettingsFixture f;
    Window w(f);
    EXPECT_EQ(w.window.size(), SettingsWindow::kSize);
    EXPECT_EQ(w.view->sidebar()->width(), SettingsView::kSidebarWidth);
    EXPECT_EQ(w.view->titleLabel()->text(), "General");
    ASSERT_TRUE(qobject_cast<GeneralPane *>(w.view->currentPane()));
    // Both lists run parallel to allCases<SettingsTab>() and are read by the same index. A new tab
    // needs an entry at its place in each, or the loop below reads past their ends.
    const QStringList symbols = {"gearshape", "cpu", "terminal", "folder",
                                 "arrow.triangle.2.circlepath"};
    const QStringList titles = {"General", "Models", "Automation", "Storage", "Updates"};
    // Starts below zero so that a first row at y = 0 still passes the strict comparison; after
    // that each row must lie lower than the one before.
    int previousTop = -1;
    const std::vector<SettingsTab> tabs = allCases<SettingsTab>();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        SettingsSidebarRow *row = w.view->sidebarRow(tabs[i]);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->text(), titles[int(i)]);
        EXPECT_EQ(row->symbol(), symbols[int(i)]);
        // The icon lookup must give back the same name, so a symbol that were mapped to another
        // one would fail here.
        EXPECT_EQ(QuenlaIcons::resolvedSymbol(row->symbol()), row->symbol());
        EXPECT_EQ(row->isChecked(), i == 0);
        EXPECT_GT(row->y(), previousTop);
        previousTop = row->y();
    }
    test::saveScreenshot(&w.window, "settings-general");

    // General comes last because the window already opens on it: as the first entry it would pass
    // without any change of pane.
    const std::pair<SettingsTab, const QMetaObject *> panes[] = {
        {SettingsTab::models, &ModelsPane::staticMetaObject},
        {SettingsTab::automation, &AutomationPane::staticMetaObject},
        {SettingsTab::storage, &StoragePane::staticMetaObject},
        {SettingsTab::updates, &UpdatesPane::staticMetaObject},
        {SettingsTab::general, &GeneralPane::staticMetaObject},
    };
    for (const auto &[tab, pane] : panes) {
        w.select<QWidget>(tab);
        SCOPED_TRACE(title(tab).toStdString());
        EXPECT_EQ(w.view->titleLabel()->text(), title(tab));
        ASSERT_TRUE(w.view->currentPane());
        // Comparing meta-objects asks for exactly this class, where a qobject_cast would also
        // accept a subclass.
        EXPECT_EQ(w.view->currentPane()->metaObject(), pane);
        // Checks the other rows as well as the chosen one, so two rows checked at once would fail.
        for (SettingsTab other : tabs)
            EXPECT_EQ(w.view->sidebarRow(other)->isChecked(), other == tab);
        EXPECT_LE(w.view->column()->width(), SettingsView::kColumnMaximumWidth);
        test::saveScreenshot(&w.window, "settings-" + rawValue(tab));
    }
    // The selected row clicked again stays selected.
    w.select<QWidget>(SettingsTab::general);
    EXPECT_TRUE(w.view->sidebarRow(SettingsTab::general)->isChecked());
}

TEST(SettingsView, theStoresProblemShowsAboveEveryPaneUntilItClears)
{
    test::SettingsFixture f;
    Window w(f);
    EXPECT_FALSE(w.view->banner()->isVisible());
    // A pacing that is not a number makes the save fail. The change goes straight to the store and
    // no pane is involved, so the banner has to follow the store itself.
    f.settings.update(
        [](AppSettings &s) { s.modelPreferences["kokoro"].voiceSettings.pacing = std::nanf(""); });
    for (SettingsTab tab : allCases<SettingsTab>()) {
        w.select<QWidget>(tab);
        EXPECT_TRUE(w.view->banner()->isVisible()) << rawValue(tab).toStdString();
        // Only the opening sentence is fixed; what follows it is left open.
        EXPECT_TRUE(w.view->bannerText()->text().startsWith("Settings could not be saved. "));
    }
    test::saveScreenshot(&w.window, "settings-banner");
    // With a finite number the settings can be saved again, and that alone must take the banner
    // away; nobody dismisses it.
    f.settings.update(
        [](AppSettings &s) { s.modelPreferences["kokoro"].voiceSettings.pacing = 1; });
    test::settleEvents();
    EXPECT_FALSE(w.view->banner()->isVisible());
}

TEST(SettingsView, theGeneralPaneEditsTheStoredSettingsAndAsksBeforeAReset)
{
    test::SettingsFixture f;
    // Seeded before the window exists: a default model that is not installed yet, and a separate
    // choice for "clone" that a later change of the default must leave alone.
    f.settings.update([](AppSettings &s) {
        s.defaultModelID = "omnivoice";
        s.workspaceModelIDs["clone"] = "chatterbox";
    });
    Window w(f);
    auto *general = qobject_cast<GeneralPane *>(w.view->currentPane());
    ASSERT_TRUE(general);
    // No policy sets the usage switch: it is the user's, and nothing speaks of an organisation.
    EXPECT_TRUE(general->usageSwitch()->isEnabled());
    EXPECT_FALSE(general->usagePolicyNote()->isVisible());
    EXPECT_TRUE(general->usageSwitch()->accessibleDescription().isEmpty());
    // Not installed: offered nowhere, so nothing is selected, and the setting stays.
    EXPECT_EQ(general->modelPicker()->count(), 1);
    EXPECT_EQ(general->modelPicker()->currentIndex(), -1);
    // Showing the pane must not write: a picker that saved its empty or first selection would lose
    // the user's choice.
    EXPECT_EQ(f.settings.settings().defaultModelID, "omnivoice");
    // A profile added while the pane shows changes the count.
    f.engine->setReferenceProfiles(std::vector<ReferenceVoiceProfile>(3));
    test::settleEvents();
    EXPECT_EQ(settingsRowTitle(general->profilesRow())->text(), "3 profiles available");

    // An install finishing while the pane shows adds its model at once.
    f.engine->refreshInstallStates();
    // Started on the engine and not through the window, so the pane can only learn of it from the
    // service.
    auto install = f.engine->install("omnivoice");
    ASSERT_TRUE(waitFor([&] { return general->modelPicker()->count() == 2; }));
    EXPECT_EQ(general->modelPicker()->itemText(1), "OmniVoice");
    // The selection moves from -1 to 1 without a click, because the stored "omnivoice" now has an
    // entry to match.
    EXPECT_EQ(general->modelPicker()->currentIndex(), 1);

    general->modelPicker()->setFocus();
    // One step up goes from index 1, OmniVoice, to index 0, Kokoro. The stored default and the
    // "write" workspace follow, while "clone" keeps the model chosen for it above.
    QTest::keyClick(general->modelPicker(), Qt::Key_Up);
    test::settleEvents();
    EXPECT_EQ(f.settings.settings().defaultModelID, "kokoro");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "kokoro");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("clone"), "chatterbox");

    EXPECT_EQ(general->formatButton(0)->text(), "WAV");
    EXPECT_EQ(general->formatButton(1)->text(), "M4A");
    EXPECT_LT(general->formatButton(0)->x(), general->formatButton(1)->x());
    QTest::mouseClick(general->formatButton(1), Qt::LeftButton);
    EXPECT_EQ(f.settings.settings().defaultExportFormat, AudioExportFormat::m4a);
    // Auto-play starts on, so a single click has to store false.
    QTest::mouseClick(general->autoPlaySwitch(), Qt::LeftButton);
    EXPECT_FALSE(f.settings.settings().autoPlayOnGenerate);
    EXPECT_EQ(general->autoPlaySwitch()->accessibleName(), "Auto-play after generation");
    general->usageSwitch()->setFocus();
    // Space on the focused switch covers the keyboard path; the value is read back from the
    // defaults and not from the widget.
    QTest::keyClick(general->usageSwitch(), Qt::Key_Space);
    EXPECT_EQ(f.defaults.storedBoolean(UsageEventService::kEnabledKey), false);
    // Written elsewhere: the switch follows.
    f.usage->setEnabledByUser(true);
    test::settleEvents();
    EXPECT_TRUE(general->usageSwitch()->isChecked());
    // Left off on purpose before the reset: the last check of this test shows that a reset does
    // not switch usage sharing back on.
    f.usage->setEnabledByUser(false);
    test::settleEvents();

    // A copy of the whole settings, so that a cancelled reset is shown to change no field, not
    // just the ones clicked above.
    const AppSettings before = f.settings.settings();
    QTest::mouseClick(general->resetButton(), Qt::LeftButton);
    test::settleEvents();
    ASSERT_TRUE(w.openAlert());
    EXPECT_EQ(w.openAlert()->title(), "Reset all settings?");
    EXPECT_EQ(w.openAlert()->message(), "Installed models, voice profiles, and saved voice "
                                        "designs are kept. Other preferences return to their "
                                        "defaults.");
    test::saveScreenshot(&w.window, "settings-reset-confirmation");
    w.answer("Cancel");
    EXPECT_EQ(f.settings.settings(), before);
    QTest::mouseClick(general->resetButton(), Qt::LeftButton);
    test::settleEvents();
    // Escape has to act as Cancel: the alert closes, the settings stay, and the model's own flag
    // is cleared too, so it no longer counts the question as open.
    QTest::keyClick(w.openAlert(), Qt::Key_Escape);
    test::settleEvents();
    EXPECT_FALSE(w.openAlert());
    EXPECT_EQ(f.settings.settings(), before);
    EXPECT_FALSE(w.view->model().isResetConfirmationPresented());

    QTest::mouseClick(general->resetButton(), Qt::LeftButton);
    test::settleEvents();
    w.answer("Reset Settings");
    // Compares everything at once, so the workspace choices are reset along with the rest. The
    // checks after it make sure the open pane shows the new values without being reopened.
    EXPECT_EQ(f.settings.settings(), AppSettings::defaults());
    EXPECT_EQ(general->modelPicker()->currentText(), "Kokoro");
    EXPECT_TRUE(general->formatButton(0)->isChecked());
    EXPECT_TRUE(general->autoPlaySwitch()->isChecked());
    EXPECT_FALSE(general->usageSwitch()->isChecked());
}

TEST(SettingsView, aForcedUsageSwitchIsShownLockedAndSaysTheOrganisationSetsIt)
{
    test::SettingsFixture f;
    // Written before the window is built, so the pane opens already locked. The policy's false is
    // also why the switch shows off.
    f.writePolicy("[General]\ncom.quenla.usage.enabled=false\n");
    Window w(f);
    auto *general = qobject_cast<GeneralPane *>(w.view->currentPane());
    EXPECT_FALSE(general->usageSwitch()->isChecked());
    EXPECT_FALSE(general->usageSwitch()->isEnabled());
    // A click on the locked switch must have no effect on what it shows.
    QTest::mouseClick(general->usageSwitch(), Qt::LeftButton);
    EXPECT_FALSE(general->usageSwitch()->isChecked());
    // It says who set it, on the pane and to a screen reader.
    const QString note = QStringLiteral("Usage sharing is managed by your organization");
    EXPECT_TRUE(general->usagePolicyNote()->isVisible());
    EXPECT_EQ(general->usagePolicyNote()->text(), note);
    EXPECT_EQ(general->usageSwitch()->accessibleDescription(), note);
    test::saveScreenshot(&w.window, "settings-usage-managed");
}

TEST(SettingsView, theModelsPaneInstallsShowsProgressAndAsksBeforeARemoval)
{
    test::SettingsFixture f;
    f.engine->refreshInstallStates();
    // Makes Chatterbox the default before it is installed, so that removing it at the end of this
    // test has a default to replace.
    f.settings.update([](AppSettings &s) { s.defaultModelID = "chatterbox"; });
    Window w(f);
    auto *models = w.select<ModelsPane>(SettingsTab::models);
    ASSERT_TRUE(models);
    ASSERT_EQ(models->rows().size(), 5u);
    // Kokoro is bundled, so its label takes the place of the size and the button: there is nothing
    // to install or remove.
    SettingsModelRowView *kokoro = models->row("kokoro");
    EXPECT_FALSE(kokoro->divider()->isVisible());
    EXPECT_TRUE(kokoro->bundledLabel()->isVisible());
    EXPECT_FALSE(kokoro->button()->isVisible());
    EXPECT_FALSE(kokoro->sizeLabel()->isVisible());
    SettingsModelRowView *chatterbox = models->row("chatterbox");
    EXPECT_TRUE(chatterbox->divider()->isVisible());
    EXPECT_EQ(chatterbox->sizeLabel()->text(), "3.4 GB");
    EXPECT_EQ(chatterbox->button()->text(), "Install");

    // The byte counts and the percentage disagree on purpose. The bar follows the bytes, where
    // 1500 of 1000 is capped at the maximum, while the label shows the reported 50%.
    BridgeInstallProgress downloading;
    downloading.status = "downloading";
    downloading.percent = 50;
    downloading.downloadedBytes = 1500;
    downloading.totalBytes = 1000;
    downloading.speedMBps = 12.5;
    f.audio->progressToReport = {downloading};
    // Has to come before the click: it keeps the install unfinished until release(), which gives
    // the checks below a progress state that stands still.
    f.audio->hold();
    QTest::mouseClick(chatterbox->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return chatterbox->progressForm()->isVisible(); }));
    test::settleEvents();
    // The label must end inside its parent, or the percentage would be cut off at the edge.
    EXPECT_LE(chatterbox->percentLabel()->geometry().right(),
              chatterbox->percentLabel()->parentWidget()->width());
    EXPECT_EQ(chatterbox->button()->text(), "Installing…");
    EXPECT_FALSE(chatterbox->button()->isEnabled());
    EXPECT_EQ(chatterbox->bar()->value(), chatterbox->bar()->maximum());
    EXPECT_EQ(chatterbox->percentLabel()->text(), "50%");
    EXPECT_EQ(chatterbox->phaseLabel(false)->text(), "Downloading model");
    // Compared with the record's own line, so the wording of speed and size is not repeated here.
    EXPECT_EQ(chatterbox->detailLabel()->text(), *downloading.detailLine());
    EXPECT_FALSE(chatterbox->sizeLabel()->isVisible());
    test::saveScreenshot(&w.window, "settings-models-installing");
    f.audio->release();
    ASSERT_TRUE(waitFor([&] { return chatterbox->button()->text() == "Remove"; }));
    EXPECT_FALSE(chatterbox->progressForm()->isVisible());

    // A failure shows in the window's alert; the row offers Install again.
    f.audio->progressToReport.clear();
    // Two installs that will both fail are started one after the other. The alert names the
    // second, Voice Design, and a single OK has to clear the model's error.
    f.audio->installError = QuenlaError("MLXAudioBridgeService", 500, "Out of disk space.");
    QTest::mouseClick(models->row("omnivoice")->button(), Qt::LeftButton);
    QTest::mouseClick(models->row("qwen3-voice-design")->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.openAlert() != nullptr; }));
    EXPECT_EQ(w.openAlert()->title(), "Settings action failed");
    EXPECT_EQ(w.openAlert()->message(), "Voice Design could not be installed: Out of disk space.");
    w.answer("OK");
    EXPECT_FALSE(w.view->model().errorMessage());
    EXPECT_EQ(models->row("qwen3-voice-design")->button()->text(), "Install");
    // The same install fails once more with the same message. The alert must open again, which it
    // could not do if the earlier error were still held as the current one.
    QTest::mouseClick(models->row("qwen3-voice-design")->button(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return w.openAlert() != nullptr; }));
    w.answer("OK");

    // On an installed model the button only asks. The row has to read "Remove" after Cancel, and
    // it changes to "Install" only once the removal has been confirmed and has finished.
    QTest::mouseClick(chatterbox->button(), Qt::LeftButton);
    test::settleEvents();
    ASSERT_TRUE(w.openAlert());
    EXPECT_EQ(w.openAlert()->title(), "Remove Chatterbox Multilingual?");
    EXPECT_EQ(w.openAlert()->message(), "The downloaded model files will be deleted. You can "
                                        "install them again later.");
    w.answer("Cancel");
    EXPECT_EQ(chatterbox->button()->text(), "Remove");
    QTest::mouseClick(chatterbox->button(), Qt::LeftButton);
    test::settleEvents();
    w.answer("Remove Model");
    ASSERT_TRUE(waitFor([&] { return chatterbox->button()->text() == "Install"; }));
    // The default was Chatterbox, which is gone, so it falls back to Kokoro, and the "write"
    // workspace goes with it.
    EXPECT_EQ(f.settings.settings().defaultModelID, "kokoro");
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "kokoro");
}

namespace {

// Counts the paints a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

TEST(SettingsView, aProgressRecordRedrawsOnlyItsOwnRow)
{
    test::SettingsFixture f;
    f.engine->refreshInstallStates();
    Window w(f);
    auto *models = w.select<ModelsPane>(SettingsTab::models);
    // Holding the bridge keeps the install open, so the test can send progress records through the
    // captured reporter itself. The reporter is expected right after the click, without waiting.
    f.audio->hold();
    QTest::mouseClick(models->row("chatterbox")->button(), Qt::LeftButton);
    ASSERT_TRUE(f.audio->reporter);
    // Lets the redraws caused by starting the install finish before counting begins; otherwise
    // they would be blamed on the progress records.
    test::settleEvents();
    // The row above stays where it is whatever the installing row's height does.
    PaintCounter turbo;
    models->row("chatterbox-turbo")->button()->installEventFilter(&turbo);
    QLabel *percent = models->row("chatterbox")->percentLabel();
    for (int step = 1; step <= 5; ++step) {
        BridgeInstallProgress record;
        // With no byte counts the bar follows the percentage: step 3 reports 30, the label reads
        // "30%" and the bar stands near 300. The tolerance of 1 allows for rounding.
        record.status = "downloading";
        record.percent = step * 10;
        f.audio->reporter(record);
        // Repaints are delivered through the event loop, so each record is settled before the
        // next; without this the counter could stay at zero simply because the paints were still
        // waiting.
        test::settleEvents();
        EXPECT_EQ(percent->text(), QString::number(step * 10) + "%");
        EXPECT_NEAR(models->row("chatterbox")->bar()->value(), step * 100, 1);
    }
    EXPECT_EQ(turbo.paints, 0);
    f.audio->release();
    ASSERT_TRUE(waitFor([&] { return models->row("chatterbox")->button()->text() == "Remove"; }));
}

TEST(SettingsView, theAutomationPaneInstallsTheClientAndCopiesItsCommands)
{
    test::SettingsFixture f;
    // The space in "My Apps" is there so that the copied command has to quote the path. The path
    // is set before makeTool() and before the window is built.
    f.toolPath = QDir(test::currentEnvironment().root()).filePath("My Apps/libexec/quenla/quenla");
    f.makeTool();
    f.localDocumentation = QUrl::fromLocalFile("/usr/share/doc/quenla/automation.html");
    Window w(f);
    auto *automation = w.select<AutomationPane>(SettingsTab::automation);
    ASSERT_TRUE(automation);
    EXPECT_EQ(settingsRowTitle(automation->cliRow())->text(), "Install the Quenla CLI");
    EXPECT_EQ(automation->cliButton()->text(), "Install");
    QTest::mouseClick(automation->automationSwitch(), Qt::LeftButton);
    EXPECT_TRUE(f.settings.settings().automationEnabled);

    // The install is done by the time the click returns, so the row and the link are checked
    // without waiting. The link has to lead to the tool itself.
    QTest::mouseClick(automation->cliButton(), Qt::LeftButton);
    EXPECT_EQ(settingsRowTitle(automation->cliRow())->text(), "CLI installed");
    EXPECT_EQ(automation->cliButton()->text(), "Reinstall");
    EXPECT_EQ(QFileInfo(f.linkPath).symLinkTarget(), f.toolPath);

    const auto &rows = automation->commandRows();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].command, AutomationCommands::tryItCommand());
    // Unquoted, the path would split at its space, and a shell would look for a program called
    // ".../My".
    EXPECT_EQ(rows[1].command, "codex mcp add quenla -- '" + f.toolPath + "' mcp serve");
    for (const auto &row : rows) {
        EXPECT_EQ(row.copy->toolTip(), "Copy command");
        EXPECT_EQ(row.copy->property("copyIcon").toString(), "doc.on.doc");
        EXPECT_EQ(row.text->text(), row.command);
    }
    // Copying turns this row's icon into a checkmark. The fixture's clock moves only when told to,
    // so the times below are exact.
    QTest::mouseClick(rows[1].copy, Qt::LeftButton);
    EXPECT_EQ(f.clipboard.back(), rows[1].command);
    EXPECT_EQ(rows[1].copy->property("copyIcon").toString(), "checkmark");
    // At 1000 ms the first checkmark would still be showing, but copying another row takes it away
    // at once: one row at a time is marked. The second is then gone 1500 ms after its own copy, at
    // 2500 ms in all.
    f.clock.advance(1000ms);
    QTest::mouseClick(rows[2].copy, Qt::LeftButton);
    EXPECT_EQ(rows[1].copy->property("copyIcon").toString(), "doc.on.doc");
    EXPECT_EQ(rows[2].copy->property("copyIcon").toString(), "checkmark");
    test::saveScreenshot(&w.window, "settings-automation-copied");
    f.clock.advance(1500ms);
    EXPECT_EQ(rows[2].copy->property("copyIcon").toString(), "doc.on.doc");

    ASSERT_TRUE(automation->documentationLink());
    // The "&" is shown as written, not taken as a shortcut mark.
    QAccessibleInterface *link =
        QAccessible::queryAccessibleInterface(automation->documentationLink());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->text(QAccessible::Name), "Open CLI & MCP documentation");
    // A single "&" in a button's text makes Qt take the next character as an Alt shortcut. The
    // accessible name above and the empty mnemonic here together show that the character survives
    // as text.
    EXPECT_TRUE(QKeySequence::mnemonic(automation->documentationLink()->text()).isEmpty());
    QTest::mouseClick(automation->documentationLink(), Qt::LeftButton);
    // The link went to the callback given to the view, and it is the local page set at the start
    // of this test.
    ASSERT_EQ(w.opened.size(), 1u);
    EXPECT_EQ(w.opened[0], *f.localDocumentation);

    // A file of the user's own at the link's place: the alert, and the file stays.
    QFile::remove(f.linkPath);
    QFile mine(f.linkPath);
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.close();
    QTest::mouseClick(automation->cliButton(), Qt::LeftButton);
    test::settleEvents();
    ASSERT_TRUE(w.openAlert());
    EXPECT_EQ(w.openAlert()->message(), "A different file already exists at " + f.linkPath +
                                            ". Move it before installing the Quenla CLI.");
    w.answer("OK");
    EXPECT_EQ(settingsRowTitle(automation->cliRow())->text(), "Install the Quenla CLI");
    // isFile() follows links, so a link to the tool would pass it as well; the second condition
    // shows that the user's file was not replaced.
    EXPECT_TRUE(QFileInfo(f.linkPath).isFile() && !QFileInfo(f.linkPath).isSymLink());
    // The same failure again shows the alert again.
    QTest::mouseClick(automation->cliButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_TRUE(w.openAlert());
    w.answer("OK");
}

TEST(SettingsView, theStoragePaneShowsTheLocationWithResetBeforeChoose)
{
    test::SettingsFixture f;
    Window w(f);
    auto *storage = w.select<StoragePane>(SettingsTab::storage);
    ASSERT_TRUE(storage);
    // With no folder stored the row names the system default, and Reset is hidden because there is
    // nothing to undo.
    EXPECT_EQ(settingsRowDescription(storage->locationRow())->text(), "System default");
    EXPECT_FALSE(storage->resetButton()->isVisible());
    EXPECT_EQ(storage->chooseButton()->text(), "Choose…");
    QTest::mouseClick(storage->chooseButton(), Qt::LeftButton);
    // The fixture's folder chooser records the request and leaves it open until answer() supplies
    // a result, so no real dialog appears.
    ASSERT_EQ(f.folders->asked.size(), 1u);
    f.folders->answer({.accepted = true, .folder = QUrl::fromLocalFile("/srv/audio")});
    test::settleEvents();
    EXPECT_EQ(settingsRowDescription(storage->locationRow())->text(), "/srv/audio");
    ASSERT_TRUE(storage->resetButton()->isVisible());
    EXPECT_LT(storage->resetButton()->x(), storage->chooseButton()->x());
    test::saveScreenshot(&w.window, "settings-storage-set");
    // Changed elsewhere: shown at once.
    f.settings.update([](AppSettings &s) { s.defaultSaveLocation = QUrl::fromLocalFile("/b"); });
    EXPECT_EQ(settingsRowDescription(storage->locationRow())->text(), "/b");
    QTest::mouseClick(storage->resetButton(), Qt::LeftButton);
    test::settleEvents();
    EXPECT_EQ(settingsRowDescription(storage->locationRow())->text(), "System default");
    EXPECT_FALSE(storage->resetButton()->isVisible());
}

TEST(SettingsView, theUpdatesPaneLocksWhenManagedAndDimsAutomaticDownloads)
{
    test::SettingsFixture f;
    Window w(f);
    auto *updates = w.select<UpdatesPane>(SettingsTab::updates);
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->versionLabel()->text(), "Quenla 1.4.0");
    EXPECT_EQ(updates->buildLabel()->text(), "Build 212");
    EXPECT_EQ(updates->statusLabel()->text(), "Last checked: Never");
    EXPECT_EQ(updates->checkTitle()->text(), "Check for Updates");
    EXPECT_EQ(updates->aboutLabel(1)->text(), "All updates are signed and verified");
    EXPECT_EQ(updates->aboutLabel(2)->text(), "Your data never leaves your device");
    QTest::mouseClick(updates->checkButton(), Qt::LeftButton);
    // The title, spinner and button change within the click, so a second check cannot be started
    // while one is running.
    EXPECT_EQ(updates->checkTitle()->text(), "Checking...");
    EXPECT_TRUE(updates->checkSpinner()->isVisible());
    EXPECT_FALSE(updates->checkButton()->isEnabled());
    // The check ends in an error here; even then the button must become usable again and the
    // spinner disappear.
    f.updates->didAbort(QuenlaError("SUSparkleErrorDomain", 1, "offline"));
    ASSERT_TRUE(waitFor([&] { return updates->checkButton()->isEnabled(); }));
    EXPECT_FALSE(updates->checkSpinner()->isVisible());

    // Automatic checks start on, so this click turns them off. Automatic downloads depend on them,
    // so that row is disabled and drawn at half opacity; the next click brings back full opacity.
    QTest::mouseClick(updates->automaticChecksSwitch(), Qt::LeftButton);
    EXPECT_FALSE(f.updater.automaticChecks);
    EXPECT_FALSE(updates->automaticDownloadsRow()->isEnabled());
    EXPECT_DOUBLE_EQ(updates->automaticDownloadsOpacity(), 0.5);
    QTest::mouseClick(updates->automaticChecksSwitch(), Qt::LeftButton);
    EXPECT_DOUBLE_EQ(updates->automaticDownloadsOpacity(), 1.0);

    // The policy arrives while the window is open. Leaving the tab and returning makes the pane
    // show it, and the pointer is fetched again instead of trusting the earlier one.
    f.writePolicy("[General]\nDisableAutomaticUpdates=true\n");
    w.select<QWidget>(SettingsTab::general);
    updates = w.select<UpdatesPane>(SettingsTab::updates);
    ASSERT_TRUE(updates);
    EXPECT_EQ(updates->statusLabel()->text(), "Updates are managed by your organization");
    EXPECT_FALSE(updates->checkButton()->isEnabled());
    EXPECT_FALSE(updates->automaticChecksSwitch()->isChecked());
    EXPECT_FALSE(updates->automaticChecksSwitch()->isEnabled());
    EXPECT_FALSE(updates->automaticDownloadsRow()->isEnabled());
    EXPECT_DOUBLE_EQ(updates->automaticDownloadsOpacity(), 0.5);
    // The count is taken just before the click, so an unchanged number shows that the locked
    // switch wrote nothing to the updater, not even the value it already had.
    const int writes = f.updater.writes;
    QTest::mouseClick(updates->automaticChecksSwitch(), Qt::LeftButton);
    EXPECT_EQ(f.updater.writes, writes);
    test::saveScreenshot(&w.window, "settings-updates-managed");
}

// A model's description longer than its row shows on one line that ends in an ellipsis, not cut
// off at the row's edge; a screen reader and the tooltip still have all of it.
TEST(SettingsView, aLongModelDescriptionEndsInAnEllipsis)
{
    const QString description = QStringLiteral(
        "Voice design, cloning, voice direction, and vocal events in English and Chinese");
    SettingsModelRow model;
    model.id = QStringLiteral("breeze");
    model.name = QStringLiteral("Breeze TTS 2");
    model.description = description;
    model.status = SettingsModelRow::Status::size;
    model.sizeText = QStringLiteral("7.6 GB");
    model.buttonTitle = QStringLiteral("Install");
    model.buttonEnabled = true;
    // The widths run from narrow to wide. Whether the text is cut depends on the font, so the
    // ellipsis is only checked when the shown line differs from the full description.
    for (const int width : {320, 420, 900}) {
        SCOPED_TRACE(width);
        // A new row for each width, so no layout is carried over from the one before. Its height
        // is taken after refresh(), once the row has its texts.
        SettingsModelRowView row;
        row.refresh(model);
        row.resize(width, row.sizeHint().height());
        row.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
        test::settleEvents();
        ClampedTextLabel *label = row.descriptionLabel();
        const QStringList lines = label->layoutLines(label->width());
        ASSERT_EQ(lines.size(), 1);
        const QString shown = lines.first();
        // Measured in the label's own font: one line alone is not enough, as it could still run
        // past the edge.
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->width());
        if (shown != description) {
            ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
            // Without the ellipsis and any space before it, the rest must be the start of the
            // description: "Voice design, …" becomes "Voice design,". Text cut from the middle or
            // altered would fail.
            EXPECT_TRUE(description.startsWith(shown.chopped(1).trimmed())) << shown.toStdString();
        }
        EXPECT_EQ(label->toolTip(), description);
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->text(QAccessible::Name), description);
    }
}
