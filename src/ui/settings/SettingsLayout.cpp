/*
 * Supplies the parts that settings panes are put together from: a painted card, a labelled row, a
 * section header and the pane's column. A row is a plain widget with no class of its own, so its
 * labels are found again by object name, and the functions that read or change them rely on the
 * names settingsRow() gives.
 */
#include "ui/settings/SettingsLayout.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/PaintBands.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quenla {

using namespace QuenlaDesign;

SettingsCard::SettingsCard(QWidget *parent)
    : QWidget(parent)
{
    m_content = vStack(this, 0, QMargins(kPadding, kPadding, kPadding, kPadding));
}

void SettingsCard::addWidget(QWidget *widget)
{
    m_content->addWidget(widget);
}

// The padding goes on both sides of the line: 12 puts 12 points above it and 12 below. With 0 the
// line touches its neighbours, as the card's column has no spacing.
void SettingsCard::addDivider(int verticalPadding)
{
    if (verticalPadding > 0)
        m_content->addSpacing(verticalPadding);
    m_content->addWidget(divider(this));
    if (verticalPadding > 0)
        m_content->addSpacing(verticalPadding);
}

void SettingsCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so the half-point inset keeps the whole border inside
    // the widget. A card of 300 by 100 gets an outline of 299 by 99 starting at 0.5, 0.5.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(withOpacity(palette().color(QPalette::Mid), 0.5), 1));
    painter.setBrush(palette().color(QPalette::Base));
    // In bands: a card is taller than the raster engine keeps on this thread.
    PaintBands::drawRoundedRect(painter, outline, kCornerRadius);
}

QWidget *settingsRow(const QString &title, const QString &description, QWidget *control,
                     QWidget *parent)
{
    auto *row = new QWidget(parent);
    QHBoxLayout *layout = hStack(row, 16, QMargins(0, 4, 0, 4));
    auto *texts = new QWidget(row);
    QVBoxLayout *column = vStack(texts, 2);
    QLabel *titleLabel = textLabel(title, 13, QFont::Medium, texts);
    titleLabel->setObjectName(QStringLiteral("title"));
    QLabel *descriptionLabel =
        textLabel(description, 11, QFont::Normal, Foreground::secondary, texts);
    descriptionLabel->setObjectName(QStringLiteral("description"));
    descriptionLabel->setWordWrap(true);
    column->addWidget(titleLabel);
    column->addWidget(descriptionLabel);
    layout->addWidget(texts, 1);
    // The control may be null, which leaves a row of text alone. Otherwise the row becomes its
    // parent and deletes it along with itself.
    if (control) {
        control->setParent(row);
        layout->addWidget(control, 0, Qt::AlignVCenter);
    }
    row->setAccessibleName(title);
    return row;
}

QLabel *settingsRowTitle(QWidget *row)
{
    return row ? row->findChild<QLabel *>(QStringLiteral("title")) : nullptr;
}

// Changes the label and the accessible name together so they cannot drift apart. A null row is
// ignored.
void setSettingsRowTitle(QWidget *row, const QString &title)
{
    if (QLabel *label = settingsRowTitle(row))
        label->setText(title);
    if (row)
        row->setAccessibleName(title);
}

QLabel *settingsRowDescription(QWidget *row)
{
    return row ? row->findChild<QLabel *>(QStringLiteral("description")) : nullptr;
}

QLabel *settingsSectionHeader(const QString &text, QWidget *parent)
{
    return textLabel(text, TextRole::subheadline, QFont::Medium, Foreground::secondary, parent);
}

QVBoxLayout *settingsPaneStack(QWidget *pane)
{
    QVBoxLayout *stack = vStack(pane, 24);
    // In a pane taller than its parts, they stay together at the top instead of spreading over the
    // height.
    stack->setAlignment(Qt::AlignTop);
    return stack;
}

} // namespace quenla
