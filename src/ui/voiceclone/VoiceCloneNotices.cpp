/*
 * Builds two independent notice rows, one for a kept draft and one for a running import, and
 * switches them on and off from three flags. The buttons only emit signals; the rows change when
 * the owner next calls refresh. The constructor hides neither row, so refresh has to be called
 * once before the widget is shown.
 */
#include "ui/voiceclone/VoiceCloneNotices.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/voiceclone/VoiceCloneDesign.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

using namespace voiceclone;
using QuenlaDesign::Foreground;

VoiceCloneNotices::VoiceCloneNotices(QWidget *parent)
    : QWidget(parent)
{
    QWidget *notices = this;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_draftNotice = new QWidget(notices);
    auto *draftRow = new QHBoxLayout(m_draftNotice);
    // The gap of 16 sits inside the row, not between rows in the outer layout, so it disappears
    // together with a hidden notice. The import row does the same.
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
    connect(m_discardButton, &QPushButton::clicked, this, &VoiceCloneNotices::discardRequested);
    layout->addWidget(column(m_draftNotice, notices));

    m_importNotice = new QWidget(notices);
    auto *importRow = new QHBoxLayout(m_importNotice);
    importRow->setContentsMargins(0, 0, 0, 16);
    importRow->setSpacing(10);
    auto *spinner = new QProgressBar(m_importNotice);
    // A range from 0 to 0 turns QProgressBar into a busy indicator, as no progress figure is
    // passed in.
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
    connect(m_cancelImportButton, &QPushButton::clicked, this,
            &VoiceCloneNotices::cancelImportRequested);
    layout->addWidget(column(m_importNotice, notices));
}

void VoiceCloneNotices::refresh(bool hasDraft, bool isSaving, bool isImporting)
{
    // Each row shows through the column that centres it.
    m_draftNotice->parentWidget()->setVisible(hasDraft);
    // Saving blocks discarding but does not hide the notice: with hasDraft and isSaving both true,
    // the row stays visible with its button disabled.
    m_discardButton->setEnabled(!isSaving);
    m_importNotice->parentWidget()->setVisible(isImporting);
}

} // namespace quenla
