#pragma once

#include <QElapsedTimer>
#include <QFrame>
#include <QPointer>

namespace quenla {

// A popover that one of the control bar's pills opens: a popup window holding one content
// widget, placed against the pill (below it, or above it when asked and there is room), closed by
// a click outside and then deleted. A click outside that lands on the pill itself closes the
// popover and must not reopen it; `closedByPressMoments()` tells the pill.
class PillPopover : public QFrame {
    Q_OBJECT

public:
    enum class Placement { below, above };

    PillPopover(QWidget *content, QWidget *anchor, Placement placement);

    QWidget *content() const { return m_content; }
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

private:
    QWidget *m_content;
    QPointer<QWidget> m_anchor;
    Placement m_placement;
};

} // namespace quenla
