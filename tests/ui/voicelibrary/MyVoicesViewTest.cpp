/*
 * Tests the voice library page by driving its real widgets with clicks and keys and reading back
 * rows, callbacks and accessibility names. Each test makes a PageFixture, fills in its samples and
 * stored prompts, and then calls build(), which gives the page closures over the fixture's
 * members. What the page does comes back as text: rowNames() for the list, and event and question
 * strings recorded by the callbacks. The preview player, settings and toasts belong to the fixture
 * and are shared with the page, so a test can also change or inspect them directly.
 */
#include "ui/voicelibrary/MyVoicesView.h"

#include "domain/SettingsService.h"
#include "foundation/DefaultsStore.h"
#include "support/SilentPlaybackEngine.h"
#include "support/ManualToastClock.h"
#include "support/ModelTester.h"
#include "support/TestEnvironment.h"
#include "ui/voicelibrary/DesignedVoiceDetailSheet.h"
#include "ui/voicelibrary/MyVoicesListModel.h"
#include "workspace/ToastManager.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <limits>

namespace quenla {
namespace {

using namespace MyVoicesLibrary;
using Kind = MyVoicesListModel::Kind;

// Every call gets a fresh id, so two samples with the same name still count as different voices.
// The audio file name is never opened here, because the fixture's audioURL answers with one shared
// tone.
ReferenceVoiceProfile sample(const QString &name, QStringList tags = {},
                             SpeechVoiceGender gender = SpeechVoiceGender::unknown,
                             QString description = {})
{
    ReferenceVoiceProfile profile;
    profile.id = QUuid::createUuid();
    profile.name = name;
    profile.audioFilename = name + ".wav";
    profile.traits.tags = std::move(tags);
    profile.traits.gender = gender;
    profile.traits.description = std::move(description);
    // One moment for every sample: the list puts the newest first and keeps the given order among
    // equals, so samples made a millisecond apart on a loaded machine would change the order.
    static const QDateTime created = QDateTime::currentDateTimeUtc();
    // The static is set by the first call in the process and shared by all tests. A test that
    // needs a definite order shifts createdAt itself, as with addSecs(-60) for the second sample.
    profile.createdAt = created;
    return profile;
}

// With the default model ID the prompt is listed as a designed voice; the tests pass other IDs to
// get prompts that are stored but not listed.
SavedDesignedVoice prompt(const QString &name, const QString &modelID = kLegacyDesignModelID)
{
    SavedDesignedVoice voice;
    voice.id = QUuid::createUuid();
    voice.name = name;
    voice.modelID = modelID;
    voice.prompt = QStringLiteral("A warm narrator with a slow, calm delivery.\nSecond line.");
    voice.language = SpeechLanguage::englishUS;
    // Three minutes back, which the detail sheet words as "saved 3 minutes ago". Unlike in
    // sample(), the clock is read on each call, so two prompts can differ in age and a test that
    // relies on their order copies createdAt.
    voice.createdAt = QDateTime::currentDateTimeUtc().addSecs(-180);
    return voice;
}

// Owns everything the page points to. The closures made in build() capture this fixture, so it has
// to stay in place and outlive the page.
struct PageFixture {
    PageFixture()
        : defaults(QDir(test::currentEnvironment().configHome()).filePath("Quenla/Quenla.conf"),
                   QString())
        , settings(defaults)
        , toasts(clock)
        , preview([](std::vector<float>,
                     int) { return std::make_unique<test::SilentPlaybackEngine>(); },
                  toasts)
    {
        tone = test::currentEnvironment().tempDir() + "/tone.wav";
        // execute() waits until sox has ended, so the tone is on disk before a test asks for a
        // preview. Tests that play it need sox on the machine.
        QProcess::execute("sox",
                          {"-n", "-r", "16000", "-c", "1", tone, "synth", "2", "sine", "300"});
    }

