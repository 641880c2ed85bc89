/*
 * Supplies small drawing helpers: icons looked up by symbol name, a colour as style sheet text,
 * and two shapes painted with a caller's painter. The icon lookup falls through several sources in
 * order and ends in an empty icon. Both shape painters save and restore the painter's state, so a
 * caller can go on with its own pen and hints.
 */
#include "ui/documents/DocumentsStyle.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

namespace quenla::DocumentsStyle {

QIcon symbol(const QString &name, const QColor &color)
{
    if (QuenlaIcons::exists(name))
        return QuenlaIcons::icon(name, color);
    static const QHash<QString, QString> standIns = {
        {QStringLiteral("doc.fill"), QStringLiteral("doc.text")},
        {QStringLiteral("xmark.circle.fill"), QStringLiteral("xmark")},
        {QStringLiteral("wand.and.stars"), QStringLiteral("wand.and.sparkles")},
        {QStringLiteral("text.badge.star"), QStringLiteral("doc.text")},
        {QStringLiteral("textformat.abc"), QStringLiteral("doc.text")},
        {QStringLiteral("square.stack.3d.down.right"), QStringLiteral("list.bullet.rectangle")},
        {QStringLiteral("arrow.counterclockwise"), QStringLiteral("arrow.clockwise")},
    };
    // The box spans 3 to 29, so its centre is 16; the outer dots sit 6 to either side of it, at 10
    // and 22.
    if (name == u"die.face.5") {
        // A die showing five, drawn here: the icon set has none.
        QPixmap pixmap(32, 32);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The default argument is an invalid colour, which becomes black here.
        const QColor ink = color.isValid() ? color : QColor(Qt::black);
        painter.setPen(QPen(ink, 2.5));
        painter.drawRoundedRect(QRectF(3, 3, 26, 26), 6, 6);
        painter.setPen(Qt::NoPen);
        painter.setBrush(ink);
        for (const QPointF &dot :
             {QPointF(10, 10), QPointF(22, 10), QPointF(16, 16), QPointF(10, 22), QPointF(22, 22)})
            painter.drawEllipse(dot, 2.6, 2.6);
        return QIcon(pixmap);
    }
    // An unlisted name gives an empty string and skips the lookup.
    const QString standIn = standIns.value(name);
    if (!standIn.isEmpty() && QuenlaIcons::exists(standIn))
        return QuenlaIcons::icon(standIn, color);
    return {};
}

QString colorCss(const QColor &color)
{
    return QuenlaDesign::cssColor(color);
}

void paintCheckmark(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // A 14 px high rect gives a 2 px stroke; below 10.5 px the 1.5 minimum holds.
    QPen pen(color, std::max<qreal>(1.5, rect.height() / 7));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    // Points are fractions of the rect, so the mark scales with it: a short stroke down to the low
    // point, then a long one up to the right.
    path.moveTo(rect.left() + rect.width() * 0.15, rect.top() + rect.height() * 0.55);
    path.lineTo(rect.left() + rect.width() * 0.42, rect.top() + rect.height() * 0.8);
    path.lineTo(rect.left() + rect.width() * 0.88, rect.top() + rect.height() * 0.22);
    painter.drawPath(path);
    painter.restore();
}

void fillRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, color);
    painter.restore();
}

} // namespace quenla::DocumentsStyle
