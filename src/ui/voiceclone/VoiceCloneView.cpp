#include "ui/voiceclone/VoiceCloneView.h"

#include "audio/FFmpegPlaybackEngine.h"
#include "audio/PlaybackEngine.h"
#include "domain/SpeechHardware.h"
#include "foundation/AudioFocus.h"
#include "foundation/BackgroundTask.h"
#include "foundation/Text.h"
#include "reporting/AnalyticsService.h"
#include "ui/design/Color.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voiceclone/FlowLayout.h"
#include "ui/voiceclone/VoiceCloneWidgets.h"
#include "voices/ReferenceAudioValidator.h"
#include "voices/ReferenceVoiceProfileStore.h"
#include "workspace/ToastManager.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

using namespace voiceclone;

VoiceCloneView::VoiceCloneView(VoiceCloneDraft *draft, Services services, QWidget *parent)
    : QWidget(parent)
    , m_draft(draft)
    , m_services(std::move(services))
{
    if (!m_services.track)
        m_services.track = [](const QString &name, const std::map<QString, QString> &parameters) {
            AnalyticsService::track(name, parameters);
        };
    if (!m_services.captureError)
        m_services.captureError = [](const std::exception &, const std::map<QString, QVariant> &) {
        };
    if (!m_services.chooseAudioFile)
        m_services.chooseAudioFile = &VoiceCloneView::openAudioFilePanel;
    if (!m_services.players)
        m_services.players = std::make_shared<DefaultPlaybackEngineFactory>();
    if (!m_services.confirm)
        m_services.confirm = &defaultConfirm;
    if (!m_services.physicalMemoryBytes)
        m_services.physicalMemoryBytes = [] { return SpeechHardware::physicalMemoryBytes(); };

    build();
    connect(m_draft, &VoiceCloneDraft::changed, this, &VoiceCloneView::refresh);
    // Another player starting stops this preview; this preview's own notices name its player.
    auto onStop = [this](QObject *origin) {
        if (origin == static_cast<QObject *>(m_previewPlayer.get()))
            return;
        stopPreviewPlayback();
    };
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPlayback, this, onStop);
    connect(&AudioFocus::instance(), &AudioFocus::stopAllAudioPreview, this, onStop);
    refresh();
}

VoiceCloneView::~VoiceCloneView()
{
    stopPreviewPlayback();
}