    // Call this after profiles, missingAudio and active are set. The first two are read again
    // through closures, but active is handed over once by value: a later change of it does not
    // reach the page, which is then told through setActiveReferenceProfileID().
    void build()
    {
        MyVoicesView::Inputs inputs;
        // Returns a copy of the vector as it stands at the time of the call, so a test can edit
        // profiles and call refresh() without building the page again.
        inputs.referenceProfiles = [this] { return profiles; };
        // nullopt stands for a sample whose audio is gone. All other samples share the one tone
        // file, so previews can be told apart only by their identifier.
        inputs.audioURL = [this](const ReferenceVoiceProfile &profile) -> std::optional<QString> {
            if (missingAudio.contains(profile.id))
                return std::nullopt;
            return tone;
        };
        inputs.settings = &settings;
        inputs.previewService = &preview;
        inputs.toasts = &toasts;
        inputs.activeReferenceProfileID = active;
        // The prefix records whether a preview was still current when the callback ran. If the
        // page called back before stopping the player, the event would read "playing use:Alicia"
        // and the comparison with "use:Alicia" would fail. Deletion is recorded the same way
        // below.
        inputs.onSelectVoice = [this](const ReferenceVoiceProfile &profile) {
            events.append((preview.currentlyPlayingVoiceId() ? "playing use:" : "use:") +
                          profile.name);
        };
        inputs.onEditVoice = [this](const ReferenceVoiceProfile &p) {
            events.append("edit:" + p.name);
        };
        inputs.onDeleteVoice = [this](const ReferenceVoiceProfile &profile) {
            events.append((preview.currentlyPlayingVoiceId() ? "playing delete:" : "delete:") +
                          profile.name);
        };
        inputs.onSelectDesignedVoice = [this](const SavedDesignedVoice &v) {
            events.append("legacy:" + v.name);
        };
        inputs.onRemixDesignedVoice = [this](const SavedDesignedVoice &v) {
            events.append("remix:" + v.name);
        };
        // Answers before it returns, so a delete request has been decided by the time the test's
        // next line runs. Only the title and the destructive button's text are kept for
        // comparison.
        inputs.confirm = [this](QWidget *, const QString &title, const QString &,
                                const QString &destructive, std::function<void(bool)> answer) {
            questions.append(title + " / " + destructive);
            answer(confirmAnswer);
        };
        view = std::make_unique<MyVoicesView>(std::move(inputs));
        contract.emplace(view->listModel());
        view->resize(820, 620);
        view->show();
        // A failed ASSERT returns from the function it stands in, so it ends build() and not the
        // test that called it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    }

    void storePrompts(std::vector<SavedDesignedVoice> voices)
    {
        settings.update([&](AppSettings &s) { s.savedDesignedVoices = std::move(voices); });
    }

    // Flattens the list so that one comparison covers order, sections, counts and names: a header
    // over three samples reads "[Cloned voices 3]", and a voice reads as its display text.
    QStringList rowNames() const
    {
        QStringList names;
        MyVoicesListModel *model = view->listModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            const MyVoicesListModel::Item &item = model->item(row);
            if (item.kind == Kind::header)
                names.append("[" + model->data(model->index(row), Qt::DisplayRole).toString() +
                             " " + QString::number(item.count) + "]");
            else
                names.append(model->data(model->index(row), Qt::DisplayRole).toString());
        }
        return names;
    }

    // Clicks a point of a row given as a fraction of the card: x from its left edge.
    void clickRow(int row, int xFromLeft, int xFromRight = -1)
    {
        QListView *list = view->listView();
        const QRect rect = list->visualRect(view->listModel()->index(row));
        // Both offsets are in pixels. A non-negative xFromRight wins and xFromLeft is then
        // ignored; the default of -1 selects the left edge. visualRect() is in viewport
        // coordinates, which is why the click goes to the viewport and not to the list.
        const int x = xFromRight >= 0 ? rect.right() - xFromRight : rect.left() + xFromLeft;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(x, rect.center().y()));
    }
    // This lands 55 pixels from the row's left edge, and clickUse() 85 pixels from its right edge.
    // Rows are painted and have no child widgets to look up, so these sums have to follow the
    // row's layout.
    void clickAvatar(int row) { clickRow(row, 24 + 14 + 17); }
    void clickUse(int row) { clickRow(row, 0, 24 + 14 + 26 + 6 + 15); }

