#include "ui/explore/ExploreGridAccessibility.h"

#include "ui/design/PaintedItemsAccessibility.h"
#include "ui/explore/ExploreVoiceGrid.h"

#include <array>
#include <memory>

namespace quenla {

namespace {

using Target = ExploreVoiceGrid::Target;

constexpr std::array<Target, 3> kButtons = {Target::avatar, Target::star, Target::use};

// The cards, each standing for its voice (a new page or filter shows others at their places),
// with the same three buttons.
class GridCards : public PaintedItems {
public:
    explicit GridCards(ExploreVoiceGrid *grid)
        : PaintedItems(grid)
        , m_grid(grid)
    {
    }

    int count() const override { return int(m_grid->voices().size()); }
    QString identity(int index) const override { return voice(index).modelId; }
    QString text(int index, QAccessible::Text kind) const override
    {
        const CommunityVoice &shown = voice(index);
        switch (kind) {
        case QAccessible::Name:
            return shown.name;
        case QAccessible::Description:
            return shown.description.isEmpty()
                       ? shown.author
                       : shown.author + QStringLiteral(", ") + shown.description;
        default:
            return {};
        }
    }
    QRect rect(int index) const override { return m_grid->cardRect(index); }
    // The keyboard moves among the cards: the current one has the focus while the grid has.
    void addState(int index, QAccessible::State &state) const override
    {
        state.focusable = true;
        state.selectable = true;
        const bool current = m_grid->currentIndex() == index;
        state.selected = current;
        state.focused = current && m_grid->hasFocus();
    }

    int controlCount(int) const override { return int(kButtons.size()); }
    // Every card has the same buttons, whatever they read now.
    QString controlIdentity(int, int button) const override { return QString::number(button); }
    QString controlText(int index, int button, QAccessible::Text kind) const override
    {
        switch (kind) {
        case QAccessible::Name:
            return m_grid->accessibleName(index, target(button));
        case QAccessible::Description:
            return m_grid->toolTip(index, target(button));
        default:
            return {};
        }
    }
    bool controlEnabled(int index, int button) const override
    {
        return m_grid->isTargetEnabled(index, target(button));
    }
    QRect controlRect(int index, int button) const override
    {
        return m_grid->targetRect(index, target(button));
    }
    void press(int index, int button) override { m_grid->press(index, target(button)); }

private:
    static Target target(int button) { return kButtons[size_t(button)]; }
    const CommunityVoice &voice(int index) const { return m_grid->voices()[size_t(index)]; }

    // Valid while widget() is: every call comes from an interface that checked that first.
    ExploreVoiceGrid *m_grid;
};

QAccessibleInterface *gridInterface(const QString &, QObject *object)
{
    if (auto *grid = qobject_cast<ExploreVoiceGrid *>(object))
        return paintedItemsInterface(std::make_shared<GridCards>(grid), false);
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
