#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

class QPainter;
class QRectF;
class QWidget;

namespace quenla::DocumentsStyle {

// The application's icon of that symbol name; a close stand-in of the design system's set when
// it has no icon of that name; an empty icon when neither exists.
QIcon symbol(const QString &name, const QColor &color = {});
// "rgba(…)" of `color` for a style sheet.
QString colorCss(const QColor &color);
// The check mark of a chosen row, drawn in `color` inside `rect`.
void paintCheckmark(QPainter &painter, const QRectF &rect, const QColor &color);
// Fills a rounded rectangle of `radius`, antialiased.
void fillRoundedRect(QPainter &painter, const QRectF &rect, qreal radius, const QColor &color);

} // namespace quenla::DocumentsStyle
