/*
 * Presents the marker strip to screen readers as a pane whose children are its markers, followed
 * by the name field while that is shown. Qt reaches the pane through stripFactory, which has to be
 * installed first, and the pane then asks the strip for its children. A marker's interface keeps
 * only the strip and the marker's id, and reads texts, area and selection from the strip at each
 * call.
 */
#include "ui/timeline/MarkerStripAccessible.h"

#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/PaintedItemAccessible.h"
#include "workspace/timeline/MarkerStripRules.h"

#include <QAccessibleWidget>
#include <QLineEdit>
#include <QPointer>

namespace quenla {

namespace {

// One marker as a screen reader sees it: "Marker <name>", its value its time.
class MarkerAccessible : public PaintedItemAccessible {
public:
    MarkerAccessible(MarkerStripView *strip, QUuid markerID)
        : PaintedItemAccessible(strip, strip)
        , m_strip(strip)
        , m_markerID(markerID)
    {
    }

    std::optional<Texts> texts() const override
    {
        const TimelineMarker *stored = marker();
        if (!stored)
            return std::nullopt;
        return Texts{MarkerStripRules::accessibleName(*stored),
                     MarkerStripRules::accessibleValue(*stored),
                     MarkerStripRules::accessibleHint()};
    }
    std::optional<QRectF> area() const override
    {
        return m_strip ? m_strip->hitRect(m_markerID) : std::nullopt;
    }
    bool isSelected() const override { return m_strip && m_strip->selectedMarker() == m_markerID; }
    void select() override
    {
        if (m_strip)
            m_strip->selectMarker(m_markerID);
    }

private:
    // Looks the marker up by id each time; null when the strip or the marker is gone, which
    // texts() turns into no texts.
    const TimelineMarker *marker() const
    {
        if (!m_strip)
            return nullptr;
        for (const TimelineMarker &marker : m_strip->markers())
            if (marker.id == m_markerID)
                return &marker;
        return nullptr;
    }

    QPointer<MarkerStripView> m_strip;
    QUuid m_markerID;
};

class StripAccessible : public QAccessibleWidget {
public:
    explicit StripAccessible(MarkerStripView *strip)
        : QAccessibleWidget(strip, QAccessible::Pane, QObject::tr("Markers"))
    {
    }

    // With three markers and the field shown there are four children: 0 to 2 are the markers, 3 is
    // the field.
    int childCount() const override
    {
        return strip()->accessibleMarkerCount() + (fieldShown() ? 1 : 0);
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index >= 0 && index < strip()->accessibleMarkerCount())
            return strip()->markerAccessible(index);
        if (index == strip()->accessibleMarkerCount() && fieldShown())
            return QAccessible::queryAccessibleInterface(strip()->nameField());
        return nullptr;
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        // Compares addresses, so a child is found only if child() returns the same object for it
        // each time.
        for (int i = 0; i < childCount(); ++i)
            if (this->child(i) == child)
                return i;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // Goes backwards so that the name field, the last child, wins over a marker beneath it,
        // and a later marker over an earlier one.
        for (int i = childCount() - 1; i >= 0; --i) {
            QAccessibleInterface *item = child(i);
            if (item && item->rect().contains(x, y))
                return item;
        }
        return nullptr;
    }

private:
    MarkerStripView *strip() const { return static_cast<MarkerStripView *>(widget()); }
    // isVisibleTo leaves out whether the strip itself is on screen, so the child count depends
    // only on the field being shown within it.
    bool fieldShown() const { return strip()->nameField()->isVisibleTo(strip()); }
};

QAccessibleInterface *stripFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(MarkerStripView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new StripAccessible(static_cast<MarkerStripView *>(object));
    return nullptr;
}

} // namespace

MarkerStripAccessible::MarkerStripAccessible(MarkerStripView &strip)
    : m_strip(strip)
{
}

void MarkerStripAccessible::installFactory()
{
    // The initialiser of a local static runs once, so later calls install nothing more.
    static const bool installed = [] {
        QAccessible::installFactory(&stripFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *MarkerStripAccessible::marker(const QUuid &markerID)
{
    return m_items.interfaceFor(markerID, [&] { return new MarkerAccessible(&m_strip, markerID); });
}

} // namespace quenla
