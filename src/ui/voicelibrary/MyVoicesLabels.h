#pragma once

#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QLabel>

namespace quenla::MyVoicesLabels {

// A label that shows its text as written, in `font` and the foreground `level` of `parent`.
inline QLabel *plainLabel(const QString &text, const QFont &font, QuenlaDesign::Foreground level,
                          QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, parent->palette()));
    label->setPalette(palette);
    return label;
}

// A centred symbol of `size` pixels in the foreground `level` of `parent`.
inline QLabel *symbol(const QString &name, QuenlaDesign::Foreground level, int size,
                      QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(name, QuenlaDesign::foreground(level, parent->palette()),
                                         size, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace quenla::MyVoicesLabels
