#include "ui/explore/ExploreGridAccessibility.h"

#include "ui/explore/ExploreVoiceGrid.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QWindow>

#include <array>
#include <map>

namespace quenla {

namespace {

using Target = ExploreVoiceGrid::Target;

constexpr std::array<Target, 3> kButtons = {Target::avatar, Target::star, Target::use};

// A card or one of its buttons stands for the voice it was made for; once the grid shows another
// voice at that place (a new page, a filter), it is no longer valid and a new one is made.
class CardPart : public QAccessibleInterface {
public:
    CardPart(ExploreVoiceGrid *grid, int index)
        : m_grid(grid)
        , m_index(index)
        , m_modelId(grid->voices()[size_t(index)].modelId)
    {
    }

    bool isValid() const override
    {
        return m_grid && m_index < int(m_grid->voices().size()) &&
               m_grid->voices()[size_t(m_index)].modelId == m_modelId;
    }
    QObject *object() const override { return nullptr; }
    QWindow *window() const override { return m_grid ? m_grid->window()->windowHandle() : nullptr; }
    void setText(QAccessible::Text, const QString &) override {}

protected:
    QRect globalRect(const QRect &local) const
    {
        if (!isValid() || local.isNull())
            return {};
        return QRect(m_grid->mapToGlobal(local.topLeft()), local.size());
    }
    QAccessible::State baseState(const QRect &local) const
    {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        if (!m_grid->isVisible())
            state.invisible = true;
        else if (m_grid->visibleRegion().intersected(local).isEmpty())
            state.offscreen = true;
        return state;
    }

    QPointer<ExploreVoiceGrid> m_grid;
    int m_index;
    QString m_modelId;
};

class CardButton : public CardPart, public QAccessibleActionInterface {
public:
    CardButton(ExploreVoiceGrid *grid, int index, Target target, QAccessibleInterface *card)
        : CardPart(grid, index)
        , m_target(target)
        , m_card(card)
    {
    }

    QAccessibleInterface *parent() const override { return m_card; }
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }
    QAccessible::Role role() const override { return QAccessible::Button; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        switch (kind) {
        case QAccessible::Name:
            return m_grid->accessibleName(m_index, m_target);
        case QAccessible::Description:
            return m_grid->toolTip(m_index, m_target);
        default:
            return {};
        }
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        if (isValid() && !m_grid->isTargetEnabled(m_index, m_target))
            state.disabled = true;
        return state;
    }
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface *>(this);
        return nullptr;
    }

    QStringList actionNames() const override
    {
        if (!isValid() || !m_grid->isTargetEnabled(m_index, m_target))
            return {};
        return {pressAction()};
    }
    void doAction(const QString &action) override
    {
        if (action == pressAction() && isValid())
            m_grid->press(m_index, m_target);
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    QRect localRect() const { return isValid() ? m_grid->targetRect(m_index, m_target) : QRect(); }

    Target m_target;
    QAccessibleInterface *m_card;
};

class Card : public CardPart {
public:
    Card(ExploreVoiceGrid *grid, int index)
        : CardPart(grid, index)
    {
    }
    ~Card() override
    {
        for (const QAccessible::Id id : m_buttons) {
            if (id)
                QAccessible::deleteAccessibleInterface(id);
        }
    }
    Card(const Card &) = delete;
    Card &operator=(const Card &) = delete;

    QAccessibleInterface *parent() const override
    {
        return m_grid ? QAccessible::queryAccessibleInterface(m_grid.data()) : nullptr;
    }
    int childCount() const override { return isValid() ? int(kButtons.size()) : 0; }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        QAccessible::Id &id = m_buttons[size_t(index)];
        if (!id) {
            id = QAccessible::registerAccessibleInterface(
                new CardButton(m_grid, m_index, kButtons[size_t(index)], const_cast<Card *>(this)));
        }
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (size_t i = 0; i < m_buttons.size(); ++i) {
            if (m_buttons[i] && QAccessible::accessibleInterface(m_buttons[i]) == child)
                return int(i);
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        for (int i = 0; i < childCount(); ++i) {
            QAccessibleInterface *button = child(i);
            if (button && button->rect().contains(x, y))
                return button;
        }
        return nullptr;
    }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QString text(QAccessible::Text kind) const override
    {
        if (!isValid())
            return {};
        const CommunityVoice &voice = m_grid->voices()[size_t(m_index)];
        switch (kind) {
        case QAccessible::Name:
            return voice.name;
        case QAccessible::Description:
            return voice.description.isEmpty()
                       ? voice.author
                       : voice.author + QStringLiteral(", ") + voice.description;
        default:
            return {};
        }
    }
    QRect rect() const override { return globalRect(localRect()); }
    QAccessible::State state() const override
    {
        QAccessible::State state = baseState(localRect());
        if (!isValid())
            return state;
        // The keyboard moves among the cards: the current one has the focus while the grid has.
        state.focusable = true;
        state.selectable = true;
        const bool current = m_grid->currentIndex() == m_index;
        state.selected = current;
        state.focused = current && m_grid->hasFocus();
        return state;
    }

private:
    QRect localRect() const { return isValid() ? m_grid->cardRect(m_index) : QRect(); }

    mutable std::array<QAccessible::Id, kButtons.size()> m_buttons{};
};

// The grid as a list of its cards.
class Grid : public QAccessibleWidget {
public:
    explicit Grid(ExploreVoiceGrid *grid)
        : QAccessibleWidget(grid, QAccessible::List)
    {
    }
    ~Grid() override
    {
        for (const auto &[index, id] : m_cards)
            QAccessible::deleteAccessibleInterface(id);
    }
    Grid(const Grid &) = delete;
    Grid &operator=(const Grid &) = delete;

    int childCount() const override { return int(grid()->voices().size()); }
    QAccessibleInterface *child(int index) const override
    {
        if (index < 0 || index >= childCount())
            return nullptr;
        if (const auto found = m_cards.find(index); found != m_cards.end()) {
            QAccessibleInterface *card = QAccessible::accessibleInterface(found->second);
            if (card && card->isValid())
                return card;
            QAccessible::deleteAccessibleInterface(found->second);
            m_cards.erase(found);
        }
        const QAccessible::Id id =
            QAccessible::registerAccessibleInterface(new Card(grid(), index));
        m_cards.emplace(index, id);
        return QAccessible::accessibleInterface(id);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        for (const auto &[index, id] : m_cards) {
            if (QAccessible::accessibleInterface(id) == child)
                return child->isValid() ? index : -1;
        }
        return -1;
    }
    QAccessibleInterface *childAt(int x, int y) const override
    {
        const QPoint local = grid()->mapFromGlobal(QPoint(x, y));
        for (int i = 0; i < childCount(); ++i) {
            if (grid()->cardRect(i).contains(local))
                return child(i);
        }
        return nullptr;
    }

private:
    ExploreVoiceGrid *grid() const { return static_cast<ExploreVoiceGrid *>(widget()); }

    mutable std::map<int, QAccessible::Id> m_cards;
};

QAccessibleInterface *gridInterface(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<ExploreVoiceGrid *>(object))
        return new Grid(grid);
    return nullptr;
}

} // namespace

void installExploreGridAccessibility()
{
    static const bool installed = [] {
        QAccessible::installFactory(gridInterface);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace quenla
