/*
 * Builds the bar on top of the project editor: back button, editable name, script name, unsaved
 * mark, save, export, tag warning and engine menu. User actions go to the model, the autosave or
 * the editor, and their change signals all lead to refresh(), which rereads everything and sets
 * each control from it. Controls therefore hold no truth of their own, and refresh() must be cheap
 * and harmless to repeat, which is why its helpers return early when nothing changed. An event
 * filter covers what signals do not tell: Escape in the name field and the save button losing
 * focus.
 */
#include "ui/projects/editor/ProjectEditorHeader.h"

#include "domain/SpeechModelDescriptor.h"
#include "ui/design/Color.h"
#include "ui/design/DesignModifiers.h"
#include "ui/design/DesignText.h"
#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/projects/editor/ProjectEditor.h"

#include <QAction>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

// Shared by sizeHint() and paintEvent() of the engine button, which have to add up the same parts,
// or the contents would no longer fill the capsule evenly.
constexpr int kDot = 6;
constexpr int kGap = 5;
constexpr int kHorizontalInset = 10;
constexpr int kVerticalInset = 5;
constexpr int kChevron = 9;

QWidget *makeUnsavedMark(QWidget *parent)
{
    auto *mark = new QWidget(parent);
    auto *row = new QHBoxLayout(mark);
    row->setContentsMargins(6, 0, 0, 0);
    row->setSpacing(4);
    auto *dot = new QLabel(mark);
    // Ten by ten pixels at a ratio of 2 make a dot of 5 by 5 points, so the painter below works in
    // points.
    QPixmap pixmap(5 * 2, 5 * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    {
        // The enclosing block ends the painter before the label is given the pixmap.
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::withOpacity(
            QuenlaDesign::foreground(Foreground::secondary, parent->palette()), 0.6));
        painter.drawEllipse(QRectF(0, 0, 5, 5));
    }
    dot->setPixmap(pixmap);
    row->addWidget(dot);
    row->addWidget(QuenlaDesign::textLabel(QStringLiteral("Unsaved"), 11, QFont::Normal,
                                           Foreground::tertiary, mark));
    return mark;
}

} // namespace

// A constant width keeps the header from being laid out by the length of the name; the constructor
// lets the field vary between 160 and 320 around it.
QSize ProjectTitleField::sizeHint() const
{
    return {220, QLineEdit::sizeHint().height()};
}

// Has to match where QLineEdit puts its own text, or the title would jump sideways when focus
// switches between the two ways of painting. A contents rectangle 200 wide without text margins
// leaves 196.
QRect ProjectTitleField::textArea() const
{
    QStyleOptionFrame option;
    initStyleOption(&option);
    // QLineEdit keeps two pixels clear on either side of its text.
    return style()
        ->subElementRect(QStyle::SE_LineEditContents, &option, this)
        .marginsRemoved(textMargins())
        .adjusted(2, 0, -2, 0);
}

QString ProjectTitleField::shownText() const
{
    // While editing the full text is returned, which sends paintEvent() down the ordinary path
    // with cursor and selection.
    if (hasFocus())
        return text();
    return fontMetrics().elidedText(text(), Qt::ElideRight, textArea().width());
}

