/*
 * Tests the settings window's logic without widgets: the tabs, the agent commands, the rows of the
 * model list, and SettingsViewModel on the services that SettingsFixture wires together. A test
 * usually sets up the fixture, makes the model from it, acts through the model or directly on a
 * service, and then reads both sides. Installs and removals are coroutines on fake bridges, so
 * their results are awaited with waitFor(), and a held gate freezes them halfway. Several tests
 * destroy the model while such work is pending, because the engine and the settings outlive it.
 */
#include "workspace/settings/SettingsViewModel.h"

#include "automation/AutomationEngine.h"
#include "automation/AutomationServiceHost.h"
#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "foundation/AppPaths.h"
#include "workspace/settings/SettingsFixture.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using namespace std::chrono_literals;
using test::SettingsFixture;

namespace {

// Keeps the order of the models, so comparing two lists also checks their sorting.
QStringList ids(const std::vector<SpeechModelDescriptor> &models)
{
    QStringList list;
    for (const SpeechModelDescriptor &model : models)
        list << model.id;
    return list;
}

// Runs the event loop until the condition holds or 10 seconds have passed, and returns at once
// when it already holds. Callers wrap it in ASSERT_TRUE so that a timeout ends the test before
// later lines rely on the awaited state.
bool waitFor(const std::function<bool()> &condition)
{
    return QTest::qWaitFor(condition, 10000);
}

// Byte counts left out stay nullopt, which is not the same as zero: without both of them a row has
// to take its fraction from the percentage.
BridgeInstallProgress record(QString status, int percent, std::optional<qint64> done = {},
                             std::optional<qint64> total = {}, QString message = {})
{
    BridgeInstallProgress progress;
    progress.status = std::move(status);
    progress.percent = percent;
    progress.downloadedBytes = done;
    progress.totalBytes = total;
    progress.message = std::move(message);
    return progress;
}

} // namespace

TEST(SettingsTab, listsTheFiveTabsInOrderWithTheirRawValuesTitlesAndSymbols)
{
    struct Row {
        SettingsTab tab;
        const char *raw, *title, *symbol;
    };
    const Row rows[] = {
        {SettingsTab::general, "general", "General", "gearshape"},
        {SettingsTab::models, "models", "Models", "cpu"},
        {SettingsTab::automation, "automation", "Automation", "terminal"},
        {SettingsTab::storage, "storage", "Storage", "folder"},
        {SettingsTab::updates, "updates", "Updates", "arrow.triangle.2.circlepath"},
    };
    const std::vector<SettingsTab> cases = allCases<SettingsTab>();
    // The sizes must agree before the loop, which uses the same index for both lists.
    ASSERT_EQ(cases.size(), std::size(rows));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(rows[i].raw);
        EXPECT_EQ(cases[i], rows[i].tab);
        EXPECT_EQ(rawValue(rows[i].tab), QLatin1String(rows[i].raw));
        // The raw value is checked in both directions, from tab to text and back.
        EXPECT_EQ(fromRawValue<SettingsTab>(QLatin1String(rows[i].raw)), rows[i].tab);
        EXPECT_EQ(title(rows[i].tab), QLatin1String(rows[i].title));
        EXPECT_EQ(systemImage(rows[i].tab), QLatin1String(rows[i].symbol));
    }
    // Reading a raw value is exact: the capital in "General" and the missing letter in "update"
    // are enough to give no tab.
    for (const char *raw : {"General", "", "update", "settings"})
        EXPECT_FALSE(fromRawValue<SettingsTab>(QLatin1String(raw))) << raw;
}

