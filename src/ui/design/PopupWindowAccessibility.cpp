/*
 * Makes shown popups reachable by screen readers by replacing the accessible interface of the
 * application object. A factory registered with Qt builds that interface, which appends the shown
 * popups after the windows Qt already lists. A popup opts in through a dynamic property, which
 * also makes the factory give it a dialog interface, while menus that hang under no other menu are
 * found without a mark. The popup list is gathered afresh for each question, so nothing has to be
 * undone when a popup hides.
 */
#include "ui/design/PopupWindowAccessibility.h"

#include <QAccessibleApplication>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QWidget>

#include <algorithm>

namespace quenla {

namespace {

constexpr char kExposedProperty[] = "quenlaExposedPopup";

bool isExposedPopup(const QWidget *widget)
{
    return widget->isWindow() && widget->windowType() == Qt::Popup &&
           widget->property(kExposedProperty).toBool();
}

// A menu of the menu bar, or a submenu, is read under the item that opens it; a menu a button or
// a right click opens hangs under nothing Qt lists.
bool isMenuOfItsOwn(const QWidget *widget)
{
    // A menu whose action nothing holds counts too, since none_of is true for an empty list.
    const auto *menu = qobject_cast<const QMenu *>(widget);
    if (!menu || !widget->isWindow())
        return false;
    const QList<QObject *> owners = menu->menuAction()->associatedObjects();
    return std::none_of(owners.begin(), owners.end(), [](const QObject *owner) {
        return qobject_cast<const QMenuBar *>(owner) || qobject_cast<const QMenu *>(owner);
    });
}

QList<QWidget *> shownExposedPopups()
{
    QList<QWidget *> popups;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (widget->isVisible() && (isExposedPopup(widget) || isMenuOfItsOwn(widget)))
            popups.append(widget);
    return popups;
}

// The application's windows as Qt lists them, then the exposed popups that show.
class ApplicationAccessible : public QAccessibleApplication {
public:
    int childCount() const override
    {
        return QAccessibleApplication::childCount() + int(shownExposedPopups().size());
    }
    QAccessibleInterface *child(int index) const override
    {
        // Qt's own windows keep their indexes and popups follow: with 2 windows and 1 popup, index
        // 2 is popup 0. A popup may hide between a count and this call, so an index past the end
        // gives null.
        const int windows = QAccessibleApplication::childCount();
        if (index < windows)
            return QAccessibleApplication::child(index);
        const QList<QWidget *> popups = shownExposedPopups();
        return index - windows < popups.size()
                   ? QAccessible::queryAccessibleInterface(popups[index - windows])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        const int index = QAccessibleApplication::indexOfChild(child);
        if (index >= 0 || !child)
            return index;
        // Must number popups as child() does: position in the same list, offset by Qt's own count.
        const int popup =
            int(shownExposedPopups().indexOf(qobject_cast<QWidget *>(child->object())));
        return popup < 0 ? -1 : QAccessibleApplication::childCount() + popup;
    }
};

class PopupAccessible : public QAccessibleWidget {
public:
    explicit PopupAccessible(QWidget *popup)
        : QAccessibleWidget(popup, QAccessible::Dialog)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        // The content's name is looked up at each question, so a later change to it is heard. It
        // stands in only when the layout holds exactly one item and that item is a widget.
        if (kind == QAccessible::Name && widget()->accessibleName().isEmpty())
            if (QLayout *layout = widget()->layout(); layout && layout->count() == 1)
                if (QWidget *content = layout->itemAt(0)->widget())
                    return content->accessibleName();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *popupAccessible(const QString &, QObject *object)
{
    if (object && object == qApp)
        return new ApplicationAccessible;
    if (object && object->isWidgetType() && isExposedPopup(static_cast<QWidget *>(object)))
        return new PopupAccessible(static_cast<QWidget *>(object));
    // Null leaves the object to the other factories.
    return nullptr;
}

} // namespace

void installPopupWindowAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(popupAccessible);
        // An interface made for the application before this one was installed is let go, so
        // that the next question about the application's windows reaches this one.
        if (QAccessibleInterface *old = QAccessible::queryAccessibleInterface(qApp);
            old && !dynamic_cast<ApplicationAccessible *>(old))
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(old));
        return true;
    }();
    Q_UNUSED(installed);
}

void exposePopupWindow(QWidget *popup, const QString &name)
{
    // Qt keeps the interface it first makes for an object, so expose a popup before anything asks
    // for its interface.
    installPopupWindowAccessibility();
    popup->setProperty(kExposedProperty, true);
    if (!name.isEmpty())
        popup->setAccessibleName(name);
}

} // namespace quenla