void ProjectTitleField::paintEvent(QPaintEvent *event)
{
    const QString shown = shownText();
    // Equal when the field has focus, when the title fits and when it is empty; in the last case
    // QLineEdit also draws the placeholder.
    if (shown == text()) {
        QLineEdit::paintEvent(event);
        return;
    }
    // A field shows its start and an ellipsis where a title does not fit, not a title cut
    // between two letters; the whole title comes back with the focus, for editing.
    QPainter painter(this);
    painter.setFont(font());
    // Drawn by hand, so the colour for a disabled field has to be picked here.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

EngineMenuButton::EngineMenuButton(QWidget *parent)
    : QToolButton(parent)
{
    applyCleanMenuStyle(this);
    setFont(QuenlaDesign::systemFont(12, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
}

void EngineMenuButton::setLabel(const QString &name, const QString &dotHex)
{
    // Called on every refresh; without this check each one would ask the row for a new layout even
    // though name and dot are the same.
    if (text() == name && m_dotHex == dotHex)
        return;
    setText(name);
    setAccessibleName(name);
    m_dotHex = dotHex;
    // The width follows the name, so the layout has to hear of it. The repaint is needed as well,
    // for a change of the dot colour alone.
    updateGeometry();
    update();
}

// For a name 50 wide: 20 + 6 + 5 + 50 + 5 + 9 = 95. A text height of 15 gives 15 + 10 = 25.
QSize EngineMenuButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int width =
        kHorizontalInset * 2 + kDot + kGap + metrics.horizontalAdvance(text()) + kGap + kChevron;
    return {width, metrics.height() + kVerticalInset * 2};
}

void EngineMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset leaves room at the widget's edge for the antialiased outline.
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath capsule;
    capsule.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, palette());
    painter.fillPath(capsule, QuenlaDesign::foreground(Foreground::quaternary, palette()));
    if (hasFocus()) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
        painter.drawPath(capsule);
    }
    // Set after the capsule is filled, so a disabled button dims its dot, name and chevron while
    // the background keeps its strength.
    if (!isEnabled())
        painter.setOpacity(0.5);
    // Runs from left to right through the parts. With a name 50 wide the dot starts at 10, the
    // name at 21 and the chevron at 76, ending at 85 and leaving the inset of 10 in a button 95
    // wide.
    qreal x = kHorizontalInset;
    const qreal middle = height() / 2.0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_dotHex.isEmpty() ? QuenlaDesign::foreground(Foreground::secondary, palette())
                                        : Color::hex(m_dotHex));
    painter.drawEllipse(QRectF(x, middle - kDot / 2.0, kDot, kDot));
    x += kDot + kGap;
    painter.setPen(primary);
    const int textWidth = QFontMetrics(font()).horizontalAdvance(text());
    painter.drawText(QRectF(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                     text());
    x += textWidth + kGap;
    const QPixmap chevron =
        QuenlaIcons::pixmap(QStringLiteral("chevron.down"), primary, kChevron, devicePixelRatioF());
    painter.drawPixmap(QPointF(x, middle - kChevron / 2.0), chevron);
}

