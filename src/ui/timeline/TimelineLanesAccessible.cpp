/*
 * Gives the painted clip blocks and drawn texts of the lanes, which are no widgets of their own, a
 * place in the accessibility tree. The factory hands Qt a pane for a TimelineLanesView, and the
 * pane maps child indexes to clips, texts and the marker strip, asking the view for each. A clip's
 * or text's interface keeps just an id or key and looks up the live data at each query, so it
 * turns empty instead of stale when its subject goes. Two registries, keyed by UUID, hold these
 * interfaces between calls.
 */
#include "ui/timeline/TimelineLanesAccessible.h"

#include "timeline/TimelineEditingController.h"
#include "ui/timeline/MarkerStripView.h"
#include "ui/timeline/PaintedItemAccessible.h"
#include "ui/timeline/TimelineLanesView.h"
#include "workspace/timeline/ClipControlsText.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QSet>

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

    // Looks the clip up afresh on each call, so an edited clip reads out its new label and value;
    // nullopt once the clip or the view is gone.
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
        // The same callback a plain mouse click on the block runs, so both ways of selecting
        // behave alike.
        if (const auto onSelect = m_view->editor().callbacksFor(m_clipID).onSelect)
            onSelect();
    }

    QUuid clipID() const { return m_clipID; }

private:
    const TimelineClip *clip() const
    {
        return m_view ? m_view->editor().clipWithID(m_clipID) : nullptr;
    }

    // The interface outlives the view in a screen reader's hands.
    QPointer<TimelineLanesView> m_view;
    QUuid m_clipID;
};

// The registry is keyed by QUuid while texts have string keys. A version 5 UUID is computed from
// the name alone, so the same key gives the same id on each call.
QUuid textID(const QString &key)
{
    return QUuid::createUuidV5(QUuid(), key);
}

// A text the lanes draw, as static text: its name is the whole text, also where the lanes show
// it cut short; it is invalid once the text no longer shows.
class DrawnTextAccessible : public QAccessibleInterface {
public:
    DrawnTextAccessible(TimelineLanesView *view, QString key)
        : m_view(view)
        , m_key(std::move(key))
    {
    }

    bool isValid() const override { return shown().has_value(); }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_view ? m_view->window()->windowHandle() : nullptr; }
    QAccessibleInterface *parent() const override
    {
        return m_view ? QAccessible::queryAccessibleInterface(m_view.data()) : nullptr;
    }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.readOnly = true;
        if (!m_view || !m_view->isVisible())
            state.invisible = true;
        if (!shown())
            state.offscreen = true;
        return state;
    }
    QRect rect() const override
    {
        // A value here also proves that m_view is alive, since shown() returns nullopt without it;
        // the mapping below relies on that.
        const std::optional<TimelineLanesPainter::DrawnText> text = shown();
        if (!text)
            return {};
        // Rounds outwards to whole pixels so no edge is lost: a left of 10.4 and a width of 20.2
        // become 10 and 21.
        const QRect local = text->rect.toAlignedRect();
        return QRect(m_view->viewport()->mapToGlobal(local.topLeft()), local.size());
    }
    QString text(QAccessible::Text kind) const override
    {
        const std::optional<TimelineLanesPainter::DrawnText> text = shown();
        return text && kind == QAccessible::Name ? text->text : QString();
    }
    void setText(QAccessible::Text, const QString &) override {}

private:
    // Searches the texts showing now by key rather than by index, so the interface stays with its
    // text when others appear or vanish before it. The rest of the class takes nullopt as "no
    // longer shown".
    std::optional<TimelineLanesPainter::DrawnText> shown() const
    {
        if (!m_view)
            return std::nullopt;
        for (TimelineLanesPainter::DrawnText &text : m_view->shownTexts())
            if (text.key == m_key)
                return std::move(text);
        return std::nullopt;
    }

    QPointer<TimelineLanesView> m_view;
    QString m_key;
};

