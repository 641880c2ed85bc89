/*
 * Fills a fixed-width column with one button per speaker when it is built, and passes each click
 * to the callback; it stores nothing itself and leaves closing to whoever shows it.
 */
#include "ui/script/SpeakerQuickSwitch.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

SpeakerQuickSwitch::SpeakerQuickSwitch(const std::vector<Speaker> &cast,
                                       const QUuid &currentSpeakerID, OnPick onPick,
                                       QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SpeakerQuickSwitch"));
    setAccessibleName(QStringLiteral("Switch speaker"));
    setFixedWidth(180);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(6, 6, 6, 6);
    column->setSpacing(2);
    for (const Speaker &speaker : cast) {
        // An id that no speaker in the cast has marks no row, so the list then shows without a
        // current speaker.
        const bool current = speaker.id == currentSpeakerID;
        auto *row = new QPushButton(
            QuenlaIcons::icon(QStringLiteral("circle.fill"), Color::hex(speaker.colorHex)),
            speaker.name, this);
        row->setFlat(true);
        row->setIconSize(QSize(8, 8));
        row->setFont(QuenlaDesign::systemFont(12.5, current ? QFont::Bold : QFont::Medium));
        row->setStyleSheet(QStringLiteral("text-align: left; padding: 5px 10px;"));
        row->setAccessibleName(speaker.name);
        if (current) {
            row->setCheckable(true);
            row->setChecked(true);
            row->setLayoutDirection(Qt::LeftToRight);
            row->setText(speaker.name + QStringLiteral("  \u2713"));
        }
        // The lambda copies the speaker and the flag, so the cast need not outlive the
        // constructor. The callback is called without a check and so must be set.
        connect(row, &QPushButton::clicked, this,
                [onPick, speaker, current] { onPick(speaker, current); });
        column->addWidget(row);
    }
}

} // namespace quenla