TEST(AutomationCommands, quoteOnlyPathsThatNeedItAndKeepTheCursorSnippetValidJSON)
{
    struct Case {
        QString path;
        QString shellWord;
    };
    // Letters, digits and the signs / . - _ + need no quotes. A space, quote, backslash, dollar or
    // semicolon puts the whole path in single quotes, where a shell takes everything literally. A
    // single quote cannot stand inside them, so it closes the quotes, adds an escaped quote and
    // opens them again: o'neil becomes o'\''neil.
    const Case cases[] = {
        {"/usr/libexec/quenla/quenla", "/usr/libexec/quenla/quenla"},
        {"/opt/q-1.2_x+y/quenla", "/opt/q-1.2_x+y/quenla"},
        {"/home/me/My Apps/libexec/quenla/quenla", "'/home/me/My Apps/libexec/quenla/quenla'"},
        {"/home/o'neil/quenla", "'/home/o'\\''neil/quenla'"},
        {"/tmp/a\"b\\c/quenla", "'/tmp/a\"b\\c/quenla'"},
        {"/tmp/$HOME;rm/quenla", "'/tmp/$HOME;rm/quenla'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const std::vector<AutomationCommands::Command> commands =
            AutomationCommands::agentCommands(c.path);
        ASSERT_EQ(commands.size(), 3u);
        EXPECT_EQ(commands[0].title, "Codex");
        EXPECT_EQ(commands[0].command, "codex mcp add quenla -- " + c.shellWord + " mcp serve");
        EXPECT_EQ(commands[1].title, "Claude Code");
        EXPECT_EQ(commands[1].command, "claude mcp add --transport stdio --scope user quenla -- " +
                                           c.shellWord + " mcp serve");
        EXPECT_EQ(commands[2].title, "Cursor (.cursor/mcp.json)");
        QJsonParseError error;
        const QJsonDocument cursor = QJsonDocument::fromJson(commands[2].command.toUtf8(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << commands[2].command.toStdString();
        const QJsonObject server = cursor["mcpServers"]["quenla"].toObject();
        // No shell reads the Cursor snippet, so it must carry the bare path and not the quoted
        // word. Parsing the JSON and comparing the result shows that quotes and backslashes in the
        // path were escaped.
        EXPECT_EQ(server["command"].toString(), c.path);
        EXPECT_EQ(server["args"].toArray(), (QJsonArray{"mcp", "serve"}));
    }
    // A plain path reads exactly as written.
    EXPECT_EQ(
        AutomationCommands::agentCommands("/usr/libexec/quenla/quenla")[2].command,
        R"({"mcpServers":{"quenla":{"command":"/usr/libexec/quenla/quenla","args":["mcp","serve"]}}})");
    EXPECT_EQ(AutomationCommands::tryItCommand(),
              R"(quenla generate --text "Hello from Quenla" --output hello.wav)");
}

TEST(SettingsModelRow, followsTheStatusAndActionRulesOfEachState)
{
    using S = SpeechModelInstallState;
    using Status = SettingsModelRow::Status;
    // Index 2 is Chatterbox Multilingual, because the fixture's catalogue keeps the order of its
    // id list.
    const SpeechModelDescriptor chatterbox = SettingsFixture::catalog()[2];
    // The size is given in units of 1024 * 1024 * 1024 bytes, and the row is expected to show it
    // as "3.4 GB".
    const SettingsModelVariant download{chatterbox.repoID, qint64(3.4 * 1073741824.0)};
    struct Case {
        const char *name;
        std::optional<S> state;
        std::optional<BridgeInstallProgress> progress;
        Status status;
        double fraction;
        const char *button;
        bool enabled;
    };
    // The fraction comes from the bytes when both counts are known, else from the percentage, and
    // is capped at 1. So 250 of 1000 bytes gives 0.25 although the record says 90 percent, while
    // 1500 of 1000 bytes and 250 percent both give 1. The button is disabled only while an install
    // or a removal runs, and a failed install looks like one that never started.
    const Case cases[] = {
        {"no entry", std::nullopt, std::nullopt, Status::size, 0, "Install", true},
        {"failed", S::failed, std::nullopt, Status::size, 0, "Install", true},
        {"installing before a record", S::installing, std::nullopt, Status::size, 0, "Installing…",
         false},
        {"starting", S::installing, record("starting", 0), Status::waiting, 0, "Installing…",
         false},
        {"complete at 0 %", S::installing, record("complete", 0), Status::progress, 0,
         "Installing…", false},
        {"total without bytes", S::installing, record("downloading", 0, std::nullopt, 1000),
         Status::progress, 0, "Installing…", false},
        {"more bytes than the total", S::installing, record("downloading", 40, 1500, 1000),
         Status::progress, 1, "Installing…", false},
        {"250 percent", S::installing, record("downloading", 250), Status::progress, 1,
         "Installing…", false},
        {"bytes over percent", S::installing, record("downloading", 90, 250, 1000),
         Status::progress, 0.25, "Installing…", false},
        {"removing", S::removing, std::nullopt, Status::size, 0, "Removing…", false},
        {"installed", S::installed, std::nullopt, Status::none, 0, "Remove", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SettingsModelRow row =
            settingsModelRow(chatterbox, false, c.state, c.progress, download);
        EXPECT_EQ(row.status, c.status);
        EXPECT_DOUBLE_EQ(row.fraction, c.fraction);
        EXPECT_EQ(row.buttonTitle, QString::fromUtf8(c.button));
        EXPECT_EQ(row.buttonEnabled, c.enabled);
        EXPECT_FALSE(row.bundledLabel);
        EXPECT_TRUE(row.dividerAbove);
        // The size text is compared only where the status shows it, so the other states may fill
        // it or not.
        if (c.status == Status::size) {
            EXPECT_EQ(row.sizeText, "3.4 GB");
        }
        // The row must pass on the record's own texts, so these expectations compare with the
        // record instead of repeating the wording.
        if (c.progress) {
            EXPECT_EQ(row.phase, c.progress->phaseDescription());
            EXPECT_EQ(row.percentText, c.progress->formattedPercent());
            EXPECT_EQ(row.detailLine, c.progress->detailLine());
        }
    }
    EXPECT_EQ(
        settingsModelRow(chatterbox, false, S::installing, record("starting", 0), download).phase,
        "Preparing install…");

    // The second argument marks the first row of the list, which has no divider above it.
    const SettingsModelRow kokoro =
        settingsModelRow(SpeechModelDescriptor::kokoro(), true, S::bundled, std::nullopt, {});
    EXPECT_FALSE(kokoro.dividerAbove);
    EXPECT_TRUE(kokoro.bundledLabel);
    EXPECT_EQ(kokoro.status, Status::none);
    // Nothing to download for the variant in use: "Bundled", whatever its state.
    const SettingsModelRow noRepository =
        settingsModelRow(chatterbox, false, std::nullopt, std::nullopt, {std::nullopt, 1000});
    EXPECT_TRUE(noRepository.bundledLabel);
}

TEST(SettingsViewModel, startsOnGeneralAndTheSizesFollowTheVariantInUse)
{
    SettingsFixture f;
    auto model = f.makeModel();
    EXPECT_EQ(model->selectedTab(), SettingsTab::general);
    EXPECT_FALSE(model->errorMessage());
    EXPECT_FALSE(model->pendingModelRemoval());
    EXPECT_FALSE(model->copiedAutomationCommand());
    // The size is worked out on each call. The same model object gives 4.5 GB here and 2.3 GB
    // after the flag changes, because the fixture's callback reads lowMemory whenever the engine
    // asks.
    EXPECT_EQ(model->modelRow("qwen3-voice-design")->sizeText, "4.5 GB");
    f.lowMemory = true;
    EXPECT_EQ(model->modelRow("qwen3-voice-design")->sizeText, "2.3 GB");
    // Chatterbox Turbo has no known size: no size text, still an Install button.
    const SettingsModelRow turbo = *model->modelRow("chatterbox-turbo");
    EXPECT_EQ(turbo.status, SettingsModelRow::Status::none);
    EXPECT_EQ(turbo.buttonTitle, "Install");
}

TEST(SettingsViewModel, offersShippedAndInstalledSpeakingModelsAsDefaultAndFollowsInstalls)
{
    SettingsFixture f;
    auto model = f.makeModel();
    // Before any install only the shipped model can be the default.
    EXPECT_EQ(ids(model->defaultModelOptions()), QStringList{"kokoro"});
    QSignalSpy changed(model.get(), &SettingsViewModel::modelsChanged);
    for (const char *id : {"omnivoice", "qwen3-voice-design", "chatterbox"})
        model->pressModelButton(QString::fromLatin1(id));
    // The installs run side by side and may end in any order, so each one whose result matters
    // below is waited for by its own row.
    ASSERT_TRUE(waitFor([&] { return model->modelRow("chatterbox")->buttonTitle == "Remove"; }));
    ASSERT_TRUE(waitFor([&] { return model->modelRow("omnivoice")->buttonTitle == "Remove"; }));
    EXPECT_GT(changed.count(), 0);
    // Catalogue order; the design-only model is never a default.
    EXPECT_EQ(ids(model->defaultModelOptions()),
              (QStringList{"kokoro", "chatterbox", "omnivoice"}));
    EXPECT_EQ(model->modelRow("qwen3-voice-design")->buttonTitle, "Remove");

    // A removal takes the model off the list as soon as it starts.
    f.omni->hold();
    // A QCoro task starts running when it is called, and the held gate stops it inside the bridge.
    // The next line therefore sees a removal that has begun but cannot have ended. The gate is
    // released at the end so that the coroutine can finish.
    auto removal = f.engine->remove("omnivoice");
    EXPECT_EQ(ids(model->defaultModelOptions()), (QStringList{"kokoro", "chatterbox"}));
    f.omni->release();
}

TEST(SettingsViewModel, theAgentCommandsNameThisCopysClientWhetherOrNotItIsThere)
{
    SettingsFixture f;
    SettingsViewModel::Collaborators collaborators = f.collaborators();
    // An empty path makes the model work out the client's place itself, from the program's helper
    // directory. The test creates no file there, so the commands cannot depend on one.
    collaborators.toolPath.clear();
    SettingsViewModel model(collaborators);
    const QString tool = AppPaths::helperDirectory() + "/quenla";
    EXPECT_TRUE(QFileInfo(tool).isAbsolute());
    EXPECT_EQ(model.toolPath(), tool);
    // The path goes through shellWord() here too, since the build folder may have a name that
    // needs quotes.
    EXPECT_TRUE(model.agentCommands()[1].command.endsWith(AutomationCommands::shellWord(tool) +
                                                          " mcp serve"));
}

TEST(SettingsViewModel, aChangedDefaultModelAlsoSetsTheWriteWorkspaceButNotOnFirstDisplay)
{
    SettingsFixture f;
    // The default and the Write workspace differ from the start. Had the model brought them into
    // line when it was made, "omnivoice" would be lost by the first check.
    f.settings.update([](AppSettings &s) {
        s.defaultModelID = "chatterbox";
        s.workspaceModelIDs = {
            {"write", "omnivoice"}, {"clone", "omnivoice"}, {"voiceDesign", "qwen3-voice-design"}};
    });
    auto model = f.makeModel();
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "omnivoice");

    model->setDefaultModelID("kokoro");
    EXPECT_EQ(f.settings.settings().defaultModelID, "kokoro");
    const std::map<QString, QString> expected{
        {"write", "kokoro"}, {"clone", "omnivoice"}, {"voiceDesign", "qwen3-voice-design"}};
    // The whole map is compared, which shows that only "write" moved and the other two workspaces
    // kept their models.
    EXPECT_EQ(f.settings.settings().workspaceModelIDs, expected);
    // The stored value too, as the next start reads it.
    SettingsService reread(f.defaults);
    // A second service on the same defaults has no memory of the first, so it can only report what
    // was really stored.
    EXPECT_EQ(reread.settings().workspaceModelIDs, expected);

    // Changed elsewhere while the General pane shows: the same rule.
    f.settings.update([](AppSettings &s) { s.defaultModelID = "chatterbox"; });
    // Here the change came through the service, not through setDefaultModelID(), so the model must
    // be listening to the settings.
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "chatterbox");
    // While another pane shows, nothing follows; coming back to General writes nothing either.
    model->setSelectedTab(SettingsTab::storage);
    f.settings.update([](AppSettings &s) { s.defaultModelID = "omnivoice"; });
    // The default is now "omnivoice" while Write stays on "chatterbox". Showing the pane again
    // must not be taken for a change of the default.
    model->setSelectedTab(SettingsTab::general);
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "chatterbox");
}

TEST(SettingsViewModel, countsProfilesAndSwitchesUsageSharingThroughTheUsageService)
{
    SettingsFixture f;
    auto model = f.makeModel();
    // The title has one form for all counts, so a single profile reads "1 profiles available".
    for (int count : {0, 1, 3}) {
        std::vector<ReferenceVoiceProfile> profiles(static_cast<std::size_t>(count));
        f.engine->setReferenceProfiles(profiles);
        EXPECT_EQ(model->profilesTitle(), QString::number(count) + " profiles available");
    }

    // Sharing is on when nothing has been stored yet.
    EXPECT_TRUE(model->shareUsage());
    f.usage->enqueue("App.launched", {}, QDateTime::currentDateTimeUtc());
    f.usage->enqueue("Audio.exported", {{"format", "wav"}}, QDateTime::currentDateTimeUtc());
    ASSERT_EQ(f.usage->buffer().size(), 2u);
    QSignalSpy changed(model.get(), &SettingsViewModel::shareUsageChanged);
    model->setShareUsage(false);
    // Switching off also discards the events that were waiting, so the two queued above can no
    // longer be sent.
    EXPECT_TRUE(f.usage->buffer().empty());
    // The stored value is optional, and an empty one does not equal false. This therefore also
    // proves that the choice was written down.
    EXPECT_EQ(f.defaults.storedBoolean(UsageEventService::kEnabledKey), false);
    EXPECT_FALSE(model->shareUsage());
    EXPECT_GE(changed.count(), 1);
    model->setShareUsage(true);
    EXPECT_EQ(f.defaults.storedBoolean(UsageEventService::kEnabledKey), true);
    // Switching on again starts from an empty buffer; the discarded events do not come back.
    EXPECT_TRUE(f.usage->buffer().empty());
    // The fixture gives the usage service no endpoint, and no upload may be under way after the
    // switching.
    EXPECT_EQ(f.usage->uploadsInFlight(), 0);
}

TEST(SettingsViewModel, aForcedUsageValueShowsAndCannotBeChanged)
{
    SettingsFixture f;
    // The policy file overrides the user's own value, so the switch shows false even though
    // sharing is otherwise on by default.
    f.writePolicy("[General]\ncom.quenla.usage.enabled=false\n");
    auto model = f.makeModel();
    EXPECT_TRUE(model->shareUsageLocked());
    EXPECT_FALSE(model->shareUsage());
    // The attempt is ignored without an error: the shown value stays false.
    model->setShareUsage(true);
    EXPECT_FALSE(model->shareUsage());
    // Fails only if true is stored and the key is no longer forced, the one case in which the
    // attempt would have taken effect.
    EXPECT_FALSE(f.defaults.storedBoolean(UsageEventService::kEnabledKey).value_or(false) &&
                 !f.defaults.isForced(UsageEventService::kEnabledKey));
    // The lock covers this one switch. A forced usage value does not lock the rest of the
    // settings.
    EXPECT_FALSE(model->settingsLocked());
}

TEST(SettingsViewModel, resetAsksFirstAndReplacesEverythingButTheSavedDesignsInOneValue)
{
    SettingsFixture f;
    SavedDesignedVoice design;
    design.id = QUuid::createUuid();
    design.name = "Narrator";
    design.modelID = "qwen3-voice-design";
    design.prompt = "A calm narrator";
    design.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
    // Many fields are set at once so that the comparison after the reset notices one that was
    // passed over. The saved design is the part that has to survive.
    f.settings.update([&](AppSettings &s) {
        s.defaultModelID = "chatterbox";
        s.defaultExportFormat = AudioExportFormat::m4a;
        s.autoPlayOnGenerate = false;
        s.keepModelLoaded = false;
        s.automationEnabled = true;
        s.defaultSaveLocation = QUrl::fromLocalFile("/tmp");
        s.savedDesignedVoices = {design};
        s.workspaceModelIDs["clone"] = "omnivoice";
        s.modelPreferences.clear();
    });
    // The usage choice has its own key outside AppSettings. It is set here to show further down
    // that a reset leaves it alone.
    f.defaults.setValue(UsageEventService::kEnabledKey, false);
    auto model = f.makeModel();
    const AppSettings before = f.settings.settings();

    model->requestReset();
    EXPECT_TRUE(model->isResetConfirmationPresented());
    model->cancelReset();
    EXPECT_FALSE(model->isResetConfirmationPresented());
    // Asking and then cancelling must leave the settings equal to the copy taken before.
    EXPECT_EQ(f.settings.settings(), before);

    QSignalSpy saved(&f.settings, &SettingsService::settingsChanged);
    model->requestReset();
    model->confirmReset();
    EXPECT_FALSE(model->isResetConfirmationPresented());
    AppSettings expected = AppSettings::defaults();
    expected.savedDesignedVoices = {design};
    // Comparing whole structures also covers fields added later: one that the reset forgets makes
    // this fail.
    EXPECT_EQ(f.settings.settings(), expected);
    // The same comparison on a newly read service shows that the reset was stored and not just
    // applied in memory.
    EXPECT_EQ(SettingsService(f.defaults).settings(), expected);
    EXPECT_FALSE(model->shareUsage());
    // Confirming once more without asking does nothing.
    saved.clear();
    model->confirmReset();
    // The first confirmation used up the question, so a second one finds none open and saves
    // nothing.
    EXPECT_EQ(saved.count(), 0);
}

TEST(SettingsViewModel, aFailedSaveShowsTheStoresProblemAndKeepsTheValuesInMemory)
{
    SettingsFixture f;
    auto model = f.makeModel();
    QSignalSpy problem(model.get(), &SettingsViewModel::storeErrorChanged);
    f.settings.update([](AppSettings &s) {
        s.autoPlayOnGenerate = false;
        // The value that is not a number makes the save fail. The valid change beside it shows
        // what happens to the rest of the same update.
        s.modelPreferences["kokoro"].voiceSettings.pacing = std::nanf("");
    });
    ASSERT_TRUE(model->storeErrorMessage());
    EXPECT_TRUE(model->storeErrorMessage()->startsWith("Settings could not be saved. "));
    // The update stays in force in memory, so the switch shows the new value although it could not
    // be stored.
    EXPECT_FALSE(model->autoPlay());
    EXPECT_EQ(problem.count(), 1);
    model->requestReset();
    model->confirmReset();
    // The defaults no longer hold the bad number, so this save succeeds and takes the message away
    // by itself.
    EXPECT_FALSE(model->storeErrorMessage());
    EXPECT_TRUE(model->autoPlay());
}

TEST(SettingsViewModel, aFailedInstallShowsItsMessageAndTheModelCanBeInstalledAgain)
{
    SettingsFixture f;
    auto model = f.makeModel();
    f.engine->refreshInstallStates();
    // The pointer stays null until the engine asks the fixture for its audio bridge. The refresh
    // has to bring that about, and the assertion guards the line after it.
    ASSERT_TRUE(f.audio);
    f.audio->installError = QuenlaError("MLXAudioBridgeService", 500, "The server stopped.");
    model->setSelectedTab(SettingsTab::models);
    model->pressModelButton("chatterbox");
    ASSERT_TRUE(waitFor([&] { return model->errorMessage().has_value(); }));
    // The model puts its own sentence with the model's name in front of the text that the server
    // gave.
    EXPECT_EQ(*model->errorMessage(),
              "Chatterbox Multilingual could not be installed: The server stopped.");
    EXPECT_EQ(model->alertMessage(), *model->errorMessage());
    const SettingsModelRow row = *model->modelRow("chatterbox");
    // After the failure the row is back where it was: size shown and the button ready for another
    // try.
    EXPECT_EQ(row.buttonTitle, "Install");
    EXPECT_TRUE(row.buttonEnabled);
    EXPECT_EQ(row.sizeText, "3.4 GB");
    model->dismissError();
    EXPECT_FALSE(model->errorMessage());
    // With no error left, the alert text falls back to a general sentence, so it is never empty.
    EXPECT_EQ(model->alertMessage(), "The action could not be completed.");
    // The same failure again raises it again.
    QSignalSpy raised(model.get(), &SettingsViewModel::errorMessageChanged);
    // The fake still holds installError, so this attempt fails with the very same text. It counts
    // as a change because dismissError() had cleared the message in between.
    model->pressModelButton("chatterbox");
    ASSERT_TRUE(waitFor([&] { return model->errorMessage().has_value(); }));
    EXPECT_EQ(raised.count(), 1);
}

TEST(SettingsViewModel, showsAnInstallStartedElsewhereLiveAndKeepsABusyRowFromStartingAnother)
{
    SettingsFixture f;
    auto model = f.makeModel();
    f.engine->refreshInstallStates();
    // The fake reports its records before it waits at the gate. The row therefore reaches 42
    // percent and stays there for as long as the test holds it.
    f.audio->progressToReport = {record("downloading", 42, 420, 1000, "Downloading model")};
    f.audio->hold();
    // An install started elsewhere (the composer's banner) shows here from the same state.
    auto elsewhere = f.engine->install("chatterbox");
    ASSERT_TRUE(waitFor([&] {
        return model->modelRow("chatterbox")->status == SettingsModelRow::Status::progress;
    }));
    SettingsModelRow row = *model->modelRow("chatterbox");
    // The fraction is 420 of 1000 bytes, which here agrees with the record's 42 percent.
    EXPECT_DOUBLE_EQ(row.fraction, 0.42);
    EXPECT_EQ(row.percentText, "42%");
    EXPECT_EQ(row.buttonTitle, "Installing…");
    EXPECT_FALSE(row.buttonEnabled);
    // Pressing a busy row does nothing.
    model->pressModelButton("chatterbox");
    f.audio->release();
    ASSERT_TRUE(waitFor([&] { return model->modelRow("chatterbox")->buttonTitle == "Remove"; }));
    // The press on the busy row was dropped silently: it neither started a second install nor
    // raised a message.
    EXPECT_FALSE(model->errorMessage());

    // A removal started elsewhere makes the row busy too: "Removing…", and a press does nothing.
    f.audio->hold();
    auto removal = f.engine->remove("chatterbox");
    // Read without waiting, since the removal has already marked the row by the time remove()
    // returns at the closed gate.
    row = *model->modelRow("chatterbox");
    EXPECT_EQ(row.buttonTitle, "Removing…");
    EXPECT_FALSE(row.buttonEnabled);
    EXPECT_EQ(row.sizeText, "3.4 GB");
    model->pressModelButton("chatterbox");
    // On an installed row the same press would have asked for confirmation. That no question is
    // open shows the press was ignored.
    EXPECT_FALSE(model->pendingModelRemoval());
    f.audio->release();
    ASSERT_TRUE(waitFor([&] { return model->modelRow("chatterbox")->buttonTitle == "Install"; }));
    EXPECT_FALSE(model->errorMessage());
}

TEST(SettingsViewModel, removingTheDefaultModelMovesDefaultAndWriteToKokoroOnly)
{
    SettingsFixture f;
    auto model = f.makeModel();
    f.engine->refreshInstallStates();
    for (const char *id : {"chatterbox", "omnivoice"})
        model->pressModelButton(QString::fromLatin1(id));
    // Both installs must be complete first, because a press on a row that is still busy does
    // nothing and would leave no removal to confirm.
    ASSERT_TRUE(waitFor([&] {
        return model->modelRow("chatterbox")->buttonRemoves &&
               model->modelRow("omnivoice")->buttonRemoves;
    }));
    // Away from the General pane, the change of default below does not pull the Write workspace
    // along, so the two can be set to different models.
    model->setSelectedTab(SettingsTab::models);
    f.settings.update([](AppSettings &s) {
        s.defaultModelID = "chatterbox";
        // Write and the default name different models, and clone names the same one as the
        // default. That way the outcome shows which of the three a removal touches.
        s.workspaceModelIDs = {
            {"write", "omnivoice"}, {"clone", "chatterbox"}, {"voiceDesign", "qwen3-voice-design"}};
    });

    // Another model, even the Write workspace's: no setting changes.
    model->pressModelButton("omnivoice");
    ASSERT_TRUE(model->pendingModelRemoval());
    EXPECT_EQ(SettingsViewModel::removalTitle(*model->pendingModelRemoval()), "Remove OmniVoice?");
    model->cancelRemoval();
    EXPECT_FALSE(model->pendingModelRemoval());
    EXPECT_EQ(model->modelRow("omnivoice")->buttonTitle, "Remove");
    // Cancelling dropped the question, so the removal has to be asked for again before it can be
    // confirmed.
    model->pressModelButton("omnivoice");
    model->confirmRemoval();
    ASSERT_TRUE(waitFor([&] { return model->modelRow("omnivoice")->buttonTitle == "Install"; }));
    // Write still names the model that has just been removed. Only the removal of the default
    // model changes settings.
    EXPECT_EQ(f.settings.settings().workspaceModelIDs.at("write"), "omnivoice");
    EXPECT_EQ(f.settings.settings().defaultModelID, "chatterbox");

    model->pressModelButton("chatterbox");
    model->confirmRemoval();
    // The wait is on the setting itself, which changes some time after confirmRemoval() has
    // returned.
    ASSERT_TRUE(waitFor([&] { return f.settings.settings().defaultModelID == "kokoro"; }));
    const std::map<QString, QString> expected{
        {"write", "kokoro"}, {"clone", "chatterbox"}, {"voiceDesign", "qwen3-voice-design"}};
    // Write moves to Kokoro along with the default although it named another model, while clone
    // keeps the removed "chatterbox".
    EXPECT_EQ(f.settings.settings().workspaceModelIDs, expected);
    EXPECT_FALSE(model->errorMessage());
}

TEST(SettingsViewModel, anInstallOutlivesTheViewAndItsFailureGoesNowhere)
{
    SettingsFixture f;
    auto model = f.makeModel();
    f.engine->refreshInstallStates();
    // Only the audio bridge is held. The OmniVoice install runs on its own bridge and can end
    // without it.
    f.audio->hold();
    model->pressModelButton("chatterbox");
    model->pressModelButton("omnivoice");
    ASSERT_EQ(f.engine->installState("chatterbox"), SpeechModelInstallState::installing);
    // The view model goes while the Chatterbox install waits at the gate, so whatever follows the
    // install must not touch it any more.
    model.reset();
    // The fake looks at installError only after the gate has opened, so setting it now still makes
    // the waiting install fail. It has to come before release().
    f.audio->installError = QuenlaError("MLXAudioBridgeService", 500, "The server stopped.");
    f.audio->release();
    ASSERT_TRUE(waitFor(
        [&] { return f.engine->installState("chatterbox") == SpeechModelInstallState::failed; }));
    // A removal that ends after the view has gone still moves the default off the model.
    ASSERT_TRUE(waitFor(
        [&] { return f.engine->installState("omnivoice") == SpeechModelInstallState::installed; }));
    // With no model alive nothing reacts to this change. It makes OmniVoice the default, so that
    // its removal has a setting to move.
    f.settings.update([](AppSettings &s) { s.defaultModelID = "omnivoice"; });
    model = f.makeModel();
    model->setSelectedTab(SettingsTab::models);
    model->pressModelButton("omnivoice");
    // The gate closes before the confirmation. Otherwise the removal could end while the model
    // still exists, and the test would prove nothing.
    f.omni->hold();
    model->confirmRemoval();
    model.reset();
    f.omni->release();
    // The default moves although the view model that asked for the removal is gone, so this step
    // cannot depend on that object.
    ASSERT_TRUE(waitFor([&] { return f.settings.settings().defaultModelID == "kokoro"; }));
}

TEST(SettingsViewModel, installsTheCommandLineClientAndReportsTheInstallersTexts)
{
    SettingsFixture f;
    // Puts an executable file at toolPath, as the target for the link that the installer makes.
    f.makeTool();
    auto model = f.makeModel();
    EXPECT_FALSE(model->cliInstalled());
    EXPECT_EQ(model->cliTitle(), "Install the Quenla CLI");
    EXPECT_EQ(model->cliButtonTitle(), "Install");
    model->installCLI();
    EXPECT_EQ(model->cliTitle(), "CLI installed");
    EXPECT_EQ(model->cliButtonTitle(), "Reinstall");
    // The command is installed as a symbolic link to the client, not as a copy.
    EXPECT_EQ(QFileInfo(f.linkPath).symLinkTarget(), f.toolPath);
    EXPECT_FALSE(model->errorMessage());

    // A link into another copy of the program counts as not installed, and is replaced.
    const QString other =
        QDir(test::currentEnvironment().root()).filePath("old/libexec/quenla/quenla");
    // QFile::link() does not replace an existing file, so the good link has to go first. The new
    // target need not exist for the link to be made.
    QFile::remove(f.linkPath);
    ASSERT_TRUE(QFile::link(other, f.linkPath));
    model = f.makeModel();
    // A link at the right place is not enough; it must lead to this copy's client.
    EXPECT_FALSE(model->cliInstalled());
    model->installCLI();
    EXPECT_TRUE(model->cliInstalled());
    EXPECT_EQ(QFileInfo(f.linkPath).symLinkTarget(), f.toolPath);

    // A file of the user's own is refused and left as it is.
    QFile::remove(f.linkPath);
    QFile mine(f.linkPath);
    // Opening for writing creates an ordinary file at the place where the link would go.
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("my own script");
    mine.close();
    model = f.makeModel();
    model->installCLI();
    ASSERT_TRUE(model->errorMessage());
    // The installer's sentence is shown as it is, without a prefix like the one a failed model
    // install gets.
    EXPECT_EQ(*model->errorMessage(), "A different file already exists at " + f.linkPath +
                                          ". Move it before installing the Quenla CLI.");
    EXPECT_FALSE(model->cliInstalled());
    ASSERT_TRUE(mine.open(QIODevice::ReadOnly));
    // The content is read back to show that the refused install neither replaced nor emptied the
    // file.
    EXPECT_EQ(mine.readAll(), "my own script");
}

TEST(SettingsViewModel, copyFeedbackBelongsToTheLatestCopyForOneAndAHalfSeconds)
{
    SettingsFixture f;
    auto model = f.makeModel();
    const std::vector<AutomationCommands::Command> commands = model->agentCommands();
    const QString codex = commands[0].command;
    const QString claude = commands[1].command;
    EXPECT_EQ(codex, "codex mcp add quenla -- " + f.toolPath + " mcp serve");

    // On the manual clock this copy is made at 0 ms and its feedback is due to end at 1500 ms.
    model->copyCommand(codex);
    EXPECT_EQ(f.clipboard.back(), codex);
    EXPECT_EQ(model->copiedAutomationCommand(), codex);
    f.clock.advance(1000ms);
    // Made at 1000 ms and due at 2500 ms. The first timer is not cancelled and still fires at 1500
    // ms.
    model->copyCommand(claude);
    EXPECT_EQ(model->copiedAutomationCommand(), claude);
    // The first copy's time is up: it finds another command copied and leaves it.
    f.clock.advance(500ms);
    EXPECT_EQ(model->copiedAutomationCommand(), claude);
    // Brings the clock to 2499 ms, one short of the second copy's end; the next step reaches 2500
    // ms exactly, and a timer that is due at that moment fires.
    f.clock.advance(999ms);
    EXPECT_EQ(model->copiedAutomationCommand(), claude);
    f.clock.advance(1ms);
    EXPECT_FALSE(model->copiedAutomationCommand());

    // The same command twice, 1 s apart: the first copy's time ends the feedback.
    model->copyCommand(codex);
    f.clock.advance(1000ms);
    // Now at 3500 ms. The first copy's timer fires at 4000 ms, finds its own text still shown and
    // clears it, 1000 ms before the second copy's time is up. A timer compares only the text, not
    // which copy it belongs to.
    model->copyCommand(codex);
    f.clock.advance(500ms);
    EXPECT_FALSE(model->copiedAutomationCommand());
    // Each of the four copies reached the clipboard, the repeated one included.
    EXPECT_EQ(f.clipboard.size(), 4u);
}

TEST(SettingsViewModel, theDocumentationIsTheConfiguredSiteElseTheInstalledPageElseNone)
{
    SettingsFixture f;
    // A new model is made for every step because collaborators() copies localDocumentation at that
    // moment; an existing model would not see the fixture's later value.
    EXPECT_FALSE(f.makeModel()->documentationURL());
    f.localDocumentation = QUrl::fromLocalFile("/usr/share/doc/quenla/automation.html");
    EXPECT_EQ(f.makeModel()->documentationURL(), f.localDocumentation);
    // The setting holds only the base address, and the model adds /docs/automation to it. It wins
    // over the installed page, which is still set.
    f.defaults.setValue(SettingsViewModel::kDocsBaseURLKey, "https://docs.example.com/quenla");
    EXPECT_EQ(f.makeModel()->documentationURL(),
              QUrl("https://docs.example.com/quenla/docs/automation"));
    // An address that may not be opened from here falls back to the installed page.
    f.defaults.setValue(SettingsViewModel::kDocsBaseURLKey, "javascript:alert(1)");
    EXPECT_EQ(f.makeModel()->documentationURL(), f.localDocumentation);
}

TEST(SettingsViewModel, theSaveLocationIsChosenWithoutBlockingAndCancelChangesNothing)
{
    SettingsFixture f;
    auto model = f.makeModel();
    EXPECT_FALSE(model->hasSaveLocation());
    EXPECT_EQ(model->saveLocationText(), "System default");
    model->chooseSaveLocation();
    ASSERT_EQ(f.folders->asked.size(), 1u);
    // The question is open but unanswered, so chooseSaveLocation() has returned without changing
    // anything.
    EXPECT_FALSE(model->hasSaveLocation());
    f.folders->answer({.accepted = true, .folder = QUrl::fromLocalFile("/srv/audio")});
    EXPECT_EQ(model->saveLocationText(), "/srv/audio");
    model->chooseSaveLocation();
    // The answer carries a folder although it was not accepted, to show that the accepted flag
    // alone decides.
    f.folders->answer({.accepted = false, .folder = QUrl::fromLocalFile("/elsewhere")});
    EXPECT_EQ(model->saveLocationText(), "/srv/audio");
    model->chooseSaveLocation();
    f.folders->answer({.accepted = true, .folder = QUrl::fromLocalFile("/srv/other")});
    EXPECT_EQ(f.settings.settings().defaultSaveLocation, QUrl::fromLocalFile("/srv/other"));
    model->resetSaveLocation();
    // Resetting removes the value instead of storing some default path.
    EXPECT_FALSE(f.settings.settings().defaultSaveLocation);
    // A confirmed panel without a folder clears the location.
    f.settings.update([](AppSettings &s) { s.defaultSaveLocation = QUrl::fromLocalFile("/a"); });
    model->chooseSaveLocation();
    f.folders->answer({.accepted = true, .folder = std::nullopt});
    EXPECT_FALSE(model->hasSaveLocation());
    // A panel that answers after the view has gone changes nothing.
    model->chooseSaveLocation();
    model.reset();
    // The fixture still holds the callback after the model is gone. Calling it must neither reach
    // the destroyed object nor write the folder to the settings.
    f.folders->answer({.accepted = true, .folder = QUrl::fromLocalFile("/late")});
    EXPECT_FALSE(f.settings.settings().defaultSaveLocation);
}

TEST(SettingsViewModel, theUpdatesPaneFollowsTheUpdatersStatesAndTheManagedPolicy)
{
    SettingsFixture f;
    // Set before the model is made, so that the model shows the updater's own value and not the
    // script's initial false.
    f.updater.automaticDownloads = true;
    auto model = f.makeModel();
    model->setSelectedTab(SettingsTab::updates);
    SettingsViewModel::UpdatesPaneState state = model->updatesState();
    EXPECT_EQ(state.versionTitle, "Quenla 1.4.0");
    EXPECT_EQ(state.buildTitle, "Build 212");
    EXPECT_TRUE(state.checkEnabled);
    EXPECT_FALSE(state.checking);
    EXPECT_EQ(state.statusText, "Last checked: Never");
    EXPECT_TRUE(state.automaticChecksEnabled);
    EXPECT_TRUE(state.automaticDownloadsEnabled);
    EXPECT_EQ(state.automaticDownloadsOpacity, 1.0);
    EXPECT_EQ(state.aboutFirstLine, "Updates are checked against the Quenla update feed and "
                                    "verified before your package manager installs them.");
    EXPECT_TRUE(model->automaticChecks());
    EXPECT_TRUE(model->automaticDownloads());

    // Checking: spinner and disabled until the cycle ends.
    model->checkForUpdates();
    // The check goes through to the updater at once, but it ends only when the update service
    // hears that the cycle has finished. Until then the button stays disabled.
    EXPECT_EQ(f.updater.userChecks, 1);
    EXPECT_TRUE(model->updatesState().checking);
    EXPECT_FALSE(model->updatesState().checkEnabled);
    // 300 seconds back gives the "5 minutes ago" below. The date is set before the cycle ends so
    // that the refreshed text already finds it.
    f.updater.lastCheck = QDateTime::currentDateTimeUtc().addSecs(-300);
    f.updates->didFinishUpdateCycle(UpdateCheckKind::userInitiated, nullptr);
    ASSERT_TRUE(waitFor([&] { return !model->updatesState().checking; }));
    EXPECT_EQ(model->updatesState().statusText, "Last checked: 5 minutes ago");

    // The framework does not allow a check now.
    f.updater.canCheck = false;
    // No check is running here, so the updater's own refusal is enough to disable the button.
    EXPECT_FALSE(model->updatesState().checkEnabled);
    f.updater.canCheck = true;

    // Row A off: row B disabled and dimmed, its flag kept.
    model->setAutomaticChecks(false);
    EXPECT_FALSE(f.updater.automaticChecks);
    // Turning off the checks must not write to the download flag, so the earlier choice returns
    // when checks are turned on again.
    EXPECT_TRUE(f.updater.automaticDownloads);
    state = model->updatesState();
    EXPECT_FALSE(state.automaticDownloadsEnabled);
    EXPECT_EQ(state.automaticDownloadsOpacity, 0.5);
    EXPECT_TRUE(model->automaticDownloads());
    model->setAutomaticChecks(true);

    // Set by the user without force: unmanaged.
    f.defaults.setValue(UpdateService::kManagedKey, true);
    // The same key counts only when a policy forces it; a value in the user's own settings does
    // not lock the pane.
    EXPECT_FALSE(model->updatesState().managed);

    // Managed: everything locked, nothing written to the updater.
    f.writePolicy("[General]\nDisableAutomaticUpdates=true\n");
    // The model keeps the switch values it has loaded, so they must be read again after the policy
    // file changes.
    model->loadUpdateSwitches();
    state = model->updatesState();
    EXPECT_TRUE(state.managed);
    EXPECT_FALSE(state.checkEnabled);
    EXPECT_EQ(state.statusText, "Updates are managed by your organization");
    EXPECT_FALSE(state.automaticChecksEnabled);
    EXPECT_FALSE(state.automaticDownloadsEnabled);
    EXPECT_EQ(state.automaticDownloadsOpacity, 0.5);
    // The switch shows off although the updater's own flag is still on: the policy decides what is
    // displayed.
    EXPECT_FALSE(model->automaticChecks());
    // The earlier steps may have written to the updater too, so the count is taken here and only
    // its growth is checked.
    const int writes = f.updater.writes;
    model->setAutomaticChecks(true);
    model->setAutomaticDownloads(true);
    model->checkForUpdates();
    EXPECT_EQ(f.updater.writes, writes);
    // Still the single check from the beginning: the managed pane did not pass the new one on.
    EXPECT_EQ(f.updater.userChecks, 1);

    f.feedConfigured = false;
    // Needs a new model, because feedConfigured is copied when the collaborators are put together.
    EXPECT_EQ(f.makeModel()->updatesState().aboutFirstLine,
              "This build has no update feed. Your package manager keeps Quenla up to date.");
}

// While the program's automation service cannot use its spool, the Automation pane says why; once
// no service runs, it says nothing.
TEST(SettingsViewModel, theAutomationPaneSaysWhyTheSpoolCannotBeServed)
{
    SettingsFixture f;
    EngineManagerAutomationEngine engine(*f.engine);
    // The host gets a function that builds the service, not the service itself. That function
    // refers to engine, which is declared first and so is destroyed after the host.
    AutomationServiceHost host([&] {
        return std::make_unique<QuenlaAutomationService>(engine, f.settings, [] { return true; });
    });
    SettingsViewModel::Collaborators collaborators = f.collaborators();
    // A plain pointer, so the host must outlive the model. The order of declaration sees to that:
    // the model is destroyed first.
    collaborators.automation = &host;
    SettingsViewModel model(collaborators);
    // No window is attached yet, so no service has tried the spool and there is nothing to report.
    EXPECT_EQ(model.automationRefusal(), std::nullopt);

    // The parent folder must exist before the link can be placed in it, and both must be there
    // before a window starts the service.
    ASSERT_TRUE(QDir().mkpath(QuenlaAutomationProtocol::root()));
    // The link leads to a folder that exists, so the refusal comes from its being a link and not
    // from a missing target.
    ASSERT_TRUE(QFile::link(QDir::tempPath(), QuenlaAutomationProtocol::requestsDirectory()));
    // The spy is in place before the window is attached, so a refusal reported at once is counted
    // as well.
    QSignalSpy changed(&model, &SettingsViewModel::automationRefusalChanged);
    CancellationToken window;
    host.attachWindow(window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 1; }, 10000));
    EXPECT_EQ(model.automationRefusal(),
              QStringLiteral("Automation is not available. The automation folder %1 could not be "
                             "used: it must be a folder of this user, not a link. Mend the folder "
                             "and open Quenla again.")
                  .arg(QuenlaAutomationProtocol::requestsDirectory()));

    // Cancelling the token takes the only window away, which ends the service. The reason then
    // disappears although the link is still there.
    window.cancel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.automationRefusal(); }, 10000));
    // One signal for the reason appearing and one for its going, so a pane that listens is told of
    // both.
    EXPECT_GE(changed.count(), 2);
}
