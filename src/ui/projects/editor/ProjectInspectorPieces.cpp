/*
 * Small painted widgets for an inspector, and a veil for fading a piece in. The pill, the badge
 * and the veil keep the colour, symbol or cover last set, and their paint events read it, so a
 * setter only stores and asks for a repaint. The pill, the badge and the section draw a faint
 * rounded shape behind their content. The veil also watches its parent's events to stay on top and
 * at full size.
 */
#include "ui/projects/editor/ProjectInspectorPieces.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using QuenlaDesign::Foreground;

InspectorStatusPill::InspectorStatusPill(QWidget *parent)
    : QLabel(parent)
{
    // Plain text shows a word with markup characters as typed.
    setTextFormat(Qt::PlainText);
    setFont(QuenlaDesign::systemFont(9.5, QFont::DemiBold));
    setContentsMargins(7, 3, 7, 3);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void InspectorStatusPill::setPill(const QString &word, const QColor &color)
{
    setText(word);
    // A new word in the same colour stops here, since setText has already asked for the repaint.
    if (color == m_color)
        return;
    m_color = color;
    QuenlaDesign::setTextColor(this, color);
    update();
}

void InspectorStatusPill::paintEvent(QPaintEvent *event)
{
    {
        // The inner block ends this painter before QLabel::paintEvent opens its own; a widget
        // takes one active painter at a time.
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QuenlaDesign::withOpacity(m_color, 0.12));
        // Half the height as radius makes the ends full half circles: a pill 18 high gets radius
        // 9.
        const QRectF capsule = QRectF(rect());
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
    }
    QLabel::paintEvent(event);
}

InspectorSection::InspectorSection(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(8);
    auto *heading =
        QuenlaDesign::textLabel(title.toUpper(), 9, QFont::DemiBold, Foreground::tertiary, this);
    QFont font = heading->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    heading->setFont(font);
    // The accessible name keeps the title's own case, not the capitals drawn.
    heading->setAccessibleName(title);
    column->addWidget(heading);
    m_content = new QVBoxLayout;
    m_content->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_content);
    setAccessibleName(title);
}

void InspectorSection::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen of width 1 is centred on its path, so the half pixel inset keeps the line inside the
    // widget: at width 100 the path runs from 0.5 to 99.5 and the stroke from 0 to 100.
    const QRectF card = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(QuenlaDesign::withOpacity(palette().color(QPalette::Base), 0.28));
    painter.setPen(QPen(QuenlaDesign::withOpacity(palette().color(QPalette::WindowText), 0.06), 1));
    painter.drawRoundedRect(card, 8, 8);
}

InspectorKindBadge::InspectorKindBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(28, 28);
}

void InspectorKindBadge::setKind(const QString &symbol, const QColor &color)
{
    if (symbol == m_symbol && color == m_color)
        return;
    m_symbol = symbol;
    m_color = color;
    update();
}

void InspectorKindBadge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QuenlaDesign::withOpacity(m_color, 0.12));
    painter.drawRoundedRect(QRectF(rect()), 7, 7);
    constexpr int symbolSize = 14;
    // Centres the symbol: (28 - 14) / 2 leaves 7 on each side. The device pixel ratio is passed on
    // for sharpness on dense screens.
    painter.drawPixmap(QPointF((width() - symbolSize) / 2.0, (height() - symbolSize) / 2.0),
                       QuenlaIcons::pixmap(m_symbol, m_color, symbolSize, devicePixelRatioF()));
}

InspectorMetric::InspectorMetric(const QString &title, QWidget *parent)
    : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    m_value = QuenlaDesign::textLabel({}, 12, QFont::DemiBold, Foreground::primary, this);
    m_title = QuenlaDesign::textLabel(title, 9.5, QFont::Medium, Foreground::tertiary, this);
    for (QLabel *label : {m_value, m_title}) {
        // One line each; a column too narrow cuts the text rather than widening the panel.
        label->setMinimumWidth(10);
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        column->addWidget(label);
    }
    setMinimumWidth(10);
}

void InspectorMetric::setValue(const QString &value)
{
    m_value->setText(value);
    // The value is read out with its title: "Words" with "120" becomes "Words: 120".
    m_value->setAccessibleName(m_title->text() + QStringLiteral(": ") + value);
}

// `piece` must not be null: it becomes the parent, gives the first geometry and is watched from
// here on.
FadeVeil::FadeVeil(QWidget *piece)
    : QWidget(piece)
{
    setObjectName(QStringLiteral("FadeVeil"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setGeometry(piece->rect());
    piece->installEventFilter(this);
    raise();
    // A child added to a parent already on screen stays hidden until it is shown.
    show();
}

void FadeVeil::setCover(double cover)
{
    // The cover is used as an opacity, so 1.2 is kept as 1 and -0.1 as 0.
    m_cover = std::clamp(cover, 0.0, 1.0);
    update();
}

// A resize of the piece is copied to the veil, and a child added later would lie above it, so the
// veil is raised again. False lets the piece handle the event itself.
bool FadeVeil::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    else if (watched == parent() && event->type() == QEvent::ChildAdded)
        raise();
    return false;
}

void FadeVeil::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Window), m_cover));
}

} // namespace quenla
