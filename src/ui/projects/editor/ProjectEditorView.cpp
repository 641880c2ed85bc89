#include "ui/projects/editor/ProjectEditorView.h"

#include "engine/SpeechEngineManager.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/projects/editor/DirectorBar.h"
#include "ui/projects/editor/EditorTipsStrip.h"
#include "ui/projects/editor/InspectorDivider.h"
#include "ui/projects/editor/ProjectEditorHeader.h"
#include "ui/projects/editor/ProjectInspectorArea.h"
#include "ui/projects/editor/SaveFailureBanner.h"
#include "ui/projects/editor/ScriptListColumn.h"
#include "ui/projects/editor/ProjectTimelinePane.h"
#include "ui/projects/editor/TimelineResizeHandle.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptEditorView.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "ui/speakers/SpeakerVoicePickerPopover.h"
#include "ui/speakers/SpeakersPanel.h"
#include "ui/timeline/KeyboardShortcutSheet.h"
#include "workspace/speakers/SpeakersPanelModel.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

// A column on the control-background colour at `opacity`.
class TintedPanel : public QWidget {
public:
    TintedPanel(double opacity, QWidget *parent)
        : QWidget(parent)
        , m_opacity(opacity)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(),
                         QuenlaDesign::withOpacity(palette().color(QPalette::Button), m_opacity));
    }

private:
    double m_opacity;
};

QFrame *line(QFrame::Shape shape, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setFrameShape(shape);
    frame->setFrameShadow(QFrame::Plain);
    frame->setForegroundRole(QPalette::Mid);
    return frame;
}

QWidget *slot(const QString &name, QWidget *parent)
{
    auto *slot = new QWidget(parent);
    slot->setObjectName(name);
    auto *layout = new QVBoxLayout(slot);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    return slot;
}

} // namespace

