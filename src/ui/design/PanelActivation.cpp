#include "ui/design/PanelActivation.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace quenla::QuenlaDesign {

void restoreActivationAfter(QDialog &panel)
{
    QWidget *parent = panel.parentWidget();
    if (!parent)
        return;
    QPointer<QWidget> owner = parent->window();
    QObject::connect(&panel, &QDialog::finished, owner, [owner] {
        // After the panel's own hiding has been handled, when the platform's focus has moved.
        QTimer::singleShot(0, owner, [owner] {
            if (!owner || !owner->isVisible() || QApplication::activeWindow() ||
                QApplication::activePopupWidget() || QApplication::activeModalWidget())
                return;
            if (QGuiApplication::focusWindow() &&
                QGuiApplication::focusWindow() == owner->windowHandle())
                QApplication::setActiveWindow(owner);
        });
    });
}

} // namespace quenla::QuenlaDesign
