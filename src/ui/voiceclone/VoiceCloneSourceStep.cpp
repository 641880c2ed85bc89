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

// The first step of the editor: the header, the step indicator, the notices, the source audio
// (drop zone, import, preview and duration) and the staging of a chosen file.

namespace quenla {

using namespace voiceclone;

namespace {

// Inspects a staged copy and accepts it into the draft, unless the import went stale meanwhile;
// works on after the editor itself is gone.
QCoro::Task<void> loadAudio(QPointer<VoiceCloneView> view, QPointer<VoiceCloneDraft> draft,
                            QString url, QUuid importToken)
{
    auto isCurrent = [&] { return draft && draft->importToken() == importToken; };
    auto fail = [&](const QString &message) {
        VoiceCloneDraft::removeStagedAudio(url);
        if (isCurrent()) {
            draft->setImporting(false);
            draft->setSaveError(message);
        }
    };
    try {
        if (!isCurrent()) {
            VoiceCloneDraft::removeStagedAudio(url);
            co_return;
        }
        ReferenceAudioInspection inspection;
        try {
            auto inspecting =
                ReferenceAudioValidator::inspect(url, ReferenceAudioValidator::kMaximumFileSize);
            inspection = co_await std::move(inspecting);
        } catch (const std::exception &error) {
            fail(userFacingDescription(error));
            co_return;
        }
        if (!isCurrent()) {
            VoiceCloneDraft::removeStagedAudio(url);
            co_return;
        }
        if (view)
            view->stopPreviewPlayback();
        try {
            draft->acceptAudio(url, inspection.durationSeconds);
        } catch (const std::exception &error) {
            fail(userFacingDescription(error));
            co_return;
        }
        draft->setImporting(false);
    } catch (...) {
        fail(QStringLiteral("Couldn\u2019t import the recording."));
    }
}

} // namespace

QWidget *VoiceCloneView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new HeaderIcon(header), 0, Qt::AlignHCenter);
    layout->addSpacing(4);
    layout->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Create Voice Profile"), 22, QFont::Bold, header), 0,
        Qt::AlignHCenter);
    layout->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Save a clean sample and exact transcript for "
                                               "cloning models"),
                                13, QFont::Normal, Foreground::secondary, header),
        0, Qt::AlignHCenter);
    return header;
}

QWidget *VoiceCloneView::buildStepIndicator()
{
    m_indicator = new QWidget(this);
    auto *layout = new QHBoxLayout(m_indicator);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_sourceStepButton = new StepButton(1, QStringLiteral("Source Audio"), m_indicator);
    m_sourceStepButton->setToolTip(QStringLiteral("Source Audio"));
    m_connector = new Connector(m_indicator);
    m_detailsStepButton = new StepButton(2, QStringLiteral("Voice Details"), m_indicator);
    layout->addWidget(m_sourceStepButton);
    layout->addWidget(m_connector);
    layout->addWidget(m_detailsStepButton);
    connect(m_sourceStepButton, &QPushButton::clicked, this,
            [this] { goToStep(VoiceCloneDraft::Step::sourceAudio); });
    connect(m_detailsStepButton, &QPushButton::clicked, this, [this] {
        if (m_draft->isSourceAudioValid())
            goToStep(VoiceCloneDraft::Step::voiceDetails);
    });
    return m_indicator;
}

QWidget *VoiceCloneView::buildNotices()
{
    auto *notices = new QWidget(this);
    auto *layout = new QVBoxLayout(notices);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_draftNotice = new QWidget(notices);
    auto *draftRow = new QHBoxLayout(m_draftNotice);
    draftRow->setContentsMargins(0, 0, 0, 16);
    draftRow->setSpacing(12);
    draftRow->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Draft kept while this window is open."), 11,
                                QFont::Normal, Foreground::secondary, m_draftNotice));
    draftRow->addStretch();
    m_discardButton = new QPushButton(QStringLiteral("Discard draft"), m_draftNotice);
    m_discardButton->setFlat(true);
    m_discardButton->setCursor(Qt::PointingHandCursor);
    QuenlaDesign::setTextColor(m_discardButton, QuenlaDesign::Colors::error());
    draftRow->addWidget(m_discardButton);
    connect(m_discardButton, &QPushButton::clicked, this, &VoiceCloneView::requestDiscard);
    layout->addWidget(column(m_draftNotice, notices));

    m_importNotice = new QWidget(notices);
    auto *importRow = new QHBoxLayout(m_importNotice);
    importRow->setContentsMargins(0, 0, 0, 16);
    importRow->setSpacing(10);
    auto *spinner = new QProgressBar(m_importNotice);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(60, 6);
    importRow->addWidget(spinner);
    importRow->addWidget(QuenlaDesign::textLabel(QString::fromUtf8("Checking audio…"), 11,
                                                 QFont::Normal, m_importNotice));
    importRow->addStretch();
    m_cancelImportButton = new QuenlaButton(QStringLiteral("Cancel import"),
                                            QuenlaButtonStyle::Variant::secondary, m_importNotice);
    importRow->addWidget(m_cancelImportButton);
    connect(m_cancelImportButton, &QPushButton::clicked, this, &VoiceCloneView::cancelImport);
    layout->addWidget(column(m_importNotice, notices));
    return notices;
}

