/*
 * Shows what generation and playback are doing as one of five alternatives in a single row:
 * counted progress, a plain busy indicator, playback preparation, a ready or blocked note, or an
 * error. The constructor builds all five once; refresh() then reads the transport's status, shows
 * the matching one and fills in its texts. Nothing here listens to the transport, so refresh() has
 * to be called after construction and again whenever the state changes. Control goes back the
 * other way only through the Cancel buttons, which call the transport's onCancel callback.
 */
#include "ui/timeline/TransportStatusArea.h"

#include "timeline/TimelinePlayer.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/timeline/TransportWidgets.h"
#include "workspace/timeline/TimelineEditor.h"
#include "workspace/timeline/TimelineTransport.h"
#include "workspace/timeline/TransportRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using QuenlaDesign::Foreground;
using TransportWidgets::row;
using TransportWidgets::textLabel;

TransportStatusArea::TransportStatusArea(TimelineTransport &transport, QWidget *parent)
    : QWidget(parent)
    , m_transport(transport)
{
    setObjectName(QStringLiteral("GenerationStatus"));
    auto *status = row(this, 0);
    // The status keeps to the right; its texts give way first when the bar is narrow.
    status->addStretch(1);
    status->addWidget(progressRow());
    status->addWidget(m_generatingRow = busyRow(true));

    // Preparing playback offers no Cancel, so this row is built without one and gets a text after
    // its indicator instead.
    status->addWidget(m_renderingRow = busyRow(false));
    auto *preparing = new ClampedTextLabel(tr("Preparing playback\u2026"), 1, m_renderingRow);
    preparing->setFont(QuenlaDesign::systemFont(10, QFont::Normal));
    preparing->setTextColor(QuenlaDesign::foreground(Foreground::secondary, palette()));
    m_renderingRow->layout()->addWidget(preparing);

    m_readyRow = new QWidget(this);
    m_readyRow->setMaximumWidth(240);
    auto *ready = row(m_readyRow, 6);
    m_readyIcon = new QLabel(m_readyRow);
    m_readyText = new ClampedTextLabel(QString(), 1, m_readyRow);
    m_readyText->setFont(QuenlaDesign::systemFont(10.5, QFont::Medium));
    m_readyText->setTextColor(QuenlaDesign::foreground(Foreground::secondary, palette()));
    ready->addWidget(m_readyIcon);
    ready->addWidget(m_readyText);
    status->addWidget(m_readyRow);

    m_error = new ClampedTextLabel(QString(), 2, this);
    m_error->setFont(QuenlaDesign::systemFont(10, QFont::Normal));
    m_error->setTextColor(QuenlaDesign::Colors::warning());
    m_error->setMaximumWidth(280);
    status->addWidget(m_error);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

// Makes a new button on each call, because the progress row and the generating row each need their
// own. The callback is looked up at the press, so it may be set or replaced after construction;
// with none set, a press does nothing.
QWidget *TransportStatusArea::cancelButton(QWidget *parent)
{
    auto *cancel = new QPushButton(tr("Cancel"), parent);
    cancel->setFont(QuenlaDesign::systemFont(10.5, QFont::Normal));
    connect(cancel, &QPushButton::clicked, this, [this] {
        if (m_transport.generation().onCancel)
            m_transport.generation().onCancel();
    });
    return cancel;
}

// Also fills the member pointers that refresh() uses unchecked, so it has to run in the
// constructor.
QWidget *TransportStatusArea::progressRow()
{
    m_progressRow = new QWidget(this);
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
    // The same 260 is the width refresh() shortens the preview to; change the two together.
    m_progressPreview->setMaximumWidth(260);
    // On a narrow bar the speaker and the line give way before the bar and Cancel do.
    for (QLabel *label : {m_progressSpeaker, m_progressPreview})
        label->setMinimumWidth(1);
    linesLayout->addWidget(m_progressPreview);
    progress->addWidget(lines);
    progress->addWidget(cancelButton(m_progressRow));
    return m_progressRow;
}

QWidget *TransportStatusArea::busyRow(bool withCancel)
{
    auto *busy = new QWidget(this);
    auto *layout = row(busy, 6);
    layout->addWidget(TransportWidgets::busyIndicator(busy));
    if (withCancel)
        layout->addWidget(cancelButton(busy));
    return busy;
}

void TransportStatusArea::refresh()
{
    const TimelineTransport &t = m_transport;
    const TimelineTransport::Generation &generation = t.generation();
    const TimelineTransport::Status status = t.status();
    // Every row is switched before any text is set, so a status without a row of its own leaves
    // the area blank.
    m_progressRow->setVisible(status == TimelineTransport::Status::progress);
    m_generatingRow->setVisible(status == TimelineTransport::Status::generating);
    m_renderingRow->setVisible(status == TimelineTransport::Status::rendering);
    m_readyRow->setVisible(status == TimelineTransport::Status::ready);
    m_error->setVisible(status == TimelineTransport::Status::error);
    switch (status) {
    case TimelineTransport::Status::progress: {
        // Read unchecked: this relies on the status being progress only while the optional holds a
        // value.
        const auto [current, total] = *generation.progress;
        // A range of 0 to 0 would turn the bar into an endless busy indicator, so a total of 0
        // becomes a range of 0 to 1.
        m_progress->setRange(0, std::max(total, 1));
        // QProgressBar ignores values outside its range, so they are clamped: 7 of 5 fills the bar
        // at 5, while the count text still gets the raw 7 and 5.
        m_progress->setValue(std::clamp(current, 0, std::max(total, 1)));
        m_progressCount->setText(TransportRules::progressText(current, total));
        // Without a name the label would show a lone separator dot, so it is hidden.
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
        // A block reason shares the ready row, replacing the green check and the readiness text
        // with a warning triangle and the reason.
        const bool blocked = generation.blockReason.has_value();
        const QColor color = blocked ? QuenlaDesign::Colors::warning() : QColor(0x10, 0xB9, 0x81);
        m_readyIcon->setPixmap(
            QuenlaIcons::pixmap(blocked ? QStringLiteral("exclamationmark.triangle.fill")
                                        : QStringLiteral("checkmark.circle.fill"),
                                color, 9, devicePixelRatioF()));
        const QString text =
            blocked ? *generation.blockReason : TransportRules::readinessText(t.segmentCount());
        m_readyText->setText(text);
        // The row is at most 240 wide, so a long reason stays readable in full here; the empty
        // string clears an earlier reason once nothing blocks.
        m_readyText->setToolTip(blocked ? text : QString());
        m_readyText->setAccessibleName(text);
        break;
    }
    case TimelineTransport::Status::error: {
        const QString message = t.editor().player().errorMessage().value_or(QString());
        m_error->setText(QStringLiteral("\u26A0 ") + message);
        // Spoken words stand in for the warning sign that marks the visible text as an error.
        m_error->setAccessibleName(tr("Timeline playback error: ") + message);
        break;
    }
    default:
        break;
    }
}

} // namespace quenla
