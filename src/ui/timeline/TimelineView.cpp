#include "ui/timeline/TimelineView.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"

#include "ui/design/DesignText.h"
#include "ui/design/FilePanelFolder.h"
#include "ui/design/PaintBands.h"
#include "ui/design/PanelActivation.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/timeline/ClipInspectorReveal.h"
#include "ui/timeline/ClipInspectorView.h"
#include "ui/timeline/TimelineHeader.h"
#include "ui/timeline/TimelineLanesView.h"
#include "ui/timeline/TimelineMinimapView.h"
#include "ui/timeline/TimelineTrackSidebar.h"
#include "workspace/timeline/TimelineEditor.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

// The focused widget when it is text the user can edit, with its own copy and paste.
TimelineCommands::TextFocus focusedText()
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus); line && !line->isReadOnly())
        return {true, [line] { line->copy(); }, [line] { line->paste(); }};
    if (auto *text = qobject_cast<QTextEdit *>(focus); text && !text->isReadOnly())
        return {true, [text] { text->copy(); }, [text] { text->paste(); }};
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus); plain && !plain->isReadOnly())
        return {true, [plain] { plain->copy(); }, [plain] { plain->paste(); }};
    return {};
}

} // namespace

EmptyTimelineCard::EmptyTimelineCard(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("EmptyTimelineCard"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAcceptDrops(false);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 18, 24, 18);
    column->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("waveform.badge.plus"),
                                        withOpacity(QuenlaDesign::Colors::voicePrimary(), 0.8), 26,
                                        devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *title = QuenlaDesign::textLabel(tr("Your timeline is empty"), 13, QFont::DemiBold,
                                            Foreground::primary, this);
    title->setAlignment(Qt::AlignCenter);
    texts->addWidget(title);
    QLabel *body = m_body = QuenlaDesign::textLabel(
        tr("Press Generate below to bring your script to life, or drop music and SFX into the "
           "Media lane."),
        11, QFont::Normal, Foreground::secondary, this);
    body->setAlignment(Qt::AlignCenter);
    body->setWordWrap(true);
    body->setFixedWidth(320);
    texts->addWidget(body);
    column->addLayout(texts);
    for (QLabel *label : {icon, title, body})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void EmptyTimelineCard::fitWidth(int width)
{
    const QMargins margins = layout()->contentsMargins();
    const int words = std::clamp(width - margins.left() - margins.right(), 120, 320);
    if (m_body->width() != words || m_body->minimumWidth() != words)
        m_body->setFixedWidth(words);
    layout()->activate();
}

void EmptyTimelineCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(palette().color(QPalette::WindowText), 0.08), 1));
    painter.setBrush(withOpacity(palette().color(QPalette::Button), 0.7));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

namespace {

// The name filters of the open dialog: every audio type the MIME database knows, then all files.
QStringList audioNameFilters()
{
    QStringList patterns;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        if (!type.name().startsWith(QLatin1String("audio/")))
            continue;
        for (const QString &pattern : type.globPatterns()) {
            if (!patterns.contains(pattern))
                patterns.append(pattern);
        }
    }
    patterns.sort();
    return {QObject::tr("Audio files (%1)").arg(patterns.join(QLatin1Char(' '))),
            QObject::tr("All files (*)")};
}

} // namespace