ProjectEditorView::ProjectEditorView(std::unique_ptr<ProjectEditor> editor,
                                     const ReduceMotion &motion, std::function<void()> onClose,
                                     QWidget *parent)
    : QWidget(parent)
    , m_editor(std::move(editor))
    , m_model(&m_editor->model())
{
    setObjectName(QStringLiteral("ProjectEditorView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_header = new ProjectEditorHeader(*m_editor, std::move(onClose), this);
    column->addWidget(m_header);
    m_banner = new SaveFailureBanner(this);
    connect(m_banner, &SaveFailureBanner::retryRequested, this,
            [this] { m_editor->autosave().saveNow(); });
    column->addWidget(m_banner);

    auto *main = new QHBoxLayout;
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    main->addWidget(buildLeftColumn());
    m_columnDivider = line(QFrame::VLine, this);
    main->addWidget(m_columnDivider);
    main->addWidget(buildEditorArea(), 1);
    m_inspectorArea = new ProjectInspectorArea(*m_editor, kInspectorWidth, this);
    main->addWidget(m_inspectorArea);
    connect(m_inspectorArea, &ProjectInspectorArea::widenRequested, this,
            &ProjectEditorView::widenForInspector);
    // A bar's narrowest width changes with what it shows (clips, a generation): the room is
    // weighed again when the column or a slot of it is told.
    for (QWidget *part :
         {m_editorArea, static_cast<QWidget *>(m_tips), m_timelineSlot, m_transportSlot})
        part->installEventFilter(this);
    column->addLayout(main, 1);
    m_timeline = std::make_unique<ProjectTimelinePane>(*m_editor, motion, *m_timelineSlot,
                                                       *m_transportSlot, *this);

    ProjectEditorModel *model = m_model;
    SpeakersPanelModel *speakers = &m_editor->speakers();
    auto *panel = new SpeakersPanel(*speakers, m_speakersSlot);
    m_speakersSlot->layout()->addWidget(panel);
    SpeakerVoicePickerPopover::Services pickerServices{.engine = m_editor->engine(),
                                                       .defaults = m_editor->defaults(),
                                                       .preview = m_editor->preview(),
                                                       .catalogue = m_editor->catalogue()};
    panel->setPresentVoicePicker(
        [panel, speakers, pickerServices](const QUuid &speakerID, const QRect &anchor) {
            QWidget *rows = panel->listView()->viewport();
            SpeakerVoicePickerPopover::presentFor(
                *speakers, speakerID, pickerServices, rows,
                QRect(rows->mapFromGlobal(anchor.topLeft()), anchor.size()));
        });
    ProjectEditor *owner = m_editor.get();
    ProjectEditorLayout *layout = &owner->layout();
    connect(&owner->autosave(), &ProjectAutosave::saveErrorMessageChanged, this,
            &ProjectEditorView::refreshBanner);
    for (auto signal :
         {&ProjectEditorModel::scriptBindingChanged, &ProjectEditorModel::workingProjectChanged})
        connect(model, signal, this, &ProjectEditorView::refreshPanes);
    connect(owner, &ProjectEditor::timelineChanged, this, &ProjectEditorView::refreshPanes);
    connect(layout, &ProjectEditorLayout::tipsDismissedChanged, this,
            &ProjectEditorView::refreshPanes);
    connect(layout, &ProjectEditorLayout::timelineHeightChanged, this,
            &ProjectEditorView::refreshTimelineHeight);
    for (auto signal : {&ProjectEditorModel::workingProjectChanged,
                        &ProjectEditorModel::selectedScriptIDChanged}) {
        connect(model, signal, this, &ProjectEditorView::refreshWindowTitle);
        connect(model, signal, this, &ProjectEditorView::refreshScriptList);
    }
    connect(owner, &ProjectEditor::showExportSheetChanged, this,
            &ProjectEditorView::refreshExportSheet);
    connect(&m_editor->generation(), &ProjectGeneration::confirmReplaceDialogueChanged, this,
            &ProjectEditorView::refreshReplaceQuestion);
    connect(owner, &ProjectEditor::showKeyboardCheatsheetChanged, this,
            &ProjectEditorView::refreshShortcutSheet);
    refreshScriptList();
    refreshBanner();
    refreshPanes();
    refreshTimelineHeight();
    m_inspectorArea->refresh(false);
}

ProjectEditorView::~ProjectEditorView()
{
    // A running export goes on without its sheet and still reports when it ends.
    delete m_exportSheet;
    delete m_shortcutSheet;
    m_timeline->releaseWidgets();
    // Leaves while the widgets that follow the editor are all still here.
    m_editor->disappear();
    // The widgets that draw a pane's controller go before the editor that owns it.
    delete m_scriptEditorSlot;
    delete m_speakersSlot;
}

QWidget *ProjectEditorView::buildLeftColumn()
{
    m_leftColumn = new TintedPanel(0.4, this);
    m_leftColumn->setObjectName(QStringLiteral("ProjectEditorLeftColumn"));
    m_leftColumn->setFixedWidth(kLeftColumnWidth);
    auto *layout = new QVBoxLayout(m_leftColumn);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    ProjectEditorModel *model = m_model;
    m_scriptList = new ScriptListColumn(
        {.onSelect = [model](const QUuid &id) { model->selectScript(id); },
         .onAdd = [model] { model->addScript(); },
         .onRename = [model](const QUuid &id,
                             const QString &name) { model->renameScript(id, name); },
         .onDelete = [model](const QUuid &id) { model->deleteScript(id); }},
        m_leftColumn);
    layout->addWidget(m_scriptList, 1);
    layout->addWidget(line(QFrame::HLine, m_leftColumn));
    m_speakersSlot = slot(QStringLiteral("SpeakersSlot"), m_leftColumn);
    m_speakersSlot->setMaximumHeight(kSpeakersMaximumHeight);
    layout->addWidget(m_speakersSlot);
    return m_leftColumn;
}

QWidget *ProjectEditorView::buildEditorArea()
{
    m_editorArea = new QWidget(this);
    auto *layout = new QVBoxLayout(m_editorArea);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_placeholder = new QWidget(m_editorArea);
    m_placeholder->setObjectName(QStringLiteral("NoScriptPlaceholder"));
    auto *placeholder = new QVBoxLayout(m_placeholder);
    placeholder->addStretch(1);
    auto *icon = new QLabel(m_placeholder);
    icon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("text.alignleft"),
                                        QuenlaDesign::foreground(Foreground::tertiary, palette()),
                                        32, devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(icon);
    auto *title = QuenlaDesign::textLabel(QStringLiteral("No script selected"),
                                          QuenlaDesign::TextRole::title3, Foreground::secondary,
                                          m_placeholder);
    title->setAlignment(Qt::AlignCenter);
    placeholder->addWidget(title);
    placeholder->addStretch(1);
    layout->addWidget(m_placeholder, 1);

    m_resizeHandle = new TimelineResizeHandle(m_editor->layout(), m_editorArea);
    layout->addWidget(m_resizeHandle);
    m_tips = new EditorTipsStrip(m_editorArea);
    connect(m_tips, &EditorTipsStrip::dismissRequested, this,
            [this] { m_editor->layout().setTipsDismissed(true); });
    connect(m_tips, &EditorTipsStrip::shortcutsRequested, this,
            [this] { m_editor->setShowKeyboardCheatsheet(true); });
    layout->addWidget(m_tips);
    m_timelineSlot = slot(QStringLiteral("TimelineSlot"), m_editorArea);
    m_resizeHandle->setResizedWidget(m_timelineSlot);
    layout->addWidget(m_timelineSlot);
    m_transportSlot = slot(QStringLiteral("TransportSlot"), m_editorArea);
    layout->addWidget(m_transportSlot);
    return m_editorArea;
}

void ProjectEditorView::refreshBanner()
{
    const std::optional<QString> &message = m_editor->autosave().saveErrorMessage();
    m_banner->setVisible(message.has_value());
    m_banner->setMessage(message.value_or(QString()));
}

void ProjectEditorView::refreshScriptList()
{
    m_scriptList->setScripts(m_model->workingProject().scripts, m_model->selectedScriptID());
}

void ProjectEditorView::refreshPanes()
{
    const bool bound = m_model->scriptBinding() != nullptr;
    m_speakersSlot->setVisible(bound);
    const bool editable = bound && m_model->editorModel().has_value();
    // The script editor is made afresh for every script, with all its own state.
    const QUuid key = editable ? m_model->selectedScriptID() : QUuid();
    ProjectScriptBinding *binding = m_model->scriptBinding();
    if (key != m_scriptEditorKey || (editable && !m_scriptEditorSlot) ||
        (editable && m_scriptEditorBinding != binding)) {
        delete m_scriptEditorSlot;
        m_scriptEditorSlot = nullptr;
        m_scriptEditorView = nullptr;
        m_directorBar = nullptr;
        m_scriptEditorKey = key;
        m_scriptEditorBinding = binding;
        if (editable) {
            m_scriptEditorSlot = slot(QStringLiteral("ScriptEditorSlot"), m_editorArea);
            m_scriptEditorSlot->installEventFilter(this);
            static_cast<QVBoxLayout *>(m_editorArea->layout())
                ->insertWidget(0, m_scriptEditorSlot, 1);
            buildScriptEditor(*binding);
        }
    }
    if (m_scriptEditorView)
        m_scriptEditorView->setModel(m_model->editorModel());
    if (m_directorBar)
        m_directorBar->setVisible(m_model->editorModel().has_value());
    m_placeholder->setVisible(!editable);
    const bool timeline = bound && m_editor->timelinePlayer();
    m_resizeHandle->setVisible(timeline);
    m_tips->setVisible(timeline && !m_editor->layout().tipsDismissed());
    m_timelineSlot->setVisible(timeline);
    m_transportSlot->setVisible(timeline);
    m_timeline->refresh();
    emit generateCommandChanged();
    // A typed key is a write of the script's text alone, right after the write seen last: no
    // pane comes or goes, so the keyboard's order through every control of the window and the
    // room the column needs stay as they are.
    const std::optional<int> seen =
        std::exchange(m_panesRevision, binding ? std::optional(binding->revision()) : std::nullopt);
    if (binding && binding == m_scriptEditorBinding && seen && binding->revision() == *seen + 1 &&
        binding->lastWriteChangedOnlyText())
        return;
    arrangeTabOrder();
    // Panes that come or go change what the column needs.
    QMetaObject::invokeMethod(this, &ProjectEditorView::weighRoom, Qt::QueuedConnection);
}

std::function<void()> ProjectEditorView::generateCommand() const
{
    if (!isVisible() || !m_directorBar || !m_directorBar->isVisibleTo(this) ||
        !m_directorBar->generateButton()->isEnabled())
        return {};
    return [generation = QPointer<ProjectGeneration>(&m_editor->generation())] {
        if (generation)
            generation->requestGeneration();
    };
}

void ProjectEditorView::arrangeTabOrder()
{
    QuenlaDesign::arrangeKeyboardOrder({m_header, m_banner, m_scriptList, m_speakersSlot,
                                        m_scriptEditorSlot, m_placeholder, m_resizeHandle, m_tips,
                                        m_timelineSlot, m_transportSlot, m_inspectorArea});
}

bool ProjectEditorView::focusNextPrevChild(bool next)
{
    // Parts made after the last arrangement (a speaker's row, the inspector's voices) take their
    // places before the focus moves.
    arrangeTabOrder();
    return QWidget::focusNextPrevChild(next);
}

void ProjectEditorView::buildScriptEditor(ProjectScriptBinding &binding)
{
    m_directorBar = new DirectorBar(*m_editor, m_scriptEditorSlot);
    connect(m_directorBar, &DirectorBar::generateAvailabilityChanged, this,
            &ProjectEditorView::generateCommandChanged);
    m_scriptEditorSlot->layout()->addWidget(m_directorBar);
    m_scriptEditorView = new ScriptEditorView(binding, m_editor->scriptEditorController(),
                                              m_editor->defaults(), m_scriptEditorSlot);
    m_scriptEditorSlot->layout()->addWidget(m_scriptEditorView);
    m_scriptEditorView->setModel(m_model->editorModel());
    ProjectEditor *editor = m_editor.get();
    ScriptEditorView *view = m_scriptEditorView;
    const auto reveal = [editor, view] {
        view->setLinkedSegment(editor->revealedScriptSegmentID(), editor->scriptRevealPulseToken());
    };
    connect(editor, &ProjectEditor::scriptRevealChanged, view, reveal);
    connect(view, &ScriptEditorView::segmentSelectionChanged, editor,
            [editor](const std::optional<QUuid> &segmentID) { editor->selectClip(segmentID); });
    reveal();
}

InspectorDivider *ProjectEditorView::inspectorDivider() const
{
    return m_inspectorArea->divider();
}

QWidget *ProjectEditorView::inspectorSlot() const
{
    return m_inspectorArea->inspectorSlot();
}

ProjectInspectorPanel *ProjectEditorView::inspector() const
{
    return m_inspectorArea->inspector();
}

CollapsedInspectorHandle *ProjectEditorView::inspectorHandle() const
{
    return m_inspectorArea->handle();
}

TimelineView *ProjectEditorView::timelineView() const
{
    return m_timeline->view();
}

TimelineTransportBar *ProjectEditorView::transportBar() const
{
    return m_timeline->transportBar();
}

ScriptTextView *ProjectEditorView::scriptTextView() const
{
    return m_scriptEditorView ? m_scriptEditorView->textView() : nullptr;
}

// The shortcut sheet follows the model's flag: the timeline's "?", the header's button and the
// tips strip raise it; closing the sheet lowers it.
void ProjectEditorView::refreshShortcutSheet()
{
    if (!m_editor->showKeyboardCheatsheet()) {
        if (m_shortcutSheet)
            m_shortcutSheet->close();
        return;
    }
    if (m_shortcutSheet)
        return;
    m_shortcutSheet = new KeyboardShortcutSheet(!m_editor->layout().tipsDismissed(), this);
    m_shortcutSheet->setAttribute(Qt::WA_DeleteOnClose);
    m_shortcutSheet->setWindowModality(Qt::WindowModal);
    connect(m_shortcutSheet, &KeyboardShortcutSheet::tipsShownChanged, m_editor.get(),
            [this](bool shown) { m_editor->layout().setTipsDismissed(!shown); });
    connect(m_shortcutSheet, &QDialog::finished, m_editor.get(),
            [this] { m_editor->setShowKeyboardCheatsheet(false); });
    m_shortcutSheet->open();
}

// What gives way on a short editor: the timeline. It keeps the height the user gave it while
// the column has room for it; a shorter window takes the difference from the timeline (down to
// its least height), never lays it over the transport or the script. Until the user sets a
// height (the handle's drag, its keys, a screen reader's value; then stored and kept), the
// default one also gives way to the script, whose text keeps kScriptLinesKept lines in view:
// at the default window and below, the script stays readable rather than two lines high.
void ProjectEditorView::refreshTimelineHeight()
{
    const ProjectEditorLayout &layout = m_editor->layout();
    int height = int(std::lround(layout.timelineHeight()));
    if (m_editorArea->isVisible()) {
        const int others =
            m_editorArea->layout()->minimumSize().height() - m_timelineSlot->minimumHeight();
        int room = m_editorArea->height() - others;
        if (!layout.isTimelineHeightChosen())
            room -= scriptRoomWanted();
        // Never shorter than shows every lane's controls whole, whatever height was stored.
        const int least = std::max(int(ProjectEditorLayout::kMinimumTimelineHeight),
                                   m_timelineSlot->layout()->minimumSize().height());
        height = std::min(std::max(height, least), std::max(room, least));
    }
    if (m_timelineSlot->height() != height || m_timelineSlot->minimumHeight() != height)
        m_timelineSlot->setFixedHeight(height);
    m_resizeHandle->noteShownHeightChanged();
}

int ProjectEditorView::scriptRoomWanted() const
{
    ScriptTextView *script = scriptTextView();
    if (!m_scriptEditorSlot || !script || !m_scriptEditorSlot->isVisibleTo(this))
        return 0;
    const QWidget *lines = script->textEdit()->viewport();
    if (lines->height() <= 0)
        return 0;
    // The bars around the text (the director bar, the footer, a find bar) keep their heights.
    const int around = m_scriptEditorSlot->height() - lines->height();
    // A line of the text, with its share of the space between dialogue blocks (a block is a
    // speaker's line, two lines long on average).
    const qreal line = QFontMetricsF(ScriptChipFormats::baseFont()).lineSpacing() +
                       ScriptChipFormats::baseBlockFormat().lineHeight() +
                       (ScriptChipFormats::baseBlockFormat().bottomMargin() +
                        ScriptChipFormats::separatorBlockFormat().topMargin()) /
                           2;
    const int wanted = around + int(std::ceil(ScriptTextView::kTopInset + kScriptLinesKept * line));
    return std::max(0, wanted - m_scriptEditorSlot->minimumSizeHint().height());
}

void ProjectEditorView::refreshWindowTitle()
{
    if (m_titledWindow)
        m_titledWindow->setWindowTitle(m_model->windowTitle());
}

void ProjectEditorView::refreshReplaceQuestion()
{
    ProjectGeneration *generation = &m_editor->generation();
    if (!generation->confirmReplaceDialogue() || m_replaceQuestion)
        return;
    auto *alert = new QuenlaAlert(
        QStringLiteral("Replace generated dialogue?"),
        QStringLiteral("This regenerates the whole script and replaces its dialogue timing, trims, "
                       "and takes. Imported media and markers stay in place. Use Regenerate Block "
                       "to update only one clip."),
        this);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    alert->addButton(QStringLiteral("Replace Dialogue"), QuenlaAlert::Role::destructive);
    m_replaceQuestion = alert;
    QPointer<QuenlaAlert> asked(alert);
    alert->ask([asked, generation](QAbstractButton *button) {
        generation->answerReplaceDialogue(asked && button &&
                                          asked->role(button) == QuenlaAlert::Role::destructive);
    });
}

void ProjectEditorView::refreshExportSheet()
{
    if (!m_editor->showExportSheet()) {
        if (m_exportSheet) {
            m_exportSheet->hide();
            m_exportSheet->deleteLater();
        }
        return;
    }
    const std::optional<Script> script = m_model->currentScript();
    ProjectEditor *editor = m_editor.get();
    if (m_exportSheet || !script || !editor->exportService())
        return;
    m_exportSheet = new ProjectExportSheet(
        *script, m_model->workingProject().id,
        {.exportService = editor->exportService(),
         .savePanel = editor->exportSavePanel(),
         .revealer = editor->fileRevealer(),
         .toasts = editor->toasts(),
         .confirmReplace = {}},
        [editor] { editor->dismissExportSheet(); }, this);
    m_exportSheet->open();
}

// What gives way on a narrow editor, one rule for the whole frame: first each bar's read-outs
// that other places repeat, then its buttons' titles (they keep only their symbols), then its
// titles and texts, which end in an ellipsis; when the column still cannot show every control
// whole, the inspector gives way to its handle. No control is ever hidden or covered.
int ProjectEditorView::roomShortfall() const
{
    const int inspector = InspectorDivider::kWidth + kInspectorWidth;
    const int column = width() - m_leftColumn->width() - m_columnDivider->width() - inspector;
    // The rows of controls: the director bar, the tips, the timeline and the transport. The
    // script's own text wraps and its footer's texts end in an ellipsis at any width.
    int needed = 0;
    for (const QWidget *row : {static_cast<QWidget *>(m_directorBar),
                               static_cast<QWidget *>(m_tips), m_timelineSlot, m_transportSlot})
        if (row && row->isVisibleTo(this))
            needed = std::max(needed, row->minimumSizeHint().width());
    return needed - column;
}

void ProjectEditorView::weighRoom()
{
    const int shortfall = roomShortfall();
    const QWidget *frame = window();
    const QScreen *screen = frame->screen();
    const bool canWiden =
        !(frame->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && screen &&
        frame->frameGeometry().width() + shortfall <= screen->availableGeometry().width();
    m_inspectorArea->setNarrow(shortfall > 0, canWiden);
    refreshTimelineHeight();
}

void ProjectEditorView::widenForInspector()
{
    const int shortfall = roomShortfall();
    QWidget *frame = window();
    const QScreen *screen = frame->screen();
    if (shortfall <= 0 || !screen)
        return;
    frame->resize(frame->width() + shortfall, frame->height());
    // A window that now runs off the screen's edge moves back onto it.
    const QRect available = screen->availableGeometry();
    const QRect outside = frame->frameGeometry();
    if (outside.right() > available.right())
        frame->move(frame->pos() - QPoint(std::min(outside.right() - available.right(),
                                                   outside.left() - available.left()),
                                          0));
}

void ProjectEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    weighRoom();
}

bool ProjectEditorView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest && watched->isWidgetType() &&
        (watched == m_editorArea ||
         static_cast<QWidget *>(watched)->parentWidget() == m_editorArea))
        QMetaObject::invokeMethod(this, &ProjectEditorView::weighRoom, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void ProjectEditorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_titledWindow) {
        m_titledWindow = window();
        m_previousWindowTitle = m_titledWindow->windowTitle();
    }
    refreshWindowTitle();
    arrangeTabOrder();
    m_editor->appear();
    emit generateCommandChanged();
    // The project opens for writing: the keys go to the script, not to the header's first
    // button, where a first Space would leave the project. Deferred, because the page that
    // opened it hands its focus on only once it is hidden, after this view is shown.
    QTimer::singleShot(0, this, [this] {
        if (!m_scriptEditorView || !isVisible())
            return;
        QWidget *text = m_scriptEditorView->textView()->textEdit();
        if (text->isVisibleTo(this) && text->isEnabled())
            text->setFocus(Qt::OtherFocusReason);
    });
}

void ProjectEditorView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    m_editor->disappear();
    emit generateCommandChanged();
    if (m_titledWindow)
        m_titledWindow->setWindowTitle(m_previousWindowTitle);
    m_titledWindow = nullptr;
}

} // namespace quenla
