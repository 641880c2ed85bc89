/*
 * Draws a tinted row with a warning icon, a fixed headline, a changeable message and a retry
 * button. It does no saving itself: a click on the button goes out as a signal, and the owner
 * supplies the message text.
 */
#include "ui/projects/editor/SaveFailureBanner.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;

SaveFailureBanner::SaveFailureBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SaveFailureBanner"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(20, 10, 20, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(this);
    icon->setPixmap(QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"),
                                        QuenlaDesign::Colors::warning(), 16, devicePixelRatioF()));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(3);
    column->addWidget(QuenlaDesign::textLabel(
        QStringLiteral("Changes have not been saved. Keep this project open."), 12, QFont::DemiBold,
        this));
    m_message = QuenlaDesign::textLabel(QString(), 11, QFont::Normal, Foreground::secondary, this);
    m_message->setWordWrap(true);
    // Selectable by mouse and keyboard, so the message can be copied.
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    column->addWidget(m_message);
    // The text column takes all the spare width, which keeps the button at the trailing edge.
    row->addLayout(column, 1);
    m_retry = new QPushButton(QStringLiteral("Retry Save"), this);
    // Signal to signal: the click is passed on with no slot between.
    connect(m_retry, &QPushButton::clicked, this, &SaveFailureBanner::retryRequested);
    row->addWidget(m_retry, 0, Qt::AlignTop);
}

void SaveFailureBanner::setMessage(const QString &message)
{
    m_message->setText(message);
    // The accessible name has to follow each new message.
    m_message->setAccessibleName(message);
}

void SaveFailureBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The tint is a light wash, 8% of the warning colour, over whatever lies behind.
    painter.fillRect(rect(), QuenlaDesign::withOpacity(QuenlaDesign::Colors::warning(), 0.08));
}

} // namespace quenla