TimelineView::TimelineView(TimelineEditor &editor, const ReduceMotion &motion, QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
{
    setObjectName(QStringLiteral("TimelineView"));
    const auto onAddMedia = [this] { openImportDialog(); };
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new TimelineHeader(editor, onAddMedia, this);
    column->addWidget(m_header);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_sidebar = new TimelineTrackSidebar(editor, onAddMedia, this);
    row->addWidget(m_sidebar);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedWidth(1);
    row->addWidget(divider);
    m_lanes = new TimelineLanesView(editor, this);
    row->addWidget(m_lanes, 1);
    // The inspector of the selected clip, after a divider at the trailing edge.
    m_inspector = new ClipInspectorView(editor, this);
    m_inspectorReveal = new ClipInspectorReveal(m_inspector, motion, this);
    // The lanes are a Tab stop of their own, between the header's controls and the inspector:
    // a focus proxy here would make Tab jump from whatever precedes the view to the lanes, over
    // the header and the track sidebar, and the view would report the lanes' focus as its own.
    m_inspectorReveal->setFocusReturn(m_lanes);
    m_header->setFocusHolder(m_lanes);
    row->addWidget(m_inspectorReveal);
    column->addLayout(row, 1);

    m_minimap = new TimelineMinimapView(this);
    column->addWidget(m_minimap);
    m_minimap->onSeek = [&editor](double seconds) { editor.player().seek(seconds); };
    m_minimap->onViewportDrag = [this](double start) {
        m_lanes->horizontalScrollBar()->setValue(
            int(std::lround(start * m_editor.viewport().pixelsPerSecond())));
    };
    // Clips and markers are read again when they change; a scroll or a zoom moves only the
    // visible range.
    connect(&editor, &TimelineEditor::changed, this, [this](TimelineEditor::Aspects aspects) {
        if (aspects & TimelineEditor::Aspect::clips)
            refreshMinimap(true);
        else if (aspects & TimelineEditor::Aspect::zoom)
            refreshMinimap(false);
    });
    connect(m_lanes->horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { refreshMinimap(false); });

    m_emptyCard = new EmptyTimelineCard(m_lanes->viewport());
    m_lanes->viewport()->installEventFilter(this);
    connect(&editor, &TimelineEditor::changed, this, &TimelineView::refreshEmptyCard);
    editor.commands().setTextFocusSource(&focusedText);
    addShortcuts();
    refreshEmptyCard();
    refreshMinimap(true);
    connect(&editor, &TimelineEditor::changed, this, [this](TimelineEditor::Aspects aspects) {
        using Aspect = TimelineEditor::Aspect;
        if (aspects & (Aspect::selection | Aspect::inspector | Aspect::clips))
            refreshInspector();
    });
    refreshInspector();
}

void TimelineView::refreshInspector()
{
    const std::optional<QUuid> selected = m_editor.editingController().selectedClipID();
    const bool shown = m_editor.showInspector() && selected && m_editor.clipWithID(*selected);
    if (shown && m_inspector->clip() != *selected)
        m_inspector->setClip(*selected);
    // Another clip while it is open shows in place; opening and closing move.
    m_inspectorReveal->setRevealed(shown);
}

void TimelineView::addShortcuts()
{
    TimelineEditor &editor = m_editor;
    const auto add = [this](const QString &name, const QList<QKeySequence> &keys,
                            std::function<void()> action) {
        auto *item = new QAction(name, this);
        item->setShortcuts(keys);
        item->setShortcutContext(Qt::WindowShortcut);
        connect(item, &QAction::triggered, this, std::move(action));
        addAction(item);
        m_shortcuts.push_back(item);
    };
    const auto zoomBy = [&editor](double factor) {
        return [&editor, factor] {
            editor.viewport().setPixelsPerSecond(editor.viewport().pixelsPerSecond() * factor);
        };
    };
    add(tr("Nudge Left"), {QKeySequence(Qt::ALT | Qt::Key_Left)},
        [&editor] { editor.commands().nudgeSelectedClips(-0.1); });
    add(tr("Nudge Right"), {QKeySequence(Qt::ALT | Qt::Key_Right)},
        [&editor] { editor.commands().nudgeSelectedClips(0.1); });
    add(tr("Nudge Left by One Second"), {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Left)},
        [&editor] { editor.commands().nudgeSelectedClips(-1); });
    add(tr("Nudge Right by One Second"), {QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_Right)},
        [&editor] { editor.commands().nudgeSelectedClips(1); });
    // One sequence per physical key: xcb offers a key press under every sequence its keysyms
    // spell (Ctrl+Shift+= is also Ctrl++ on most layouts), and two entries of one action that
    // match one press make the shortcut ambiguous, so that neither fires. Ctrl+= is the plus key
    // without Shift; Ctrl++ covers it with Shift and the keypad's plus.
    add(tr("Zoom In"),
        {QKeySequence(Qt::CTRL | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::Key_Plus)},
        zoomBy(1.25));
    add(tr("Zoom Out"), {QKeySequence(Qt::CTRL | Qt::Key_Minus)}, zoomBy(1 / 1.25));
    add(tr("Zoom to Fit"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [&editor] { editor.viewport().zoomToFit(); });
    add(tr("Copy Clips"), {QKeySequence(Qt::CTRL | Qt::Key_C)},
        [&editor] { editor.commands().copySelection(); });
    add(tr("Paste Clips"), {QKeySequence(Qt::CTRL | Qt::Key_V)},
        [&editor] { editor.commands().paste(); });
    add(tr("Duplicate Clips"), {QKeySequence(Qt::CTRL | Qt::Key_D)},
        [&editor] { editor.commands().duplicateSelectedClips(); });
    // Shift+0 types ")" on most layouts; xcb offers the press as Ctrl+Shift+0 as well, the one
    // sequence kept.
    add(tr("Zoom to Selection"), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_0)},
        [&editor] { editor.viewport().zoomToSelection(); });
}

