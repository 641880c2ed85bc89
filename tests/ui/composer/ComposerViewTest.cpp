/*
 * Works the composer through its widgets and checks what it shows, what reaches the host and how
 * its parts are laid out. A test builds a Fixture, as a rule brings the host to one model and
 * workspace through change(), then clicks or types and compares the widgets with the host's state
 * or its record of calls. Where a result comes only with a later pass of the event loop, such as a
 * layout or a closing popover, events are settled before the check. The pictures are for people to
 * look at; no check depends on them.
 */
#include "ComposerTestFixture.h"

#include "ui/composer/ComposerView.h"
#include "ui/composer/InstallBanner.h"
#include "ui/composer/PromptLibraryCard.h"
#include "ui/composer/FineTunePopoverView.h"
#include "ui/composer/OmniVoiceLanguageListModel.h"
#include "ui/composer/OmniVoiceLanguagePickerSheet.h"

#include "foundation/DefaultsStore.h"
#include "support/TestEnvironment.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/ControlPill.h"
#include "workspace/composer/ControlBarRules.h"
#include "workspace/composer/VoiceDesignDefaults.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSlider>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// Every pair of shown children of `parent` that overlap, as "name/name" texts.
QStringList overlappingChildren(const QWidget *parent)
{
    QList<const QWidget *> shown;
    for (const QObject *object : parent->children()) {
        const auto *widget = qobject_cast<const QWidget *>(object);
        // isHidden() is true only for a widget that is itself hidden, so children still count when
        // an ancestor is out of sight. Windows are left out because their geometry is in screen
        // coordinates, and empty rectangles because they cover nothing.
        if (widget && !widget->isHidden() && !widget->isWindow() && !widget->geometry().isEmpty())
            shown.append(widget);
    }
    QStringList overlaps;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            // Neighbours that only touch do not intersect: one that ends at row 39 and one that
            // starts at row 40 are fine. The text gives the first one's bottom and the second
            // one's top, so "a/b 45>40" tells how far they run into each other. First and second
            // follow the order of the children, not their place on screen.
            if (shown[i]->geometry().intersects(shown[j]->geometry()))
                overlaps.append(shown[i]->objectName() + u'/' + shown[j]->objectName() + u' ' +
                                QString::number(shown[i]->geometry().bottom()) + u'>' +
                                QString::number(shown[j]->geometry().top()));
        }
    }
    return overlaps;
}

} // namespace

// Follows one composer from empty to typed. The validation message and the disabled buttons come
// from the host's validate(), and the counts from the text that was typed.
TEST(ComposerView, emptyTextBlocksGenerationAndCountsShowOnceTyped)
{
    Fixture f;
    EXPECT_TRUE(f.child<QLabel>("validationMessage")->isVisible());
    EXPECT_EQ(f.child<QLabel>("validationMessage")->text(),
              QStringLiteral("Enter some text to generate audio."));
    EXPECT_FALSE(f.child<QPushButton>("generateButton")->isEnabled());
    EXPECT_FALSE(f.child<QPushButton>("queueButton")->isEnabled());
    EXPECT_TRUE(f.child<QWidget>("emptyState")->isVisible());
    f.shot(f.view.get(), "composer-empty");

    f.type(QStringLiteral("Hello world"));
    EXPECT_EQ(f.host.state.text, QStringLiteral("Hello world"));
    EXPECT_EQ(f.child<QLabel>("countsLabel")->text(), QStringLiteral("11 chars · 2 words · ~0s"));
    EXPECT_TRUE(f.child<QPushButton>("generateButton")->isEnabled());
    EXPECT_FALSE(f.child<QWidget>("emptyState")->isVisible());
    // The shortcut is sent to the editor, where the user's keyboard is while writing. The fake
    // host only counts the call, so the composer stays ready and the test can go on.
    QTest::keyClick(f.editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(f.host.generations, 1);

    f.host.setComposerText(QString::fromUtf8("👍🏽 ok"));
    // The thumb with its skin tone is two code points and four UTF-16 units, yet counts as one
    // character. With the space, the "o" and the "k" that makes 4, where QString::size() would
    // give 7.
    EXPECT_EQ(f.child<QLabel>("countsLabel")->text(), QStringLiteral("4 chars · 2 words · ~0s"));
    f.shot(f.view.get(), "composer-typed");
}

// Uses one fixture for both kinds of tags. The text is emptied between the parts, so each
// comparison sees only what the clicks before it wrote.
TEST(ComposerView, fishAutocompleteStripAndBreezeChips)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel = fishModel();
        s.installState = SpeechModelInstallState::installed;
    });
    f.type(QStringLiteral("Hi [la"));
    const auto &autocomplete = f.view->bracketAutocomplete();
    ASSERT_TRUE(autocomplete.visible);
    QStringList rows;
    for (QPushButton *row : f.view->findChildren<QPushButton *>(QStringLiteral("autocompleteRow")))
        rows.append(row->accessibleName());
    // The order is part of the check. For "la" the names that begin with it come first, then
    // "audience laughter", where a later word does, and last "playful", which has it inside a
    // word.
    EXPECT_EQ(rows,
              (QStringList{"laugh", "laughing", "laughing tone", "audience laughter", "playful"}));
    EXPECT_NE(f.child<QLabel>("autocompleteHint"), nullptr);
    f.shot(f.view.get(), "composer-fish-autocomplete");
    QPushButton *laugh =
        f.view->findChildren<QPushButton *>(QStringLiteral("autocompleteRow")).front();
    QTest::mouseClick(laugh, Qt::LeftButton);
    // The row replaces the unfinished "[la" with the whole tag and a space; adding to it would
    // give "[la[laugh]".
    EXPECT_EQ(f.host.state.text, QStringLiteral("Hi [laugh] "));
    EXPECT_FALSE(f.view->bracketAutocomplete().visible);

    f.host.setComposerText(QString());
    for (QPushButton *chip : f.view->findChildren<QPushButton *>(QStringLiteral("tagChip"))) {
        if (chip->text() == QStringLiteral("[whisper]"))
            QTest::mouseClick(chip, Qt::LeftButton);
    }
    EXPECT_EQ(f.host.state.text, QStringLiteral("[whisper] "));

    f.host.change([](ComposerState &s) {
        s.text.clear();
        // The features are reset first, or the flags of the Fish model would stay on beside the
        // Breeze one.
        s.currentModel.features = {};
        s.currentModel.features.supportsBreezeControls = true;
        s.currentModel.id = QStringLiteral("breeze-tts-2");
    });
    // Looks the chips up again on every call and returns right after the click, so no pointer is
    // used after the click has changed the text. A missing title is reported by name instead of
    // being passed over.
    auto clickChip = [&](const QString &title) {
        for (QPushButton *chip : f.view->findChildren<QPushButton *>(QStringLiteral("tagChip"))) {
            if (chip->text() == title) {
                QTest::mouseClick(chip, Qt::LeftButton);
                return;
            }
        }
        ADD_FAILURE() << "no chip " << title.toStdString();
    };
    clickChip(QStringLiteral("(laugh)"));
    clickChip(QString::fromUtf8("[笑]"));
    // Each chip writes its text and one space. The second finds a space before it already and adds
    // no other.
    EXPECT_EQ(f.host.state.text, QString::fromUtf8("(laugh) [笑] "));
    f.shot(f.view.get(), "composer-breeze");
}

