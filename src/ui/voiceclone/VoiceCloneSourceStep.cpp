/*
 * Builds the step where a recording is picked, and redraws it from State snapshots. Clicks leave
 * as signals and no import runs here. File drags reach this class through an event filter on the
 * drop zone: moves only update the highlight, while a drop is offered to the owner by signal and
 * then accepted or refused by the answer. In refresh, the presence of sourceURL decides between
 * the drop zone and the card with its Continue button.
 */
#include "ui/voiceclone/VoiceCloneSourceStep.h"

#include "ui/design/DesignText.h"
#include "ui/design/FileDrops.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/voiceclone/VoiceCloneDesign.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace quenla {

using namespace voiceclone;
using QuenlaDesign::Foreground;

VoiceCloneSourceStep::VoiceCloneSourceStep(QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_savedLine =
        QuenlaDesign::textLabel(QString(), 13, QFont::Normal, Foreground::secondary, this);
    m_savedLine->setWordWrap(true);
    m_savedLine->setAlignment(Qt::AlignCenter);
    m_savedLine->setContentsMargins(0, 0, 0, 20);
    // Here, as for the drop zone, the card and the error line, refresh toggles the column around
    // the widget, so each needs a column of its own.
    layout->addWidget(column(m_savedLine, this));

    layout->addWidget(column(buildDropZone(), this));

    m_card = new PreviewCard(this);
    connect(m_card->play, &QPushButton::clicked, this, &VoiceCloneSourceStep::previewToggled);
    connect(m_card->remove, &QPushButton::clicked, this, &VoiceCloneSourceStep::removeRequested);
    layout->addWidget(column(m_card, this));
    layout->addSpacing(20);
    layout->addWidget(column(buildDurationBlock(), this));
    layout->addSpacing(24);
    m_continueButton = new GradientButton(QStringLiteral("Continue"), QStringLiteral("arrow.right"),
                                          false, QSize(180, 40), 10, this);
    layout->addWidget(m_continueButton, 0, Qt::AlignHCenter);
    connect(m_continueButton, &QPushButton::clicked, this,
            &VoiceCloneSourceStep::continueRequested);
    auto *returnKey = new QShortcut(QKeySequence(Qt::Key_Return), this);
    // Return counts only while the focus is inside this step.
    returnKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, this, [this] {
        // Continue is hidden while there is no recording and disabled while the recording is not
        // valid; in both cases the key must do nothing.
        if (m_continueButton->isVisible() && m_continueButton->isEnabled())
            m_continueButton->click();
    });

    m_errorLine = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, this);
    m_errorLine->setWordWrap(true);
    m_errorLine->setAlignment(Qt::AlignCenter);
    QuenlaDesign::setTextColor(m_errorLine, QuenlaDesign::Colors::error());
    layout->addSpacing(16);
    layout->addWidget(column(m_errorLine, this));
    layout->addStretch(1);
}

QWidget *VoiceCloneSourceStep::buildDropZone()
{
    m_dropZone = new DropZoneFrame(this);
    // Routes the frame's events through eventFilter below, which holds the drag and drop logic for
    // the zone.
    m_dropZone->installEventFilter(this);
    auto *zone = new QVBoxLayout(m_dropZone);
    zone->setContentsMargins(32, 44, 32, 44);
    zone->setSpacing(6);
    auto *symbol = new QLabel(m_dropZone);
    // The icon is drawn for the pixel ratio the widget has at build time, so it comes out sharp on
    // a scaled display.
    symbol->setPixmap(QuenlaIcons::pixmap(QStringLiteral("waveform.badge.plus"), violet(), 34,
                                          devicePixelRatioF()));
    symbol->setFixedSize(72, 72);
    symbol->setAlignment(Qt::AlignCenter);
    // A radius of 36 is half of the fixed 72 by 72 size, which makes the background a circle. A
    // change to one needs the other to follow.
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
    connect(m_importButton, &QPushButton::clicked, this, &VoiceCloneSourceStep::importRequested);
    return m_dropZone;
}

