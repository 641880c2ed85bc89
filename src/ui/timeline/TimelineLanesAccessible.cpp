#include "ui/timeline/TimelineLanesAccessible.h"

#include "timeline/TimelineEditingController.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/PaintedItemAccessible.h"
#include "ui/timeline/TimelineLanesView.h"
#include "workspace/timeline/ClipControlsText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>

namespace quenla {

namespace {

// One clip block as a screen reader sees it: named by the clip's text, its value its timing.
class ClipAccessible : public PaintedItemAccessible {
public:
    ClipAccessible(TimelineLanesView *view, QUuid clipID)
        : PaintedItemAccessible(view, view->viewport())
        , m_view(view)
        , m_clipID(clipID)
    {
    }

    std::optional<Texts> texts() const override
    {
        const TimelineClip *stored = clip();
        if (!stored)
            return std::nullopt;
        return Texts{ClipControlsText::accessibleLabel(*stored),
                     ClipControlsText::accessibleValue(*stored),
                     ClipControlsText::accessibleHint()};
    }
    std::optional<QRectF> area() const override
    {
        return m_view ? m_view->blockRect(m_clipID) : std::nullopt;
    }
    bool isSelected() const override
    {
        return m_view && m_view->editor().editingController().isSelected(m_clipID);
    }
    void select() override
    {
        if (!m_view)
            return;
        if (const auto onSelect = m_view->editor().callbacksFor(m_clipID).onSelect)
            onSelect();
    }

private:
    const TimelineClip *clip() const
    {
        return m_view ? m_view->editor().clipWithID(m_clipID) : nullptr;
    }

    // The interface outlives the view in a screen reader's hands.
    QPointer<TimelineLanesView> m_view;
    QUuid m_clipID;
};

class LanesAccessible : public QAccessibleWidget {
public:
    explicit LanesAccessible(TimelineLanesView *view)
        : QAccessibleWidget(view, QAccessible::Pane, QObject::tr("Timeline lanes"))
    {
    }

    // The clips, then the marker strip while it shows.
    int childCount() const override
    {
        return clipCount() + (view()->markerStrip()->isVisibleTo(view()) ? 1 : 0);
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index == clipCount())
            return childCount() > clipCount()
                       ? QAccessible::queryAccessibleInterface(view()->markerStrip())
                       : nullptr;
        return view()->clipAccessible(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            if (view()->clipAccessible(i) == child)
                return i;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        if (QAccessibleInterface *strip = child(clipCount()); strip && strip->rect().contains(x, y))
            return strip;
        for (int i = 0; i < clipCount(); ++i) {
            QAccessibleInterface *clip = view()->clipAccessible(i);
            if (clip && clip->rect().contains(x, y))
                return clip;
        }
        return nullptr;
    }

private:
    TimelineLanesView *view() const { return static_cast<TimelineLanesView *>(widget()); }
    int clipCount() const { return int(view()->accessibleClipIDs().size()); }
};

QAccessibleInterface *lanesAccessibleFactory(const QString &className, QObject *object)
{
    if (className == QLatin1String(TimelineLanesView::staticMetaObject.className()) && object &&
        object->isWidgetType())
        return new LanesAccessible(static_cast<TimelineLanesView *>(object));
    return nullptr;
}

} // namespace

TimelineLanesAccessible::TimelineLanesAccessible(TimelineLanesView &view)
    : m_view(view)
{
}

void TimelineLanesAccessible::installFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&lanesAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

QAccessibleInterface *TimelineLanesAccessible::clip(int index)
{
    const std::vector<QUuid> &order = m_view.accessibleClipIDs();
    if (index < 0 || index >= int(order.size()))
        return nullptr;
    const QUuid &id = order[size_t(index)];
    return m_items.interfaceFor(id, [&] { return new ClipAccessible(&m_view, id); });
}

} // namespace quenla