// Takes the banner through not installed, starting, downloading and failed. The fake host only
// notes the request to install, so each later stage is set by hand.
TEST(ComposerView, installBannerForAModelNotYetInstalled)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel = fishModel();
        s.installState = SpeechModelInstallState::notInstalled;
    });
    auto *banner = f.child<InstallBanner>("installBanner");
    ASSERT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->title(), QStringLiteral("Fish Audio S2 Pro needs to be installed"));
    QPushButton *install = f.child<QPushButton>("installButton");
    QTest::mouseClick(install, Qt::LeftButton);
    EXPECT_EQ(f.host.installs, std::vector<QString>{QStringLiteral("fish-s2-pro")});
    f.shot(f.view.get(), "composer-install-banner");

    // The first record knows nothing yet: a spinner with the phase.
    f.host.change([](ComposerState &s) {
        s.installState = SpeechModelInstallState::installing;
        s.currentInstallRecord =
            BridgeInstallProgress{QStringLiteral("starting"), 0, QString(), {}, {}, {}};
    });
    // The same banner pointer is used to the end, so the banner has to change its contents in
    // place.
    EXPECT_EQ(banner->title(), QStringLiteral("Installing Fish Audio S2 Pro"));
    EXPECT_FALSE(banner->showsMeasuredProgress());
    EXPECT_TRUE(f.child<QWidget>("installWaiting")->isVisible());
    EXPECT_EQ(f.child<QLabel>("installWaitingText")->text(), QStringLiteral("Preparing install…"));
    EXPECT_FALSE(install->isVisible());

    // 1 GB of 4 GB fills a quarter, whatever the percentage says.
    f.host.change([](ComposerState &s) {
        s.currentInstallRecord = BridgeInstallProgress{
            QStringLiteral("downloading"), 90, QString(), 12.5, 1'000'000'000, 4'000'000'000};
    });
    EXPECT_TRUE(banner->showsMeasuredProgress());
    EXPECT_FALSE(f.child<QWidget>("installWaiting")->isVisible());
    // The bar counts in thousandths: 1,000,000,000 of 4,000,000,000 bytes is 0.25, which gives
    // 250. The label beside it still shows the 90 that the record reports.
    EXPECT_EQ(banner->progressValue(), 250);
    EXPECT_EQ(f.child<QLabel>("installPhase")->text(), QStringLiteral("Downloading model"));
    EXPECT_EQ(f.child<QLabel>("installPercent")->text(), QStringLiteral("90%"));
    // The sizes are divided by 1024 three times, although the label says GB: 1,000,000,000 bytes
    // come to 0.93 and show as 0.9, and 4,000,000,000 come to 3.73 and show as 3.7.
    EXPECT_EQ(f.child<QLabel>("installDetail")->text(),
              QString::fromUtf8("0.9 GB / 3.7 GB · 12.5 MB/s"));
    f.shot(banner, "composer-install-progress");

    // A failed install brings Install back as the retry.
    f.host.change([](ComposerState &s) { s.installState = SpeechModelInstallState::failed; });
    // The download record is still in the state at this point. It is the install state that
    // decides whether progress shows, not the presence of a record.
    EXPECT_FALSE(banner->showsMeasuredProgress());
    EXPECT_TRUE(install->isVisible());
}

