/*
 * Follows the application-wide focus signal, so it also sees focus that arrives from outside the
 * area. The area is the connection's context object: the connection ends with it, before the
 * captured pointer could dangle.
 */
#include "ui/design/FocusInView.h"

#include <QApplication>
#include <QScrollArea>

namespace quenla::QuenlaDesign {

void keepFocusInView(QScrollArea &area, int margin)
{
    QObject::connect(qApp, &QApplication::focusChanged, &area,
                     [scroll = &area, margin](QWidget *, QWidget *now) {
                         QWidget *content = scroll->widget();
                         if (!now || !content || !content->isAncestorOf(now) ||
                             QGuiApplication::mouseButtons() != Qt::NoButton)
                             return;
                         scroll->ensureWidgetVisible(now, margin, margin);
                     });
}

} // namespace quenla::QuenlaDesign
