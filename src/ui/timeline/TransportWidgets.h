#pragma once

#include "ui/design/QuenlaDesign.h"

#include <QString>

class QColor;
class QFrame;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QToolButton;
class QWidget;

// The small pieces the timeline's transport strip is made of, made alike wherever they appear.
namespace quenla::TransportWidgets {

// A borderless symbol button, reachable by Tab and named for a screen reader.
QToolButton *symbolButton(const QString &symbol, const QString &tooltip, const QString &name,
                          QWidget *parent, int size = 24);
// The thin vertical line between groups.
QFrame *divider(QWidget *parent);
// The system font's digits are of one width, so times and counts do not jitter as they change.
QLabel *textLabel(double points, QFont::Weight weight, QuenlaDesign::Foreground level,
                  QWidget *parent);
void setTextColor(QWidget *widget, const QColor &color);
// A horizontal layout on `widget` without margins.
QHBoxLayout *row(QWidget *widget, int spacing);
QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, QWidget *parent);
// A small indeterminate bar where a spinning indicator belongs.
QProgressBar *busyIndicator(QWidget *parent);

} // namespace quenla::TransportWidgets