void VoiceCloneView::build()
{
    setObjectName(QStringLiteral("VoiceCloneView"));
    setStyleSheet(
        QStringLiteral("QLineEdit, QPlainTextEdit { background: %1; border: 1px solid %2; "
                       "border-radius: 8px; }"
                       "QLineEdit { padding: 10px; } QPlainTextEdit { padding: 8px; }")
            .arg(faint(this, 0.04).name(QColor::HexArgb), faint(this, 0.08).name(QColor::HexArgb)));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll);

    auto *page = new QWidget(m_scroll);
    page->setObjectName(QStringLiteral("VoiceClonePage"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(48, 40, 48, 48);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addSpacing(28);
    layout->addWidget(buildStepIndicator(), 0, Qt::AlignHCenter);
    layout->addSpacing(36);
    layout->addWidget(buildNotices());
    // Both steps sit in one column and only the current one shows, so the page is as tall as
    // the step on screen.
    m_steps = new QWidget(page);
    auto *steps = new QVBoxLayout(m_steps);
    steps->setContentsMargins(0, 0, 0, 0);
    m_sourceStep = buildSourceAudioStep();
    m_detailsStep = buildVoiceDetailsStep();
    steps->addWidget(m_sourceStep);
    steps->addWidget(m_detailsStep);
    layout->addWidget(m_steps);
    layout->addStretch(1);
    m_scroll->setWidget(page);
}

int VoiceCloneView::currentStepIndex() const
{
    return m_detailsStep->isVisibleTo(m_steps) ? 1 : 0;
}

QPushButton *VoiceCloneView::stepButton(VoiceCloneDraft::Step step) const
{
    return step == VoiceCloneDraft::Step::sourceAudio ? m_sourceStepButton : m_detailsStepButton;
}

QPushButton *VoiceCloneView::playButton() const
{
    return m_draft->currentStep() == VoiceCloneDraft::Step::voiceDetails ? m_detailsCard->play
                                                                         : m_sourceCard->play;
}

QPushButton *VoiceCloneView::removeButton() const
{
    return m_draft->currentStep() == VoiceCloneDraft::Step::voiceDetails ? m_detailsCard->remove
                                                                         : m_sourceCard->remove;
}

QLabel *VoiceCloneView::errorLine() const
{
    return m_draft->currentStep() == VoiceCloneDraft::Step::voiceDetails ? m_detailsErrorLine
                                                                         : m_sourceErrorLine;
}

QLabel *VoiceCloneView::qualityLabel() const
{
    return m_sourceCard->message;
}

QPushButton *VoiceCloneView::chip(const QString &title) const
{
    for (const auto &[text, button] : m_chips) {
        if (text == title)
            return button;
    }
    return nullptr;
}

QList<QPushButton *> VoiceCloneView::tagRemoveButtons() const
{
    return m_tagChips->findChildren<QPushButton *>();
}

void VoiceCloneView::refresh()
{
    if (!m_draft)
        return;
    m_refreshing = true;
    const VoiceCloneDraft &draft = *m_draft;
    const bool busy = draft.isSaving() || draft.isImporting();
    const bool valid = draft.isSourceAudioValid();
    const bool onDetails = draft.currentStep() == VoiceCloneDraft::Step::voiceDetails;

    m_indicator->setEnabled(!busy);
    static_cast<StepButton *>(m_sourceStepButton)->setState(true, !onDetails);
    static_cast<StepButton *>(m_detailsStepButton)->setState(onDetails, onDetails);
    m_detailsStepButton->setEnabled(valid);
    m_detailsStepButton->setToolTip(valid ? QStringLiteral("Voice Details")
                                          : QStringLiteral("Import a valid audio sample first."));
    static_cast<Connector *>(m_connector)->setActive(onDetails);

    m_draftNotice->parentWidget()->setVisible(draft.hasDraft());
    m_discardButton->setEnabled(!draft.isSaving());
    m_importNotice->parentWidget()->setVisible(draft.isImporting());

    if (m_detailsStep->isVisibleTo(m_steps) != onDetails) {
        m_sourceStep->setVisible(!onDetails);
        m_detailsStep->setVisible(onDetails);
        // A new step starts at the top of the page.
        m_scroll->verticalScrollBar()->setValue(0);
    }
    m_steps->setEnabled(!busy);

    if (draft.savedVoiceName())
        m_savedLine->setText(QString::fromUtf8("\u2713 \u201c") + *draft.savedVoiceName() +
                             QString::fromUtf8("\u201d is saved in My Voices. Choose Use there to "
                                               "create speech."));
    m_savedLine->parentWidget()->setVisible(draft.savedVoiceName().has_value());
    m_savedLine->setContentsMargins(0, 0, 0, 20);
    const bool hasRecording = draft.sourceAudioURL().has_value();
    m_dropZone->parentWidget()->setVisible(!hasRecording);
    refreshPreviewCard(*m_sourceCard);
    refreshPreviewCard(*m_detailsCard);
    m_sourceCard->frame->parentWidget()->setVisible(hasRecording);
    m_detailsCard->frame->parentWidget()->setVisible(hasRecording);
    const DurationQuality quality = durationQuality();
    m_durationValue->setText(formatDuration(draft.audioDuration()));
    QuenlaDesign::setTextColor(m_durationValue, durationQualityColor(quality, palette()));
    static_cast<DurationBar *>(m_durationBar)
        ->setValue(draft.audioDuration(), durationQualityColor(quality, palette()));
    m_continueButton->setVisible(hasRecording);
    m_continueButton->setEnabled(valid);
    setOpacity(m_continueButton, valid ? 1.0 : 0.5);

    for (QLabel *line : {m_sourceErrorLine, m_detailsErrorLine}) {
        line->setText(draft.saveError() ? QString::fromUtf8("\u26A0 ") + *draft.saveError()
                                        : QString());
        line->parentWidget()->setVisible(draft.saveError().has_value());
    }

    if (m_nameField->text() != draft.voiceName())
        m_nameField->setText(draft.voiceName());
    if (m_descriptionField->toPlainText() != draft.voiceDescription())
        m_descriptionField->setPlainText(draft.voiceDescription());
    if (m_transcriptField->toPlainText() != draft.transcript())
        m_transcriptField->setPlainText(draft.transcript());
    if (m_tagField->text() != draft.currentTag())
        m_tagField->setText(draft.currentTag());
    QStringList shownTags;
    for (QLabel *label : m_tagChips->findChildren<QLabel *>())
        shownTags << label->text();
    if (shownTags != draft.voiceTags())
        refreshTags();
    refreshChips();

    const std::optional<QString> validation = draft.validationMessage();
    m_saveButton->setEnabled(!validation);
    static_cast<GradientButton *>(m_saveButton)->setBusy(draft.isSaving());
    setOpacity(m_saveButton, validation && !draft.isSaving() ? 0.5 : 1.0);
    m_saveButton->setAccessibleName(draft.isSaving() ? QStringLiteral("Saving voice sample")
                                                     : QStringLiteral("Save voice sample"));
    m_validationLine->setText(validation.value_or(QString()));
    m_validationLine->setVisible(validation.has_value());
    // The page scrolls rather than squeezing its fields when the window is short.
    QWidget *page = m_scroll->widget();
    page->setMinimumHeight(page->layout()->sizeHint().height());
    m_refreshing = false;
}

void VoiceCloneView::goToStep(VoiceCloneDraft::Step step)
{
    if (step == VoiceCloneDraft::Step::voiceDetails && !m_draft->isSourceAudioValid())
        return;
    m_draft->setCurrentStep(step);
    if (step == VoiceCloneDraft::Step::voiceDetails && m_nameField->isVisible())
        m_nameField->setFocus();
}

VoiceCloneView::DurationQuality VoiceCloneView::durationQuality(double d)
{
    if (!(d > 0))
        return DurationQuality::none;
    if (d < 3)
        return DurationQuality::tooShort;
    if (d < 10)
        return DurationQuality::workable;
    if (d <= 30)
        return DurationQuality::recommended;
    return DurationQuality::long_;
}

QString VoiceCloneView::durationQualityMessage(DurationQuality quality)
{
    switch (quality) {
    case DurationQuality::none:
        return {};
    case DurationQuality::tooShort:
        return QString::fromUtf8("Too short — need at least 3s");
    case DurationQuality::workable:
        return QString::fromUtf8("Works with some models — 10s+ recommended");
    case DurationQuality::recommended:
        return QStringLiteral("Recommended for reliable cloning");
    case DurationQuality::long_:
        break;
    }
    return QString::fromUtf8("Long sample — most models work best with 10–30s");
}

QColor VoiceCloneView::durationQualityColor(DurationQuality quality, const QPalette &palette)
{
    switch (quality) {
    case DurationQuality::none:
        return QuenlaDesign::foreground(Foreground::secondary, palette);
    case DurationQuality::workable:
        return violet();
    case DurationQuality::recommended:
        return QuenlaDesign::Colors::success();
    case DurationQuality::tooShort:
    case DurationQuality::long_:
        break;
    }
    return QColor(255, 149, 0);
}

QString VoiceCloneView::formatDuration(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0s");
    const auto n = qint64(std::trunc(seconds));
    if (n < 60)
        return QStringLiteral("%1s").arg(n);
    return QStringLiteral("%1m %2s").arg(n / 60).arg(n % 60);
}

double VoiceCloneView::durationFillWidth(double seconds, double width)
{
    if (!(seconds > 0))
        return 0;
    return std::max(width * std::min(seconds / 30.0, 1.0), 8.0);
}

void VoiceCloneView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_isVisible = true;
    m_draft->checkSourceAvailability();
}

void VoiceCloneView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_isVisible = false;
    stopPreviewPlayback();
}

bool VoiceCloneView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dropZone) {
        auto setDragging = [this](bool dragging) {
            m_isDraggingOver = dragging;
            static_cast<DropZoneFrame *>(m_dropZone)->setDragging(dragging);
        };
        switch (event->type()) {
        case QEvent::DragEnter: {
            auto *enter = static_cast<QDragEnterEvent *>(event);
            if (enter->mimeData()->hasUrls()) {
                setDragging(true);
                enter->acceptProposedAction();
            }
            return true;
        }
        case QEvent::DragLeave:
            setDragging(false);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            setDragging(false);
            if (handleDrop(drop->mimeData()))
                drop->acceptProposedAction();
            else
                drop->ignore();
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace quenla
