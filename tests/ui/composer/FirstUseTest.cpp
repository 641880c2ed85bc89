/*
 * Plays a new user's first session against a real window: typing, choosing a voice, generating
 * speech, exporting it and finding it again, and in a second test accepting a suggested language.
 * Application holds the services, and each Window builds its own history, model and view on top of
 * them, so an Application has to outlive its windows. Input goes in through widgets found by
 * object name or tooltip, and results are read from labels, stores, toasts and files. Much of the
 * work finishes on later turns of the event loop, so the steps wait for a condition with a time
 * limit.
 */
#include "domain/LanguageDetectionService.h"
#include "audio/AudioPlayerManager.h"
#include "audio/ExportSavePanel.h"
#include "audio/FakePlaybackEngine.h"
#include "audio/HistoryService.h"
#include "domain/AudioExportFormat.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "support/ProgramServices.h"
#include "support/TestEnvironment.h"
#include "support/WindowModelBuilder.h"
#include "support/VoiceServices.h"
#include "ui/composer/ComposerView.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/ControlPill.h"
#include "ui/voicepicker/VoicePickerSheet.h"
#include "workspace/ToastManager.h"
#include "workspace/window/ContentViewModel.h"
#include "workspace/window/adapters/EngineManagerWindowEngine.h"
#include "workspace/window/adapters/HistoryServiceWindowHistory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The export panel answers as a user who accepts the proposed name in a folder of their own.
class AcceptingSavePanel : public ExportSavePanel {
public:
    explicit AcceptingSavePanel(QString folder)
        : m_folder(std::move(folder))
    {
    }
    // Every parameter is named: GCC 12 mixes up the frame copies of unnamed coroutine
    // parameters.
    QCoro::Task<std::optional<QString>> chooseDestination(AudioExportFormat format,
                                                          std::optional<QString> defaultDirectory,
                                                          QString proposedName) override
    {
        Q_UNUSED(format);
        Q_UNUSED(defaultDirectory);
        // Named locals only: GCC 12 mishandles temporaries in a coroutine's body.
        const QDir folder(m_folder);
        // filePath() only joins the folder and the name; it neither creates nor checks anything,
        // so the folder has to exist before an export starts. The path is recorded before it is
        // returned, so the list grows by one for each question.
        QString path = folder.filePath(proposedName);
        chosen.push_back(path);
        co_return path;
    }
    // The answers in the order they were given; the latest export is at the back.
    std::vector<QString> chosen;

private:
    QString m_folder;
};

// The application's services as the program builds them, with the real engine manager (Kokoro
// spoken by espeak-ng); only the sound device is a fake clock.
struct Application : test::WindowModelBuilder {
    // The manager is set up from the standard defaults store, while the voice services below take
    // the store and the toasts of the base class. The base is constructed before these members, so
    // both are ready by then.
    SpeechEngineManager manager{DefaultsStore::standard()};
    LanguageDetectionService detector;
    test::VoiceServices voices{defaults, toasts.manager};
};

// One main window's content: its history store, the window model and the view.
struct Window : test::ProgramHistory {
    // Wraps the application's manager, so windows opened one after the other speak through the
    // same engine.
    EngineManagerWindowEngine engine;
    std::unique_ptr<ContentViewModel> model;
    std::unique_ptr<ContentView> view;

    explicit Window(Application &app)
        : engine(app.manager)
    {
        // The history comes from the base class and the engine from the member above; both exist
        // before this body runs.
        model = app.build(app.services(engine, history, app.detector));
        ContentView::Options options;
        // Without animation, visibility checks and screenshots do not depend on how far a
        // transition has got.
        options.animated = false;
        // Only a pointer is passed, which is one reason why the Application has to live longer
        // than the window.
        options.composerEnvironment.defaults = &app.defaults;
        view = std::make_unique<ContentView>(
            model.get(),
            ContentView::Collaborators{.player = app.player,
                                       .catalogue = app.voices.catalogue,
                                       .preview = app.voices.preview},
            options);
        view->resize(1220, 760);
        // The window is shown and activated before the model is told that it appears, so keyboard
        // focus can be given to its widgets from then on.
        view->show();
        view->activateWindow();
        model->appear();
    }
    // The view was given a plain pointer to the model, so it has to go first. Spelling the order
    // out keeps that true even if the members are rearranged. The engine and the history outlive
    // both.
    ~Window()
    {
        view.reset();
        model.reset();
    }

    // Searches the whole tree below the view and returns null if no child has both the name and
    // the type.
    template <class T> T *child(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
};

// Reads at most the given number of bytes. A file that cannot be opened gives an empty array, so
// the caller's comparison fails with a plain message.
QByteArray head(const QString &path, int bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(bytes) : QByteArray();
}

} // namespace

