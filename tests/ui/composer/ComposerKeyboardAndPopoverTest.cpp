// Where the keyboard goes in the composer, and how its palette and popovers sit in their room.
#include "ComposerTestFixture.h"

#include "ui/composer/FineTunePopoverView.h"
#include "ui/composer/OmniVoiceLanguagePickerSheet.h"
#include "ui/design/PillPopover.h"
#include "ui/design/ControlPill.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

using namespace quenla;
using namespace quenla::test;

namespace {

// Types as the user does: into whatever has the keyboard.
void typeIntoFocus(const QString &text)
{
    // An ASSERT that fails here returns from this helper alone, so the calling test goes on and
    // fails again at its next comparison of the text. The keys go to the holder of the focus and
    // to no named editor: a click that moved the keyboard elsewhere shows up as missing text.
    QWidget *focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClicks(focus, text);
}

// Chips are asked for by their text with brackets, "[laugh]", and autocomplete rows by the bare
// word, "sigh", so a match on either the text or the accessible name will do. The first match
// wins; with none the result is null, which callers must check before they click.
QPushButton *named(const Fixture &f, const char *name, const QString &text)
{
    for (QPushButton *button : f.view->findChildren<QPushButton *>(QString::fromLatin1(name))) {
        if (button->text() == text || button->accessibleName() == text)
            return button;
    }
    return nullptr;
}

// Looks among the top-level widgets, since the palette is a window of its own and not found under
// the view. A hidden palette counts as none, so null means "not on screen" even if the object
// still exists.
QWidget *paletteOf()
{
    for (QWidget *top : QApplication::topLevelWidgets()) {
        if (top->objectName() == QStringLiteral("expressionTagPalette") && top->isVisible())
            return top;
    }
    return nullptr;
}

} // namespace

// Takes the three ways to insert a tag, one after the other, on one growing text. Each insertion
// is followed by typing into the focus, so the test fails if a click leaves the keyboard on a
// button. The steps depend on their order: each expected text holds the ones before it.
TEST(ComposerKeyboard, insertingATagLeavesTheKeyboardInTheText)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel = fishModel();
        s.installState = SpeechModelInstallState::installed;
    });
    // The focus is set by hand only here. From now on the keys land in the editor only if each
    // insertion leaves or puts the keyboard there.
    f.editor()->setFocus();
    typeIntoFocus(QStringLiteral("Hello"));

    // A chip of the strip.
    QPushButton *laugh = named(f, "tagChip", QStringLiteral("[laugh]"));
    ASSERT_NE(laugh, nullptr);
    QTest::mouseClick(laugh, Qt::LeftButton);
    typeIntoFocus(QStringLiteral("there"));
    // Neither "Hello" nor "there" was typed with a space, so both spaces around the tag come from
    // the insertion.
    EXPECT_EQ(f.host.state.text, QStringLiteral("Hello [laugh] there"));
    EXPECT_EQ(QApplication::focusWidget(), f.editor());

    // A tag of the palette that "More" opens.
    QTest::mouseClick(f.child<QPushButton>("moreTagsButton"), Qt::LeftButton);
    QWidget *palette = paletteOf();
    ASSERT_NE(palette, nullptr);
    QPushButton *whisper = nullptr;
    for (QPushButton *tag : palette->findChildren<QPushButton *>(QStringLiteral("paletteTag"))) {
        // Either spelling of the tag will do, which is why the text that is expected later is read
        // from the button found and not written out.
        if (tag->text() == QStringLiteral("[whispering]") ||
            tag->text() == QStringLiteral("[whisper]"))
            whisper = tag;
    }
    ASSERT_NE(whisper, nullptr);
    // Kept before the click, because the click closes the palette and the button need not outlive
    // it.
    const QString written = whisper->text();
    QTest::mouseClick(whisper, Qt::LeftButton);
    EXPECT_EQ(paletteOf(), nullptr);
    typeIntoFocus(QStringLiteral("x"));
    // The text stood at "Hello [laugh] there" with no space at its end; the insertion adds one
    // before the tag and one after it, and then comes the "x".
    EXPECT_EQ(f.host.state.text,
              QStringLiteral("Hello [laugh] there ") + written + QStringLiteral(" x"));

    // A row of the bracket autocomplete.
    typeIntoFocus(QStringLiteral(" [sig"));
    // The open bracket and "sig" are an unfinished tag. Taking the row must replace those four
    // characters with "[sigh] " and not add to them, so that "ok" follows directly after the
    // space.
    QPushButton *sigh = named(f, "autocompleteRow", QStringLiteral("sigh"));
    ASSERT_NE(sigh, nullptr);
    QTest::mouseClick(sigh, Qt::LeftButton);
    typeIntoFocus(QStringLiteral("ok"));
    EXPECT_TRUE(f.host.state.text.endsWith(QStringLiteral("[sigh] ok")))
        << f.host.state.text.toStdString();
}