    // The order of these members matters. They are initialised from top to bottom, and settings
    // needs defaults, toasts needs clock, and preview needs toasts. They are destroyed in reverse,
    // so the contract check goes before the view, and the view before the services and vectors its
    // closures use.
    DefaultsStore defaults;
    SettingsService settings;
    test::ManualToastClock clock;
    ToastManager toasts;
    VoicePreviewService preview;
    QString tone;
    std::vector<ReferenceVoiceProfile> profiles;
    QSet<QUuid> missingAudio;
    std::optional<QUuid> active;
    QStringList events;
    QStringList questions;
    bool confirmAnswer = true;
    std::unique_ptr<MyVoicesView> view;
    std::optional<test::ModelContractCheck> contract;
};

TEST(MyVoicesView, anEmptyLibraryShowsOnlyItsEmptyState)
{
    PageFixture f;
    // A prompt of another model is in the settings but is not listed, so the library still counts
    // as empty.
    f.storePrompts({prompt("Other model", "kokoro")});
    f.build();
    EXPECT_TRUE(f.view->emptyState()->isVisible());
    EXPECT_FALSE(f.view->searchField()->isVisible());
    EXPECT_FALSE(f.view->countLabel()->isVisible());
    test::saveScreenshot(f.view.get(), "my-voices-empty");
}

TEST(MyVoicesView, listsBothSectionsAndFollowsSearchKindAndGender)
{
    PageFixture f;
    // The tag "Designed" puts Alicia in the designed section, while Bruno's "designed ", with its
    // small letter and trailing space, leaves him among the cloned voices. The prompt whose model
    // ID differs from the default is left out, so four samples and one prompt make 5 voices.
    f.profiles = {sample("Alicia", {"Designed"}, SpeechVoiceGender::female, "Bright and clear"),
                  sample("Bruno", {"designed "}, SpeechVoiceGender::male),
                  sample("Carla", {"Tali", "Radio"}),
                  sample("Dmitri", {}, SpeechVoiceGender::male, "Australian drawl")};
    f.missingAudio.insert(f.profiles[3].id);
    f.active = f.profiles[2].id;
    f.storePrompts({prompt("Legacy Narrator"), prompt("Other case", "Qwen3-voice-design")});
    f.build();
    EXPECT_EQ(f.rowNames(), (QStringList{"[Designed voices 2]", "Alicia", "Legacy Narrator",
                                         "[Cloned voices 3]", "Bruno", "Carla", "Dmitri"}));
    EXPECT_EQ(f.view->countLabel()->text(), QStringLiteral("5 voices"));
    // Female and Male are offered; the chips follow "Any".
    std::vector<QString> chips;
    for (QToolButton *chip : f.view->genderChips())
        chips.push_back(chip->text());
    // Carla's gender is unknown, which adds no chip of its own.
    EXPECT_EQ(chips, (std::vector<QString>{"Any", "Female", "Male"}));
    // The divider before the chips is a faint hairline, not a dark bar.
    const QImage divider = f.view->genderDivider()->grab().toImage();
    // Keeps the darkest pixel and not an average, so a single dark pixel is enough to fail. The
    // limit is 40 gray levels below the window colour: on a background of 240, a darkest value of
    // 201 passes and 200 fails.
    int darkest = 255;
    for (int y = 0; y < divider.height(); ++y) {
        for (int x = 0; x < divider.width(); ++x)
            darkest = std::min(darkest, qGray(divider.pixel(x, y)));
    }
    EXPECT_GT(darkest, qGray(f.view->palette().color(QPalette::Window).rgb()) - 40);
    test::saveScreenshot(f.view.get(), "my-voices-sections");

    // The spaces around the text are dropped and case is ignored. Three voices match, each through
    // another field: Alicia by name, Carla by her tag "Tali" and Dmitri by "Australian" in his
    // description.
    QTest::keyClicks(f.view->searchField(), " Ali ");
    EXPECT_EQ(f.rowNames(), (QStringList{"[Designed voices 1]", "Alicia", "[Cloned voices 2]",
                                         "Carla", "Dmitri"}));
    EXPECT_EQ(f.view->countLabel()->text(), QStringLiteral("3 of 5 voices"));

    f.view->searchField()->clear();
    // Chip 2 is "Male". No designed voice matches it, and a section without rows loses its header
    // as well.
    QTest::mouseClick(f.view->genderChips()[2], Qt::LeftButton);
    EXPECT_EQ(f.rowNames(), (QStringList{"[Cloned voices 2]", "Bruno", "Dmitri"}));
    // The selected chip turns the filter off.
    QTest::mouseClick(f.view->genderChips()[2], Qt::LeftButton);
    EXPECT_EQ(f.view->filters().selectedGender, std::nullopt);

    QTest::mouseClick(f.view->kindButton(VoiceKindFilter::designed), Qt::LeftButton);
    QTest::keyClicks(f.view->searchField(), "zzz");
    EXPECT_TRUE(f.view->filteredEmptyState()->isVisible());
    EXPECT_EQ(f.view->noResultsLabel()->text(), QStringLiteral("No designed voices"));
    EXPECT_EQ(f.view->countLabel()->text(), QStringLiteral("0 of 5 voices"));
    test::saveScreenshot(f.view.get(), "my-voices-filtered-empty");
    auto *clear = f.view->findChild<QPushButton *>("myVoicesClearFilters");
    ASSERT_NE(clear, nullptr);
    // Changes only the sort order and keeps the "zzz" search and the designed kind. The click on
    // the clear button can then show that search, gender and kind are reset while the chosen order
    // stays.
    f.view->setFilters([&] {
        Filters filters = f.view->filters();
        filters.sortOrder = SortOrder::nameAsc;
        return filters;
    }());
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_EQ(f.view->filters(),
              (Filters{QString(), std::nullopt, VoiceKindFilter::all, SortOrder::nameAsc}));
    EXPECT_EQ(f.view->searchField()->text(), QString());
    EXPECT_EQ(f.view->countLabel()->text(), QStringLiteral("5 voices"));
}

TEST(MyVoicesView, theListChangesRowByRowInsteadOfStartingOver)
{
    PageFixture f;
    f.profiles = {sample("Alicia"), sample("Bruno")};
    f.profiles[1].createdAt = f.profiles[0].createdAt.addSecs(-60);
    f.build();
    MyVoicesListModel *model = f.view->listModel();
    // The spies are attached after build(), so the first filling of the list is not counted.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    ASSERT_EQ(f.rowNames(), (QStringList{"[Cloned voices 2]", "Alicia", "Bruno"}));

    f.profiles.push_back(sample("Carla"));
    // Carla becomes 120 seconds older than Alicia and so belongs at the end. Behind the header at
    // 0, Alicia at 1 and Bruno at 2, her row is 3, which is the first row reported by
    // rowsInserted.
    f.profiles[2].createdAt = f.profiles[1].createdAt.addSecs(-60);
    f.view->refresh();
    EXPECT_EQ(f.rowNames(), (QStringList{"[Cloned voices 3]", "Alicia", "Bruno", "Carla"}));
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 3);
    EXPECT_GE(changed.count(), 1) << "the header's count and Bruno's card end change in place";