ProjectEditorHeader::ProjectEditorHeader(ProjectEditor &editor, std::function<void()> onClose,
                                         QWidget *parent)
    : QWidget(parent)
    , m_editor(editor)
    , m_model(editor.model())
    , m_generation(editor.generation())
    , m_autosave(editor.autosave())
{
    setObjectName(QStringLiteral("ProjectEditorHeader"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 11);
    row->setSpacing(8);

    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());
    m_back = new QPushButton(QuenlaIcons::icon(QStringLiteral("chevron.left"), secondary),
                             QStringLiteral("Projects"), this);
    m_back->setFlat(true);
    m_back->setIconSize(QSize(11, 11));
    m_back->setFont(QuenlaDesign::systemFont(12, QFont::Medium));
    QuenlaDesign::setForeground(m_back, Foreground::secondary);
    m_back->setCursor(Qt::PointingHandCursor);
    // Leaving is asked of the autosave first, and a refusal keeps the project open. An empty
    // callback is allowed: the preparation still runs, but nothing closes.
    connect(m_back, &QPushButton::clicked, this, [this, onClose = std::move(onClose)] {
        if (m_autosave.prepareToLeave() && onClose)
            onClose();
    });
    row->addWidget(m_back);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    divider->setFixedHeight(22);
    // The spacer is 6 - 8 = -2, which takes the row's spacing of 8 down to 6 on this side of the
    // divider; the one after it does the same on the other side.
    row->addSpacing(6 - row->spacing());
    row->addWidget(divider);
    row->addSpacing(6 - row->spacing());

    auto *titleBlock = new QVBoxLayout;
    titleBlock->setContentsMargins(0, 1, 0, 1);
    titleBlock->setSpacing(1);
    m_title = new ProjectTitleField(this);
    m_title->setFrame(false);
    m_title->setPlaceholderText(QStringLiteral("Project name"));
    m_title->setToolTip(QStringLiteral("Rename project"));
    m_title->setAccessibleName(QStringLiteral("Project name"));
    m_title->setFont(QuenlaDesign::systemFont(13, QFont::DemiBold));
    m_title->setMinimumWidth(160);
    m_title->setMaximumWidth(320);
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_title->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_title->installEventFilter(this);
    // textEdited comes only from the user's typing, not from setText(), so a name that refresh()
    // writes into the field is not sent back to the model.
    connect(m_title, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_model.setProjectName(text); });
    // Return and the loss of focus end the editing; Escape is caught below.
    connect(m_title, &QLineEdit::editingFinished, this, [this] { m_model.normalizeProjectName(); });
    titleBlock->addWidget(m_title);
    m_scriptName =
        QuenlaDesign::textLabel(QString(), 11, QFont::Medium, Foreground::secondary, this);
    titleBlock->addWidget(m_scriptName);
    row->addLayout(titleBlock);

    m_unsaved = makeUnsavedMark(this);
    row->addWidget(m_unsaved);
    row->addStretch(1);

    m_shortcuts = new QToolButton(this);
    m_shortcuts->setAutoRaise(true);
    m_shortcuts->setIcon(QuenlaIcons::icon(QStringLiteral("keyboard")));
    m_shortcuts->setToolTip(QStringLiteral("Keyboard shortcuts"));
    m_shortcuts->setAccessibleName(QStringLiteral("Keyboard shortcuts"));
    m_shortcuts->setFocusPolicy(Qt::StrongFocus);
    connect(m_shortcuts, &QToolButton::clicked, this,
            [this] { m_editor.setShowKeyboardCheatsheet(true); });
    row->addWidget(m_shortcuts);
    m_save = new QToolButton(this);
    m_save->setAutoRaise(true);
    m_save->setIcon(QuenlaIcons::icon(QStringLiteral("square.and.arrow.down")));
    m_save->setToolTip(QStringLiteral("Save project (Ctrl+S)"));
    m_save->setAccessibleName(QStringLiteral("Save project"));
    connect(m_save, &QToolButton::clicked, this, [this] { m_autosave.saveNow(); });
    m_save->installEventFilter(this);
    row->addWidget(m_save);
    // At once, not through the button's animated click; only while there is something to save.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    // Works wherever the focus is in the window, for instance while the name is being typed.
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, [this] {
        if (isVisible() && m_autosave.isDirty())
            m_autosave.saveNow();
    });

    m_export = new QPushButton(QuenlaIcons::icon(QStringLiteral("square.and.arrow.up")),
                               QStringLiteral("Export"), this);
    m_export->setFont(QuenlaDesign::systemFont(11, QFont::Medium));
    m_export->setIconSize(QSize(11, 11));
    // In a dialog an auto-default button answers Return, and finishing the name with that key
    // could then start an export.
    m_export->setAutoDefault(false);
    connect(m_export, &QPushButton::clicked, this, [this] { m_editor.requestExport(); });
    row->addWidget(m_export);

    m_tagsWarning = new QLabel(this);
    m_tagsWarning->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                                 QuenlaDesign::Colors::warning(), 11,
                                                 devicePixelRatioF()));
    const QString ignored = QStringLiteral(
        "This voice ignores expression tags. Switch to a Chatterbox or Fish voice to render them.");
    m_tagsWarning->setToolTip(ignored);
    m_tagsWarning->setAccessibleName(ignored);
    // Hidden at opacity 0 is the same state a fade-out ends in, so the first fade-in starts from
    // nothing.
    m_tagsWarningOpacity = new QGraphicsOpacityEffect(m_tagsWarning);
    m_tagsWarningOpacity->setOpacity(0);
    m_tagsWarning->setGraphicsEffect(m_tagsWarningOpacity);
    m_tagsWarning->hide();
    row->addWidget(m_tagsWarning);

    m_engine = new EngineMenuButton(this);
    m_engineMenu = new QMenu(m_engine);
    m_engine->setMenu(m_engineMenu);
    // Read when the menu opens, so that it follows the catalogue and the installs.
    connect(m_engineMenu, &QMenu::aboutToShow, this, &ProjectEditorHeader::fillEngineMenu);
    row->addWidget(m_engine);

    for (auto signal :
         {&ProjectEditorModel::workingProjectChanged, &ProjectEditorModel::selectedScriptIDChanged,
          &ProjectEditorModel::scriptBindingChanged})
        connect(&m_model, signal, this, &ProjectEditorHeader::refresh);
    connect(&m_autosave, &ProjectAutosave::isDirtyChanged, this, &ProjectEditorHeader::refresh);
    connect(&editor, &ProjectEditor::exportServiceChanged, this, &ProjectEditorHeader::refresh);
    connect(&m_generation, &ProjectGeneration::generationInFlightChanged, this,
            &ProjectEditorHeader::refresh);
    refresh();
    // refresh() moves the cursor to the start only in an active window, which cannot be counted on
    // during construction; setText() has left it at the end of the name.
    m_title->setCursorPosition(0);
}