// A designed voice can be saved only when the history holds a recording made from the present
// description. The test looks at the button and its shortcut without such a recording, then with
// one.
TEST(ComposerView, designedVoicePillAndSaveNeedAMatchingPreview)
{
    // Both lists are declared before the fixture, as the callbacks hold references to them and
    // must not outlive them.
    std::vector<ComposerHistoryEntry> history;
    std::vector<qsizetype> saved;
    ComposerEnvironment environment;
    environment.historyEntries = [&] { return history; };
    environment.requestSaveDesignedVoice = [&](qsizetype index) { saved.push_back(index); };
    Fixture f(environment);
    f.host.change([](ComposerState &s) {
        s.currentModel.id = QStringLiteral("qwen3-voice-design");
        s.currentModel.features = {};
        s.currentModel.features.supportsVoiceDesign = true;
        s.currentPreferences.voiceDesignPrompt = QStringLiteral("A calm, soothing narrator.");
        s.text = QStringLiteral("Hello");
    });
    auto *pill = f.child<ControlPill>("designedVoicePill");
    ASSERT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->value(), QStringLiteral("A calm"));
    QTest::mouseClick(pill, Qt::LeftButton);
    // The pill takes the user to the voice design page. The fake host only notes that, so the
    // workspace is switched by hand below.
    EXPECT_EQ(f.host.navigations, std::vector<NavigationItem>{NavigationItem::voiceDesign});
    f.shot(f.view.get(), "composer-designed-voice-pill");

    f.host.change([](ComposerState &s) {
        s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
        s.text.clear();
    });
    auto *save = f.child<QPushButton>("saveDesignedVoiceButton");
    ASSERT_TRUE(save->isVisible());
    EXPECT_FALSE(save->isEnabled());
    // The shortcut is tried as well as the button, since it must not get past the button being
    // disabled.
    QTest::keyClick(f.view.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_TRUE(saved.empty());

    // The request takes its model, description and voice settings from the present state, so that
    // it matches what the composer would generate now. Its text is different, which does not stand
    // in the way of saving.
    SpeechGenerationRequest request;
    request.modelID = QStringLiteral("qwen3-voice-design");
    request.voiceDesignPrompt = f.host.state.currentPreferences.voiceDesignPrompt;
    request.voiceSettings = f.host.state.currentPreferences.voiceSettings;
    request.text = QStringLiteral("Today we are testing");
    // The matching entry is placed second, behind one that has no request. The index 1 expected
    // below is thus a place in the whole history and not among the matches.
    history = {{QStringLiteral("kokoro"), std::nullopt}, {request.modelID, request}};
    // The composer is not told when the list behind the callback changes. The empty edit sends the
    // signal that makes it look again.
    f.host.change([](ComposerState &) {});
    EXPECT_TRUE(save->isEnabled());
    // Sent to the description's editor this time: saving has to work while the user is typing
    // there.
    QTest::keyClick(f.child<QPlainTextEdit>("promptEditor"), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(saved, std::vector<qsizetype>{1});
}

TEST(ComposerView, voiceDesignLibraryFavouritesAndPalette)
{
    Fixture f;
    // A damaged list on purpose, with empty parts and one that is no number. It is stored before
    // the first visit, which is when the library is made.
    f.defaults.setValue(QLatin1String(VoiceDesignDefaults::kFavoritePromptIdsKey),
                        QStringLiteral(",5,,12,x,"));
    f.host.change([](ComposerState &s) {
        s.currentModel.id = QStringLiteral("qwen3-voice-design");
        s.currentModel.features = {};
        s.currentModel.features.supportsVoiceDesign = true;
        s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
    });
    // First visit with an empty prompt opens the panel once.
    EXPECT_TRUE(f.view->isInspirationPanelShown());
    EXPECT_TRUE(f.defaults.boolean(QLatin1String(VoiceDesignDefaults::kHasOpenedInspirationKey)));
    EXPECT_EQ(f.child<QLabel>("libraryCount")->text(), QStringLiteral("50"));
    f.shot(f.view.get(), "composer-voice-design");

    ASSERT_NE(f.card(7), nullptr);
    QTest::mouseClick(f.card(7)->favoriteButton(), Qt::LeftButton);
    // Adding 7 writes the list anew: 5 and 12 are kept, the empty parts and the "x" are dropped,
    // and the numbers stand in rising order.
    EXPECT_EQ(f.defaults.string(QLatin1String(VoiceDesignDefaults::kFavoritePromptIdsKey)),
              QStringLiteral("5,7,12"));

    // Marking a favourite may build the cards again, so events are settled and the next card is
    // looked up anew.
    test::settleEvents();
    ASSERT_NE(f.card(12), nullptr);
    QTest::mouseClick(f.card(12), Qt::LeftButton, {}, QPoint(30, 40));
    EXPECT_EQ(f.host.state.currentPreferences.voiceDesignPrompt,
              VoiceDesignPromptLibrary::prompt(12)->prompt);
    for (QPushButton *chip : f.view->findChildren<QPushButton *>(QStringLiteral("paletteChip"))) {
        if (chip->text() == QStringLiteral("weary")) {
            QTest::mouseClick(chip, Qt::LeftButton);
            break;
        }
    }
    // The description of prompt 12 ends in "fiction."; the chip adds a space, its word and another
    // space, ready for the next word.
    EXPECT_TRUE(f.host.state.currentPreferences.voiceDesignPrompt.endsWith(
        QStringLiteral("fiction. weary ")));
    EXPECT_TRUE(f.child<QLabel>("promptStatus")->isVisible());
}

// The voice-design card is made the first time Voice Design shows it, from the state of that
// moment, and then kept: writing never pays for it, and a second visit finds the same editor.
TEST(ComposerView, voiceDesignCardIsMadeOnItsFirstVisitAndKept)
{
    // Checks both halves of the rule by looking for the editor: null until the first visit, and
    // the very same object on the second.
    Fixture f;
    EXPECT_EQ(f.child<QPlainTextEdit>("promptEditor"), nullptr);
    const QString prompt = QStringLiteral("A warm, gravelly storyteller.");
    f.host.change([&](ComposerState &s) {
        s.currentModel.id = QStringLiteral("qwen3-voice-design");
        s.currentModel.features = {};
        s.currentModel.features.supportsVoiceDesign = true;
        s.currentPreferences.voiceDesignPrompt = prompt;
        s.text = QStringLiteral("Hello there");
    });
    // A model that designs voices, but the write workspace: still nothing made.
    EXPECT_EQ(f.child<QPlainTextEdit>("promptEditor"), nullptr);

    f.host.change(
        [](ComposerState &s) { s.workspaceMode = ContentViewWorkspaceMode::voiceDesign; });
    auto *editor = f.child<QPlainTextEdit>("promptEditor");
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->toPlainText(), prompt);
    // A preview text written before the first visit opens the preview editor with it.
    auto *preview = f.child<QPlainTextEdit>("previewEditor");
    ASSERT_NE(preview, nullptr);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->toPlainText(), QStringLiteral("Hello there"));
    editor->setFocus();
    // The editor was filled from the state, so the cursor is moved to the end before typing;
    // otherwise the new words could land in front of the description.
    editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(editor, QStringLiteral(" Slow."));
    EXPECT_EQ(f.host.state.currentPreferences.voiceDesignPrompt, prompt + QStringLiteral(" Slow."));

    f.host.change([](ComposerState &s) { s.workspaceMode = ContentViewWorkspaceMode::write; });
    EXPECT_FALSE(editor->isVisible());
    f.host.change(
        [](ComposerState &s) { s.workspaceMode = ContentViewWorkspaceMode::voiceDesign; });
    // Comparing with a list of this one pointer rules out two things at once: an editor made anew
    // and a second one beside it.
    EXPECT_EQ(f.view->findChildren<QPlainTextEdit *>(QStringLiteral("promptEditor")),
              QList<QPlainTextEdit *>{editor});
    EXPECT_TRUE(editor->isVisible());
}