    QTest::keyClicks(f.view->searchField(), "Bru");
    EXPECT_EQ(f.rowNames(), (QStringList{"[Cloned voices 1]", "Bruno"}));
    // Bruno stands between the two, so they cannot leave as one range and two signals are
    // expected.
    EXPECT_EQ(removed.count(), 2) << "Alicia, then Carla";
    f.view->searchField()->clear();
    EXPECT_EQ(f.rowNames(), (QStringList{"[Cloned voices 3]", "Alicia", "Bruno", "Carla"}));

    // Forgets the changes made by the search. No voice was selected before, so only Bruno's row
    // has to change now.
    changed.clear();
    f.view->setActiveReferenceProfileID(f.profiles[1].id);
    EXPECT_TRUE(model->item(2).selected);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 2);
    // This covers the insertion, the search, its clearing and the selection: none of them may
    // reset the model.
    EXPECT_EQ(resets.count(), 0);
}

TEST(MyVoicesView, aRowIsUsedFromTheKeyboardAndNamesItsButtonsForItsVoice)
{
    PageFixture f;
    f.profiles = {sample("Alicia"), sample("Bruno")};
    f.profiles[1].createdAt = f.profiles[0].createdAt.addSecs(-60);
    f.build();
    ASSERT_EQ(f.rowNames(), (QStringList{"[Cloned voices 2]", "Alicia", "Bruno"}));
    QListView *list = f.view->listView();

    // Tab reaches the list, whose first voice (not its header) becomes the keyboard's row.
    f.view->searchField()->setFocus();
    // Twelve steps are the limit, so a focus chain that misses the list fails at the assertion
    // below and does not loop forever.
    for (int i = 0; i < 12 && QApplication::focusWidget() != list; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), list);
    EXPECT_EQ(list->currentIndex().row(), 1);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 2);
    // From row 2, the first Up reaches row 1 and the second has only the header above it, so the
    // current row stays at 1.
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(list->currentIndex().row(), 1) << "the header is passed over";

    QAccessibleInterface *rows = QAccessible::queryAccessibleInterface(list);
    ASSERT_NE(rows, nullptr);
    // Reads the names of the buttons that a row offers as accessible children. A row without an
    // interface gives an empty list, which fails the comparison and does not crash.
    auto buttonNames = [&](int row) {
        QStringList names;
        QAccessibleInterface *line = rows->child(row);
        for (int i = 0; line && i < line->childCount(); ++i)
            names << line->child(i)->text(QAccessible::Name);
        return names;
    };
    EXPECT_EQ(buttonNames(1), (QStringList{"Preview Alicia", "Use Alicia", "Actions for Alicia"}));
    EXPECT_EQ(buttonNames(2), (QStringList{"Preview Bruno", "Use Bruno", "Actions for Bruno"}));
    EXPECT_EQ(rows->child(0)->childCount(), 0) << "a header has no buttons";

    // Space previews the current row, Alicia's. The preview is active as soon as the key is
    // handled, but playing is waited for, up to ten seconds, because the button's name is compared
    // next.
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(f.preview.isActive(MyVoicesLibrary::previewIdentifier(f.profiles[0])));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    EXPECT_EQ(buttonNames(1).value(0), "Stop preview of Alicia");

    // The row's menu, from Shift+F10 and from the Menu key.
    for (const auto &[key, modifiers] :
         {std::pair{Qt::Key_F10, Qt::ShiftModifier}, std::pair{Qt::Key_Menu, Qt::NoModifier}}) {
        QStringList items;
        // Has to be queued before the key press: the open menu runs its own event loop inside
        // keyClick(), and this callback reads and closes it from there. If no menu opened, items
        // stays empty and the comparison fails.
        QTimer::singleShot(0, [&] {
            auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction *action : menu->actions()) {
                if (!action->isSeparator())
                    items << action->text();
            }
            menu->close();
        });
        QTest::keyClick(list, key, modifiers);
        // The entry reads "Stop preview" because the preview started with Space is still running.
        EXPECT_EQ(items, (QStringList{"Use voice", "Stop preview", "Edit", "Delete"}));
    }

    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(f.events, QStringList{"use:Alicia"}) << "the preview stops before the voice is used";

    // Assistive technologies press the buttons themselves.
    QAccessibleInterface *use = rows->child(2)->child(1);
    ASSERT_NE(use->actionInterface(), nullptr);
    use->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(f.events, (QStringList{"use:Alicia", "use:Bruno"}));
}