TEST(FirstUse, typePickAKokoroVoiceGenerateHearExportAndFindItAgainAfterARestart)
{
    const QString text = QStringLiteral("Hello from my first recording.");
    const QString exports = QDir(test::currentEnvironment().root()).filePath("Exports");
    ASSERT_TRUE(QDir().mkpath(exports));
    // Shared, so that the test can read the recorded paths while the player uses the panel.
    auto panel = std::make_shared<AcceptingSavePanel>(exports);
    Application app;
    app.player.setSavePanel(panel);
    // Kept outside the block below, because the record is compared with them after the first
    // window is gone.
    QString chosenVoiceID;
    QString chosenVoiceName;
    {
        // The block destroys the first window and its history store before the history is opened
        // again. The Application lives on, so the restart concerns the stores and not the
        // services.
        Window window(app);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.view.get()));
        auto *composer = window.child<ComposerView>("composerView");
        ASSERT_NE(composer, nullptr);
        ASSERT_TRUE(composer->isVisible());
        // With an empty draft there is nothing to speak; the button must be enabled by the time it
        // is clicked further down.
        EXPECT_FALSE(window.child<QPushButton>("generateButton")->isEnabled());

        // Type.
        auto *editor = window.child<QPlainTextEdit>("composerEditor");
        editor->setFocus();
        QTest::keyClicks(editor, text);
        EXPECT_EQ(window.model->draft().text(), text);
        // 25 letters, 4 spaces and the full stop make 30 characters, and the 4 spaces separate 5
        // words.
        EXPECT_EQ(window.child<QLabel>("countsLabel")->text(),
                  QStringLiteral("30 chars · 5 words · ~2s"));

        // Pick a Kokoro voice other than the one already chosen.
        auto *voicePill = window.child<ControlPill>("voicePill");
        ASSERT_TRUE(voicePill->isVisible());
        QTest::mouseClick(voicePill, Qt::LeftButton);
        // The sheet is looked up on each poll, starting at the top-level window, because it may
        // not exist yet when the click returns.
        VoicePickerSheet *sheet = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            sheet = window.view->window()->findChild<VoicePickerSheet *>();
            return sheet && sheet->isVisible();
        }));
        QListWidget *voices = sheet->voiceList();
        ASSERT_GT(voices->count(), 1);
        // The current row must not be chosen again, or the test could not tell a change from none:
        // from row 1 it goes to row 2, from any other row to row 1.
        const int row = voices->currentRow() == 1 ? 2 : 1;
        chosenVoiceName = voices->item(row)->text();
        // Item rectangles are in the coordinates of the viewport, so the click has to go to the
        // viewport and not to the list itself.
        const QRect rect = voices->visualItemRect(voices->item(row));
        QTest::mouseClick(voices->viewport(), Qt::LeftButton, {}, rect.center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet || !sheet->isVisible(); }));
        // The window hands its new state over on its next turn.
        EXPECT_TRUE(QTest::qWaitFor([&] { return voicePill->value() == chosenVoiceName; }, 2000))
            << voicePill->value().toStdString();
        // Preferences are kept by model id. The entry and the optional voice id are both checked
        // before they are read.
        const auto stored = app.settings.settings().modelPreferences.find(QStringLiteral("kokoro"));
        ASSERT_NE(stored, app.settings.settings().modelPreferences.end());
        ASSERT_TRUE(stored->second.selectedVoiceID);
        chosenVoiceID = *stored->second.selectedVoiceID;

        // Generate, and the player bar shows the new recording.
        auto *generate = window.child<QPushButton>("generateButton");
        ASSERT_TRUE(generate->isEnabled());
        QTest::mouseClick(generate, Qt::LeftButton);
        // Both conditions are needed, since the record and the loaded track are separate results.
        // The limit is long because real speech is generated, and the toasts are printed on
        // failure because they may say why.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return window.historyStore.records().size() == 1 && app.player.hasTrack(); },
            60000))
            << app.toasts.messages().join(QStringLiteral(" | ")).toStdString();
        // The player bar is the floating bar that carries the export button.
        QToolButton *exportButton = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            // The button is recognised by its tooltip among the visible ones. The loop does not
            // stop at the first match, so the last one is kept.
            for (QToolButton *button : window.view->findChildren<QToolButton *>()) {
                if (button->isVisible() && button->toolTip().startsWith(QStringLiteral("Export")))
                    exportButton = button;
            }
            return exportButton != nullptr;
        }));
        QWidget *bar = exportButton->parentWidget();
        // The bar may draw its text with either label class, so both are collected. The search
        // text leaves out the final full stop, so a title without it passes too.
        QStringList shown;
        for (const QLabel *label : bar->findChildren<QLabel *>())
            shown << label->text();
        for (const ClampedTextLabel *label : bar->findChildren<ClampedTextLabel *>())
            shown << label->text();
        EXPECT_TRUE(shown.join(u'|').contains(QStringLiteral("Hello from my first recording")))
            << shown.join(u'|').toStdString();
        EXPECT_GT(app.player.duration(), 1.0);
        test::saveScreenshot(window.view.get(), QStringLiteral("first-use-generated"));

        // Export as WAV, then as M4A, from the player bar.
        for (const AudioExportFormat format : {AudioExportFormat::wav, AudioExportFormat::m4a}) {
            // The export takes its format from the settings, so they have to change before the
            // click.
            app.settings.update([&](AppSettings &s) { s.defaultExportFormat = format; });
            // Both counts are taken before the click, so the second pass cannot be satisfied by
            // the first one's toast: it waits for a count above 1, not above 0.
            const qsizetype before = panel->chosen.size();
            const qsizetype exported =
                app.toasts.messages().count(QStringLiteral("Audio exported"));
            QTest::mouseClick(exportButton, Qt::LeftButton);
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return app.toasts.messages().count(QStringLiteral("Audio exported")) > exported;
                },
                30000))
                << app.toasts.messages().join(QStringLiteral(" | ")).toStdString();
            // One export must ask for a destination exactly once.
            ASSERT_EQ(panel->chosen.size(), before + 1);
            const QString path = panel->chosen.back();
            if (format == AudioExportFormat::wav) {
                EXPECT_TRUE(path.endsWith(QStringLiteral(".wav"))) << path.toStdString();
                // A WAV file begins with the four letters RIFF.
                EXPECT_EQ(head(path, 4), QByteArray("RIFF"));
                // 44 bytes is the size of the plain WAV header, so the file must hold well more
                // than a header.
                EXPECT_GT(QFile(path).size(), 44 + 24000);
            } else {
                EXPECT_TRUE(path.endsWith(QStringLiteral(".m4a"))) << path.toStdString();
                // An MP4 file starts with a four-byte box size followed by the type "ftyp", so the
                // first four of the eight bytes are skipped.
                EXPECT_EQ(head(path, 8).mid(4), QByteArray("ftyp"));
                EXPECT_GT(QFile(path).size(), 1000);
            }
        }
    }

    // A restart of the stores: the recording is in the history with what made it.
    HistoryService reopened;
    // front() on an empty list is undefined, so a missing record has to end the test here.
    ASSERT_EQ(reopened.records().size(), 1u);
    const GenerationRecord &record = reopened.records().front();
    EXPECT_EQ(record.text, text);
    EXPECT_EQ(record.modelID, QStringLiteral("kokoro"));
    EXPECT_EQ(record.voiceID, chosenVoiceID);
    EXPECT_GT(record.durationSeconds, 1.0);
    // The record alone is not enough: its audio file must still be on disk after the first window
    // has closed.
    EXPECT_TRUE(QFile::exists(reopened.audioURL(record)));
    {
        // A whole new window has to find the recording as well, not just a bare history service.
        Window again(app);
        EXPECT_EQ(again.history.records().size(), 1u);
        EXPECT_EQ(again.history.records().front().text, text);
    }
}