// Goes through the three editors on one fixture, so the state of one case is carried into the
// next. The last case changes nothing and relies on the voice design workspace that the case
// before it set up.
TEST(ComposerKeyboard, tabLeavesEveryTextOfTheComposer)
{
    Fixture f;
    struct Case {
        const char *editor;
        std::function<void(ComposerState &)> workspace;
    };
    const Case cases[] = {
        {"composerEditor", [](ComposerState &) {}},
        {"promptEditor",
         [](ComposerState &s) {
             s.currentModel.id = QStringLiteral("qwen3-voice-design");
             s.currentModel.features = {};
             s.currentModel.features.supportsVoiceDesign = true;
             s.workspaceMode = ContentViewWorkspaceMode::voiceDesign;
             // The text is for the next case: voice design opens its preview editor on the first
             // visit when there is already a text to show in it.
             s.text = QStringLiteral("Preview words");
         }},
        {"previewEditor", [](ComposerState &) {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.editor);
        f.host.change(c.workspace);
        auto *editor = f.child<QPlainTextEdit>(c.editor);
        ASSERT_TRUE(editor && editor->isVisible());
        editor->setFocus();
        const QString before = editor->toPlainText();
        // A QPlainTextEdit takes Tab as a character to write unless it is told to pass it on. The
        // checks below cover both halves: the text stays as it was, and the focus leaves.
        QTest::keyClick(editor, Qt::Key_Tab);
        EXPECT_EQ(editor->toPlainText(), before);
        EXPECT_FALSE(editor->toPlainText().contains(u'\t'));
        // Only the leaving is checked here; which widget comes next is the matter of
        // partsMadeWhenFirstShownAreTabbedWhereTheyShow.
        EXPECT_NE(QApplication::focusWidget(), editor);
    }
}

TEST(ExpressionTagPalette, chipsAndHintWrapInsideItsWidthUnderCategoryIcons)
{
    Fixture f;
    f.host.change([](ComposerState &s) {
        s.currentModel = fishModel();
        s.installState = SpeechModelInstallState::installed;
    });
    QTest::mouseClick(f.child<QToolButton>("expressionTagsButton"), Qt::LeftButton);
    QWidget *palette = paletteOf();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->width(), 360);
    // The positions below are right only after the pending layout passes have run, since wrapping
    // decides on which row a chip lands.
    test::settleEvents();
    auto *scroll = palette->findChild<QScrollArea *>();
    ASSERT_NE(scroll, nullptr);
    const QWidget *viewport = scroll->viewport();
    // Gives the first x past the widget, in the viewport's coordinates, so chips nested at
    // different depths can be compared. A chip at x 10 that is 50 wide gives 60 and still fits a
    // viewport of 60. mapTo needs the viewport to be an ancestor of the widget.
    const auto rightEdge = [&](const QWidget *widget) {
        return widget->mapTo(viewport, QPoint(widget->width(), 0)).x();
    };
    const QList<QPushButton *> tags =
        palette->findChildren<QPushButton *>(QStringLiteral("paletteTag"));
    // The exact count keeps the loop below from passing on an empty or shortened list. It has to
    // change together with the palette's tags.
    ASSERT_EQ(tags.size(), 88);
    for (const QPushButton *tag : tags)
        EXPECT_LE(rightEdge(tag), viewport->width()) << tag->text().toStdString();
    auto *hint = palette->findChild<QLabel *>(QStringLiteral("paletteHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_LE(rightEdge(hint), viewport->width());
    // A wrapped label gets taller as it gets narrower; with less than the height for its present
    // width, its last lines would be cut off.
    EXPECT_GE(hint->height(), hint->heightForWidth(hint->width()));
    const QList<QLabel *> icons =
        palette->findChildren<QLabel *>(QStringLiteral("paletteCategoryIcon"));
    // One icon for each category. As with the tags, the count makes sure that the loop has
    // something to check.
    ASSERT_EQ(icons.size(), 7);
    for (const QLabel *icon : icons)
        EXPECT_FALSE(icon->pixmap().isNull());
    f.shot(palette, "expression-tag-palette");
}

TEST(ComposerPopovers, theOmniVoicePickerStaysInTheComposerAndTakesTyping)
{
    Fixture f;
    // The height is kept low on purpose, so that the picker has to fit itself into the room there
    // is.
    f.view->resize(880, 560);
    f.host.change([](ComposerState &s) {
        s.currentModel.id = QStringLiteral("omnivoice");
        s.currentModel.displayName = QStringLiteral("OmniVoice");
        s.currentModel.features = {};
        s.currentModel.features.supportsLanguageSelection = true;
        s.currentModel.features.supportsReferenceCloning = true;
    });
    test::settleEvents();
    QTest::mouseClick(f.child<ControlPill>("omniVoiceLanguagePill"), Qt::LeftButton);
    PillPopover *popover = f.view->omniVoiceLanguagePopover();
    ASSERT_NE(popover, nullptr);
    auto *picker = qobject_cast<OmniVoiceLanguagePickerSheet *>(popover->content());
    ASSERT_NE(picker, nullptr);
    // Both rectangles are in screen coordinates: the popover is a window, so its geometry is not
    // relative to the view, and the view's own corner has to be mapped to match.
    const QRect composer(f.view->mapToGlobal(QPoint(0, 0)), f.view->size());
    EXPECT_TRUE(composer.contains(popover->geometry()))
        << popover->geometry().y() << "+" << popover->height() << " in " << composer.height();

    // Its type is the window's: the search field writes in the body size, the title a little
    // larger.
    EXPECT_DOUBLE_EQ(picker->searchField()->font().pointSizeF(), QApplication::font().pointSizeF());
    // The title may be up to a fifth larger than the body: with an application font of 10 points,
    // no label may go over 12.
    for (const QLabel *label : picker->findChildren<QLabel *>())
        EXPECT_LE(label->font().pointSizeF(), QApplication::font().pointSizeF() * 1.2)
            << label->text().toStdString();

    // A newly opened window gets the focus a little later, through the event loop. Without the
    // wait, typeIntoFocus could find no focus at all. That the focus is in the search field is
    // shown by the text check after the typing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, 1000));
    typeIntoFocus(QStringLiteral("fre"));
    EXPECT_EQ(picker->searchField()->text(), QStringLiteral("fre"));
    f.shot(popover, "composer-omnivoice-picker-in-room");
}

TEST(ComposerPopovers, theFineTunePopoverShowsAllOfItselfWhenTheWindowHasRoom)
{
    Fixture f;
    // Tall enough for the whole popover, so a scroll bar here means that the popover sized itself
    // wrongly and not that it lacked room.
    f.view->resize(1000, 980);
    f.host.change([](ComposerState &s) { s.hasAdvancedControls = true; });
    test::settleEvents();
    QTest::mouseClick(f.child<ControlPill>("stylePill"), Qt::LeftButton);
    ASSERT_NE(f.view->fineTunePopover(), nullptr);
    auto *popover = qobject_cast<FineTunePopoverView *>(f.view->fineTunePopover()->content());
    ASSERT_NE(popover, nullptr);
    const QWidget *column = popover->widget();
    // The larger of the two heights counts, as wrapped text may need more than the size hint says:
    // a hint of 400 and a height for width of 430 give 430. It is a lambda because the viewport's
    // width, and with it the answer, can change between layout passes.
    const auto contentHeight = [&] {
        return std::max(
            column->sizeHint().height(),
            column->hasHeightForWidth() ? column->heightForWidth(popover->viewport()->width()) : 0);
    };
    // The popover settles over a few layout passes; a loaded machine takes longer to run them.
    const bool settled = QTest::qWaitFor(
        [&] {
            return popover->viewport()->height() >= contentHeight() &&
                   !popover->verticalScrollBar()->isVisible();
        },
        5000);
    // Measured once more after the wait, so that the checks and the figures in the message
    // describe the final layout, also when the wait ran out.
    const int content = contentHeight();
    // An EXPECT and not an ASSERT: after a timeout the test goes on to the next check, whose
    // message tells the sizes that did not fit.
    EXPECT_TRUE(settled);
    EXPECT_GE(popover->viewport()->height(), content)
        << "popover " << f.view->fineTunePopover()->height() << " scroll " << popover->height()
        << " max " << popover->maximumHeight() << " hint " << column->sizeHint().height();
    EXPECT_FALSE(popover->verticalScrollBar()->isVisible());
    const QRect composer(f.view->mapToGlobal(QPoint(0, 0)), f.view->size());
    EXPECT_TRUE(composer.contains(f.view->fineTunePopover()->geometry()));
    f.shot(f.view->fineTunePopover(), "composer-fine-tune-in-room");
}

// The banners, the pills of some models, the Expression Tags button and the activity card are
// made the first time they show, after the rest of the composer: Tab still reaches them where
// they are on screen, top to bottom and left to right, as it does the rest.
TEST(ComposerKeyboard, partsMadeWhenFirstShownAreTabbedWhereTheyShow)
{
    struct Case {
        const char *name;
        std::function<void(ComposerState &)> edit;
        // Object name of a widget that exists only once the case has shown its part. The test
        // asserts that it is there, so a case whose edit no longer brings up the part fails
        // instead of passing on the ordinary controls.
        const char *madeLate;
    };
    const Case cases[] = {
        {"install banner",
         [](ComposerState &s) {
             s.currentModel = fishModel();
             s.installState = SpeechModelInstallState::notInstalled;
         },
         "installButton"},
        {"error and language suggestion",
         [](ComposerState &s) {
             s.engineErrorMessage = QStringLiteral("The engine stopped.");
             s.selectedLanguage = SpeechLanguage::englishUS;
             s.detectedLanguage = SpeechLanguage::french;
         },
         "dismissLanguage"},
        {"designed-voice pill",
         [](ComposerState &s) {
             s.currentModel.id = QStringLiteral("qwen3-voice-design");
             s.currentModel.features = {};
             s.currentModel.features.supportsVoiceDesign = true;
             s.currentPreferences.voiceDesignPrompt = QStringLiteral("A calm narrator.");
         },
         "designedVoicePill"},
        {"OmniVoice language pill",
         [](ComposerState &s) {
             s.currentModel.id = QStringLiteral("omnivoice");
             s.currentModel.features = {};
             s.currentModel.features.supportsLanguageSelection = true;
             s.currentModel.features.supportsReferenceCloning = true;
         },
         "omniVoiceLanguagePill"},
        {"Expression Tags button",
         [](ComposerState &s) {
             s.currentModel = fishModel();
             s.installState = SpeechModelInstallState::installed;
         },
         "expressionTagsButton"},
        {"activity card", [](ComposerState &s) { s.isGenerating = true; }, "cancelButton"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a new composer: a part stays once it is made, so a shared one would meet
        // the later cases with parts already in place.
        Fixture f;
        // In a window as in the program: a control before the composer and one after it.
        QWidget window;
        auto *column = new QVBoxLayout(&window);
        auto *before = new QPushButton(QStringLiteral("Before"), &window);
        column->addWidget(before);
        f.view->setParent(&window);
        column->addWidget(f.view.get(), 1);
        auto *after = new QPushButton(QStringLiteral("After"), &window);
        column->addWidget(after);
        // The fixture owns the view through a unique_ptr, while a parent widget deletes its
        // children. This guard is declared after the window and so runs before the window's
        // destructor, also when an ASSERT returns early. Without it the window would delete the
        // view and the fixture would delete it a second time.
        struct GiveBack {
            Fixture &f;
            ~GiveBack() { f.view->setParent(nullptr); }
        } giveBack{f};
        window.resize(760, 640);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // The text goes in before the edit, so the late part is made in a composer that is already
        // on screen. With a text the host also reports that it can generate.
        f.host.change([](ComposerState &s) { s.text = QStringLiteral("Hello there"); });
        f.host.change(c.edit);
        settleEvents();
        ASSERT_NE(f.view->findChild<QWidget *>(QString::fromLatin1(c.madeLate)), nullptr);
        // What Tab can reach, in reading order. The rows of the tag strip and the autocomplete
        // are remade with every model and keystroke and come last; they are left out here.
        std::vector<QWidget *> reachable;
        for (QWidget *widget : f.view->findChildren<QWidget *>()) {
            const QString name = widget->objectName();
            // The focus policy is a set of bits: StrongFocus holds the TabFocus bit and passes,
            // while ClickFocus and NoFocus do not. Hidden and disabled widgets are left out
            // because Tab skips them.
            if (widget->isVisible() && widget->isEnabled() &&
                (widget->focusPolicy() & Qt::TabFocus) && name != QStringLiteral("tagChip") &&
                name != QStringLiteral("moreTagsButton") &&
                name != QStringLiteral("autocompleteRow"))
                reachable.push_back(widget);
        }
        // The controls have different parents, so their positions are mapped into the view before
        // they are compared.
        const auto at = [&f](QWidget *widget) {
            return QRect(widget->mapTo(f.view.get(), QPoint(0, 0)), widget->size());
        };
        // Side by side (their heights overlap): left to right; else top to bottom.
        std::stable_sort(reachable.begin(), reachable.end(), [&](QWidget *a, QWidget *b) {
            const QRect ra = at(a);
            const QRect rb = at(b);
            // QRect::bottom() is the last row inside, so touching is not overlapping. A from 10 to
            // 39 and B from 20 to 49 share rows and are ordered by their left edges; A and a C
            // that starts at 40 do not, and are ordered by their tops.
            if (ra.top() <= rb.bottom() && rb.top() <= ra.bottom())
                return ra.left() < rb.left();
            return ra.top() < rb.top();
        });
        ASSERT_GE(reachable.size(), 2u);
        // The two outside buttons frame the list. They show that Tab comes into the composer at
        // its first control and goes out after its last.
        reachable.insert(reachable.begin(), before);
        reachable.push_back(after);
        before->setFocus(Qt::TabFocusReason);
        // Turns a widget into its name and label, so that a failure prints two readable lists and
        // not pointers. Null is allowed, since the focus can be nowhere.
        const auto describe = [](const QWidget *widget) {
            if (!widget)
                return std::string("(nothing)");
            const auto *button = qobject_cast<const QAbstractButton *>(widget);
            return (widget->objectName() + u'/' +
                    (button ? button->text() : widget->accessibleName()))
                .toStdString();
        };
        std::vector<std::string> expected;
        std::vector<std::string> tabbed;
        // The focus is noted before each Tab, so the first entry is the "Before" button itself. If
        // nothing has the focus, the key goes to the view and the walk goes on; the lists are
        // compared only at the end, which shows the whole route.
        for (QWidget *widget : reachable) {
            expected.push_back(describe(widget));
            QWidget *focus = QApplication::focusWidget();
            tabbed.push_back(describe(focus));
            QTest::keyClick(focus ? focus : f.view.get(), Qt::Key_Tab);
        }
        EXPECT_EQ(tabbed, expected);
    }
}