TEST(MyVoicesView, rowsPreviewUseAndDeleteThroughThePlayerAndTheCallbacks)
{
    PageFixture f;
    f.profiles = {sample("Alicia"), sample("Bruno")};
    f.profiles[1].createdAt = f.profiles[0].createdAt.addSecs(-60);
    f.missingAudio.insert(f.profiles[1].id);
    f.build();
    ASSERT_EQ(f.rowNames(), (QStringList{"[Cloned voices 2]", "Alicia", "Bruno"}));
    const QString alicia = previewIdentifier(f.profiles[0]);

    f.clickAvatar(1);
    EXPECT_EQ(f.preview.currentlyPlayingVoiceId(), alicia);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    // A second click on the same avatar stops the preview.
    f.clickAvatar(1);
    EXPECT_FALSE(f.preview.currentlyPlayingVoiceId().has_value());
    // A sample without its audio cannot be previewed or used.
    f.clickAvatar(2);
    EXPECT_FALSE(f.preview.currentlyPlayingVoiceId().has_value());
    f.clickUse(2);
    EXPECT_TRUE(f.events.isEmpty());

    f.clickAvatar(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    // The use button is clicked while Alicia plays, and the event without the "playing " prefix
    // shows that the player was stopped first.
    f.clickUse(1);
    EXPECT_EQ(f.events, QStringList{"use:Alicia"});

    f.clickAvatar(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    // A refused question must change nothing: no event is added and the preview goes on.
    f.confirmAnswer = false;
    f.view->requestSampleDelete(f.profiles[0]);
    EXPECT_EQ(f.events, QStringList{"use:Alicia"});
    EXPECT_TRUE(f.preview.isPlaying());
    f.confirmAnswer = true;
    f.view->requestSampleDelete(f.profiles[0]);
    EXPECT_EQ(f.questions.last(), QStringLiteral("Delete Alicia? / Delete Voice"));
    // The callback only records the request and leaves profiles alone, so Alicia keeps row 1 for
    // the steps below.
    EXPECT_EQ(f.events.last(), QStringLiteral("delete:Alicia"));

    // A failed preview leaves its text on its row until the next preview begins.
    f.preview.play(test::currentEnvironment().tempDir() + "/gone.wav", alicia, 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.errorMessage().has_value(); }, 10000));
    test::saveScreenshot(f.view.get(), "my-voices-row-failure");

    // Leaving the page stops a preview of its own samples, and only of those.
    f.clickAvatar(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    f.view->hide();
    EXPECT_FALSE(f.preview.isPlaying());
    f.view->show();
    // The same tone under a foreign identifier: only the identifier tells the page that this
    // preview is not its own to stop.
    f.preview.play(f.tone, QStringLiteral("someone-else"), 12);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    f.view->hide();
    EXPECT_TRUE(f.preview.isPlaying());
}

// The settings cannot be stored: the prompt stays and the settings' error shows for 5 seconds.
// With a working store it goes, and an open detail sheet of it closes.
TEST(MyVoicesView, deletingALegacyPromptRollsBackOnAFailedStoreAndClosesItsSheet)
{
    PageFixture f;
    SavedDesignedVoice narrator = prompt("Narrator");
    SavedDesignedVoice broken = prompt("Broken");
    // Made in the same instant, they keep the stored order; a clock tick between the two calls
    // would put the later one first.
    broken.createdAt = narrator.createdAt;
    // The infinite value makes a store of this prompt fail. Broken is still in the list that
    // remains once Narrator is taken out, so saving the deletion fails and Narrator has to come
    // back.
    broken.voiceSettings.pacing = std::numeric_limits<float>::infinity();
    f.storePrompts({narrator, broken});
    f.build();
    ASSERT_EQ(f.rowNames(), (QStringList{"[Designed voices 2]", "Narrator", "Broken"}));
    f.view->requestLegacyDelete(narrator);
    EXPECT_EQ(f.questions.last(),
              QStringLiteral("Delete saved voice prompt? / Delete Saved Prompt"));
    EXPECT_EQ(f.rowNames(), (QStringList{"[Designed voices 2]", "Narrator", "Broken"}));
    ASSERT_TRUE(f.toasts.currentToast().has_value());
    EXPECT_TRUE(f.toasts.currentToast()->message.startsWith("Settings could not be saved. "));
    EXPECT_EQ(f.toasts.currentToast()->duration, 5.0);

    // A settings file that cannot be written (a folder in its place) is refused the same way.
    f.storePrompts({narrator});
    // This store has worked, so the earlier error is cleared and the settings file exists. The
    // next failure can then come only from the folder put in its place.
    ASSERT_FALSE(f.settings.errorMessage());
    const QString file = f.defaults.userFile();
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    f.view->requestLegacyDelete(narrator);
    EXPECT_EQ(f.rowNames(), (QStringList{"[Designed voices 1]", "Narrator"}));
    ASSERT_TRUE(f.toasts.currentToast().has_value());
    EXPECT_EQ(f.toasts.currentToast()->message,
              "Settings could not be saved. Quenla could not write " + file + ".");
    // The folder has to go before the next store, or that store would fail as well.
    ASSERT_TRUE(QDir(file).removeRecursively());

    f.storePrompts({narrator});
    ASSERT_FALSE(f.settings.errorMessage());
    f.view->showDesignedVoiceDetail(narrator);
    DesignedVoiceDetailSheet *sheet = f.view->detailSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->savedLabel()->text(),
              QStringLiteral("Voice Design \u00B7 saved 3 minutes ago"));
    test::saveScreenshot(sheet, "my-voices-detail-sheet");
    QTest::mouseClick(sheet->deleteButton(), Qt::LeftButton);
    // From the sheet the question names the voice, while requestLegacyDelete() above asks about a
    // saved voice prompt in general.
    EXPECT_EQ(f.questions.last(), QStringLiteral("Delete Narrator? / Delete Saved Prompt"));
    EXPECT_EQ(f.view->detailSheet(), nullptr);
    EXPECT_FALSE(f.view->designedVoiceDetail().has_value());
    // Narrator was the only voice and the fixture has no samples, so the page falls back to its
    // empty state.
    EXPECT_TRUE(f.view->emptyState()->isVisible());
}

