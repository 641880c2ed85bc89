#include "OpenProject.h"

#include "ColdOpenProject.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/projects/editor/DirectorBar.h"
#include "ui/projects/editor/EditorTipsStrip.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/TimelineResizeHandle.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "ui/timeline/TimelineHeader.h"
#include "ui/timeline/TimelineTransportBar.h"
#include "ui/shell/ToastOverlay.h"
#include "ui/shell/ToastView.h"
#include "ui/timeline/TimelineView.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QAbstractSlider>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// 29 letters and spaces: wider than the title field's ideal 220 points.
const QString kLongTitle = QStringLiteral("The Midnight Lighthouse Tales");

QString describe(const QWidget *widget)
{
    QString name = widget->accessibleName();
    if (name.isEmpty())
        if (const auto *label = qobject_cast<const QLabel *>(widget))
            name = label->text();
    if (name.isEmpty())
        if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
            name = button->text();
    return QStringLiteral("%1 %2 \u201c%3\u201d")
        .arg(widget->metaObject()->className(), widget->objectName(), name);
}

bool isControl(const QWidget *widget)
{
    return qobject_cast<const QAbstractButton *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSlider *>(widget);
}

// What of the editor's frame a user cannot read or reach whole: a label or button narrower than
// its text (cut between two letters as much as through one), a single-line field that shows its
// text cut, a control its container cuts, or a control another widget of the rows lies over.
QStringList frameFindings(QWidget *root)
{
    QStringList findings;
    const QRect window = root->window()->rect();
    QList<QWidget *> shown;
    for (QWidget *widget : root->findChildren<QWidget *>())
        if (widget->isVisible() && widget->width() > 0 && widget->height() > 0)
            shown << widget;
    for (QWidget *widget : shown) {
        const QSize hint = widget->sizeHint();
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().isEmpty() &&
                                                          !label->wordWrap() &&
                                                          hint.width() > label->width())
            findings << QStringLiteral("%1 cut: %2 px of text in %3 px")
                            .arg(describe(label))
                            .arg(hint.width())
                            .arg(label->width());
        if (auto *button = qobject_cast<QAbstractButton *>(widget);
            button && !button->text().isEmpty() && hint.width() > button->width())
            findings << QStringLiteral("%1 cut: needs %2 px, has %3 px")
                            .arg(describe(button))
                            .arg(hint.width())
                            .arg(button->width());
        if (!isControl(widget))
            continue;
        const QRect onWindow(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
        if (!window.contains(onWindow) ||
            widget->visibleRegion().boundingRect().size() != widget->size())
            findings << describe(widget) + QStringLiteral(" cut by its container");
        // Widgets of one row lie side by side; one over a control hides part of it.
        for (QWidget *other : shown) {
            if (other == widget || other->isAncestorOf(widget) || widget->isAncestorOf(other) ||
                other->testAttribute(Qt::WA_TransparentForMouseEvents))
                continue;
            const QWidget *common = other->parentWidget();
            if (!common || !common->isAncestorOf(widget))
                continue;
            const QRect otherOnWindow(other->mapTo(other->window(), QPoint(0, 0)), other->size());
            if (otherOnWindow.intersects(onWindow))
                findings
                    << QStringLiteral("%1 lies over %2").arg(describe(other), describe(widget));
        }
    }
    return findings;
}

QSize smallest(const test::ProgramWindow &w)
{
    return w.window.minimumSize().expandedTo(w.window.minimumSizeHint());
}

// The lines of `text` that show whole in its viewport.
int wholeLinesInView(const QTextEdit *text)
{
    const QTextDocument *document = text->document();
    const int top = text->verticalScrollBar()->value();
    const int bottom = top + text->viewport()->height();
    int lines = 0;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const QRectF place = document->documentLayout()->blockBoundingRect(block);
        const QTextLayout *layout = block.layout();
        for (int i = 0; i < layout->lineCount(); ++i) {
            const QRectF line = layout->lineAt(i).rect().translated(place.topLeft());
            lines += line.top() >= top && line.bottom() <= bottom;
        }
    }
    return lines;
}

} // namespace

