#include "ui/timeline/TimelineTransportBar.h"

#include "timeline/TimelineEditingController.h"
#include "timeline/TimelinePlayer.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"
#include "workspace/timeline/TransportRules.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

#include <array>

namespace quenla {

using QuenlaDesign::Foreground;
using QuenlaDesign::withOpacity;

namespace {

constexpr int kGroupSpacing = 12;
constexpr int kNarrowGroupSpacing = 6;
constexpr std::array kVolumePresets{0.25, 0.5, 0.75, 1.0, 1.25, 1.5};
constexpr std::array kFadePresets{0.0, 0.1, 0.25, 0.5, 1.0};

QToolButton *symbolButton(const QString &symbol, const QString &tooltip, const QString &name,
                          QWidget *parent, int size = 24)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QuenlaIcons::icon(symbol));
    button->setIconSize(QSize(13, 13));
    button->setFixedSize(size, size);
    button->setToolTip(tooltip);
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(18);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

// The system font's digits are of one width, so times and counts do not jitter as they change.
QLabel *textLabel(double points, QFont::Weight weight, Foreground level, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(QuenlaDesign::systemFont(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, parent->palette()));
    label->setPalette(palette);
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QHBoxLayout *row(QWidget *widget, int spacing)
{
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(symbol, color, size, parent->devicePixelRatioF()));
    return label;
}

// A small indeterminate bar where a spinning indicator belongs.
QProgressBar *busyIndicator(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(32, 6);
    bar->setAccessibleName(QObject::tr("Working"));
    return bar;
}

} // namespace

TimelineTransportBar::TimelineTransportBar(TimelineTransport &transport, QWidget *parent)
    : QWidget(parent)
    , m_transport(transport)
{
    setObjectName(QStringLiteral("TimelineTransportBar"));
    setAccessibleName(tr("Timeline transport"));
    build();
    connect(&m_transport, &TimelineTransport::changed, this, &TimelineTransportBar::refresh);
    connect(&m_transport, &TimelineTransport::positionChanged, this,
            &TimelineTransportBar::refreshPosition);
    connect(&m_transport, &TimelineTransport::preflightIssuesChanged, this,
            &TimelineTransportBar::refreshProjectCheck);
    refresh();
}