VoiceCloneView::PreviewCard *VoiceCloneView::buildPreviewCard(QWidget *parent)
{
    auto *card = new PreviewCard;
    card->frame = new CardFrame(14, parent);
    auto *row = new QHBoxLayout(card->frame);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    card->play = new QPushButton(card->frame);
    card->play->setFixedSize(44, 44);
    card->play->setIconSize(QSize(16, 16));
    card->play->setCursor(Qt::PointingHandCursor);
    card->play->setStyleSheet(
        QStringLiteral("QPushButton { border: none; border-radius: 22px; background: "
                       "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop:0 %1, stop:1 %2); }")
            .arg(QuenlaDesign::withOpacity(violet(), 0.2).name(QColor::HexArgb),
                 QuenlaDesign::withOpacity(cyan(), 0.1).name(QColor::HexArgb)));
    row->addWidget(card->play);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(3);
    card->fileName = QuenlaDesign::textLabel(QString(), 13, QFont::Medium, card->frame);
    texts->addWidget(card->fileName);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    card->duration = QuenlaDesign::textLabel(QString(), 11, QFont::Medium, card->frame);
    card->dot = QuenlaDesign::textLabel(QString::fromUtf8("·"), 11, QFont::Normal,
                                        Foreground::tertiary, card->frame);
    card->message =
        QuenlaDesign::textLabel(QString(), 11, QFont::Normal, Foreground::secondary, card->frame);
    line->addWidget(card->duration);
    line->addWidget(card->dot);
    line->addWidget(card->message);
    line->addStretch();
    texts->addLayout(line);
    row->addLayout(texts, 1);
    card->remove = new QPushButton(card->frame);
    card->remove->setFlat(true);
    card->remove->setIcon(
        QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                          QuenlaDesign::foreground(Foreground::tertiary, palette())));
    card->remove->setIconSize(QSize(18, 18));
    card->remove->setCursor(Qt::PointingHandCursor);
    card->remove->setAccessibleName(QStringLiteral("Remove source audio"));
    card->remove->setToolTip(QStringLiteral("Remove source audio"));
    row->addWidget(card->remove);
    connect(card->play, &QPushButton::clicked, this, [this] {
        if (m_draft->sourceAudioURL())
            togglePreview(*m_draft->sourceAudioURL());
    });
    connect(card->remove, &QPushButton::clicked, this, &VoiceCloneView::requestRemoveAudio);
    return card;
}

QWidget *VoiceCloneView::buildDurationBlock()
{
    auto *block = new QWidget(this);
    auto *layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    auto *row = new QHBoxLayout;
    row->addWidget(QuenlaDesign::textLabel(QStringLiteral("Source audio:"), 12, QFont::Normal,
                                           Foreground::secondary, block));
    m_durationValue = QuenlaDesign::textLabel(QStringLiteral("0s"), 12, QFont::DemiBold, block);
    QFont mono = m_durationValue->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_durationValue->setFont(mono);
    row->addWidget(m_durationValue);
    row->addStretch();
    layout->addLayout(row);
    m_durationBar = new DurationBar(block);
    layout->addWidget(m_durationBar);
    auto *legend = new QHBoxLayout;
    for (const char *text : {"3s minimum", "", "10–30s recommended", "", "3m 30s maximum"}) {
        if (*text)
            legend->addWidget(QuenlaDesign::textLabel(QString::fromUtf8(text), 9, QFont::Medium,
                                                      Foreground::tertiary, block));
        else
            legend->addStretch();
    }
    layout->addLayout(legend);
    return block;
}

