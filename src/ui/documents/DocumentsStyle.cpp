#include "ui/documents/DocumentsStyle.h"

#include "ui/design/QuenlaIcons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>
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
    const QString standIn = standIns.value(name);
    if (!standIn.isEmpty() && QuenlaIcons::exists(standIn))
        return QuenlaIcons::icon(standIn, color);
    return {};
}

QFont font(const QWidget *widget, qreal points, QFont::Weight weight)
{
    QFont f = widget ? widget->font() : QFont();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

void paintCheckmark(QPainter &painter, const QRectF &rect, const QColor &color)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max<qreal>(1.5, rect.height() / 7));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    QPainterPath path;
    path.moveTo(rect.left() + rect.width() * 0.15, rect.top() + rect.height() * 0.55);
    path.lineTo(rect.left() + rect.width() * 0.42, rect.top() + rect.height() * 0.8);
    path.lineTo(rect.left() + rect.width() * 0.88, rect.top() + rect.height() * 0.22);
    painter.drawPath(path);
    painter.restore();
}

QString colorCss(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace quenla::DocumentsStyle