void TimelineTransportBar::build()
{
    auto *layout = row(this, kGroupSpacing);
    layout->setContentsMargins(16, 9, 16, 9);

    m_playback = new QWidget(this);
    auto *playback = row(m_playback, 6);
    m_previous = symbolButton(QStringLiteral("backward.end.fill"), tr("Previous clip"),
                              tr("Previous clip"), m_playback);
    m_playPause = symbolButton(QStringLiteral("play.fill"), tr("Play / Pause"), tr("Play timeline"),
                               m_playback);
    m_playPause->setFixedSize(30, 26);
    m_stop = symbolButton(QStringLiteral("stop.fill"), tr("Stop"), tr("Stop timeline"), m_playback);
    m_next = symbolButton(QStringLiteral("forward.end.fill"), tr("Next clip"), tr("Next clip"),
                          m_playback);
    for (QToolButton *button : {m_previous, m_playPause, m_stop, m_next})
        playback->addWidget(button);
    m_playback->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_playback);
    connect(m_previous, &QToolButton::clicked, &m_transport, &TimelineTransport::previousClip);
    connect(m_playPause, &QToolButton::clicked, &m_transport, &TimelineTransport::playPause);
    connect(m_stop, &QToolButton::clicked, &m_transport, &TimelineTransport::stop);
    connect(m_next, &QToolButton::clicked, &m_transport, &TimelineTransport::nextClip);

    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    m_shuttle = textLabel(9, QFont::Bold, Foreground::primary, this);
    setTextColor(m_shuttle, accent);
    m_shuttle->setContentsMargins(5, 2, 5, 2);
    m_shuttle->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;")
                                 .arg(withOpacity(accent, 0.12).name(QColor::HexArgb)));
    m_shuttle->setAccessibleName(tr("Shuttle speed"));
    layout->addWidget(m_shuttle);
    layout->addWidget(divider(this));

    QFont readoutFont = QuenlaDesign::systemFont(11, QFont::Medium);
    m_readout = new QToolButton(this);
    m_readout->setAutoRaise(true);
    m_readout->setFont(readoutFont);
    m_readout->setToolTip(tr("Click to jump to a specific time"));
    m_readout->setAccessibleName(tr("Timeline position"));
    m_readout->setFocusPolicy(Qt::StrongFocus);
    m_readout->setCursor(Qt::PointingHandCursor);
    m_readout->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_readout);
    connect(m_readout, &QToolButton::clicked, this, &TimelineTransportBar::beginTimecodeEntry);
    m_timecodeField = new QLineEdit(this);
    m_timecodeField->setFont(readoutFont);
    m_timecodeField->setPlaceholderText(QStringLiteral("0:00"));
    m_timecodeField->setFixedWidth(86);
    m_timecodeField->setAccessibleName(
        tr("Timeline position in seconds, minutes and seconds, or hours, minutes and seconds"));
    m_timecodeField->installEventFilter(this);
    m_timecodeField->hide();
    layout->addWidget(m_timecodeField);

    m_clipGroups = new QWidget(this);
    auto *groups = row(m_clipGroups, 12);
    groups->addWidget(divider(m_clipGroups));
    auto *levels = m_levels = new QWidget(m_clipGroups);
    auto *levelsRow = row(levels, 6);
    m_lufs = textLabel(9.5, QFont::DemiBold, Foreground::secondary, levels);
    m_lufsUnit = textLabel(8, QFont::Medium, Foreground::tertiary, levels);
    m_lufsUnit->setText(QStringLiteral("LUFS"));
    m_peakDot = new QLabel(levels);
    m_peakDot->setFixedSize(6, 6);
    for (QWidget *widget : {static_cast<QWidget *>(m_lufs), static_cast<QWidget *>(m_lufsUnit),
                            static_cast<QWidget *>(m_peakDot)})
        levelsRow->addWidget(widget);
    groups->addWidget(levels);
    m_levelsDivider = divider(m_clipGroups);
    groups->addWidget(m_levelsDivider);
    m_loop = symbolButton(QStringLiteral("repeat"), QString(), QString(), m_clipGroups);
    m_loop->setCheckable(true);
    groups->addWidget(m_loop);
    connect(m_loop, &QToolButton::clicked, &m_transport, &TimelineTransport::toggleLoop);
    m_loopIndicator = textLabel(9, QFont::Medium, Foreground::primary, m_clipGroups);
    const QColor green = QuenlaDesign::Colors::success();
    setTextColor(m_loopIndicator, green);
    m_loopIndicator->setContentsMargins(5, 2, 5, 2);
    m_loopIndicator->setStyleSheet(QStringLiteral("background: %1; border-radius: 7px;")
                                       .arg(withOpacity(green, 0.08).name(QColor::HexArgb)));
    m_loopIndicator->setAccessibleName(tr("Loop region"));
    groups->addWidget(m_loopIndicator);
    m_selection = new QWidget(m_clipGroups);
    auto *selection = row(m_selection, 4);
    selection->addWidget(divider(m_selection));
    m_selectionCount = textLabel(10, QFont::Medium, Foreground::secondary, m_selection);
    QLabel *dot = textLabel(10, QFont::Medium, Foreground::quaternary, m_selection);
    dot->setText(QStringLiteral("\u00B7"));
    m_selectionLength = textLabel(10, QFont::Medium, Foreground::secondary, m_selection);
    selection->addWidget(m_selectionCount);
    selection->addWidget(dot);
    selection->addWidget(m_selectionLength);
    groups->addWidget(m_selection);
    m_clipGroups->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_clipGroups);

    m_editRow = new QWidget(this);
    auto *edits = row(m_editRow, 6);
    m_split = symbolButton(
        QStringLiteral("scissors"),
        tr("Split the selected clip at the playhead (S while the timeline is focused)"),
        tr("Split selected clip at playhead"), m_editRow);
    m_delete = symbolButton(QStringLiteral("trash"), QString(), QString(), m_editRow);
    m_undo = symbolButton(QStringLiteral("arrow.uturn.backward"), tr("Undo"),
                          tr("Undo timeline edit"), m_editRow);
    m_redo = symbolButton(QStringLiteral("arrow.uturn.forward"), tr("Redo"),
                          tr("Redo timeline edit"), m_editRow);
    m_options = symbolButton(QStringLiteral("slider.horizontal.3"), tr("Clip options"),
                             tr("Clip options"), m_editRow);
    m_options->setPopupMode(QToolButton::InstantPopup);
    m_optionsMenu = new QMenu(m_options);
    m_options->setMenu(m_optionsMenu);
    buildClipOptions();
    connect(m_optionsMenu, &QMenu::aboutToShow, this, [this] {
        m_muteAction->setText(TransportRules::toggleMuteTitle(m_transport.selectedClips()));
    });
    edits->addWidget(m_split);
    edits->addWidget(m_delete);
    edits->addWidget(divider(m_editRow));
    edits->addWidget(m_undo);
    edits->addWidget(m_redo);
    edits->addWidget(m_options);
    m_editRow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    layout->addWidget(m_editRow);
    connect(m_split, &QToolButton::clicked, &m_transport, &TimelineTransport::split);
    connect(m_delete, &QToolButton::clicked, &m_transport, &TimelineTransport::deleteSelected);
    connect(m_undo, &QToolButton::clicked, &m_transport, &TimelineTransport::undo);
    connect(m_redo, &QToolButton::clicked, &m_transport, &TimelineTransport::redo);

    m_status = new QWidget(this);
    m_status->setObjectName(QStringLiteral("GenerationStatus"));
    auto *status = row(m_status, 0);
    // The status keeps to the right; its texts give way first when the bar is narrow.
    status->addStretch(1);
    const auto cancelButton = [this](QWidget *parent) {
        auto *cancel = new QPushButton(tr("Cancel"), parent);
        cancel->setFont(QuenlaDesign::systemFont(10.5, QFont::Normal));
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (m_transport.generation().onCancel)
                m_transport.generation().onCancel();
        });
        return cancel;
    };
    m_progressRow = new QWidget(m_status);
    auto *progress = row(m_progressRow, 8);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setMinimumWidth(48);
    m_progress->setMaximumWidth(120);
    m_progress->setTextVisible(false);
    m_progress->setAccessibleName(tr("Generation progress"));
    progress->addWidget(m_progress);
    auto *lines = new QWidget(m_progressRow);
    // Room at least for "c/n" and the start of the speaker's name.
    lines->setMinimumWidth(72);
    auto *linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->setSpacing(1);
    auto *first = new QWidget(lines);
    auto *firstRow = row(first, 4);
    m_progressCount = textLabel(10, QFont::DemiBold, Foreground::secondary, first);
    m_progressSpeaker = textLabel(10, QFont::Medium, Foreground::primary, first);
    firstRow->addWidget(m_progressCount);
    firstRow->addWidget(m_progressSpeaker);
    firstRow->addStretch(1);
    linesLayout->addWidget(first);
    m_progressPreview = textLabel(10, QFont::Normal, Foreground::tertiary, lines);
    m_progressPreview->setMaximumWidth(260);
    // On a narrow bar the speaker and the line give way before the bar and Cancel do.
    for (QLabel *label : {m_progressSpeaker, m_progressPreview}) {
        label->setMinimumWidth(1);
    }
    linesLayout->addWidget(m_progressPreview);
    progress->addWidget(lines);
    progress->addWidget(cancelButton(m_progressRow));
    status->addWidget(m_progressRow);

    m_generatingRow = new QWidget(m_status);
    auto *generating = row(m_generatingRow, 6);
    generating->addWidget(busyIndicator(m_generatingRow));
    generating->addWidget(cancelButton(m_generatingRow));
    status->addWidget(m_generatingRow);

    m_renderingRow = new QWidget(m_status);
    auto *rendering = row(m_renderingRow, 6);
    rendering->addWidget(busyIndicator(m_renderingRow));
    auto *preparing = new ClampedTextLabel(tr("Preparing playback\u2026"), 1, m_renderingRow);
    preparing->setFont(QuenlaDesign::systemFont(10, QFont::Normal));
    preparing->setTextColor(QuenlaDesign::foreground(Foreground::secondary, palette()));
    rendering->addWidget(preparing);
    status->addWidget(m_renderingRow);

    m_readyRow = new QWidget(m_status);
    m_readyRow->setMaximumWidth(240);
    auto *ready = row(m_readyRow, 6);
    m_readyIcon = new QLabel(m_readyRow);
    m_readyText = new ClampedTextLabel(QString(), 1, m_readyRow);
    m_readyText->setFont(QuenlaDesign::systemFont(10.5, QFont::Medium));
    m_readyText->setTextColor(QuenlaDesign::foreground(Foreground::secondary, palette()));
    ready->addWidget(m_readyIcon);
    ready->addWidget(m_readyText);
    status->addWidget(m_readyRow);

    m_error = new ClampedTextLabel(QString(), 2, m_status);
    m_error->setFont(QuenlaDesign::systemFont(10, QFont::Normal));
    m_error->setTextColor(QuenlaDesign::Colors::warning());
    m_error->setMaximumWidth(280);
    status->addWidget(m_error);
    m_status->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    layout->addWidget(m_status, 1);

    m_check = new QToolButton(this);
    m_check->setObjectName(QStringLiteral("ProjectCheckBadge"));
    m_check->setAutoRaise(true);
    m_check->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_check->setIconSize(QSize(11, 11));
    QFont badgeFont = QuenlaDesign::systemFont(10, QFont::DemiBold);
    m_check->setFont(badgeFont);
    m_check->setFocusPolicy(Qt::StrongFocus);
    m_check->setCursor(Qt::PointingHandCursor);
    m_check->setAccessibleName(tr("Project check"));
    layout->addWidget(m_check);
    connect(m_check, &QToolButton::clicked, this, &TimelineTransportBar::openProjectCheck);
    m_popover = new QFrame(this, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("ProjectCheckPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    m_popover->setFixedWidth(280);
    m_popover->setAccessibleName(tr("Project Check"));
    auto *popover = new QVBoxLayout(m_popover);
    popover->setContentsMargins(12, 12, 12, 12);
    popover->setSpacing(8);

    m_generate =
        new QPushButton(QuenlaIcons::icon(QStringLiteral("waveform"), Qt::white), QString(), this);
    m_generate->setObjectName(QStringLiteral("TransportGenerateButton"));
    m_generate->setFont(QuenlaDesign::systemFont(12, QFont::DemiBold));
    m_generate->setDefault(false);
    m_generate->setAutoDefault(false);
    m_generate->setProperty("prominent", true);
    layout->addWidget(m_generate);
    connect(m_generate, &QPushButton::clicked, this, [this] {
        if (m_transport.generation().onGenerate)
            m_transport.generation().onGenerate();
    });
}

void TimelineTransportBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), withOpacity(palette().color(QPalette::Button), 0.55));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

void TimelineTransportBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    fitToWidth();
}

// On a narrow editor the least needed read-outs give way, one after another, before anything
// would be drawn over its neighbour: the selection summary, the levels, the loop's span, the
// shuttle. The controls themselves always stay.
void TimelineTransportBar::fitToWidth()
{
    for (QWidget *widget : m_narrowed)
        widget->show();
    m_narrowed.clear();
    auto *bar = static_cast<QBoxLayout *>(layout());
    bar->setSpacing(kGroupSpacing);
    m_generate->setText(m_generateTitle);
    const auto fits = [this, bar] {
        m_clipGroups->layout()->invalidate();
        bar->invalidate();
        return bar->minimumSize().width() <= width();
    };
    const std::array<QWidget *, 5> optionals{m_selection, m_levels, m_levelsDivider,
                                             m_loopIndicator, m_shuttle};
    for (QWidget *optional : optionals) {
        if (fits())
            return;
        if (optional->isHidden())
            continue;
        m_narrowed.push_back(optional);
        optional->hide();
    }
    // Then the groups move closer together, and last the generate button keeps only its symbol
    // (its title stays its name for a screen reader).
    if (!fits())
        bar->setSpacing(kNarrowGroupSpacing);
    if (!fits())
        m_generate->setText(QString());
}