TEST(MyVoicesView, theDetailSheetClosesOnEscapeAndUsesThePromptOnReturn)
{
    PageFixture f;
    // The markup in the name must come through as plain characters, both in the window title and
    // in the callback.
    const SavedDesignedVoice narrator = prompt("Narrator <i>one</i>");
    f.storePrompts({narrator});
    f.build();
    f.view->showDesignedVoiceDetail(narrator);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(f.view->detailSheet()));
    QTest::keyClick(f.view->detailSheet(), Qt::Key_Escape);
    EXPECT_EQ(f.view->detailSheet(), nullptr);
    EXPECT_TRUE(f.events.isEmpty());

    f.view->showDesignedVoiceDetail(narrator);
    DesignedVoiceDetailSheet *sheet = f.view->detailSheet();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_EQ(sheet->windowTitle(), narrator.name);
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_EQ(f.events, QStringList{"legacy:Narrator <i>one</i>"});
    EXPECT_EQ(f.view->detailSheet(), nullptr);

    // At most two units are shown in these cases and the smaller rest is dropped: 7507 seconds is
    // 2 hours, 5 minutes and 7 seconds, and the 7 seconds are left out. 86430 seconds gives "1
    // day", without zero hours or the 30 seconds.
    struct Case {
        qint64 seconds;
        QString text;
    };
    const QDateTime start = QDateTime::currentDateTimeUtc();
    for (const Case &c :
         {Case{0, "0 seconds"}, Case{59, "59 seconds"}, Case{180, "3 minutes"},
          Case{2 * 3600 + 5 * 60 + 7, "2 hours, 5 minutes"}, Case{86400 + 30, "1 day"}})
        EXPECT_EQ(DesignedVoiceDetailSheet::relativeDuration(start, start.addSecs(c.seconds)),
                  c.text);
}

