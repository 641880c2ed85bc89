#include "ui/design/DesignModifiers.h"

#include <QGraphicsDropShadowEffect>
#include <QToolButton>

namespace quenla {

void applyCleanMenuStyle(QToolButton *button)
{
    button->setPopupMode(QToolButton::InstantPopup);
    button->setStyleSheet(button->styleSheet() +
                          QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
}

void softGlow(QWidget *widget, const QColor &color, qreal radius, bool isActive)
{
    if (!isActive) {
        if (qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect()))
            widget->setGraphicsEffect(nullptr);
        return;
    }
    auto *glow = qobject_cast<QGraphicsDropShadowEffect *>(widget->graphicsEffect());
    if (!glow) {
        glow = new QGraphicsDropShadowEffect(widget);
        widget->setGraphicsEffect(glow);
    }
    glow->setColor(color);
    glow->setBlurRadius(radius * 2);
    glow->setOffset(0, 0);
}

} // namespace quenla
