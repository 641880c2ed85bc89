#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

#include <optional>

namespace quenla {

// A popover that a pill or button opens: a popup window holding one content widget, placed
// against the pill (below it, or above it when asked and there is room) and kept inside `bounds`
// (for the composer's pills, the composer, so that it covers neither the sidebar nor the player
// bar), closed by a click outside and then deleted. The content has the keyboard (its focus
// proxy, when it has one) while the popover is open. A click outside that lands on the pill
// itself closes the popover and must not reopen it; `closedByPressMomentsAgo()` tells the pill.
// A screen reader finds it among the program's windows, as a dialog named by its accessible name
// (its content's when it has none), although Qt lists no popup window there.
class PillPopover : public QFrame {
    Q_OBJECT

public:
    // `trailing` stands beside the anchor, after its trailing edge (before its leading edge when
    // there is no room), its top level with the anchor's where the screen allows.
    enum class Placement { below, above, trailing };

    PillPopover(QWidget *content, QWidget *anchor, Placement placement, QWidget *bounds = nullptr);

    QWidget *content() const { return m_content; }
    // Places the popover against this part of the anchor (the anchor's coordinates) instead of
    // the whole anchor: a row of a list, say.
    void setAnchorRect(const QRect &rect) { m_anchorRect = rect; }
    // Shows the popover against its anchor, inside the anchor's screen.
    void present();
    // True when a popover closed by a mouse press less than a moment ago, so the click that
    // ends that press must not open it again.
    static bool closedByPressMomentsAgo();

signals:
    void closed();

protected:
    void hideEvent(QHideEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Sizes and places the popover against its anchor.
    void place();

private:
    QWidget *m_content;
    QPointer<QWidget> m_anchor;
    QPointer<QWidget> m_bounds;
    Placement m_placement;
    std::optional<QRect> m_anchorRect;
};

} // namespace quenla