bool TimelineTransportBar::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_timecodeField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (m_transport.commitTimecode(m_timecodeField->text()))
                m_readout->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (key->key() == Qt::Key_Escape) {
            m_transport.cancelTimecodeEntry();
            m_readout->setFocus(Qt::OtherFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TimelineTransportBar::beginTimecodeEntry()
{
    m_timecodeField->setText(m_transport.beginTimecodeEntry());
    m_timecodeField->selectAll();
    m_timecodeField->setFocus(Qt::OtherFocusReason);
}

void TimelineTransportBar::refresh()
{
    // Every read-out below is shown or hidden afresh; fitToWidth then narrows again.
    m_narrowed.clear();
    const TimelineTransport &t = m_transport;
    const TimelineEditor &editor = t.editor();
    const TimelineEditingController &controller = editor.editingController();
    const bool clips = t.hasClips();

    m_playback->setEnabled(clips);
    m_playback->setToolTip(clips ? tr("Playback controls. Focus the timeline to use Space.")
                                 : tr("Generate audio or add media before playing the timeline."));
    const bool pause = t.playbackShowsPause();
    // Symbols are drawn anew only when they change.
    if (m_shownPause != pause) {
        m_shownPause = pause;
        m_playPause->setIcon(
            QuenlaIcons::icon(pause ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                              QuenlaDesign::Colors::voicePrimary()));
    }
    m_playPause->setAccessibleName(pause ? tr("Pause timeline") : tr("Play timeline"));

    const QString shuttle = t.shuttleText();
    m_shuttle->setText(shuttle);
    m_shuttle->setVisible(!shuttle.isEmpty());

    refreshPosition();
    m_readout->setVisible(!t.isEditingTimecode());
    m_timecodeField->setVisible(t.isEditingTimecode());

    m_clipGroups->setVisible(clips);
    refreshLevels();
    const bool region = controller.loopRegion().has_value();
    m_loop->setChecked(region);
    if (m_shownRegion != region) {
        m_shownRegion = region;
        m_loop->setIcon(
            QuenlaIcons::icon(QStringLiteral("repeat"),
                              region ? QuenlaDesign::Colors::success()
                                     : QuenlaDesign::foreground(Foreground::secondary, palette())));
    }
    m_loop->setToolTip(region ? tr("Clear loop region")
                              : tr("Set loop region (I/O to set points)"));
    m_loop->setAccessibleName(region ? tr("Turn off timeline loop")
                                     : tr("Loop selected clips or full timeline"));
    m_loop->setAccessibleDescription(region ? tr("On") : tr("Off"));
    const std::optional<QString> loop = t.loopIndicatorText();
    m_loopIndicator->setText(loop.value_or(QString()));
    m_loopIndicator->setVisible(loop.has_value());
    const std::vector<TimelineClip> selected = t.selectedClips();
    m_selection->setVisible(!selected.empty());
    m_selectionCount->setText(TransportRules::selectionCountText(selected.size()));
    m_selectionLength->setText(TransportRules::selectionLengthText(selected));

    m_editRow->setVisible(t.editControlsVisible());
    m_delete->setEnabled(!controller.selectedClipIDs().empty());
    const QString deleteText =
        controller.rippleMode() ? tr("Ripple delete selected clips") : tr("Delete selected clips");
    m_delete->setToolTip(deleteText);
    m_delete->setAccessibleName(deleteText);
    m_undo->setEnabled(controller.canUndo());
    m_redo->setEnabled(controller.canRedo());
    m_options->setVisible(!controller.selectedClipIDs().empty());

    refreshStatus();
    m_check->setVisible(clips);
    m_transport.setProjectCheckShown(clips);

    const TimelineTransport::Generation &generation = t.generation();
    m_generate->setVisible(bool(generation.onGenerate));
    m_generateTitle =
        TransportRules::generateButtonTitle(generation.scopeName, generation.isGenerating);
    m_generate->setText(m_generateTitle);
    m_generate->setAccessibleName(m_generateTitle);
    m_generate->setEnabled(generation.canGenerate && !generation.isGenerating);
    m_generate->setToolTip(
        generation.blockReason.value_or(tr("Generate audio for ") + generation.scopeName));
    fitToWidth();
}

void TimelineTransportBar::refreshPosition()
{
    const QString now = m_transport.positionText();
    const QString total = m_transport.totalText();
    m_readout->setText(now + QStringLiteral(" / ") + total);
    m_readout->setAccessibleDescription(now + tr(" of ") + total);
}

void TimelineTransportBar::refreshLevels()
{
    const AudioMeteringService &metering = m_transport.metering();
    const std::optional<double> lufs = metering.integratedLUFS();
    m_lufs->setVisible(lufs.has_value());
    m_lufsUnit->setVisible(lufs.has_value());
    if (lufs)
        m_lufs->setText(QString::asprintf("%.1f", *lufs));
    const std::optional<double> peak = metering.peakDB();
    std::optional<QColor> dot;
    if (metering.isClipping()) {
        dot = QuenlaDesign::Colors::error();
        m_peakDot->setToolTip(tr("Peak clipping detected!"));
    } else if (peak) {
        dot = *peak > -3.0 ? QuenlaDesign::Colors::warning() : QuenlaDesign::Colors::success();
        m_peakDot->setToolTip(QString::asprintf("Peak: %.1f dBFS", *peak));
    }
    m_peakDot->setVisible(dot.has_value());
    m_levels->setVisible(lufs || dot);
    m_levelsDivider->setVisible(lufs || dot);
    if (dot) {
        m_peakDot->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 3px;").arg(dot->name()));
        m_peakDot->setAccessibleName(m_peakDot->toolTip());
    }
}

void TimelineTransportBar::refreshStatus()
{
    const TimelineTransport &t = m_transport;
    const TimelineTransport::Generation &generation = t.generation();
    const TimelineTransport::Status status = t.status();
    m_progressRow->setVisible(status == TimelineTransport::Status::progress);
    m_generatingRow->setVisible(status == TimelineTransport::Status::generating);
    m_renderingRow->setVisible(status == TimelineTransport::Status::rendering);
    m_readyRow->setVisible(status == TimelineTransport::Status::ready);
    m_error->setVisible(status == TimelineTransport::Status::error);
    switch (status) {
    case TimelineTransport::Status::progress: {
        const auto [current, total] = *generation.progress;
        m_progress->setRange(0, std::max(total, 1));
        m_progress->setValue(std::clamp(current, 0, std::max(total, 1)));
        m_progressCount->setText(TransportRules::progressText(current, total));
        m_progressSpeaker->setVisible(generation.speakerName.has_value());
        m_progressSpeaker->setText(QStringLiteral("\u00B7 ") +
                                   generation.speakerName.value_or(QString()));
        const QString preview = generation.textPreview.value_or(QString());
        m_progressPreview->setVisible(!preview.isEmpty());
        m_progressPreview->setText(
            m_progressPreview->fontMetrics().elidedText(preview, Qt::ElideRight, 260));
        break;
    }
    case TimelineTransport::Status::ready: {
        const bool blocked = generation.blockReason.has_value();
        const QColor color = blocked ? QuenlaDesign::Colors::warning() : QColor(0x10, 0xB9, 0x81);
        m_readyIcon->setPixmap(
            QuenlaIcons::pixmap(blocked ? QStringLiteral("exclamationmark.triangle.fill")
                                        : QStringLiteral("checkmark.circle.fill"),
                                color, 9, devicePixelRatioF()));
        const QString text =
            blocked ? *generation.blockReason : TransportRules::readinessText(t.segmentCount());
        m_readyText->setText(text);
        m_readyText->setToolTip(blocked ? text : QString());
        m_readyText->setAccessibleName(text);
        break;
    }
    case TimelineTransport::Status::error: {
        const QString message = t.editor().player().errorMessage().value_or(QString());
        m_error->setText(QStringLiteral("\u26A0 ") + message);
        m_error->setAccessibleName(tr("Timeline playback error: ") + message);
        break;
    }
    default:
        break;
    }
}

void TimelineTransportBar::refreshProjectCheck()
{
    const auto &issues = m_transport.preflightIssues();
    const QColor color = issues.empty() ? QuenlaDesign::foreground(Foreground::secondary, palette())
                                        : QuenlaDesign::Colors::warning();
    m_check->setIcon(QuenlaIcons::icon(issues.empty() ? QStringLiteral("checkmark.shield")
                                                      : QStringLiteral("exclamationmark.triangle"),
                                       color));
    m_check->setText(issues.empty() ? QString() : QString::number(issues.size()));
    setTextColor(m_check, color);
    m_check->setToolTip(TransportRules::projectCheckTooltip(issues.size()));
    m_check->setAccessibleDescription(m_check->toolTip());
    if (m_popover->isVisible())
        fillPopover();
}

void TimelineTransportBar::openProjectCheck()
{
    m_transport.runProjectCheck();
    fillPopover();
    m_popover->adjustSize();
    QPoint at = m_check->mapToGlobal(
        QPoint(m_check->width() / 2 - m_popover->width() / 2, m_check->height()));
    if (const QScreen *screen = m_check->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - 280)));
        if (at.y() + m_popover->height() > area.bottom())
            at.setY(m_check->mapToGlobal(QPoint(0, 0)).y() - m_popover->height());
    }
    m_popover->move(at);
    m_popover->show();
    m_popover->setFocus(Qt::PopupFocusReason);
}