void ProjectEditorHeader::refresh()
{
    const Project &project = m_model.workingProject();
    // setText() moves the cursor to the end and clears the undo history. Skipping it for an equal
    // name keeps both intact when a refresh arrives while the user is typing.
    if (m_title->text() != project.name) {
        m_title->setText(project.name);
        // A long title shown from its start while nobody types in it (a window in the
        // background keeps the place the user will come back to).
        if (!m_title->hasFocus() && isActiveWindow())
            m_title->setCursorPosition(0);
    }
    const Script *script = m_model.selectedScript();
    m_scriptName->setText(script ? script->name : QStringLiteral("No script selected"));
    m_unsaved->setVisible(m_autosave.isDirty());
    // The autosave makes the project clean moments after each edit. Disabled under the keyboard
    // focus, the button would hand that focus to Export just then, where the user's next key
    // would export; it stays until the focus leaves it (a press on a clean project saves
    // nothing).
    m_save->setEnabled(m_autosave.isDirty() || window()->focusWidget() == m_save);
    const bool generating = m_generation.isGenerationRunning();
    // Only the tooltip changes during a run. The button stays enabled, and a click still asks
    // prepareToLeave() whether the project may be left.
    m_back->setToolTip(generating ? QStringLiteral("Cancel generation before leaving this project.")
                                  : QStringLiteral("Save and return to all projects"));
    m_engine->setEnabled(!generating);
    m_export->setEnabled(m_editor.canOpenExportSheet());
    m_export->setToolTip(m_editor.exportButtonToolTip());
    refreshTagsWarning(m_model.scriptHasUnsupportedTags());
    const std::optional<SpeechModelDescriptor> model = m_model.editorModel();
    // Without a model the label falls back to a fixed name; the dot colour is asked for in either
    // case.
    m_engine->setLabel(model ? model->displayName : QStringLiteral("Kokoro"),
                       m_model.engineIndicatorColor());
}

// The warning fades in and out; it leaves the row only once it has faded, and a change of mind
// mid-way carries on from the opacity it has reached.
void ProjectEditorHeader::refreshTagsWarning(bool shown)
{
    // Refreshes arrive often with the same answer, and going on would start the fade over each
    // time.
    if (shown == m_tagsWarningShown)
        return;
    m_tagsWarningShown = shown;
    // Made visible before the fade-in, since a hidden label would show nothing of it. Hiding waits
    // for the end of the fade-out.
    if (shown)
        m_tagsWarning->show();
    const double opacity = shown ? 1.0 : 0.0;
    // With the header out of sight or motion turned off, the final state is set at once and no
    // animation is started.
    if (!isVisible() || !DesignAnimation::motionEnabled()) {
        m_tagsWarningOpacity->setOpacity(opacity);
        m_tagsWarning->setVisible(shown);
        return;
    }
    static const AnimationSpec fade = AnimationSpec::timed(AnimationSpec::Kind::easeInOut, 0.2);
    auto *motion = DesignAnimation::animate(m_tagsWarningOpacity, "opacity", opacity, fade);
    // The flag is read when the fade ends, not when it starts: if the warning was wanted again
    // meanwhile, it stays. With the label as context, the connection ends when the label is
    // destroyed.
    connect(motion, &QAbstractAnimation::finished, m_tagsWarning, [this] {
        if (!m_tagsWarningShown)
            m_tagsWarning->hide();
    });
}

void ProjectEditorHeader::fillEngineMenu()
{
    // Removes the entries of the previous opening, which would otherwise pile up. Rebuilding also
    // resets the check marks that clicks have toggled.
    m_engineMenu->clear();
    const QString current = m_model.workingProject().modelID;
    for (const SpeechModelDescriptor &model : m_model.compatibleModels()) {
        QAction *action = m_engineMenu->addAction(model.displayName);
        action->setCheckable(true);
        // No entry is checked when the project's model is not among the compatible ones.
        action->setChecked(model.id == current);
        // A copy for the lambda: the loop's reference is gone by the time the user picks an entry.
        const QString id = model.id;
        connect(action, &QAction::triggered, this, [this, id] { m_model.pickModel(id); });
    }
}

bool ProjectEditorHeader::eventFilter(QObject *watched, QEvent *event)
{
    // refresh() keeps the save button enabled while it has the focus, so its state has to be
    // worked out again once the focus leaves. If only the window loses activation, focusWidget()
    // still names the button and it stays as it is.
    if (watched == m_save && event->type() == QEvent::FocusOut)
        refresh();
    // Escape settles the name just as Return does; what was typed is not taken back here.
    // Returning true keeps the key from the field and from its parents, where a dialog would close
    // on it.
    if (watched == m_title && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_model.normalizeProjectName();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void ProjectEditorHeader::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.6));
    // Painted after the wash, so the one-pixel line along the bottom keeps its own colour.
    painter.fillRect(QRect(0, height() - 1, width(), 1), palette().color(QPalette::Mid));
}

} // namespace quenla