// Builds the length readout, the bar and its legend. refresh updates this block but never hides
// it, so without a recording it shows whatever duration the state holds, 0 by default.
QWidget *VoiceCloneSourceStep::buildDurationBlock()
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
    // The style hint lets Qt pick another fixed-width font if the named family is not found.
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_durationValue->setFont(mono);
    row->addWidget(m_durationValue);
    row->addStretch();
    layout->addLayout(row);
    m_durationBar = new DurationBar(block);
    layout->addWidget(m_durationBar);
    auto *legend = new QHBoxLayout;
    // An empty string marks a stretch: *text is then the terminating zero and takes the else
    // branch. The five entries give three labels, placed left, middle and right by two stretches.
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

QWidget *VoiceCloneSourceStep::dropZone() const
{
    return m_dropZone;
}

bool VoiceCloneSourceStep::isDraggingOver() const
{
    return m_dropZone->isDragging();
}

QPushButton *VoiceCloneSourceStep::playButton() const
{
    return m_card->play;
}

QPushButton *VoiceCloneSourceStep::removeButton() const
{
    return m_card->remove;
}

QLabel *VoiceCloneSourceStep::qualityLabel() const
{
    return m_card->message;
}

// Applies a full snapshot. Zone and card take opposite values of hasRecording, so exactly one of
// them is switched on at a time.
void VoiceCloneSourceStep::refresh(const State &state)
{
    // Without a saved name the old text is left in place, which does not show because the column
    // is hidden just below.
    if (state.savedVoiceName)
        m_savedLine->setText(QString::fromUtf8("\u2713 \u201c") + *state.savedVoiceName +
                             QString::fromUtf8("\u201d is saved in My Voices. Choose Use there to "
                                               "create speech."));
    m_savedLine->parentWidget()->setVisible(state.savedVoiceName.has_value());
    const bool hasRecording = state.sourceURL.has_value();
    m_dropZone->parentWidget()->setVisible(!hasRecording);
    m_card->refresh(state.sourceURL, state.duration, state.isPlayingPreview);
    m_card->parentWidget()->setVisible(hasRecording);
    // One colour, derived from the duration, goes to both the number and the bar, so the two
    // cannot disagree.
    const QColor color = durationQualityColor(durationQuality(state.duration), palette());
    m_durationValue->setText(formatDuration(state.duration));
    QuenlaDesign::setTextColor(m_durationValue, color);
    m_durationBar->setValue(state.duration, color);
    m_continueButton->setVisible(hasRecording);
    m_continueButton->setEnabled(state.isSourceValid);
    setOpacity(m_continueButton, state.isSourceValid ? 1.0 : 0.5);
    m_errorLine->setText(state.error ? QString::fromUtf8("\u26A0 ") + *state.error : QString());
    m_errorLine->parentWidget()->setVisible(state.error.has_value());
}

// Handles drag events for the drop zone and returns true for them, so the frame itself does not
// process them. Everything else goes on to the base class.
bool VoiceCloneSourceStep::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_dropZone) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases.
            auto *enter = static_cast<QDragMoveEvent *>(event);
            // The link check comes first, so a drag of plain text, for example, is ignored without
            // being accepted as a copy and does not light the zone.
            if (enter->mimeData()->hasUrls() && acceptDropAsCopy(enter))
                m_dropZone->setDragging(true);
            else
                enter->ignore();
            return true;
        }
        case QEvent::DragLeave:
            m_dropZone->setDragging(false);
            return true;
        case QEvent::Drop: {
            auto *drop = static_cast<QDropEvent *>(event);
            // Qt sends no leave event after a drop, so the highlight has to be cleared here too.
            m_dropZone->setDragging(false);
            // The listener answers by writing through this pointer while emit runs, so the
            // connection must be direct; a queued slot would write after the local is gone. With
            // no listener it stays false and the drop is refused.
            bool accepted = false;
            if (drop->mimeData() && drop->mimeData()->hasUrls() &&
                drop->possibleActions().testFlag(Qt::CopyAction))
                emit dropped(drop->mimeData()->urls(), &accepted);
            // The drop is accepted only after a listener has taken the links. If accepted is still
            // false, acceptDropAsCopy is not called at all and the source is told that nothing was
            // taken.
            if (!accepted || !acceptDropAsCopy(drop))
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
