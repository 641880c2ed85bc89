#pragma once

#include <QAccessible>
#include <QHash>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

namespace quenla {

// An item a widget paints rather than holds (a clip block, a marker) as screen readers see it:
// a selectable button with a name, a value and a hint, whose one action selects it. Subclasses
// say what the item is, where it lies and how it is selected; it is invalid once the item has
// gone.
class PaintedItemAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
public:
    // `owner` is the accessible parent; `coordinates` the widget whose coordinates `area` uses.
    PaintedItemAccessible(QWidget *owner, QWidget *coordinates);

    struct Texts {
        QString name;
        QString value;
        QString hint;
    };
    // Nothing once the item is gone.
    virtual std::optional<Texts> texts() const = 0;
    virtual std::optional<QRectF> area() const = 0;
    virtual bool isSelected() const = 0;
    virtual void select() = 0;

    bool isValid() const override;
    QObject *object() const override { return nullptr; }
    QWindow *window() const override;
    QAccessibleInterface *parent() const override;
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QAccessible::State state() const override;
    QRect rect() const override;
    QString text(QAccessible::Text kind) const override;
    void setText(QAccessible::Text, const QString &) override {}
    void *interface_cast(QAccessible::InterfaceType type) override;

    QStringList actionNames() const override;
    QString localizedActionName(const QString &name) const override { return name; }
    QString localizedActionDescription(const QString &) const override;
    void doAction(const QString &name) override;
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

protected:
    QPointer<QWidget> m_owner;
    QPointer<QWidget> m_coordinates;
};

// The interfaces of one widget's painted items, made when first asked for and kept by the item's
// id until the item goes or the registry does.
class PaintedItemRegistry {
public:
    PaintedItemRegistry() = default;
    ~PaintedItemRegistry();

    PaintedItemRegistry(const PaintedItemRegistry &) = delete;
    PaintedItemRegistry &operator=(const PaintedItemRegistry &) = delete;

    // The interface of item `id`, made by `make` the first time.
    QAccessibleInterface *interfaceFor(const QUuid &id,
                                       const std::function<QAccessibleInterface *()> &make);
    // Removes the interfaces of items for which `keep` is false.
    void retain(const std::function<bool(const QUuid &)> &keep);

private:
    QHash<QUuid, QAccessible::Id> m_ids;
};

} // namespace quenla