void TimelineTransportBar::fillPopover()
{
    QLayout *layout = m_popover->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QLabel *title = textLabel(12, QFont::DemiBold, Foreground::primary, m_popover);
    title->setText(tr("Project Check"));
    layout->addWidget(title);
    const auto rowOf = [this](const QString &symbol, const QColor &color, const QString &text,
                              Foreground level, double points) {
        auto *line = new QWidget(m_popover);
        auto *lineRow = row(line, 6);
        lineRow->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        lineRow->addWidget(symbolLabel(symbol, color, 10, line), 0, Qt::AlignTop);
        QLabel *label = textLabel(points, QFont::Normal, level, line);
        label->setWordWrap(true);
        label->setText(text);
        lineRow->addWidget(label, 1);
        line->setAccessibleName(text);
        return line;
    };
    const auto &issues = m_transport.preflightIssues();
    if (issues.empty()) {
        layout->addWidget(rowOf(QStringLiteral("checkmark.circle.fill"),
                                QuenlaDesign::Colors::success(), tr("No issues found"),
                                Foreground::secondary, 11));
    }
    for (const auto &issue : issues) {
        const bool error = issue.severity == AudioMeteringService::PreflightIssue::Severity::error;
        layout->addWidget(
            rowOf(error ? QStringLiteral("xmark.circle.fill")
                        : QStringLiteral("exclamationmark.triangle.fill"),
                  error ? QuenlaDesign::Colors::error() : QuenlaDesign::Colors::warning(),
                  issue.message, Foreground::primary, 10.5));
    }
    m_popover->adjustSize();
}

void TimelineTransportBar::buildClipOptions()
{
    QMenu *volume = m_optionsMenu->addMenu(tr("Volume"));
    for (double gain : kVolumePresets) {
        volume->addAction(TransportRules::volumeMenuTitle(gain), &m_transport,
                          [this, gain] { m_transport.setVolume(gain); });
    }
    m_optionsMenu->addSeparator();
    QMenu *fadeIn = m_optionsMenu->addMenu(tr("Fade in"));
    QMenu *fadeOut = m_optionsMenu->addMenu(tr("Fade out"));
    for (double seconds : kFadePresets) {
        fadeIn->addAction(TransportRules::fadeMenuTitle(seconds), &m_transport,
                          [this, seconds] { m_transport.setFadeIn(seconds); });
        fadeOut->addAction(TransportRules::fadeMenuTitle(seconds), &m_transport,
                           [this, seconds] { m_transport.setFadeOut(seconds); });
    }
    m_optionsMenu->addSeparator();
    m_muteAction = m_optionsMenu->addAction(QStringLiteral("Mute"), &m_transport,
                                            [this] { m_transport.toggleMute(); });
}

} // namespace quenla