QWidget *VoiceCloneView::buildSourceAudioStep()
{
    auto *step = new QWidget(this);
    auto *layout = new QVBoxLayout(step);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_savedLine =
        QuenlaDesign::textLabel(QString(), 13, QFont::Normal, Foreground::secondary, step);
    m_savedLine->setWordWrap(true);
    m_savedLine->setAlignment(Qt::AlignCenter);
    layout->addWidget(column(m_savedLine, step));

    m_dropZone = new DropZoneFrame(step);
    m_dropZone->installEventFilter(this);
    auto *zone = new QVBoxLayout(m_dropZone);
    zone->setContentsMargins(32, 44, 32, 44);
    zone->setSpacing(6);
    auto *symbol = new QLabel(m_dropZone);
    symbol->setPixmap(QuenlaIcons::pixmap(QStringLiteral("waveform.badge.plus"), violet(), 34,
                                          devicePixelRatioF()));
    symbol->setFixedSize(72, 72);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setStyleSheet(
        QStringLiteral("background: %1; border-radius: 36px;")
            .arg(QuenlaDesign::withOpacity(violet(), 0.12).name(QColor::HexArgb)));
    zone->addWidget(symbol, 0, Qt::AlignHCenter);
    zone->addSpacing(14);
    zone->addWidget(QuenlaDesign::textLabel(QStringLiteral("Add your source recording"), 15,
                                            QFont::DemiBold, m_dropZone),
                    0, Qt::AlignHCenter);
    zone->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Drop one audio file here, or choose a file. It "
                                               "stays on this computer."),
                                12, QFont::Normal, Foreground::secondary, m_dropZone),
        0, Qt::AlignHCenter);
    zone->addSpacing(2);
    zone->addWidget(
        QuenlaDesign::textLabel(QString::fromUtf8("MP3, WAV, M4A, FLAC — MAX 32MB · 3S–3M 30S"), 10,
                                QFont::Medium, Foreground::tertiary, m_dropZone),
        0, Qt::AlignHCenter);
    zone->addSpacing(18);
    m_importButton =
        new GradientButton(QStringLiteral("Import Audio"), QStringLiteral("arrow.up.doc.fill"),
                           true, QSize(140, 38), 10, m_dropZone);
    zone->addWidget(m_importButton, 0, Qt::AlignHCenter);
    connect(m_importButton, &QPushButton::clicked, this, &VoiceCloneView::pickAudioFile);
    layout->addWidget(column(m_dropZone, step));

    m_sourceCard = buildPreviewCard(step);
    layout->addWidget(column(m_sourceCard->frame, step));
    layout->addSpacing(20);
    m_durationBlock = buildDurationBlock();
    layout->addWidget(column(m_durationBlock, step));
    layout->addSpacing(24);
    m_continueButton = new GradientButton(QStringLiteral("Continue"), QStringLiteral("arrow.right"),
                                          false, QSize(180, 40), 10, step);
    layout->addWidget(m_continueButton, 0, Qt::AlignHCenter);
    connect(m_continueButton, &QPushButton::clicked, this,
            [this] { goToStep(VoiceCloneDraft::Step::voiceDetails); });
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), step);
    returnKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, this, [this] {
        if (m_continueButton->isVisible() && m_continueButton->isEnabled())
            m_continueButton->click();
    });

    m_sourceErrorLine = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, step);
    m_sourceErrorLine->setWordWrap(true);
    m_sourceErrorLine->setAlignment(Qt::AlignCenter);
    QuenlaDesign::setTextColor(m_sourceErrorLine, QuenlaDesign::Colors::error());
    layout->addSpacing(16);
    layout->addWidget(column(m_sourceErrorLine, step));
    layout->addStretch(1);
    return step;
}

