/*
 * Small building blocks for the history pages: a back button, a painted panel with rounded corners
 * and a centred message for empty states. The button is returned unconnected, so the caller
 * decides what a click does, and the same holds for buttons added to an empty state. The panel
 * paints only its background; its contents come from a layout the caller installs on it.
 */
#include "ui/history/HistoryWidgets.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaIcons.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;

QToolButton *historyBackButton(const QString &title, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("HistoryBackButton"));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // Icon and text share one colour, read from the parent's palette at creation; a later palette
    // change does not reach them.
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, parent->palette());
    button->setIcon(QuenlaIcons::icon(QStringLiteral("chevron.left"), secondary));
    button->setIconSize(QSize(12, 12));
    button->setText(title);
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, secondary);
    button->setPalette(palette);
    return button;
}

RoundedPanel::RoundedPanel(qreal radius, Foreground fill, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_look(Look::fill)
    , m_fill(fill)
{
}

RoundedPanel::RoundedPanel(qreal radius, Look look, QWidget *parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_look(look)
{
}

// A valid colour overrides the look given to the constructor; an invalid one, QColor(), brings
// that look back. update() is needed because nothing else asks for a repaint.
void RoundedPanel::setFillColor(const QColor &color)
{
    m_fillColor = color;
    update();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The inset is half the 0.5 wide outline, so the line drawn on this path stays inside the
    // widget and is not clipped at its edges.
    const QRectF shape = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
    QPainterPath path;
    path.addRoundedRect(shape, m_radius, m_radius);
    if (m_fillColor.isValid()) {
        painter.fillPath(path, m_fillColor);
        return;
    }
    // Reading the palette while painting, not in the constructor, lets a panel without an explicit
    // colour follow a theme change.
    if (m_look == Look::fill) {
        painter.fillPath(path, QuenlaDesign::foreground(m_fill, palette()));
        return;
    }
    QColor material = palette().color(QPalette::Base);
    material.setAlphaF(0.85);
    painter.fillPath(path, material);
    painter.setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette()), 0.5,
                        Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    painter.drawPath(path);
}

// The stretches at the top and bottom share the spare height and so hold the icon, title and text
// in the middle.
EmptyStatePanel::EmptyStatePanel(const QString &symbol, const QString &title,
                                 const QString &description, QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
{
    m_column->setSpacing(10);
    m_column->addStretch(1);
    auto *icon = new QLabel(this);
    icon->setPixmap(
        QuenlaIcons::icon(symbol, QuenlaDesign::foreground(Foreground::tertiary, palette()))
            .pixmap(44, 44));
    icon->setAlignment(Qt::AlignCenter);
    m_column->addWidget(icon);
    auto *heading = QuenlaDesign::textLabel({}, QuenlaDesign::TextRole::title2, QFont::DemiBold,
                                            Foreground::primary, this);
    heading->setObjectName(QStringLiteral("EmptyStateTitle"));
    heading->setText(title);
    heading->setAlignment(Qt::AlignCenter);
    m_column->addWidget(heading);
    auto *text = QuenlaDesign::textLabel({}, QuenlaDesign::TextRole::subheadline,
                                         Foreground::secondary, this);
    text->setText(description);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    m_column->addWidget(text);
    m_column->addStretch(1);
}

QPushButton *EmptyStatePanel::addAction(const QString &title)
{
    auto *button = new QuenlaButton(title, QuenlaButtonStyle::Variant::secondary, this);
    // Goes in before the bottom stretch: of five items the first button takes index 4, and the
    // next one lands below it at 5. The panel owns the button.
    m_column->insertWidget(m_column->count() - 1, button, 0, Qt::AlignHCenter);
    return button;
}

} // namespace quenla
