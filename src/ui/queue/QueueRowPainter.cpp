#include "ui/queue/QueueRowPainter.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quenla::QueueRowPainter {

namespace {

using Button = QueueRowRules::Button;
using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

constexpr int kBorderedPadding = 8;
constexpr int kBorderedIcon = 11;

QFont buttonFont()
{
    return QuenlaDesign::font(TextRole::caption, QFont::Medium);
}

QColor accent(const QPalette &palette)
{
    return palette.color(QPalette::Highlight);
}

QColor borderColor(QueueRowRules::Border border, const QPalette &palette)
{
    using Border = QueueRowRules::Border;
    switch (border) {
    case Border::accent15:
        return QuenlaDesign::withOpacity(accent(palette), 0.15);
    case Border::accent25:
        return QuenlaDesign::withOpacity(accent(palette), 0.25);
    case Border::accent30:
        return QuenlaDesign::withOpacity(accent(palette), 0.30);
    case Border::green25:
        return QuenlaDesign::withOpacity(QuenlaDesign::Colors::success(), 0.25);
    case Border::red25:
        return QuenlaDesign::withOpacity(QuenlaDesign::Colors::error(), 0.25);
    case Border::clear:
        break;
    }
    return Qt::transparent;
}

QString buttonSymbol(Button button, bool playing)
{
    switch (button) {
    case Button::playPause:
        return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
    case Button::retry:
        return QStringLiteral("arrow.clockwise");
    case Button::edit:
        return QStringLiteral("pencil");
    case Button::remove:
        return QStringLiteral("trash");
    }
    return {};
}

void drawSymbol(QPainter *painter, const QString &symbol, const QColor &color, const QRect &slot,
                int size)
{
    const QRect target(slot.center().x() - size / 2 + 1, slot.center().y() - size / 2 + 1, size,
                       size);
    painter->drawPixmap(
        target,
        QuenlaIcons::pixmap(symbol, color, size,
                            painter->device() ? painter->device()->devicePixelRatioF() : 1.0));
}

void paintButton(QPainter *painter, const Row::Button &control, bool playing,
                 const QPalette &palette)
{
    painter->save();
    if (!control.enabled)
        painter->setOpacity(0.4);
    const QString symbol = buttonSymbol(control.button, playing);
    if (control.button == Button::playPause || control.button == Button::retry) {
        drawSymbol(painter, symbol, accent(palette), control.rect, 14);
        painter->restore();
        return;
    }
    const bool destructive = control.button == Button::remove;
    const QColor ink = destructive ? QuenlaDesign::Colors::error()
                                   : QuenlaDesign::foreground(Foreground::primary, palette);
    const QRectF frame = QRectF(control.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->setPen(QPen(QuenlaDesign::foreground(Foreground::quaternary, palette), 1));
    painter->setBrush(QuenlaDesign::withOpacity(palette.color(QPalette::Button), 0.6));
    painter->drawRoundedRect(frame, 6, 6);
    const QRect icon(control.rect.left() + kBorderedPadding,
                     control.rect.center().y() - kBorderedIcon / 2, kBorderedIcon, kBorderedIcon);
    drawSymbol(painter, symbol, ink, icon, kBorderedIcon);
    painter->setPen(ink);
    painter->setFont(buttonFont());
    painter->drawText(control.rect.adjusted(kBorderedPadding + kBorderedIcon + 4, 0, 0, 0),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QueueRowRules::accessibleName(control.button, false));
    painter->restore();
}

} // namespace

QFont textFont()
{
    return QuenlaDesign::font(TextRole::body);
}

QFont captionFont()
{
    return QuenlaDesign::font(TextRole::caption);
}

int borderedButtonWidth(Button button)
{
    const QString label = QueueRowRules::accessibleName(button, false);
    return 2 * kBorderedPadding + kBorderedIcon + 4 +
           QFontMetrics(buttonFont()).horizontalAdvance(label);
}

void paint(QPainter *painter, const Row &g, const QPalette &palette)
{
    const QueueRowRules::RowFlags &flags = g.flags;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    QPainterPath card;
    card.addRoundedRect(QRectF(g.card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter->fillPath(card, QuenlaDesign::withOpacity(palette.color(QPalette::Base), 0.85));
    if (flags.isSelected)
        painter->fillPath(card, QuenlaDesign::withOpacity(accent(palette), 0.08));
    const QColor border = borderColor(QueueRowRules::border(g.blockStatus, flags), palette);
    if (border.alpha() > 0) {
        painter->setPen(QPen(border, 1));
        painter->drawPath(card);
    }
    if (g.hasFocus) {
        painter->setPen(QPen(QuenlaDesign::withOpacity(accent(palette), 0.8), 2));
        painter->drawRoundedRect(QRectF(g.card).adjusted(1, 1, -1, -1), 11, 11);
    }

    if (flags.isSelected)
        drawSymbol(painter, QStringLiteral("checkmark.circle.fill"), accent(palette), g.checkbox,
                   18);
    else
        drawSymbol(painter, QStringLiteral("circle"),
                   QuenlaDesign::withOpacity(
                       QuenlaDesign::foreground(Foreground::secondary, palette), 0.4),
                   g.checkbox, 18);

    switch (g.blockStatus) {
    case TextBlock::Status::pending:
        drawSymbol(painter, QStringLiteral("clock"),
                   QuenlaDesign::foreground(Foreground::tertiary, palette), g.status, 12);
        break;
    case TextBlock::Status::generating: {
        const QRectF ring(g.status.center().x() - 5, g.status.center().y() - 5, 10, 10);
        painter->setPen(QPen(QuenlaDesign::foreground(Foreground::secondary, palette), 1.6,
                             Qt::SolidLine, Qt::RoundCap));
        painter->drawArc(ring, -g.spinnerAngle * 16, 270 * 16);
        break;
    }
    case TextBlock::Status::completed:
        drawSymbol(painter, QStringLiteral("checkmark.circle.fill"),
                   QuenlaDesign::Colors::success(), g.status, 12);
        break;
    case TextBlock::Status::failed:
        drawSymbol(painter, QStringLiteral("exclamationmark.triangle.fill"),
                   QuenlaDesign::Colors::error(), g.status, 12);
        break;
    }

    painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
    painter->setFont(textFont());
    const int lineSpacing = QFontMetrics(textFont()).lineSpacing();
    int y = g.text.top();
    for (const QString &line : g.lines) {
        painter->drawText(QRect(g.text.left(), y, g.text.width(), lineSpacing),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        y += lineSpacing;
    }
    painter->setFont(captionFont());
    const QFontMetrics caption(captionFont());
    painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
    painter->drawText(g.metadata, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                      caption.elidedText(g.metadataLine, Qt::ElideRight, g.metadata.width()));
    if (!g.detail.isNull()) {
        painter->setPen(g.detailIsError ? QuenlaDesign::Colors::error()
                                        : QuenlaDesign::foreground(Foreground::secondary, palette));
        QString detail = g.detailLine;
        detail.replace(QLatin1Char('\n'), QLatin1Char(' '));
        painter->drawText(g.detail, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          caption.elidedText(detail, Qt::ElideRight, g.detail.width()));
    }
    for (const Row::Button &control : g.buttons)
        paintButton(painter, control, g.playing, palette);
    painter->restore();
}

} // namespace quenla::QueueRowPainter
