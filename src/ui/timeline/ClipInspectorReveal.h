#pragma once

#include <QPointer>
#include <QWidget>

class QFrame;

namespace quenla {

class ClipInspectorView;
class ReduceMotion;

// The trailing slot of the timeline's main row that holds the clip inspector after its divider.
// It opens by growing from nothing to the inspector's width while the inspector, pinned to its
// leading side, fades in, so that the panel moves in from the trailing edge as the lanes make
// room; it closes the same way back. Without motion (switched off, or the user's wish for less
// of it) it opens and closes at once.
class ClipInspectorReveal : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int revealWidth READ revealWidth WRITE setRevealWidth)

public:
    static constexpr double kDuration = 0.15;

    ClipInspectorReveal(ClipInspectorView *inspector, const ReduceMotion &motion,
                        QWidget *parent = nullptr);

    // Where the keyboard focus goes when the panel closes while it holds it (the lanes); the
    // parent when none is given.
    void setFocusReturn(QWidget *widget) { m_focusReturn = widget; }
    // Opens or closes the slot, from wherever a running transition has brought it.
    void setRevealed(bool revealed);
    bool isRevealed() const { return m_revealed; }
    // True while the slot moves.
    bool isMoving() const;

    int fullWidth() const;
    int revealWidth() const { return m_width; }
    void setRevealWidth(int width);
    // How much of the inspector shows through its fade, 1 at rest.
    double opacity() const;
    // What covers the inspector while it fades; hidden at rest.
    QWidget *veil() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The slot came to rest, open or closed.
    void settled(bool revealed);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    class Veil;
    void layoutChildren();
    void settle();

    ClipInspectorView *m_inspector;
    const ReduceMotion &m_motion;
    QFrame *m_divider;
    Veil *m_veil;
    QPointer<QWidget> m_focusReturn;
    bool m_revealed = false;
    int m_width = 0;
};

} // namespace quenla
