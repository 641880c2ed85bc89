// The composer in the window: the install banner in each of its states at the window's sizes, on
// the scripted engine of the window-model tests; and, in the window the program builds on the real
// engine manager, settings, history and player of a private profile, every control it shows
// doing something.
#include "../mainwindow/ContentViewWindow.h"
#include "../mainwindow/ProgramWindow.h"

#include "audio/AudioPlayerManager.h"
#include "audio/FakePlaybackEngine.h"
#include "bridges/BridgeRuntimeProfile.h"
#include "bridges/ManagedPythonRuntime.h"
#include "domain/LanguageDetectionService.h"
#include "domain/SettingsService.h"
#include "engine/SpeechEngineManager.h"
#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "support/VoiceServices.h"
#include "ui/composer/ComposerView.h"
#include "ui/composer/InstallBanner.h"
#include "ui/composer/PromptLibraryCard.h"
#include "ui/mainwindow/ContentView.h"
#include "ui/mainwindow/MainWindowContent.h"
#include "ui/shell/ShellWindow.h"
#include "workspace/ToastManager.h"
#include "workspace/WorkspaceCloseRegistry.h"
#include "workspace/window/ContentViewModel.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSet>
#include <QTest>
#include <QTimer>

#include <algorithm>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The window as the application lays it out, on the scripted engine of the window-model tests.
struct ScriptedWindow : test::ContentViewWindow {
    ScriptedWindow()
    {
        attachView(viewOptions());
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        model->appear();
        QCoreApplication::processEvents();
    }
};

// The labels of `root` that are shown narrower than their text, or reach past `root`.
QStringList clippedLabels(const QWidget *root)
{
    QStringList clipped;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const QRect inRoot(label->mapTo(root, QPoint(0, 0)), label->size());
        const bool narrow = !label->wordWrap() && label->width() < label->sizeHint().width();
        if (narrow || !root->rect().contains(inRoot))
            clipped << QStringLiteral("%1 \"%2\" %3 of %4")
                           .arg(label->objectName(), label->text())
                           .arg(label->width())
                           .arg(label->sizeHint().width());
    }
    return clipped;
}

} // namespace