void VoiceCloneView::refreshPreviewCard(PreviewCard &card)
{
    const QString url = m_draft->sourceAudioURL().value_or(QString());
    card.frame->setVisible(!url.isEmpty());
    card.fileName->setText(QFileInfo(url).fileName());
    const DurationQuality quality = durationQuality();
    card.duration->setText(formatDuration(m_draft->audioDuration()));
    QuenlaDesign::setTextColor(card.duration, durationQualityColor(quality, palette()));
    const QString message = durationQualityMessage(quality);
    card.dot->setVisible(!message.isEmpty());
    card.message->setVisible(!message.isEmpty());
    card.message->setText(message);
    card.play->setIcon(QuenlaIcons::icon(
        m_isPlayingPreview ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"), violet()));
    card.play->setAccessibleName(m_isPlayingPreview ? QStringLiteral("Stop source audio preview")
                                                    : QStringLiteral("Play source audio preview"));
}

void VoiceCloneView::stopPreviewPlayback()
{
    m_previewPlaybackToken = QUuid::createUuid();
    if (m_previewPlayer) {
        std::unique_ptr<PlaybackEngine> player = std::move(m_previewPlayer);
        player->disconnect(this);
        player->stop();
    }
    if (m_isPlayingPreview) {
        m_isPlayingPreview = false;
        if (m_draft)
            refresh();
    }
}

void VoiceCloneView::togglePreview(const QString &url)
{
    if (m_isPlayingPreview) {
        stopPreviewPlayback();
        return;
    }
    try {
        m_previewPlayer = m_services.players->openFile(url);
    } catch (const std::exception &error) {
        stopPreviewPlayback();
        m_draft->setSaveError(QStringLiteral("Could not play audio: ") +
                              userFacingDescription(error));
        return;
    }
    const QUuid token = QUuid::createUuid();
    m_previewPlaybackToken = token;
    QObject *origin = m_previewPlayer.get();
    AudioFocus::instance().postStopAllAudioPlayback(origin);
    AudioFocus::instance().postStopAllAudioPreview(origin);
    m_previewPlayer->play();
    if (!m_previewPlayer->isPlaying()) {
        stopPreviewPlayback();
        m_draft->setSaveError(
            QStringLiteral("Could not start the preview. Check your audio output and try again."));
        return;
    }
    m_draft->setSaveError(std::nullopt);
    m_isPlayingPreview = true;
    connect(
        m_previewPlayer.get(), &PlaybackEngine::finished, this,
        [this, token](bool) { onPreviewEnded(token); }, Qt::QueuedConnection);
    const int milliseconds = int(std::ceil(m_previewPlayer->duration() * 1000));
    QTimer::singleShot(std::max(milliseconds, 0), this, [this, token] { onPreviewEnded(token); });
    refresh();
}

void VoiceCloneView::onPreviewEnded(QUuid token)
{
    if (token != m_previewPlaybackToken || (m_previewPlayer && m_previewPlayer->isPlaying()))
        return;
    m_previewPlayer.reset();
    if (m_isPlayingPreview) {
        m_isPlayingPreview = false;
        refresh();
    }
}

void VoiceCloneView::removeAudio()
{
    stopPreviewPlayback();
    m_draft->removeAudio();
}

void VoiceCloneView::requestRemoveAudio()
{
    if (isBlank(m_draft->transcript())) {
        removeAudio();
        return;
    }
    if (m_services.confirm(this, QStringLiteral("Remove the source audio?"),
                           QStringLiteral("The transcript belongs to this recording and will also "
                                          "be cleared. Other voice details and your original file "
                                          "will be kept."),
                           QStringLiteral("Remove Audio and Transcript"),
                           QStringLiteral("Keep Audio")))
        removeAudio();
}

void VoiceCloneView::cancelImport()
{
    m_draft->setImportToken(QUuid::createUuid());
    m_draft->setImporting(false);
}

void VoiceCloneView::startStaging(QString path, QUuid token, QString failurePrefix)
{
    QPointer<VoiceCloneView> view(this);
    QPointer<VoiceCloneDraft> draft(m_draft);
    auto run = [](QPointer<VoiceCloneView> view, QPointer<VoiceCloneDraft> draft, QString path,
                  QUuid token, QString failurePrefix) -> QCoro::Task<void> {
        QString staged;
        try {
            auto staging = runInBackground([path] { return VoiceCloneDraft::stageAudio(path); });
            staged = co_await std::move(staging);
        } catch (const std::exception &error) {
            if (draft && draft->importToken() == token) {
                draft->setImporting(false);
                draft->setSaveError(failurePrefix + userFacingDescription(error));
            }
            co_return;
        }
        auto loading = loadAudio(view, draft, staged, token);
        co_await std::move(loading);
    };
    run(view, draft, std::move(path), token, std::move(failurePrefix));
}

void VoiceCloneView::pickAudioFile()
{
    if (m_draft->isSaving() || m_draft->isImporting())
        return;
    QPointer<VoiceCloneView> view(this);
    m_services.chooseAudioFile(this, [view](std::optional<QString> path) {
        if (!view || !path || view->m_draft->isSaving() || view->m_draft->isImporting())
            return;
        const QUuid token = view->m_draft->beginImport();
        view->startStaging(*path, token, QStringLiteral("Couldn't import selected file: "));
    });
}

bool VoiceCloneView::handleDrop(const QMimeData *data)
{
    if (!data || m_draft->isSaving() || m_draft->isImporting())
        return false;
    if (!data->hasUrls())
        return false;
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1) {
        m_draft->setSaveError(QStringLiteral("Choose one source recording at a time."));
        return false;
    }
    const QUuid token = m_draft->beginImport();
    // A web address goes on to staging, which refuses it with "Choose a local audio file.".
    const QUrl url = urls.first();
    startStaging(url.isLocalFile() ? url.toLocalFile() : url.toString(), token,
                 QStringLiteral("Couldn't import dropped file: "));
    return true;
}

void VoiceCloneView::openAudioFilePanel(QWidget *parent,
                                        std::function<void(std::optional<QString>)> answer)
{
    auto *dialog = new QFileDialog(parent ? parent->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter(QStringLiteral(
        "Audio files (*.wav *.mp3 *.m4a *.aac *.flac *.ogg *.oga *.opus *.aif *.aiff *.caf)"));
    dialog->setWindowModality(Qt::ApplicationModal);
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, answer](int result) {
        const QStringList files = dialog->selectedFiles();
        answer(result == QDialog::Accepted && !files.isEmpty() ? std::optional(files.first())
                                                               : std::nullopt);
    });
    dialog->open();
}

} // namespace quenla
