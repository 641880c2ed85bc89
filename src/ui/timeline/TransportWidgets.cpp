/*
 * Builds the small controls a transport strip is put together from, so that size, focus and
 * colours are settled in one place. The functions share no state: each creates or changes one
 * object, and a created one is owned by the widget passed in, as Qt's parenting has it. The labels
 * read colour or pixel ratio from `parent` when made, so it must not be null there.
 */
#include "ui/timeline/TransportWidgets.h"

#include "ui/design/QuenlaIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace quenla::TransportWidgets {

QToolButton *symbolButton(const QString &symbol, const QString &tooltip, const QString &name,
                          QWidget *parent, int size)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(QuenlaIcons::icon(symbol));
    button->setIconSize(QSize(13, 13));
    button->setFixedSize(size, size);
    button->setToolTip(tooltip);
    // The button shows no text, so a screen reader depends on this name.
    button->setAccessibleName(name);
    button->setFocusPolicy(Qt::StrongFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(18);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

QLabel *textLabel(double points, QFont::Weight weight, QuenlaDesign::Foreground level,
                  QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setFont(QuenlaDesign::systemFont(points, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QuenlaDesign::foreground(level, parent->palette()));
    label->setPalette(palette);
    // By default a label guesses the format and could render text holding tags as rich text.
    label->setTextFormat(Qt::PlainText);
    return label;
}

void setTextColor(QWidget *widget, const QColor &color)
{
    // Labels draw with WindowText and buttons with ButtonText; setting both lets one call serve
    // either.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

QHBoxLayout *row(QWidget *widget, int spacing)
{
    auto *layout = new QHBoxLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(symbol, color, size, parent->devicePixelRatioF()));
    return label;
}

QProgressBar *busyIndicator(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    // Equal limits of 0 put the bar in Qt's busy state, without a percentage.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(32, 6);
    bar->setAccessibleName(QObject::tr("Working"));
    return bar;
}

} // namespace quenla::TransportWidgets