TEST(FirstUse, frenchTextWithEnglishSelectedSuggestsFrenchAndApplyingItSwitches)
{
    Application app;
    Window window(app);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.view.get()));
    // The suggestion is about text that differs from the selected language, so the test depends on
    // this starting point.
    ASSERT_EQ(window.model->composerState().selectedLanguage, SpeechLanguage::englishUS);
    auto *editor = window.child<QPlainTextEdit>("composerEditor");
    editor->setFocus();
    // Pasted: key clicks of the test library know only ASCII.
    editor->insertPlainText(QStringLiteral("Bonjour à tous, je suis très heureux de vous présenter "
                                           "notre nouvelle application aujourd'hui."));
    // Made the first time it shows.
    const auto banner = [&window] { return window.child<QWidget>("languageSuggestion"); };
    // The window waits a little under half a second after the last keystroke before it asks.
    EXPECT_FALSE(banner() && banner()->isVisible());
    // The banner is looked up again on each poll, with a null check, because it does not exist
    // before its first showing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return banner() && banner()->isVisible(); }, 3000));
    EXPECT_EQ(window.child<QLabel>("languageSuggestionTitle")->text(),
              QStringLiteral("French detected"));
    test::saveScreenshot(window.view.get(), QStringLiteral("first-use-french-detected"));

    QTest::mouseClick(window.child<QPushButton>("applyLanguage"), Qt::LeftButton);
    // The toast is checked without waiting, so it has to be raised during the click; the language
    // itself may follow later.
    EXPECT_TRUE(app.toasts.messages().contains(QStringLiteral("Set language to French")))
        << app.toasts.messages().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return window.model->composerState().selectedLanguage == SpeechLanguage::french; },
        2000));
    // Kokoro speaks French with one of its French voices from now on.
    const auto stored = app.settings.settings().modelPreferences.at(QStringLiteral("kokoro"));
    ASSERT_TRUE(stored.selectedVoiceID);
    // Only the first letter is compared, which leaves open which French voice is chosen.
    EXPECT_TRUE(stored.selectedVoiceID->startsWith(QLatin1Char('f')))
        << stored.selectedVoiceID->toStdString();
    // The composer shows what the window now holds: French in the language pill, no suggestion.
    auto *languagePill = window.child<ControlPill>("languageMenu");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return languagePill->value() == QStringLiteral("French"); }, 2000))
        << languagePill->value().toStdString();
    // No null check is needed now: the banner was visible before, and it is hidden, not deleted.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !banner()->isVisible(); }, 2000));
}