// The pane's children are numbered in one run, and childCount(), child(), indexOfChild() and
// childAt() must agree on it. With 3 clips and 2 texts, indexes 0 to 2 are clips, 3 and 4 are
// texts, and 5 is the marker strip if it shows.
class LanesAccessible : public QAccessibleWidget {
public:
    explicit LanesAccessible(TimelineLanesView *view)
        : QAccessibleWidget(view, QAccessible::Pane, QObject::tr("Timeline lanes"))
    {
    }

    // The clips, the texts, then the marker strip while it shows.
    int childCount() const override
    {
        // isVisibleTo() asks whether the strip is hidden relative to the lanes, so the count does
        // not change merely because the whole window is hidden.
        return clipCount() + textCount() + (view()->markerStrip()->isVisibleTo(view()) ? 1 : 0);
    }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0)
            return nullptr;
        if (index < clipCount())
            return view()->clipAccessible(index);
        const int texts = textCount();
        if (index < clipCount() + texts)
            return view()->textAccessible(index - clipCount());
        if (index == clipCount() + texts && view()->markerStrip()->isVisibleTo(view()))
            return QAccessible::queryAccessibleInterface(view()->markerStrip());
        return nullptr;
    }
    // Found without making an interface for every clip.
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (!child)
            return -1;
        if (const auto *clip = dynamic_cast<const ClipAccessible *>(child))
            return view()->indexOfClip(clip->clipID());
        const int texts = textCount();
        // Texts are compared by pointer, which needs textAccessible() to return the same interface
        // for a text as long as it shows.
        for (int i = 0; i < texts; ++i)
            if (view()->textAccessible(i) == child)
                return clipCount() + i;
        if (child->object() == view()->markerStrip())
            return clipCount() + texts;
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        // The strip lies over the lanes' top margin; the blocks over the texts they carry.
        const int count = childCount();
        // The index the strip has when it shows; a larger child count is the sign that it does.
        const int first = clipCount() + textCount();
        if (count > first)
            if (QAccessibleInterface *strip = child(first); strip && strip->rect().contains(x, y))
                return strip;
        for (int i = 0; i < first; ++i) {
            QAccessibleInterface *item = child(i);
            if (item && item->rect().contains(x, y))
                return item;
        }
        return nullptr;
    }

private:
    TimelineLanesView *view() const { return static_cast<TimelineLanesView *>(widget()); }
    int clipCount() const { return int(view()->accessibleClipIDs().size()); }
    int textCount() const { return int(view()->shownTexts().size()); }
};

// Qt offers each factory a class name and an object; null lets it try the next one. The name comes
// from the meta-object, so it carries the namespace and follows a renaming of the class.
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
    // The initializer of a function's static runs on the first call alone, so later calls do
    // nothing.
    static const bool installed = [] {
        QAccessible::installFactory(&lanesAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

// Drops the interfaces of vanished texts before it looks up the wanted one, whose own id is among
// those kept. An index out of range returns early and drops nothing.
QAccessibleInterface *TimelineLanesAccessible::text(int index)
{
    const std::vector<TimelineLanesPainter::DrawnText> shown = m_view.shownTexts();
    if (index < 0 || index >= int(shown.size()))
        return nullptr;
    QSet<QUuid> showing;
    for (const TimelineLanesPainter::DrawnText &text : shown)
        showing.insert(textID(text.key));
    m_texts.retain([&](const QUuid &id) { return showing.contains(id); });
    const QString &key = shown[size_t(index)].key;
    return m_texts.interfaceFor(textID(key), [&] { return new DrawnTextAccessible(&m_view, key); });
}

// The index only picks the id; the interface is registered under the id, so it stays with its clip
// when the order changes. Nothing is pruned here: that is left to retain().
QAccessibleInterface *TimelineLanesAccessible::clip(int index)
{
    const std::vector<QUuid> &order = m_view.accessibleClipIDs();
    if (index < 0 || index >= int(order.size()))
        return nullptr;
    const QUuid &id = order[size_t(index)];
    return m_items.interfaceFor(id, [&] { return new ClipAccessible(&m_view, id); });
}

} // namespace quenla