void TimelineView::openImportDialog()
{
    if (m_importDialog) {
        m_importDialog->raise();
        m_importDialog->activateWindow();
        return;
    }
    // Free-standing, so the window stays usable; it belongs to the window, not to this view,
    // and what it chooses reaches the editor only while the view is still there.
    auto *dialog = new QFileDialog(window(), tr("Add Media"),
                                   filePanelStartFolder(nullptr, kLastImportFolderKey));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("AddMediaDialog"));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilters(audioNameFilters());
    dialog->setWindowModality(Qt::NonModal);
    const QPointer<TimelineView> self(this);
    connect(dialog, &QFileDialog::fileSelected, dialog, [self](const QString &path) {
        if (self && !path.isEmpty())
            self->m_editor.imports().importFromDialog(path);
    });
    QuenlaDesign::restoreActivationAfter(*dialog);
    m_importDialog = dialog;
    dialog->show();
}

void TimelineView::refreshMinimap(bool contentChanged)
{
    const Script &script = m_editor.script();
    m_minimap->setVisible(!script.timeline.clips.empty());
    if (script.timeline.clips.empty())
        return;
    if (contentChanged) {
        TimelineMinimapView::Input input;
        // A bar for each clip, in start order, read where the editor holds the clips.
        const std::vector<const TimelineClip *> order = m_editor.startOrder();
        input.clips.reserve(order.size());
        for (const TimelineClip *clip : order)
            input.clips.push_back(TimelineMinimapView::Bar::of(*clip));
        input.markers = script.timeline.markers;
        for (const Speaker &speaker : script.speakers)
            input.speakerColors.insert(speaker.id, speaker.colorHex);
        m_minimap->setInput(std::move(input));
    }
    // The range the lanes show, from their real scroll position.
    const double pps = m_editor.viewport().pixelsPerSecond();
    const double offset = m_lanes->scrollOffset();
    m_minimap->setRange(m_editor.laidOutLength(), offset / pps,
                        (offset + m_lanes->viewport()->width()) / pps);
}

void TimelineView::refreshEmptyCard()
{
    const bool empty = m_editor.script().timeline.clips.empty();
    m_emptyCard->setVisible(empty);
    if (!empty)
        return;
    // Centred in the lane area below the ruler.
    QWidget *area = m_lanes->viewport();
    // A narrow timeline wraps the card's words in a narrower column, never cuts them.
    m_emptyCard->fitWidth(area->width() - 16);
    const QSize size = m_emptyCard->sizeHint();
    const double top = TimelineLanesView::kDialogueLaneTop;
    const double centerY = top + (area->height() - top) / 2;
    m_emptyCard->setGeometry(QRect(
        QPoint(int(area->width() / 2.0 - size.width() / 2.0), int(centerY - size.height() / 2.0)),
        size));
}

bool TimelineView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lanes->viewport() && event->type() == QEvent::Resize) {
        refreshEmptyCard();
        refreshMinimap(false);
    }
    return QWidget::eventFilter(watched, event);
}

void TimelineView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        m_editor.appear();
}

void TimelineView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (!event->spontaneous())
        m_editor.disappear();
}

void TimelineView::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    PaintBands::fillRect(painter, event->rect(),
                         withOpacity(palette().color(QPalette::Button), 0.2));
}

} // namespace quenla
