#pragma once

#include "ui/design/QuenlaDesign.h"

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QLayout;
class QPushButton;
class QScrollArea;
class QToolButton;
class QWidget;

namespace quenla::ComposerStyle {

// A capsule chip: caption text on a faint fill of the text colour.
QPushButton *chip(const QString &text, const QString &help = {}, QWidget *parent = nullptr);
// A chip that shows whether it is selected (accent fill and white text).
void setChipSelected(QPushButton *chip, bool selected);
// A borderless button with an optional leading symbol.
QToolButton *plainButton(const QString &text, const QString &symbol = {}, qreal pointSize = 0,
                         QWidget *parent = nullptr);
// The system's bordered prominent button at small size: accent fill, white text.
QPushButton *prominentButton(const QString &text, const QString &symbol = {},
                             QWidget *parent = nullptr);
// The system's bordered button at small size: a faint grey fill.
QPushButton *borderedButton(const QString &text, const QString &symbol = {},
                            QWidget *parent = nullptr);
// A strip that scrolls sideways without scroll bars rather than widening the window, and shows
// the colour of what lies behind it. Its content widget is `*content`, named `name` + "Content".
QScrollArea *sidewaysStrip(const QString &name, QWidget *parent, QWidget **content);
// A symbol as a small picture.
QLabel *symbolLabel(const QString &symbol, const QColor &color, int size,
                    QWidget *parent = nullptr);
QColor accent(const QWidget *widget);
QColor orange();
QColor green();

} // namespace quenla::ComposerStyle
