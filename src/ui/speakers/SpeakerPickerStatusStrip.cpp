/*
 * Shows the picker's assignment progress, assignment error and preview status in three stacked
 * parts. The constructor builds them all once, and refresh then reads the picker's state and sets
 * texts, visibility and colour. Both of the picker's change signals lead to refresh, so no part
 * keeps a state of its own. The Cancel button goes the other way, straight to the picker's
 * assignment. The picker is held by reference and has to outlive the strip's use of it.
 */
#include "ui/speakers/SpeakerPickerStatusStrip.h"

#include "ui/design/Spinner.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

constexpr qreal kCaption = 11;

QString colorStyle(const QColor &color)
{
    // HexArgb keeps the alpha channel, which the plain colour name would drop, so a translucent
    // colour stays translucent in the style sheet.
    return QStringLiteral("color: %1;").arg(color.name(QColor::HexArgb));
}

} // namespace

SpeakerPickerStatusStrip::SpeakerPickerStatusStrip(SpeakerVoicePickerModel &picker, QWidget *parent)
    : QWidget(parent)
    , m_picker(picker)
{
    setObjectName(QStringLiteral("SpeakerPickerStatusStrip"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_assignment = new QWidget(this);
    auto *assignment = new QVBoxLayout(m_assignment);
    assignment->setContentsMargins(0, 0, 0, 0);
    assignment->setSpacing(0);
    assignment->addWidget(QuenlaDesign::divider(m_assignment));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    m_spinner = new Spinner(12, m_assignment);
    row->addWidget(m_spinner);
    m_progress = QuenlaDesign::textLabel(QString(), kCaption, QFont::Normal, m_assignment);
    m_progress->setWordWrap(true);
    // Room for two wrapped lines and 2 pixels to spare: a line spacing of 14 gives 30. A longer
    // message cannot push the strip higher.
    m_progress->setMaximumHeight(2 * m_progress->fontMetrics().lineSpacing() + 2);
    row->addWidget(m_progress, 1);
    m_cancel = new QPushButton(QStringLiteral("Cancel Assignment"), m_assignment);
    m_cancel->setFont(QuenlaDesign::systemFont(11));
    m_cancel->setToolTip(QStringLiteral(
        "Stops speaker assignment. A voice already saved to My Voices stays there."));
    // The click changes no widget here; the strip follows when the picker signals
    // assignmentChanged.
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_picker.assignment().cancel(); });
    row->addWidget(m_cancel);
    assignment->addLayout(row);
    column->addWidget(m_assignment);

    m_error = new QWidget(this);
    auto *error = new QVBoxLayout(m_error);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(0);
    error->addWidget(QuenlaDesign::divider(m_error));
    auto *errorRow = new QHBoxLayout;
    errorRow->setContentsMargins(10, 10, 10, 10);
    errorRow->setSpacing(6);
    auto *triangle = new QLabel(m_error);
    triangle->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle"),
                                            QuenlaDesign::Colors::error(), 12,
                                            devicePixelRatioF()));
    triangle->setAlignment(Qt::AlignTop);
    // Aligned to the top so that the icon stays beside the first line when the error wraps.
    errorRow->addWidget(triangle, 0, Qt::AlignTop);
    m_errorText = QuenlaDesign::textLabel(QString(), kCaption, QFont::Normal, m_error);
    m_errorText->setWordWrap(true);
    m_errorText->setStyleSheet(colorStyle(QuenlaDesign::Colors::error()));
    errorRow->addWidget(m_errorText, 1);
    error->addLayout(errorRow);
    column->addWidget(m_error);

    m_preview = QuenlaDesign::textLabel(QString(), kCaption, QFont::Normal, this);
    m_preview->setWordWrap(true);
    m_preview->setContentsMargins(8, 8, 8, 8);
    column->addWidget(m_preview);

    connect(&m_picker, &SpeakerVoicePickerModel::assignmentChanged, this,
            &SpeakerPickerStatusStrip::refresh);
    connect(&m_picker, &SpeakerVoicePickerModel::previewChanged, this,
            &SpeakerPickerStatusStrip::refresh);
    // Sets the first state by hand, since no signal has come yet and the empty parts would
    // otherwise show.
    refresh();
}

void SpeakerPickerStatusStrip::refresh()
{
    const SpeakerVoicePickerModel::AssignmentStatus status = m_picker.assignmentStatus();
    m_assignment->setVisible(status.progress.has_value());
    m_progress->setText(status.progress.value_or(QString()));
    m_progress->setAccessibleName(m_progress->text());
    // Progress wins over an error: while a voice is being added, an error in the same status stays
    // hidden, though its text is still set below.
    m_error->setVisible(!status.progress && status.error);
    m_errorText->setText(status.error.value_or(QString()));
    m_errorText->setAccessibleName(m_errorText->text());
    // The preview is independent of the two parts above and can show together with either.
    const std::optional<QString> preview = m_picker.previewStatus();
    m_preview->setVisible(preview.has_value());
    m_preview->setText(preview.value_or(QString()));
    m_preview->setAccessibleName(m_preview->text());
    // Set anew on each refresh, because the same label serves for loading and failure and the
    // secondary colour depends on the palette.
    m_preview->setStyleSheet(
        colorStyle(m_picker.previewStatusIsError()
                       ? QuenlaDesign::Colors::error()
                       : QuenlaDesign::foreground(Foreground::secondary, palette())));
}

} // namespace quenla
