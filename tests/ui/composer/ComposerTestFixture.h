/*
 * Puts a real ComposerView on screen with a fake main window behind it, for the composer's tests.
 * An action in the view calls a setter of the host; the setter edits the state, works out again
 * whether generation is allowed and emits composerStateChanged, after which the state can be read
 * anew. Calls that would start work elsewhere are counted, noted or dropped. Tests push state from
 * the other side through change() and find the view's parts by object name.
 */
#pragma once

#include "foundation/DefaultsStore.h"
#include "support/ManualToastClock.h"
#include "support/TestEnvironment.h"
#include "ui/composer/ComposerView.h"
#include "ui/composer/PromptLibraryCard.h"
#include "voices/community/VoiceExplorerService.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quenla::test {

// The main window's side as the composer sees it: the state it hands over, and a record of the
// calls the composer makes.
class FakeHost : public ComposerHost {
public:
    // Starts with a bundled model and no text, so generation is blocked at first. validate() is
    // called directly because nobody is connected to the signal yet.
    FakeHost()
    {
        state.currentModel = SpeechModelDescriptor::kokoro();
        state.selectedModelID = state.currentModel.id;
        state.installState = SpeechModelInstallState::bundled;
        validate();
    }

    // Returns a copy, so a caller holds the state of that moment and has to ask again after a
    // change.
    ComposerState composerState() const override { return state; }
    // The order matters: the derived fields are worked out before the signal, so listeners see a
    // state that agrees with itself. What an edit writes to canGenerate or the validation message
    // is overwritten. The signal goes out even if the edit did nothing, so an empty edit serves as
    // a refresh.
    void change(const std::function<void(ComposerState &)> &edit)
    {
        edit(state);
        validate();
        emit composerStateChanged();
    }
    // As the main window does: an empty text cannot be generated.
    void validate()
    {
        // Voice design is exempt and can generate without a text. Elsewhere the text is trimmed
        // first, so one of spaces and line breaks counts as empty.
        if (state.workspaceMode == ContentViewWorkspaceMode::voiceDesign) {
            state.generationValidationMessage.reset();
        } else {
            state.generationValidationMessage =
                state.text.trimmed().isEmpty()
                    ? std::optional<QString>(QStringLiteral("Enter some text to generate audio."))
                    : std::nullopt;
        }
        state.canGenerate = !state.generationValidationMessage;
    }

    void setComposerText(const QString &text) override
    {
        change([&](ComposerState &s) { s.text = text; });
    }
    // An empty override drops the call. A test that needs its effect has to bring it about through
    // change().
    void setSelectedModelID(const QString &) override {}
    void setSelectedNav(NavigationItem item) override { navigations.push_back(item); }
    void setDetectedLanguage(std::optional<SpeechLanguage> language) override
    {
        change([&](ComposerState &s) { s.detectedLanguage = language; });
    }
    void setShowVoiceBrowser(bool) override {}
    void setCommunityVoiceSearch(const QString &) override {}
    void setCommunityVoiceSort(const QString &) override {}
    void setCommunityVoiceLang(const QString &) override {}
    void setStyleInstruction(const QString &style) override
    {
        change([&](ComposerState &s) { s.currentPreferences.styleInstruction = style; });
    }
    void setVoiceSettings(const VoiceSettings &settings) override
    {
        change([&](ComposerState &s) { s.currentPreferences.voiceSettings = settings; });
    }
    // Only counts: isGenerating stays as it is until a test sets it.
    void triggerGeneration() override { ++generations; }
    void showOpenPanel() override {}
    void cancelActiveGeneration() override { ++cancellations; }
    // Notes the language but leaves both the selected and the detected one alone, so applying a
    // suggestion does not clear it here.
    void applyDetectedLanguage(SpeechLanguage language) override { applied.push_back(language); }
    void toggleInstallation(const SpeechModelDescriptor &model) override
    {
        installs.push_back(model.id);
    }
    void startImportProfileFlow() override {}
    // All that the mutation does to the preferences goes out as one change with one signal.
    void
    updateCurrentPreferences(const std::function<void(SpeechModelPreferences &)> &mutation) override
    {
        change([&](ComposerState &s) { mutation(s.currentPreferences); });
    }
    void deleteProfile(const ReferenceVoiceProfile &) override {}
    void selectPresetVoice(const SpeechVoiceOption &) override {}
    void selectProfile(const ReferenceVoiceProfile &) override {}
    void languageChanged(std::optional<SpeechLanguage>) override {}
    void addCurrentTextToQueue() override {}