// At the default window size and the smallest, every text of the editor's frame shows whole or
// ends in an ellipsis, no control is cut or covered, and the tips keep "I / O" and the "?" that
// opens every shortcut.
TEST(EditorFrameWindow, everyTextAndControlWholeAtTheDefaultAndSmallestSize)
{
    for (const bool minimum : {false, true}) {
        SCOPED_TRACE(minimum ? "smallest" : "default");
        test::ProgramWindow w({}, ShellWindow::kDefaultSize);
        Project project = test::coldOpenProject(w.projects);
        project.name = kLongTitle;
        w.projects.save(project);
        if (minimum) {
            w.window.resize(smallest(w));
            ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.size() == smallest(w); }));
        }
        ProjectEditorView *editor = test::openOnlyProject(w);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->timelineView() != nullptr; }));
        const QUuid first = editor->model().currentScript()->timeline.clips[0].id;
        editor->editor().editingController().selectOnly(first);
        // The frame settles once its panes have weighed the room they need.
        QStringList findings;
        (void)QTest::qWaitFor([&] { return (findings = frameFindings(editor)).isEmpty(); }, 2000);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();

        // The tips keep "I / O" and the "?" that opens every shortcut.
        const std::vector<QWidget *> &tips = editor->tipsStrip()->tips();
        EXPECT_TRUE(tips[3]->isVisible());
        EXPECT_EQ(tips[4], editor->tipsStrip()->shortcutsTip());
        EXPECT_TRUE(tips[4]->isVisible());
        // The title shows its start and an ellipsis, or the whole of it.
        ProjectTitleField *title = editor->header()->titleField();
        ASSERT_FALSE(title->hasFocus());
        const QString shown = title->shownText();
        EXPECT_TRUE(shown == kLongTitle ||
                    (shown.endsWith(u'\u2026') && kLongTitle.startsWith(shown.chopped(1))))
            << shown.toStdString();
        EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->width());
        // A click on Ripple gives its "ON" badge the room it needs.
        RippleToggle *ripple = editor->timelineView()->header()->rippleToggle();
        QTest::mouseClick(ripple, Qt::LeftButton);
        ASSERT_TRUE(editor->editor().editingController().rippleMode());
        EXPECT_TRUE(QTest::qWaitFor([&] { return ripple->width() >= ripple->sizeHint().width(); }))
            << ripple->width() << " of " << ripple->sizeHint().width();
        findings = frameFindings(editor);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
        w.projects.deleteProject(project);
    }
}

// During a generation at the smallest window the transport's status shows its progress beside a
// whole Cancel that nothing lies over; the toast that ends it is not drawn over by the focus ring
// of the Export button under it.
TEST(EditorFrameWindow, cancelStaysWholeAndTheToastAboveTheFocusRing)
{
    test::ProgramWindow w({}, ShellWindow::kDefaultSize);
    test::coldOpenProject(w.projects, QStringLiteral("af_heart"), QStringLiteral("am_adam"));
    w.window.resize(smallest(w));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.size() == smallest(w); }));
    ProjectEditorView *editor = test::openOnlyProject(w);
    ASSERT_TRUE(editor);
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->timelineView() != nullptr; }));
    editor->directorBar()->generateButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor->replaceQuestion() != nullptr; }));
    editor->replaceQuestion()->button(QStringLiteral("Replace Dialogue"))->click();
    QPushButton *cancel = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (QPushButton *button :
                 editor->transportBar()->statusArea()->findChildren<QPushButton *>())
                if (button->isVisible() && button->text() == QStringLiteral("Cancel"))
                    cancel = button;
            return cancel != nullptr;
        },
        60000));
    QStringList findings;
    (void)QTest::qWaitFor([&] { return (findings = frameFindings(editor)).isEmpty(); }, 2000);
    EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
    EXPECT_GE(cancel->width(), cancel->sizeHint().width());

    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList messages = w.toasts.messages();
            return std::any_of(messages.begin(), messages.end(), [](const QString &message) {
                return message.startsWith(QStringLiteral("Generated 2 clips"));
            });
        },
        120000))
        << w.toasts.messages().join(u'|').toStdString();
    ToastView *card = w.window.toastOverlay()->card();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return card->isVisible() &&
               w.window.toastOverlay()->geometry() == w.window.toastOverlay()->restingGeometry();
    }));
    QPushButton *exportButton = editor->header()->exportButton();
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->isEnabled(); }));
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
    QTest::keyClick(&w.window, Qt::Key_Shift); // the keyboard is in use: focus gets its ring
    exportButton->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return exportButton->hasFocus(); }));
    auto *ring = w.window.findChild<FocusRing *>();
    ASSERT_TRUE(ring);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->target() == exportButton; }));
    const QRect cardOnRing(ring->mapFrom(&w.window, card->mapTo(&w.window, QPoint(0, 0))),
                           card->size());
    const QRect covered = cardOnRing.intersected(ring->rect());
    // The toast lies over part of the button at this size, so there is a ring under it to hide.
    ASSERT_FALSE(covered.isEmpty());
    // The ring's pixels in the part of it the toast covers.
    const auto ringUnderCard = [&] {
        const QImage drawn = ring->grab().toImage();
        int pixels = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                if (qAlpha(drawn.pixel(x, y)) > 0 &&
                    covered.contains(QPoint(x, y) / drawn.devicePixelRatio()))
                    ++pixels;
        return pixels;
    };
    EXPECT_EQ(ringUnderCard(), 0);
    // Once the toast has gone the ring is drawn there.
    w.window.toastOverlay()->hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return ringUnderCard() > 0; }));
}

