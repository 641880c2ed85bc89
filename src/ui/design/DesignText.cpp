#include "ui/design/DesignText.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QWidget>

namespace quenla::QuenlaDesign {

TextStyle textStyle(TextRole role)
{
    switch (role) {
    case TextRole::largeTitle:
        return {26, QFont::Normal};
    case TextRole::title:
        return {22, QFont::Normal};
    case TextRole::title2:
        return {17, QFont::Normal};
    case TextRole::title3:
        return {20, QFont::Normal};
    case TextRole::headline:
        return {13, QFont::DemiBold};
    case TextRole::body:
        return {13, QFont::Normal};
    case TextRole::callout:
        return {14, QFont::Normal};
    case TextRole::subheadline:
        return {13, QFont::Normal};
    case TextRole::footnote:
        return {12, QFont::Normal};
    case TextRole::caption:
        return {12, QFont::Normal};
    case TextRole::caption2:
        return {11, QFont::Normal};
    }
    return {};
}

QFont font(TextRole role)
{
    const TextStyle style = textStyle(role);
    return systemFont(style.size, style.weight);
}

QFont font(TextRole role, QFont::Weight weight)
{
    return systemFont(textStyle(role).size, weight);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setForeground(QWidget *widget, Foreground level)
{
    const QPalette base =
        widget->parentWidget() ? widget->parentWidget()->palette() : widget->palette();
    setTextColor(widget, foreground(level, base));
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QString foregroundCss(Foreground level, const QPalette &palette)
{
    return QStringLiteral("color: %1;").arg(cssColor(foreground(level, palette)));
}

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(systemFont(size, weight));
    return label;
}

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, Foreground level,
                  QWidget *parent)
{
    QLabel *label = textLabel(text, size, weight, parent);
    setForeground(label, level);
    return label;
}

QLabel *textLabel(const QString &text, TextRole role, QFont::Weight weight, Foreground level,
                  QWidget *parent)
{
    return textLabel(text, textStyle(role).size, weight, level, parent);
}

QLabel *textLabel(const QString &text, TextRole role, Foreground level, QWidget *parent)
{
    return textLabel(text, role, textStyle(role).weight, level, parent);
}

QLabel *textLabel(const QString &text, TextRole role, QWidget *parent)
{
    const TextStyle style = textStyle(role);
    return textLabel(text, style.size, style.weight, parent);
}

QFont pointFont(const QWidget *widget, qreal points, QFont::Weight weight)
{
    QFont f = widget ? widget->font() : QFont();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QFont bodyScaledFont(const QWidget *widget, qreal designPoints, QFont::Weight weight)
{
    const qreal body = QApplication::font().pointSizeF();
    return pointFont(widget, body > 0 ? designPoints * body / 13.0 : designPoints, weight);
}

QLabel *pointTextLabel(const QString &text, qreal points, QFont::Weight weight, Foreground level,
                       QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    if (points > 0)
        font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    // A level of the application's palette, whatever text colour the parent was given.
    setTextColor(label, foreground(level, QApplication::palette()));
    return label;
}

} // namespace quenla::QuenlaDesign
