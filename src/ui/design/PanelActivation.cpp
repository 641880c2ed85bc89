#include "ui/design/PanelActivation.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWindow>

namespace quenla::QuenlaDesign {

namespace {

void giveBackActivation(const QPointer<QWidget> &owner);

// Calls `giveBackActivation` once the widget it watches has hidden, then goes.
class HideWatch : public QObject {
public:
    HideWatch(QWidget *watched, QPointer<QWidget> owner)
        : QObject(watched)
        , m_owner(std::move(owner))
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Hide) {
            watched->removeEventFilter(this);
            QPointer<QWidget> owner = m_owner;
            QTimer::singleShot(0, owner, [owner] { giveBackActivation(owner); });
            deleteLater();
        }
        return false;
    }

private:
    QPointer<QWidget> m_owner;
};

void giveBackActivation(const QPointer<QWidget> &owner)
{
    if (!owner || !owner->isVisible() || QApplication::activeWindow())
        return;
    // While a popup shows Qt takes no activation, and the panel's completion list can outlive
    // the panel by a few events; a sheet that follows the panel (an export's progress) may take
    // the activation itself, and when it does not, its window is left without it once it goes.
    // Either way, ask again once it has gone.
    QWidget *inTheWay = QApplication::activePopupWidget();
    if (!inTheWay && QApplication::activeModalWidget() != owner)
        inTheWay = QApplication::activeModalWidget();
    if (inTheWay) {
        new HideWatch(inTheWay, owner);
        return;
    }
    if (QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == owner->windowHandle())
        QApplication::setActiveWindow(owner);
}

} // namespace

void restoreActivationAfter(QDialog &panel)
{
    QWidget *parent = panel.parentWidget();
    if (!parent)
        return;
    QPointer<QWidget> owner = parent->window();
    QObject::connect(&panel, &QDialog::finished, owner, [owner] {
        // After the panel's own hiding has been handled, when the platform's focus has moved.
        QTimer::singleShot(0, owner, [owner] { giveBackActivation(owner); });
    });
}

} // namespace quenla::QuenlaDesign