// A window too short for the script and the timeline's default height together gives the
// default height to the script, which keeps six lines in view at the default window size and the
// smallest; a taller window keeps the default height. The handle reads and steps from the
// height shown, and a height the user sets is kept even where the script then has less.
TEST(EditorFrameWindow, theScriptKeepsSixLinesBeforeTheDefaultTimelineHeight)
{
    struct Case {
        const char *name;
        QSize size; // empty: the smallest
        int lines;  // of script text in view, at the least
        bool defaultKept;
    };
    for (const Case &c :
         {Case{"default", ShellWindow::kDefaultSize, 6, false}, Case{"smallest", QSize(), 4, false},
          Case{"tall", QSize(1220, 1000), 6, true}}) {
        SCOPED_TRACE(c.name);
        test::ProgramWindow w({}, ShellWindow::kDefaultSize);
        Project project = test::coldOpenProject(w.projects);
        // Each case starts from the default height, whatever a case before stored.
        DefaultsStore &defaults = w.settings.userDefaults();
        defaults.remove(ProjectEditorLayout::kTimelineHeightKey);
        const auto forget =
            qScopeGuard([&] { defaults.remove(ProjectEditorLayout::kTimelineHeightKey); });
        QString body;
        for (int line = 0; line < 20; ++line)
            body += test::pillText(line % 2 ? test::kColdOpenGuest : test::kColdOpenHost) +
                    QStringLiteral("Line %1 of a script long enough to fill the editor's column "
                                   "many times over, as a real episode does.")
                        .arg(line);
        project.scripts.front().bodyMarkup = body;
        w.projects.save(project);
        const QSize size = c.size.isEmpty() ? smallest(w) : c.size;
        w.window.resize(size);
        ASSERT_TRUE(QTest::qWaitFor([&] { return w.window.size() == size; }));
        ProjectEditorView *editor = test::openOnlyProject(w);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->timelineView() != nullptr; }));
        ASSERT_FALSE(editor->editor().layout().isTimelineHeightChosen());
        QWidget *timeline = editor->timelineSlot();
        ScriptTextEdit *text = editor->scriptTextView()->textEdit();
        // The frame settles once its panes have weighed the room they need.
        (void)QTest::qWaitFor([&] { return wholeLinesInView(text) >= c.lines; }, 2000);
        EXPECT_GE(wholeLinesInView(text), c.lines) << timeline->height();
        if (c.defaultKept)
            EXPECT_EQ(timeline->height(), 380);
        else
            EXPECT_LT(timeline->height(), 380);
        EXPECT_GE(timeline->height(), 180);
        QStringList findings;
        (void)QTest::qWaitFor([&] { return (findings = frameFindings(editor)).isEmpty(); }, 2000);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();

        // The handle says the height shown and steps from it; the step is the user's height,
        // which the window then keeps.
        TimelineResizeHandle *handle = editor->resizeHandle();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(handle);
        ASSERT_TRUE(accessible);
        const int shown = timeline->height();
        EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("%1 points").arg(shown));
        handle->setFocus(Qt::TabFocusReason);
        QTest::keyClick(handle, Qt::Key_Up);
        EXPECT_TRUE(editor->editor().layout().isTimelineHeightChosen());
        EXPECT_EQ(editor->editor().layout().timelineHeight(), shown + 40);
        if (!c.size.isEmpty()) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return timeline->height() == shown + 40; }))
                << timeline->height();
            EXPECT_EQ(accessible->text(QAccessible::Value),
                      QStringLiteral("%1 points").arg(shown + 40));
        }
        (void)QTest::qWaitFor([&] { return (findings = frameFindings(editor)).isEmpty(); }, 2000);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
        w.projects.deleteProject(project);
    }
}

// The transport's read-outs beside a block reason: at a wide window the shuttle's "2x\u25b6"
// shows whole beside the reason; at the default size, shown or given way, nothing of the frame
// is cut or covered.
TEST(EditorFrameWindow, theShuttleReadoutShowsWholeBesideTheBlockReason)
{
    for (const QSize size : {QSize(1600, 900), ShellWindow::kDefaultSize}) {
        SCOPED_TRACE(size.width());
        test::ProgramWindow w({}, size);
        // No voices: the transport gives the reason it cannot generate.
        Project project = test::coldOpenProject(w.projects);
        ProjectEditorView *editor = test::openOnlyProject(w);
        ASSERT_TRUE(editor);
        ASSERT_TRUE(QTest::qWaitFor([&] { return editor->timelineView() != nullptr; }));
        editor->editor().editingController().setJklSpeed(2);
        QLabel *shuttle = nullptr;
        for (QLabel *label : editor->transportBar()->findChildren<QLabel *>())
            if (label->accessibleName() == QStringLiteral("Shuttle speed"))
                shuttle = label;
        ASSERT_TRUE(shuttle);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shuttle->text() == QStringLiteral("2x\u25b6"); }));
        // The bar fits its read-outs to the width its column lays it out at, once that is done.
        if (size.width() >= 1600) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return shuttle->isVisible(); }));
        }
        QStringList findings;
        (void)QTest::qWaitFor([&] { return (findings = frameFindings(editor)).isEmpty(); }, 2000);
        EXPECT_TRUE(findings.isEmpty()) << findings.join(u'\n').toStdString();
        if (shuttle->isVisible()) {
            EXPECT_GE(shuttle->width(), shuttle->sizeHint().width());
        }
        w.projects.deleteProject(project);
    }
}
