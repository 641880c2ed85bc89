/*
 * Builds and empties box layouts, draws one-pixel dividers, and holds back layout work until a
 * window is on the screen. The stacks share one template, and the two lazy functions check what is
 * already shown or hidden before they hand over to Qt's own calls.
 */
#include "ui/design/DesignLayout.h"

#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaDesign.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>
#include <QStackedWidget>

namespace quenla::QuenlaDesign {

namespace {

class Hairline : public QFrame {
public:
    Hairline(Qt::Orientation orientation, double opacity, QWidget *parent)
        : QFrame(parent)
        , m_opacity(opacity)
    {
        setObjectName(QStringLiteral("divider"));
        setFrameShape(QFrame::NoFrame);
        if (orientation == Qt::Horizontal) {
            setFixedHeight(1);
            setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        } else {
            setFixedWidth(1);
            setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        }
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // In bands: a tall hairline blends more rows than the raster engine keeps on this thread.
        PaintBands::fillRect(painter, rect(),
                             withOpacity(palette().color(QPalette::WindowText), m_opacity));
    }

private:
    double m_opacity;
};

template <typename Layout> Layout *stack(QWidget *parent, int spacing, QMargins margins)
{
    // Given a parent, the constructor installs the layout on it; without one, the caller has to
    // add the result to another layout or own it.
    auto *layout = parent ? new Layout(parent) : new Layout;
    layout->setSpacing(spacing);
    layout->setContentsMargins(margins);
    return layout;
}

} // namespace

QFrame *divider(QWidget *parent, Qt::Orientation orientation, double opacity)
{
    return new Hairline(orientation, opacity, parent);
}

QVBoxLayout *vStack(QWidget *parent, int spacing, QMargins margins)
{
    return stack<QVBoxLayout>(parent, spacing, margins);
}

QHBoxLayout *hStack(QWidget *parent, int spacing, QMargins margins)
{
    return stack<QHBoxLayout>(parent, spacing, margins);
}

void clearLayout(QLayout *layout)
{
    // takeAt() hands the item over to this loop, which must delete it; deleting the item of a
    // widget leaves the widget itself alive, hence its separate deleteLater().
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        if (QLayout *child = item->layout())
            clearLayout(child);
        // For a nested layout the item is that layout, so it has to be emptied before this delete.
        delete item;
    }
}

void setVisibleLazily(QWidget *widget, bool visible)
{
    // A widget that nothing hides shows with its window, or is on the screen already.
    if (visible && !widget->isHidden())
        return;
    widget->setVisible(visible);
}

int addPageLazily(QStackedWidget *stack, QWidget *page)
{
    // A page without a layout, or whose layout the caller has already disabled, takes the plain
    // path, so the code below never enables a layout that was meant to stay off.
    QLayout *layout = stack->window()->isVisible() ? nullptr : page->layout();
    if (!layout || !layout->isEnabled())
        return stack->addWidget(page);
    // A disabled layout is not activated by the page's show; the window's show activates it.
    layout->setEnabled(false);
    const int index = stack->addWidget(page);
    layout->setEnabled(true);
    return index;
}

} // namespace quenla::QuenlaDesign