// Shows the language suggestion together with an engine error. The error's text holds tags, which
// must come out as plain characters.
TEST(ComposerView, languageSuggestionAppliesOrDismisses)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.engineErrorMessage = QStringLiteral("<b>not bold</b>");
        s.selectedLanguage = SpeechLanguage::englishUS;
        s.detectedLanguage = SpeechLanguage::french;
    });
    ASSERT_TRUE(f.child<QWidget>("languageSuggestion")->isVisible());
    EXPECT_EQ(f.child<QLabel>("languageSuggestionTitle")->text(),
              QStringLiteral("French detected"));
    EXPECT_TRUE(f.child<QWidget>("statusBanner")->isVisible());
    // User and remote texts are never read as markup.
    for (QLabel *label : f.view->findChildren<QLabel *>())
        EXPECT_NE(label->textFormat(), Qt::RichText);
    f.shot(f.view.get(), "composer-banners");
    QTest::mouseClick(f.child<QPushButton>("applyLanguage"), Qt::LeftButton);
    // The fake host notes the choice but leaves the detected language in place, so the suggestion
    // is still there for the click on dismiss.
    EXPECT_EQ(f.host.applied, std::vector<SpeechLanguage>{SpeechLanguage::french});
    QTest::mouseClick(f.child<QPushButton>("dismissLanguage"), Qt::LeftButton);
    // Dismissing goes back to the host as a detected language of none, and that state is what
    // hides the suggestion.
    EXPECT_FALSE(f.host.state.detectedLanguage);
    EXPECT_FALSE(f.child<QWidget>("languageSuggestion")->isVisible());
}

// The composer's width in the real window: its smallest, its usual one beside a wide and a narrow
// sidebar, and a large screen.
TEST(ComposerView, voiceDesignCardLaysOutWithoutOverlapsAtWindowSizes)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel.id = QStringLiteral("qwen3-voice-design");
        s.currentModel.features = {};
        s.currentModel.features.supportsVoiceDesign = true;
        s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
        s.text = QStringLiteral("A short preview sentence.");
    });
    // The rest of the test measures the inspiration panel, so it has to be open. An empty
    // description on the first visit opens it without a click.
    ASSERT_TRUE(f.view->isInspirationPanelShown());
    QTest::mouseClick(
        f.view->findChildren<QToolButton *>(QStringLiteral("characteristicHeader")).front(),
        Qt::LeftButton);
    const QList<QSize> sizes = {{560, 520}, {760, 560}, {820, 600}, {1000, 680}, {1400, 900}};
    // One composer goes through all the sizes, so each layout has to recover from the one before
    // it and not only be right when newly made.
    for (const QSize &size : sizes) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        f.view->resize(size);
        test::settleEvents();
        auto *panel = f.child<QWidget>("inspirationPanel");
        auto *grid = f.child<QWidget>("libraryGrid");
        ASSERT_NE(panel, nullptr);
        // Compared with an empty list and not only tested for being empty, so that a failure
        // prints the names of the pairs that overlap.
        EXPECT_EQ(overlappingChildren(panel), QStringList());
        EXPECT_EQ(overlappingChildren(grid), QStringList());
        EXPECT_EQ(overlappingChildren(f.child<QWidget>("voiceDesignCard")), QStringList());
        EXPECT_EQ(overlappingChildren(f.view.get()), QStringList());
        // Each card is tall enough for its content and the two columns share the width.
        const QList<PromptLibraryCard *> cards = grid->findChildren<PromptLibraryCard *>();
        // Without the count, the loop would also pass on a library with no cards.
        ASSERT_EQ(cards.size(), 50);
        for (PromptLibraryCard *card : cards) {
            // The text in a card wraps, so a narrower column needs a taller card. Less than the
            // height for its width would cut the text off.
            EXPECT_GE(card->height(), card->heightForWidth(card->width())) << card->promptId();
            EXPECT_LE(card->geometry().right(), grid->width()) << card->promptId();
        }
        // One pixel of difference is allowed, because an odd width cannot be halved: 701 pixels
        // give columns of 350 and 351.
        EXPECT_LE(std::abs(cards[0]->width() - cards[1]->width()), 1);
        if (size.width() == 820)
            f.shot(f.child<QWidget>("voiceDesignCard"), "composer-voice-design-whole-card");
        f.shot(f.view.get(), QStringLiteral("composer-voice-design-%1x%2")
                                 .arg(size.width())
                                 .arg(size.height())
                                 .toLatin1()
                                 .constData());
    }
}