// The sheet opens on the window, which outlives a page that is built anew for each showing: it
// goes with its page, so that no sheet is left whose buttons reach a page that has gone.
TEST(MyVoicesView, theDetailSheetGoesWithItsPage)
{
    PageFixture f;
    const SavedDesignedVoice narrator = prompt("Narrator");
    f.storePrompts({narrator});
    f.build();
    QWidget window;
    f.view->setParent(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    f.view->showDesignedVoiceDetail(narrator);
    // A QPointer turns null when its object is destroyed, so it can still be asked once the sheet
    // is gone, where a plain pointer would dangle.
    QPointer<DesignedVoiceDetailSheet> sheet = f.view->detailSheet();
    ASSERT_TRUE(sheet);
    ASSERT_EQ(sheet->parentWidget(), &window);
    // The page now has two owners, the unique_ptr and its parent window, so it must be deleted
    // here, before the window leaves scope and deletes its children. The sheet is checked with no
    // event loop in between, so it has to be destroyed at once and not later.
    f.view.reset();
    EXPECT_TRUE(sheet.isNull());
}

// Rows are painted: a screen reader learns of the avatar and the actions button from each row's
// accessible name and description, which follow the preview.
TEST(MyVoicesView, rowsNameTheirAvatarAndMenuButtonToAssistiveTechnologies)
{
    PageFixture f;
    f.profiles = {sample("Alicia"), sample("Bruno")};
    f.profiles[1].createdAt = f.profiles[0].createdAt.addSecs(-60);
    f.missingAudio.insert(f.profiles[1].id);
    f.storePrompts({prompt("Narrator")});
    f.build();
    ASSERT_EQ(f.rowNames(), (QStringList{"[Designed voices 1]", "Narrator", "[Cloned voices 2]",
                                         "Alicia", "Bruno"}));
    QAccessibleInterface *list = QAccessible::queryAccessibleInterface(f.view->listView());
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->tableInterface(), nullptr);
    // Looks cells up through the table interface by model row, headers included, so Narrator is
    // row 1 and Alicia row 3.
    auto cell = [&](int row) { return list->tableInterface()->cellAt(row, 0); };
    auto described = [&](int row) {
        QAccessibleInterface *found = cell(row);
        return found
                   ? found->text(QAccessible::Name) + " / " + found->text(QAccessible::Description)
                   : QString();
    };
    // A saved prompt offers no avatar button, so only the menu button is described.
    EXPECT_EQ(described(1), "Narrator / More actions, menu button");
    EXPECT_EQ(described(3), "Alicia / Play preview, avatar button; More actions, menu button");
    EXPECT_EQ(described(4),
              "Bruno / Source audio unavailable, avatar button; More actions, menu button");
    f.clickAvatar(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.preview.isPlaying(); }, 10000));
    EXPECT_EQ(described(3), "Alicia / Stop preview, avatar button; More actions, menu button");
    // The description has to follow the stop immediately, as no events are processed before the
    // next check.
    f.preview.stop();
    EXPECT_EQ(described(3), "Alicia / Play preview, avatar button; More actions, menu button");
}

} // namespace
} // namespace quenla
