// The composer's redraw for one keystroke: a character goes into the editor, the composer writes
// the text to the window, and refreshes from the state that comes back. Timed in the write
// workspace, in the clone workspace (with quick picks, and with a chosen sample), where the
// sample card must stay as it is, and in the voice-design description with the prompt library
// open, whose cards must stay as they are.
#include "ui/composer/ComposerView.h"

#include "foundation/DefaultsStore.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace quenla;

namespace {

// The window's side with a fixed state; only the text changes.
class StillHost : public ComposerHost {
public:
    // Public, so the benchmark can set up a workspace directly. The view gets a copy of it from
    // composerState.
    ComposerState state;
    ComposerState composerState() const override { return state; }
    // As the window does: the composer writes its text, and the new state comes back.
    void setComposerText(const QString &text) override
    {
        // The whole state is updated before the signal, because a directly connected view reads it
        // back while the signal is still being sent. Text of nothing but spaces leaves canGenerate
        // false.
        state.text = text;
        state.canGenerate = !text.trimmed().isEmpty();
        state.generationValidationMessage.reset();
        emit composerStateChanged();
    }
    // Requests with an empty body change nothing and send no signal, so they cause no refresh that
    // would blur the timing.
    void setSelectedModelID(const QString &) override {}
    void setSelectedNav(NavigationItem) override {}
    void setDetectedLanguage(std::optional<SpeechLanguage>) override {}
    void setShowVoiceBrowser(bool) override {}
    void setCommunityVoiceSearch(const QString &) override {}
    void setCommunityVoiceSort(const QString &) override {}
    void setCommunityVoiceLang(const QString &) override {}
    void setStyleInstruction(const QString &) override {}
    void setVoiceSettings(const VoiceSettings &) override {}
    void triggerGeneration() override {}
    void showOpenPanel() override {}
    void cancelActiveGeneration() override {}
    void applyDetectedLanguage(SpeechLanguage) override {}
    void toggleInstallation(const SpeechModelDescriptor &) override {}
    void startImportProfileFlow() override {}
    void
    updateCurrentPreferences(const std::function<void(SpeechModelPreferences &)> &change) override
    {
        // The voice-design prompt comes back through the preferences, not through setComposerText.
        // The signal follows even when the change altered nothing.
        change(state.currentPreferences);
        emit composerStateChanged();
    }
    void deleteProfile(const ReferenceVoiceProfile &) override {}
    void selectPresetVoice(const SpeechVoiceOption &) override {}
    void selectProfile(const ReferenceVoiceProfile &) override {}
    void languageChanged(std::optional<SpeechLanguage>) override {}
    void addCurrentTextToQueue() override {}
};

enum class Workspace { write, clonePicks, cloneSample, voiceDesign };

SpeechModelDescriptor cloningModel()
{
    SpeechModelDescriptor model;
    model.id = QStringLiteral("fish-s2-pro");
    model.displayName = QStringLiteral("Fish Audio S2 Pro");
    model.features.supportsReferenceCloning = true;
    model.features.supportsFishControls = true;
    return model;
}

// Builds a complete composer for one workspace, checks that the parts to be measured are really on
// screen, then times single-character insertions. The state is filled in before the view exists,
// because direct changes to it send no signal.
void composerRefreshPerKeystroke(benchmark::State &state, Workspace workspace)
{
    QTemporaryDir folder;
    // Settings and voices live in the temporary folder, so the user's own files do not affect the
    // result.
    DefaultsStore defaults(folder.filePath(QStringLiteral("q.conf")), QString());
    StillHost host;
    host.state.installState = SpeechModelInstallState::installed;
    host.state.text = QStringLiteral("Hello");
    if (workspace == Workspace::write) {
        host.state.currentModel = SpeechModelDescriptor::kokoro();
    } else if (workspace == Workspace::voiceDesign) {
        host.state.currentModel.id = QStringLiteral("qwen3-voice-design");
        host.state.currentModel.displayName = QStringLiteral("Voice Design");
        host.state.currentModel.features.supportsVoiceDesign = true;
        host.state.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
    } else {
        host.state.currentModel = cloningModel();
        host.state.workspaceMode = ContentViewWorkspaceMode::clone;
        for (const char *name : {"Aria", "Brook", "Cedar", "Dune", "Ember", "Fjord"}) {
            ReferenceVoiceProfile demo;
            demo.id = QUuid::createUuid();
            demo.name = QString::fromLatin1(name);
            demo.origin = ReferenceVoiceProfile::Origin::bundledDemo;
            host.state.demoProfiles.push_back(demo);
        }
        // The chosen sample is also the first of the six demo profiles, so the two clone cases
        // differ in this one field.
        if (workspace == Workspace::cloneSample)
            host.state.activeReferenceProfile = host.state.demoProfiles.front();
    }
    // Set after the branches, so that the selected id agrees with whichever model was chosen.
    host.state.selectedModelID = host.state.currentModel.id;
    // The environment keeps bare pointers to these objects, so they are declared before the view
    // and destroyed after it.
    ToastManager toasts;
    VoicePreviewService preview({}, toasts);
    VoiceExplorerService catalogue(folder.filePath(QStringLiteral("voices")), nullptr, defaults);
    ComposerEnvironment environment;
    environment.defaults = &defaults;
    environment.preview = &preview;
    environment.toasts = &toasts;
    environment.catalogue = &catalogue;
    // A fixed amount, so the composer is told the same on any machine.
    environment.systemMemoryGB = 32;
    ComposerView view(&host, environment);
    view.resize(820, 600);
    view.show();
    // Lets the events queued by showing the view run now, outside the timed loop.
    QCoreApplication::processEvents();
    const bool designing = workspace == Workspace::voiceDesign;
    auto *editor = view.findChild<QPlainTextEdit *>(designing ? QStringLiteral("promptEditor")
                                                              : QStringLiteral("composerEditor"));
    // SkipWithError does not leave the function, so the return is needed. Failing here is better
    // than timing an editor that is absent or hidden.
    if (!editor || !editor->isVisible()) {
        state.SkipWithError("no composer editor");
        return;
    }
    if (designing && !view.isInspirationPanelShown()) {
        state.SkipWithError("the prompt library is not open");
        return;
    }
    // Reads the text from the host, not from the editor, so the length check below follows what
    // the composer has actually written back.
    const auto written = [&] {
        return designing ? host.state.currentPreferences.voiceDesignPrompt : host.state.text;
    };
    editor->setPlainText(QStringLiteral("Hello"));
    // setPlainText leaves the cursor at the start, and the typing should go on at the end.
    editor->moveCursor(QTextCursor::End);
    qsizetype typed = 0;
    for (auto _ : state) {
        // The string has 17 characters, and the remainder keeps the index off its closing zero.
        // The space in it breaks the text into words, so the lines can wrap.
        editor->insertPlainText(QString(QLatin1Char("abcdefghij klmnop"[typed++ % 17])));
        // The rows a rebuild leaves behind are part of its cost.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Keeps the text short, so the cost of a keystroke does not grow with the number of
        // iterations. From the 5 letters of Hello, the 596th insertion makes 601 and triggers the
        // reset, which is not timed.
        if (written().size() > 600) {
            state.PauseTiming();
            editor->setPlainText(QStringLiteral("Hello"));
            editor->moveCursor(QTextCursor::End);
            state.ResumeTiming();
        }
    }
    // Counts the view's descendants at all depths after the loop; rows left behind by refreshes
    // would show up as a larger number.
    state.counters["objects"] = double(view.findChildren<QObject *>().size());
}

// The second argument becomes the end of the benchmark's name, as in
// composerRefreshPerKeystroke/write.
BENCHMARK_CAPTURE(composerRefreshPerKeystroke, write, Workspace::write)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(composerRefreshPerKeystroke, clone_quick_picks, Workspace::clonePicks)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(composerRefreshPerKeystroke, clone_chosen_sample, Workspace::cloneSample)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(composerRefreshPerKeystroke, voice_design_library_open, Workspace::voiceDesign)
    ->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    // Must come before the QApplication, which picks its platform when it is constructed;
    // offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