// Follows the popover through opening, choosing a preset, a change from outside and both ways of
// closing. The values are read from the host's state, which shows that a choice is stored at once
// and does not wait for the popover to close.
TEST(ComposerView, stylePillTogglesTheFineTunePopoverThatStoresAtOnce)
{
    Fixture f;
    f.host.change([](ComposerState &s) { s.hasAdvancedControls = true; });
    auto *pill = f.child<ControlPill>("stylePill");
    ASSERT_TRUE(pill->isVisible());
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(f.view->isFineTunePopoverShown());
    // Being shown and being there are checked separately; the content is then cast, since the
    // popover itself is only a frame around it.
    ASSERT_NE(f.view->fineTunePopover(), nullptr);
    auto *popover = qobject_cast<FineTunePopoverView *>(f.view->fineTunePopover()->content());
    ASSERT_NE(popover, nullptr);
    // It opens under the pill.
    EXPECT_GE(f.view->fineTunePopover()->geometry().top(),
              pill->mapToGlobal(QPoint(0, pill->height())).y());

    // Kokoro's presets write the whole voice settings; the highlight follows what was stored.
    ASSERT_NE(popover->presetSelector(), nullptr);
    PresetCard *card = popover->presetSelector()->cards().back();
    QTest::mouseClick(card, Qt::LeftButton);
    // The expected preset is taken from the card, so the test does not depend on which preset is
    // last in the row.
    EXPECT_EQ(f.host.state.currentPreferences.voiceSettings.activePreset, card->preset());
    EXPECT_TRUE(card->isSelected());
    f.shot(f.view->fineTunePopover(), "composer-fine-tune-popover");

    // The speed menu's rule: choosing a speed clears the preset, and the open popover follows.
    f.host.updateCurrentPreferences(
        [](SpeechModelPreferences &preferences) { ComposerRules::applySpeed(preferences, 1.5); });
    // The change came from the host and not from the popover, so the card lost its mark because
    // the open popover read the state again.
    EXPECT_FALSE(card->isSelected());

    // A second click closes it; switching the model closes it too.
    QTest::mouseClick(pill, Qt::LeftButton);
    // The popover goes away through the event loop. Only after that does the view report null, and
    // the next click can open a new one.
    test::settleEvents();
    EXPECT_FALSE(f.view->isFineTunePopoverShown());
    EXPECT_EQ(f.view->fineTunePopover(), nullptr);
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(f.view->isFineTunePopoverShown());
    // hasAdvancedControls is still true here, so it is the change of model that closes the popover
    // and not the loss of its pill.
    f.host.change([](ComposerState &s) { s.currentModel = fishModel(); });
    test::settleEvents();
    EXPECT_FALSE(f.view->isFineTunePopoverShown());
}

TEST(ComposerView, omniVoicePillOpensTheLanguagePickerAndStoresTheChoice)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel.id = QStringLiteral("omnivoice");
        s.currentModel.displayName = QStringLiteral("OmniVoice");
        s.currentModel.features = {};
        s.currentModel.features.supportsLanguageSelection = true;
        s.currentModel.features.supportsReferenceCloning = true;
    });
    auto *pill = f.child<ControlPill>("omniVoiceLanguagePill");
    ASSERT_TRUE(pill->isVisible());
    // The ordinary language menu may be missing or hidden; both mean that the user sees only the
    // OmniVoice pill.
    EXPECT_FALSE(f.child<ControlPill>("languageMenu") &&
                 f.child<ControlPill>("languageMenu")->isVisible());
    EXPECT_EQ(pill->value(), QStringLiteral("Auto"));
    QTest::mouseClick(pill, Qt::LeftButton);
    ASSERT_TRUE(f.view->isOmniVoiceLanguagePickerShown());
    auto *picker =
        qobject_cast<OmniVoiceLanguagePickerSheet *>(f.view->omniVoiceLanguagePopover()->content());
    ASSERT_NE(picker, nullptr);
    f.shot(f.view->omniVoiceLanguagePopover(), "composer-omnivoice-picker");

    QTest::keyClicks(picker->searchField(), QStringLiteral("French"));
    OmniVoiceLanguageListModel *model = picker->model();
    int row = -1;
    // The list mixes languages with rows of other kinds, so the kind is checked as well as the
    // name. The name must match in full, since a search can leave other languages in the list too.
    for (int i = 0; i < model->rowCount(); ++i) {
        if (model->kind(i) == OmniVoiceLanguageListModel::RowKind::language &&
            model->data(model->index(i), OmniVoiceLanguageListModel::NameRole).toString() ==
                QStringLiteral("French")) {
            row = i;
            break;
        }
    }
    ASSERT_GE(row, 0);
    // Read before the click, because choosing closes the picker and its model need not be there
    // afterwards.
    const QString code =
        model->data(model->index(row), OmniVoiceLanguageListModel::CodeRole).toString();
    // visualRect() answers in the coordinates of the viewport, so the click goes to the viewport
    // and not to the list around it.
    const QRect rect = picker->list()->visualRect(model->index(row));
    QTest::mouseClick(picker->list()->viewport(), Qt::LeftButton, {}, rect.center());
    test::settleEvents();
    // Choosing a language stores it and closes the picker.
    EXPECT_EQ(f.host.state.currentPreferences.selectedOmniVoiceLanguageCode, code);
    EXPECT_FALSE(f.view->isOmniVoiceLanguagePickerShown());
    // The host stores the code while the pill shows the name, so the pill has to turn the one back
    // into the other.
    EXPECT_EQ(pill->value(), QStringLiteral("French"));
}