TEST(InstallBannerInTheWindow, everyStateIsReadableAtTheMinimumAndDefaultSizes)
{
    ScriptedWindow w;
    SpeechModelDescriptor design = test::FakeSpeechEngine::model(
        "qwen3-voice-design", "Voice Design", test::EngineAndSettings::designing());
    design.repoID = QStringLiteral("quenla/voice-design");
    design.estimatedDownloadSizeGB = 4.5;
    w.engine.addModel(design, SpeechModelInstallState::notInstalled);
    w.model->setSelectedNav(NavigationItem::voiceDesign);
    ASSERT_EQ(w.model->composerState().currentModel.id, design.id);

    struct State {
        const char *name;
        SpeechModelInstallState state;
        std::optional<BridgeInstallProgress> record;
        QStringList shown;
    };
    const State states[] = {
        {"offer",
         SpeechModelInstallState::notInstalled,
         std::nullopt,
         {"Voice Design needs to be installed", "4.5 GB download"}},
        {"installing-0",
         SpeechModelInstallState::installing,
         BridgeInstallProgress{.status = QStringLiteral("downloading"),
                               .percent = 0,
                               .downloadedBytes = 0,
                               .totalBytes = 4'500'000'000},
         {"Installing Voice Design", "Downloading model", "0%", "Installing"}},
        {"installing-37",
         SpeechModelInstallState::installing,
         BridgeInstallProgress{.status = QStringLiteral("downloading"),
                               .percent = 37,
                               .speedMBps = 12.5,
                               .downloadedBytes = 1'665'000'000,
                               .totalBytes = 4'500'000'000},
         {"Installing Voice Design", "Downloading model", "37%", "Installing",
          QString::fromUtf8("1.6 GB / 4.2 GB · 12.5 MB/s")}},
        {"failed",
         SpeechModelInstallState::failed,
         std::nullopt,
         {"Voice Design needs to be installed", "4.5 GB download"}},
    };
    for (const QSize size : {ShellWindow::kMinimumSize, ShellWindow::kDefaultSize}) {
        w.window.resize(size);
        for (const State &state : states) {
            SCOPED_TRACE(std::string(state.name) + " at " + std::to_string(size.width()));
            w.engine.m_states[design.id] = state.state;
            w.engine.m_installRecords.erase(design.id);
            if (state.record)
                w.engine.m_installRecords[design.id] = *state.record;
            emit w.engine.changed();
            QCoreApplication::processEvents();
            auto *banner = w.view->findChild<InstallBanner *>(QStringLiteral("installBanner"));
            ASSERT_TRUE(banner && banner->isVisible());
            QStringList texts;
            for (const QLabel *label : banner->findChildren<QLabel *>()) {
                if (label->isVisibleTo(banner))
                    texts << label->text();
            }
            for (const QString &text : state.shown)
                EXPECT_TRUE(texts.contains(text))
                    << text.toStdString() << " not in " << texts.join(" | ").toStdString();
            EXPECT_EQ(clippedLabels(banner), QStringList());
            // The prompt library under the banner keeps its filter chips meanwhile.
            int chips = 0;
            for (const QWidget *chip :
                 w.view->findChildren<QWidget *>(QStringLiteral("categoryChip")))
                chips += chip->isVisible();
            EXPECT_EQ(chips, 9);
            test::saveScreenshot(&w.window, QStringLiteral("install-banner-%1-%2x%3")
                                                .arg(QString::fromLatin1(state.name))
                                                .arg(size.width())
                                                .arg(size.height()));
        }
    }
}

namespace {

// An install pressed here fails at once on a closed local port instead of downloading.
void closeEveryDownload()
{
    DefaultsStore &standard = DefaultsStore::standard();
    const QString closed = QStringLiteral("http://127.0.0.1:9");
    standard.setValue(QLatin1String(kPythonCandidatesSetting),
                      QStringList{QStringLiteral("/nonexistent/python3")});
    standard.setValue(QLatin1String(kUVReleaseBaseSetting), closed);
    standard.setValue(QLatin1String(kPackageIndexSetting), closed + QStringLiteral("/simple"));
    standard.setValue(QLatin1String(kTorchIndexSetting), closed + QStringLiteral("/simple"));
    standard.setValue(QLatin1String(kModelHubSetting), closed);
}

struct ProgramWindow : test::ProgramWindow {
    ProgramWindow()
        : test::ProgramWindow(closeEveryDownload, QSize(1220, 800))
    {
    }
    ComposerView *composer() const { return view->findChild<ComposerView *>(); }
};

// What a press can change: the window's state as the composer sees it, the composer's shown
// widgets and their texts, the open windows and the toasts.
struct Snapshot {
    QString state;
    QStringList widgets;
    QStringList windows;
    qsizetype toasts = 0;
    bool operator==(const Snapshot &) const = default;
};

QString describe(const ComposerState &s)
{
    const SpeechModelPreferences &p = s.currentPreferences;
    return QStringList{s.text,
                       s.selectedModelID,
                       QString::number(int(s.selectedNav)),
                       QString::number(int(s.installState)),
                       s.detectedLanguage ? QString::number(int(*s.detectedLanguage)) : QString(),
                       s.selectedLanguage ? QString::number(int(*s.selectedLanguage)) : QString(),
                       QString::number(s.isGenerating),
                       p.voiceDesignPrompt,
                       p.styleInstruction,
                       p.selectedVoiceID.value_or(QString()),
                       p.selectedReferenceProfileID ? p.selectedReferenceProfileID->toString()
                                                    : QString(),
                       p.selectedOmniVoiceLanguageCode.value_or(QString()),
                       QString::number(p.voiceSettings.pacing)}
        .join(u'|');
}

Snapshot snapshot(const ProgramWindow &w)
{
    Snapshot shot;
    ContentViewModel *model = w.view->model();
    shot.state = describe(model->composerState());
    for (QWidget *widget : w.composer()->findChildren<QWidget *>()) {
        if (!widget->isVisible() || widget->window() != &w.window)
            continue;
        QString text;
        if (auto *label = qobject_cast<QLabel *>(widget))
            text = label->text();
        else if (auto *button = qobject_cast<QAbstractButton *>(widget))
            text = button->text() + QString::number(button->isChecked()) +
                   button->property("selected").toString();
        else if (auto *editor = qobject_cast<QPlainTextEdit *>(widget))
            text = editor->toPlainText();
        else if (auto *card = qobject_cast<PromptLibraryCard *>(widget))
            text = QString::number(card->isActive());
        shot.widgets << QStringLiteral("%1 %2 %3 %4")
                            .arg(quintptr(widget))
                            .arg(widget->objectName(), text)
                            .arg(widget->isEnabled());
    }
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != &w.window)
            shot.windows << QString::fromLatin1(top->metaObject()->className());
    }
    shot.windows.sort();
    shot.toasts = qsizetype(w.toasts.shown.size());
    return shot;
}

QString nameOf(const QWidget *control)
{
    QString name = control->objectName();
    const auto *button = qobject_cast<const QAbstractButton *>(control);
    const QString text = button ? button->text() : QString();
    return name + u' ' + (text.isEmpty() ? control->accessibleName() : text);
}

// Presses `control` as a user does, closing whatever it opens (a menu, a popover, a sheet, an
// alert) once it is on screen; true when something changed or opened.
bool pressDoesSomething(ProgramWindow &w, QWidget *control, QStringList *opened)
{
    const Snapshot before = snapshot(w);
    QTimer closer;
    closer.setInterval(30);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget *popup = QApplication::activePopupWidget()) {
            *opened << QString::fromLatin1(popup->metaObject()->className());
            popup->close();
        } else if (QWidget *modal = QApplication::activeModalWidget()) {
            *opened << QString::fromLatin1(modal->metaObject()->className());
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    closer.start();
    QTest::mouseClick(control, Qt::LeftButton, {}, control->rect().center());
    // What the press does shows once the events it posted are handled, or, for work it starts,
    // a moment later; a press that does nothing is given a second.
    test::settleEvents();
    (void)QTest::qWaitFor([&] { return !opened->isEmpty() || !(snapshot(w) == before); }, 1000);
    closer.stop();
    const Snapshot after = snapshot(w);
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->isVisible() && top != &w.window &&
            !before.windows.contains(QString::fromLatin1(top->metaObject()->className()))) {
            *opened << QString::fromLatin1(top->metaObject()->className());
            top->close();
        }
    }
    return !opened->isEmpty() || !(before == after);
}