    // Open for tests to read. Writing to it directly skips both validate() and the signal, so
    // edits belong in change().
    ComposerState state;
    int generations = 0;
    int cancellations = 0;
    std::vector<SpeechLanguage> applied;
    std::vector<QString> installs;
    std::vector<NavigationItem> navigations;
};

// Inline, as more than one test file includes this header. The model says nothing of being
// installed; that is part of the host's state, which tests set next to it.
inline SpeechModelDescriptor fishModel()
{
    SpeechModelDescriptor model;
    model.id = QStringLiteral("fish-s2-pro");
    model.displayName = QStringLiteral("Fish Audio S2 Pro");
    model.repoID = QStringLiteral("fish/s2-pro");
    model.estimatedDownloadSizeGB = 10.0;
    model.features.supportsFishControls = true;
    model.features.supportsReferenceCloning = true;
    model.features.supportsSpeedControl = true;
    return model;
}

// Bundled demo samples of these names.
inline std::vector<ReferenceVoiceProfile> demoProfiles(std::initializer_list<const char *> names)
{
    std::vector<ReferenceVoiceProfile> demos;
    for (const char *name : names) {
        ReferenceVoiceProfile demo;
        // The ids are new on every call. To compare ids later, keep the returned list and do not
        // call this again.
        demo.id = QUuid::createUuid();
        demo.name = QString::fromLatin1(name);
        demo.transcript = QStringLiteral("A short line the sample speaks.");
        demo.origin = ReferenceVoiceProfile::Origin::bundledDemo;
        demos.push_back(demo);
    }
    return demos;
}

// The order of the members is needed: the toasts take the clock, the preview takes the toasts, and
// the catalogue takes the defaults. The view comes last and is destroyed first, while everything
// it points to still lives.
struct Fixture {
    FakeHost host;
    DefaultsStore defaults{test::currentEnvironment().configHome() + QStringLiteral("/q.conf"),
                           QString()};
    ManualToastClock toastClock;
    ToastManager toasts{toastClock};
    // The voice picker's own preview player and catalogue client.
    VoicePreviewService preview{{}, toasts};
    VoiceExplorerService catalogue{currentEnvironment().dataHome() + QStringLiteral("/voices"),
                                   nullptr, defaults};
    std::unique_ptr<ComposerView> view;

    explicit Fixture(ComposerEnvironment environment = {})
    {
        // The fixture's own services replace those in the environment passed in; its other fields,
        // such as the callbacks for the history, are kept.
        environment.defaults = &defaults;
        environment.preview = &preview;
        environment.toasts = &toasts;
        environment.catalogue = &catalogue;
        environment.systemMemoryGB = 32;
        view = std::make_unique<ComposerView>(&host, std::move(environment));
        view->resize(760, 560);
        view->show();
        // Keyboard shortcuts reach only the active window.
        view->activateWindow();
        // An EXPECT, because an ASSERT returns from its function and cannot be used in a
        // constructor.
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
    }

    // Gives the first match, or null. Some parts are made only when they first show, so null can
    // also mean "not yet".
    template <class T> T *child(const char *name) const
    {
        return view->findChild<T *>(QString::fromLatin1(name));
    }
    // Lets pending layout passes run, then saves a picture for a developer to look at.
    void shot(QWidget *widget, const char *name) const
    {
        test::settleEvents();
        test::saveScreenshot(widget, QString::fromLatin1(name));
    }
    QPlainTextEdit *editor() const { return child<QPlainTextEdit>("composerEditor"); }
    // The shown library card of a prompt (cards of an earlier build wait hidden for deletion).
    // It is scrolled into view, since clicks reach only what is on screen.
    PromptLibraryCard *card(int promptId) const
    {
        for (PromptLibraryCard *card : view->findChildren<PromptLibraryCard *>()) {
            if (card->promptId() == promptId && !card->isHidden()) {
                child<QScrollArea>("voiceDesignScroll")->ensureWidgetVisible(card);
                test::settleEvents();
                return card;
            }
        }
        return nullptr;
    }
    // Puts the focus in the write editor itself, so it proves nothing about where the keyboard was
    // before.
    void type(const QString &text) const
    {
        editor()->setFocus();
        QTest::keyClicks(editor(), text);
    }
};

} // namespace quenla::test