TEST(ComposerView, cloneCardPicksADemoOrShowsTheChosenSampleAtEverySize)
{
    // Seven samples, one more than the card offers, so that the limit of six is put to the test.
    const std::vector<ReferenceVoiceProfile> demos =
        demoProfiles({"Aria", "Brook", "Cedar", "Dune", "Ember", "Fjord", "Grove"});
    Fixture f;
    f.host.change([&](ComposerState &s) {
        s.currentModel = fishModel();
        s.installState = SpeechModelInstallState::installed;
        s.workspaceMode = ContentViewWorkspaceMode::clone;
        s.demoProfiles = demos;
    });
    // Six quick picks at most, each choosing its sample.
    const QList<QPushButton *> chips =
        f.view->findChildren<QPushButton *>(QStringLiteral("quickPickChip"));
    ASSERT_EQ(chips.size(), 6);
    for (const QSize &size : {QSize(560, 560), QSize(820, 600), QSize(1000, 700)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        f.view->resize(size);
        test::settleEvents();
        EXPECT_EQ(overlappingChildren(f.view.get()), QStringList());
        // If the smallest width the view asks for were larger than this, the window could not be
        // made this narrow.
        EXPECT_LE(f.view->minimumSizeHint().width(), size.width());
    }
    f.shot(f.view.get(), "composer-clone-pick");
    QTest::mouseClick(chips.at(1), Qt::LeftButton);
    // The second chip has to choose the second sample, so the chips keep the order of the list.
    // The fake host ignores selectProfile(), so the id can only have come through
    // updateCurrentPreferences().
    EXPECT_EQ(f.host.state.currentPreferences.selectedReferenceProfileID, demos.at(1).id);

    // The host stores just the id of the choice. The profile that goes with it is the main
    // window's to supply, so the test sets it.
    f.host.change([&](ComposerState &s) { s.activeReferenceProfile = demos.at(1); });
    EXPECT_NE(f.child<QPushButton>("changeSampleButton"), nullptr);
    f.view->resize(560, 560);
    test::settleEvents();
    EXPECT_EQ(overlappingChildren(f.view.get()), QStringList());
    f.shot(f.view.get(), "composer-clone-sample");
}

TEST(ComposerView, theChosenSampleShowsItsTranscriptOnOneLineEndingInAnEllipsisWhenLong)
{
    const QString longLine = QStringLiteral("This is a short sample of my voice for the cloning "
                                            "test, recorded in a quiet room with the window shut.");
    // Each pair is a transcript and the text its label should show. An empty second text stands
    // for "shortened", because where the cut falls depends on the font.
    const std::vector<std::pair<QString, QString>> cases{
        {QStringLiteral("A short line the sample speaks."),
         QStringLiteral("A short line the sample speaks.")},
        {QStringLiteral("Two lines\nof text."), QStringLiteral("Two lines of text.")},
        {longLine, QString()},
    };
    for (const auto &[transcript, shown] : cases) {
        SCOPED_TRACE(transcript.toStdString());
        std::vector<ReferenceVoiceProfile> demos = demoProfiles({"Aria"});
        demos.front().transcript = transcript;
        // A new composer for each transcript, so no label is left from the case before.
        Fixture f;
        f.view->resize(1000, 700);
        f.host.change([&](ComposerState &s) {
            s.currentModel = fishModel();
            s.installState = SpeechModelInstallState::installed;
            s.workspaceMode = ContentViewWorkspaceMode::clone;
            s.demoProfiles = demos;
            s.activeReferenceProfile = demos.front();
        });
        auto *label = f.child<QLabel>("cloneSampleTranscript");
        ASSERT_NE(label, nullptr);
        if (shown.isEmpty()) {
            // The label must end in the ellipsis character, and what remains without it must be
            // the beginning of the transcript, so words are dropped only at the end.
            EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << label->text().toStdString();
            EXPECT_TRUE(longLine.startsWith(label->text().chopped(1)));
        } else {
            EXPECT_EQ(label->text(), shown);
        }
        // The whole line fits the width it is given: nothing is cut off mid-letter.
        EXPECT_LE(label->sizeHint().width(), label->maximumWidth());
    }
}

// Leads one composer through the kinds of work, with the activity card in the place of the
// Generate button while any runs. The states are set by hand, as the fake host starts nothing.
TEST(ComposerView, activityCardFollowsTheWorkAndCancels)
{
    Fixture f;
    f.type(QStringLiteral("Hello world"));
    // The card is made the first time work runs.
    const auto card = [&f] { return f.child<QWidget>("activityCard"); };
    const auto status = [&f] { return f.child<QLabel>("activityStatus"); };
    const auto cancel = [&f] { return f.child<QPushButton>("cancelButton"); };
    EXPECT_FALSE(card() && card()->isVisible());
    EXPECT_TRUE(f.child<QPushButton>("generateButton")->isVisible());

    // The steps build on one another: an edit changes only its own fields, so "cancelling" is
    // still generating. The engine's message is the exception and is replaced in each step, which
    // is why "cancelling" no longer shows the name of the model.
    struct Step {
        const char *name;
        std::function<void(ComposerState &)> edit;
        QString engine;
        QString status;
        bool cancelShown;
        bool cancelEnabled;
    };
    const Step steps[] = {
        {"generating", [](ComposerState &s) { s.isGenerating = true; }, QString(),
         QStringLiteral("Generating audio…"), true, true},
        {"the engine names its work", [](ComposerState &) {},
         QStringLiteral("Generating with Kokoro…"), QStringLiteral("Generating with Kokoro…"), true,
         true},
        {"cancelling", [](ComposerState &s) { s.isCancellingGeneration = true; }, QString(),
         QStringLiteral("Stopping generation… Your text is kept."), true, false},
        {"storing the recording",
         [](ComposerState &s) {
             // Storing is the one step without a cancel button. Its last value is not looked at,
             // as the button's enabled state is compared only where the button shows.
             s.isGenerating = false;
             s.isCancellingGeneration = false;
             s.isSavingRecording = true;
         },
         QString(), QStringLiteral("Saving recording…"), false, false},
        {"a document, plain text name",
         [](ComposerState &s) {
             s.isSavingRecording = false;
             s.isGeneratingDocument = true;
             // The name holds tags on purpose: the status must show them as they are written. The
             // count behind it is the present chunk over the total, here 2/5.
             s.documentGenerationName = QStringLiteral("<b>Report</b>");
             s.documentCurrentChunk = 2;
             s.documentTotalChunks = 5;
         },
         QString(), QStringLiteral("Generating <b>Report</b>… 2/5"), true, true},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        f.host.change([&](ComposerState &s) {
            s.engineStatusMessage = step.engine;
            step.edit(s);
        });
        // Stops the test if the card was not made, before the lines below use it.
        ASSERT_NE(card(), nullptr);
        EXPECT_TRUE(card()->isVisible());
        EXPECT_FALSE(f.child<QPushButton>("generateButton")->isVisible());
        EXPECT_EQ(status()->text(), step.status);
        EXPECT_EQ(status()->textFormat(), Qt::PlainText);
        EXPECT_EQ(cancel()->isVisible(), step.cancelShown);
        if (step.cancelShown) {
            EXPECT_EQ(cancel()->isEnabled(), step.cancelEnabled);
        }
    }
    f.shot(f.view.get(), "composer-activity-document");
    // Works because the last step leaves the button shown and enabled. The click is only counted;
    // the card goes away when the state says that the work has ended.
    QTest::mouseClick(cancel(), Qt::LeftButton);
    EXPECT_EQ(f.host.cancellations, 1);

    f.host.change([](ComposerState &s) { s.isGeneratingDocument = false; });
    EXPECT_FALSE(card()->isVisible());
    EXPECT_TRUE(f.child<QPushButton>("generateButton")->isVisible());
}

TEST(ComposerView, speedMenuChecksTheNearRowAndStoresPacingWithoutThePreset)
{
    Fixture f;
    auto *pill = f.child<ControlPill>("speedMenu");
    ASSERT_NE(pill->menu(), nullptr);
    // The rows are built as the menu opens, from the stored pacing of that moment.
    auto checkedRows = [&] {
        // The signal is sent by hand, which fills the menu as opening would without putting it on
        // screen.
        emit pill->menu()->aboutToShow();
        QStringList checked;
        for (QAction *action : pill->menu()->actions()) {
            if (action->isChecked())
                checked << action->text();
        }
        return checked;
    };
    struct Case {
        float pacing;
        QStringList checked;
        QString pill;
    };
    // 1.004 is near enough to 1 to check that row and to show as "1.0x". 0.85 lies between the
    // rows: none is checked, yet the pill still shows the value. 0.75 matches its row exactly.
    const Case cases[] = {
        {1.004f, {QStringLiteral("1x (Normal)")}, QStringLiteral("1.0x")},
        {0.85f, {}, QStringLiteral("0.85x")},
        {0.75f, {QStringLiteral("0.75x")}, QStringLiteral("0.75x")},
    };
    for (const Case &c : cases) {
        f.host.change(
            [&](ComposerState &s) { s.currentPreferences.voiceSettings.pacing = c.pacing; });
        EXPECT_EQ(checkedRows(), c.checked) << c.pacing;
        EXPECT_EQ(pill->value(), c.pill) << c.pacing;
    }

    // Starts from a pacing with no row, a preset and an energy of its own, so that it can be seen
    // which of them a new speed touches.
    f.host.change([](ComposerState &s) {
        s.currentPreferences.voiceSettings.pacing = 0.85f;
        s.currentPreferences.voiceSettings.emotionEnergy = 0.3f;
        s.currentPreferences.voiceSettings.activePreset = VoiceStylePreset::measured;
    });
    // Called for its effect and not its result: the rows are built again, so the actions searched
    // below belong to the present menu.
    checkedRows();
    QAction *fast = nullptr;
    for (QAction *action : pill->menu()->actions()) {
        if (action->text() == QStringLiteral("1.5x"))
            fast = action;
    }
    ASSERT_NE(fast, nullptr);
    fast->trigger();
    const VoiceSettings &stored = f.host.state.currentPreferences.voiceSettings;
    EXPECT_FLOAT_EQ(stored.pacing, 1.5f);
    // A preset stands for a whole set of values, so it no longer holds once the speed is chosen by
    // itself. The energy of 0.3 stays, as only the pacing was replaced.
    EXPECT_FALSE(stored.activePreset.has_value());
    EXPECT_FLOAT_EQ(stored.emotionEnergy, 0.3f);
    EXPECT_EQ(pill->value(), QStringLiteral("1.5x"));
}

// Holds typing to a fixed set of objects: whatever a keystroke updates has to be changed in place.
// A part that makes or deletes a child for a key fails here, in the workspace named by the trace.
TEST(ComposerView, typingMakesNoObjectInAnyWorkspace)
{
    const std::vector<ReferenceVoiceProfile> demos = demoProfiles({"Aria", "Brook", "Cedar"});
    SpeechModelDescriptor designModel;
    designModel.id = QStringLiteral("qwen3-voice-design");
    designModel.features.supportsVoiceDesign = true;
    struct Case {
        const char *name;
        std::function<void(ComposerState &)> setUp;
        const char *editor;
    };
    const Case cases[] = {
        {"write, Kokoro", [](ComposerState &) {}, "composerEditor"},
        {"write, Fish strip",
         [](ComposerState &s) {
             s.currentModel = fishModel();
             s.installState = SpeechModelInstallState::installed;
         },
         "composerEditor"},
        {"clone, quick picks",
         [&](ComposerState &s) {
             s.currentModel = fishModel();
             s.installState = SpeechModelInstallState::installed;
             s.workspaceMode = ContentViewWorkspaceMode::clone;
             s.demoProfiles = demos;
         },
         "composerEditor"},
        {"clone, a chosen sample",
         [&](ComposerState &s) {
             s.currentModel = fishModel();
             s.installState = SpeechModelInstallState::installed;
             s.workspaceMode = ContentViewWorkspaceMode::clone;
             s.demoProfiles = demos;
             // The chosen sample comes on top of the demo list, so this case differs from the one
             // before by this line alone.
             s.activeReferenceProfile = demos.front();
         },
         "composerEditor"},
        // The inspiration panel opens by itself on a first visit: its library stays as it is.
        {"voice design, the description",
         [&](ComposerState &s) {
             s.currentModel = designModel;
             s.installState = SpeechModelInstallState::installed;
             s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
         },
         "promptEditor"},
        {"voice design, the preview text",
         [&](ComposerState &s) {
             s.currentModel = designModel;
             s.installState = SpeechModelInstallState::installed;
             s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
             // Without a text, the first visit would not open the preview editor that this case
             // types into.
             s.text = QStringLiteral("Hello");
         },
         "previewEditor"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.host.change(c.setUp);
        auto *editor = f.child<QPlainTextEdit>(c.editor);
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(editor->isVisible());
        editor->setFocus();
        // The first key shows the counts and hides the empty state; what the test counts is the
        // steady typing after it.
        QTest::keyClicks(editor, QStringLiteral("A"));
        // An object given to deleteLater() stays among the children until its event is handled.
        // Sending those events before both counts keeps leftovers out of them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        const QList<QObject *> before = f.view->findChildren<QObject *>();
        const QString typed = editor->toPlainText();
        QTest::keyClicks(editor, QStringLiteral("quick brown fox jumps over the lazy dog"));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The phrase has 32 letters and 7 spaces, which makes 39. The check shows that the editor
        // took every key, so an unchanged set of objects is not the result of lost typing.
        EXPECT_EQ(editor->toPlainText().size(), typed.size() + 39);
        // Every key reached the window.
        EXPECT_EQ(editor->objectName() == QStringLiteral("promptEditor")
                      ? f.host.state.currentPreferences.voiceDesignPrompt
                      : f.host.state.text,
                  editor->toPlainText());
        const QList<QObject *> after = f.view->findChildren<QObject *>();
        // The number makes a failure easy to read. The sets compare the objects themselves and
        // also catch one that was swapped for another.
        EXPECT_EQ(after.size(), before.size());
        EXPECT_EQ(QSet<QObject *>(after.begin(), after.end()),
                  QSet<QObject *>(before.begin(), before.end()));
    }
}

// The pointer to one card is kept throughout: the mark has to be moved on the existing cards, as
// building all of them again for each change of the description would be wasted work while the
// user types.
TEST(ComposerView, theLibraryMarksTheDescriptionInUseWithoutRemakingItsCards)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel.id = QStringLiteral("qwen3-voice-design");
        s.currentModel.features = {};
        s.currentModel.features.supportsVoiceDesign = true;
        s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
    });
    ASSERT_TRUE(f.view->isInspirationPanelShown());
    // The cards of the first build show with the next pass of the event loop.
    QCoreApplication::processEvents();
    PromptLibraryCard *card = f.card(12);
    ASSERT_NE(card, nullptr);
    EXPECT_FALSE(card->isActive());
    const QString prompt = VoiceDesignPromptLibrary::prompt(12)->prompt;
    f.host.updateCurrentPreferences(
        [&](SpeechModelPreferences &p) { p.voiceDesignPrompt = prompt; });
    // card() searches anew among the shown cards, so getting the same pointer back means that the
    // card was neither replaced nor hidden.
    EXPECT_EQ(f.card(12), card);
    EXPECT_TRUE(card->isActive());
    f.host.updateCurrentPreferences([&](SpeechModelPreferences &p) {
        p.voiceDesignPrompt = prompt + QStringLiteral(" Slow.");
    });
    EXPECT_EQ(f.card(12), card);
    // The mark needs the whole description to match: with " Slow." added it is no longer the
    // library's text, though it still begins with it.
    EXPECT_FALSE(card->isActive());
}
