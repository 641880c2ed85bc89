/*
 * Builds one clickable prompt card from child labels and a star button, and paints its own rounded
 * background and outline. Pointer events change flags and ask for a repaint, and painting derives
 * fill and outline from those flags, the active state and keyboard focus. The card behaves like a
 * button that reports through signals: clicked for the card itself, favoriteToggled for the star,
 * whose look stays as the constructor set it.
 */
#include "ui/composer/PromptLibraryCard.h"

#include "ui/composer/ComposerStyle.h"
#include "ui/design/ClampedTextLabel.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"
#include "workspace/composer/InspirationLibrary.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

namespace {

constexpr qreal kCornerRadius = 10;
constexpr int kDescriptionLines = 3;

// Makes a label limited to the given number of lines, with its size in points. The mouse passes
// through it, so a press on the text reaches the card and its press and release handlers.
ClampedTextLabel *clampedText(const QString &text, int lines, qreal pointSize, QFont::Weight weight,
                              const QColor &color, QWidget *parent)
{
    auto *label = new ClampedTextLabel(text, lines, parent);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setTextColor(color);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

PromptLibraryCard::PromptLibraryCard(const VoiceDesignPrompt &prompt, bool favorite, bool active,
                                     QWidget *parent)
    : QFrame(parent)
    , m_promptId(prompt.id)
    , m_active(active)
{
    setObjectName(QStringLiteral("promptCard"));
    setProperty("promptId", prompt.id);
    // This mirrors m_active for readers of the property. setActive changes both together, and new
    // code that changes one must change the other.
    setProperty("active", active);
    setToolTip(QStringLiteral("Click to use this description"));
    setCursor(Qt::PointingHandCursor);
    // Focus comes by Tab, not by mouse, so a click does not leave the focus outline on the card.
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(prompt.title);
    // Both columns of the grid share the width equally, whatever the lengths of the titles.
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The description wraps onto up to three lines, so the height the card needs depends on the
    // width it gets.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setMinimumWidth(120);

    const QPalette colors = palette();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    ClampedTextLabel *title =
        clampedText(prompt.title, 1, 9, QFont::DemiBold,
                    QuenlaDesign::foreground(Foreground::primary, colors), this);
    title->setObjectName(QStringLiteral("promptCardTitle"));
    titleRow->addWidget(title, 0, Qt::AlignTop);
    // Placed before the stretch, the mark stays next to the title while the star is pushed to the
    // right edge.
    if (prompt.featured) {
        QLabel *mark = QuenlaDesign::pointTextLabel(QStringLiteral("✦"), 7, QFont::DemiBold,
                                                    Foreground::primary, this);
        mark->setObjectName(QStringLiteral("featuredMark"));
        QuenlaDesign::setTextColor(mark, accent(this));
        mark->setAttribute(Qt::WA_TransparentForMouseEvents);
        titleRow->addWidget(mark, 0, Qt::AlignTop);
    }
    titleRow->addStretch(1);
    titleRow->addSpacing(4);
    m_star = new QToolButton(this);
    m_star->setObjectName(QStringLiteral("favoriteButton"));
    m_star->setAutoRaise(true);
    m_star->setCursor(Qt::PointingHandCursor);
    m_star->setIcon(
        QuenlaIcons::icon(favorite ? QStringLiteral("star.fill") : QStringLiteral("star"),
                          favorite ? QColor(0xEA, 0xB3, 0x08)
                                   : QuenlaDesign::foreground(Foreground::secondary, colors)));
    m_star->setIconSize(QSize(12, 12));
    // The tooltip, reused as the accessible name, gives the action a click asks for and not the
    // current state: a favorite reads "Remove from favorites".
    m_star->setToolTip(favorite ? QStringLiteral("Remove from favorites")
                                : QStringLiteral("Add to favorites"));
    m_star->setAccessibleName(m_star->toolTip());
    m_star->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    // The star is a child button that takes its own mouse events, so pressing it does not also
    // emit clicked for the card.
    connect(m_star, &QToolButton::clicked, this, &PromptLibraryCard::favoriteToggled);
    titleRow->addWidget(m_star, 0, Qt::AlignTop);
    column->addLayout(titleRow);

    ClampedTextLabel *text =
        clampedText(prompt.prompt, kDescriptionLines, 8.5, QFont::Normal,
                    QuenlaDesign::foreground(Foreground::secondary, colors), this);
    text->setObjectName(QStringLiteral("promptCardText"));
    column->addWidget(text);
    // A card beside a taller one keeps its text at the top and its badges at the bottom.
    column->addStretch(1);

    auto *badges = new QHBoxLayout;
    badges->setSpacing(4);
    QLabel *category =
        QuenlaDesign::pointTextLabel(ComposerRules::categoryLabel(prompt.category), 7.5,
                                     QFont::Medium, Foreground::secondary, this);
    category->setStyleSheet(QStringLiteral("QLabel { background: rgba(128,128,128,0.15); "
                                           "border-radius: 7px; padding: 2px 6px; }"));
    category->setAttribute(Qt::WA_TransparentForMouseEvents);
    badges->addWidget(category);
    badges->addStretch(1);
    QLabel *words = QuenlaDesign::pointTextLabel(ComposerRules::promptWordCountBadge(prompt.prompt),
                                                 7.5, QFont::Normal, Foreground::tertiary, this);
    words->setObjectName(QStringLiteral("promptCardWords"));
    words->setAttribute(Qt::WA_TransparentForMouseEvents);
    badges->addWidget(words);
    column->addLayout(badges);
}

void PromptLibraryCard::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    setProperty("active", active);
    update();
}

void PromptLibraryCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal lineWidth = m_active ? 1.2 : 0.5;
    // The stroke is centred on the path, so the rectangle shrinks by half the line width: 0.6 for
    // an active card, 0.25 otherwise. Without this the widget's edge would cut off the outer half.
    const QRectF bounds =
        QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
    QPainterPath path;
    path.addRoundedRect(bounds, kCornerRadius, kCornerRadius);
    QColor fill = palette().color(QPalette::Base);
    if (m_pressed)
        fill = fill.darker(106);
    else if (m_hovered)
        fill = fill.darker(102);
    painter.fillPath(path, fill);
    const QColor outline =
        m_active ? QuenlaDesign::withOpacity(accent(this), 0.6)
                 : QuenlaDesign::withOpacity(palette().color(QPalette::WindowText), 0.18);
    // Keyboard focus overrides the usual outline with the full accent colour, whereas an active
    // card without focus shows it at 60 percent opacity.
    painter.setPen(QPen(hasFocus() ? accent(this) : outline, hasFocus() ? 1.2 : lineWidth));
    painter.drawPath(path);
}

void PromptLibraryCard::mousePressEvent(QMouseEvent *event)
{
    // Other buttons go to the base class. A left press is kept by this card, so the matching
    // release comes back here even if the pointer has moved off it.
    if (event->button() != Qt::LeftButton)
        return QFrame::mousePressEvent(event);
    m_pressed = true;
    update();
}

void PromptLibraryCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !m_pressed)
        return QFrame::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    // Like a button: releasing outside the card cancels the click.
    if (rect().contains(event->position().toPoint()))
        emit clicked();
}

void PromptLibraryCard::keyPressEvent(QKeyEvent *event)
{
    // The handled keys return without calling the base class, so they are not passed on to a
    // parent, where Return could trigger a default button. Other keys keep their normal handling.
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit clicked();
        return;
    default:
        QFrame::keyPressEvent(event);
    }
}

void PromptLibraryCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QFrame::enterEvent(event);
}

void PromptLibraryCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    // Dropping the pressed flag here as well means that a later release without a fresh press does
    // not count as a click.
    m_pressed = false;
    update();
    QFrame::leaveEvent(event);
}

} // namespace quenla