// Every control of the composer that is shown and enabled, pressed once each, including those
// that show up after an earlier press; the names of the ones that did nothing.
QStringList idleControls(ProgramWindow &w, QStringList *pressed)
{
    // Generate goes first (its Cancel then shows); the toggles that fold a panel away go only
    // once nothing else is left, so that what the panels hold is pressed first.
    static const QStringList folds{QStringLiteral("inspirationToggle"),
                                   QStringLiteral("previewTextHeader"),
                                   QStringLiteral("characteristicHeader")};
    QStringList idle;
    // By name: rows remade after a press are the same controls to the user.
    QSet<QString> done;
    for (int round = 0; round < 12; ++round) {
        QList<QPointer<QWidget>> controls;
        for (QWidget *widget : w.composer()->findChildren<QWidget *>()) {
            const bool pressable = qobject_cast<QAbstractButton *>(widget) ||
                                   qobject_cast<PromptLibraryCard *>(widget);
            if (pressable && !done.contains(nameOf(widget)))
                controls << widget;
        }
        std::stable_partition(controls.begin(), controls.end(), [](const QPointer<QWidget> &c) {
            return c->objectName() == QStringLiteral("generateButton");
        });
        bool any = false;
        for (bool foldsNow : {false, true}) {
            for (const QPointer<QWidget> &control : controls) {
                // A choice chip that is already the choice stays as it is.
                if (!control || !control->isVisible() || !control->isEnabled() ||
                    control->window() != &w.window || done.contains(nameOf(control)) ||
                    control->property("selected").toBool() ||
                    folds.contains(control->objectName()) != foldsNow)
                    continue;
                done.insert(nameOf(control));
                any = true;
                QStringList opened;
                const QString name = nameOf(control);
                *pressed << name;
                if (!pressDoesSomething(w, control, &opened))
                    idle << name;
            }
            if (any)
                break;
        }
        if (!any)
            break;
    }
    return idle;
}

} // namespace

TEST(RealWindowComposer, everyShownControlDoesSomethingInEachWorkspace)
{
    ProgramWindow w;
    ASSERT_TRUE(w.view);
    ContentViewModel *model = w.view->model();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->hasInitialized(); }, 5000));
    ASSERT_NE(w.composer(), nullptr);

    struct Workspace {
        const char *name;
        std::function<void()> open;
    };
    const Workspace workspaces[] = {
        {"Create Speech", [&] { model->setSelectedNav(NavigationItem::tts); }},
        {"Create Speech with text",
         [&] {
             model->setSelectedNav(NavigationItem::tts);
             model->setComposerText(QStringLiteral("Hello there."));
             ASSERT_TRUE(
                 QTest::qWaitFor([&] { return model->composerState().canGenerate; }, 20000));
         }},
        {"Voice Design", [&] { model->setSelectedNav(NavigationItem::voiceDesign); }},
    };
    QStringList everything;
    for (const Workspace &workspace : workspaces) {
        SCOPED_TRACE(workspace.name);
        workspace.open();
        test::settleEvents();
        QStringList pressed;
        const QStringList idle = idleControls(w, &pressed);
        EXPECT_GE(pressed.size(), 4) << pressed.join(", ").toStdString();
        EXPECT_TRUE(idle.isEmpty()) << "did nothing: " << idle.join(", ").toStdString()
                                    << "\npressed: " << pressed.join(", ").toStdString();
        everything << pressed;
        // Whatever a press started ends before the next workspace.
        model->cancelActiveGeneration();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->composerState().isGenerating; }, 30000));
    }
    // The controls that only show with a text or in Voice Design were among them; Voice
    // Design's Install only where this installation can install its model.
    std::vector<const char *> expected{"generateButton", "categoryChip", "surpriseMeButton"};
    if (!w.engine.unavailableReason(QStringLiteral("qwen3-voice-design")))
        expected.push_back("installButton");
    for (const char *name : expected) {
        EXPECT_TRUE(
            std::any_of(everything.begin(), everything.end(),
                        [&](const QString &n) { return n.startsWith(QLatin1String(name)); }))
            << name << " not pressed: " << everything.join(", ").toStdString();
    }
}
