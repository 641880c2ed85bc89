#include "ui/timeline/ClipInspectorReveal.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/PaintBands.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/ReduceMotion.h"
#include "ui/timeline/ClipInspectorView.h"

#include <QApplication>
#include <QFrame>
#include <QPainter>

namespace quenla {

namespace {

const AnimationSpec &revealMotion()
{
    static const AnimationSpec spec =
        AnimationSpec::timed(AnimationSpec::Kind::easeInOut, ClipInspectorReveal::kDuration);
    return spec;
}

} // namespace

// Lies over the arriving or leaving panel and covers it in the window's colour, the more the less
// of the panel is in view, so that the panel fades with all its children. (An opacity effect
// renders the panel off screen on every frame, and one on a piece moving under its parent's
// clip leaves the frames it drew before on screen.)
class ClipInspectorReveal::Veil : public QWidget {
public:
    explicit Veil(QWidget *parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    double cover = 1;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        PaintBands::fillRect(painter, QRectF(rect()),
                             QuenlaDesign::withOpacity(palette().color(QPalette::Window), cover));
    }
};

ClipInspectorReveal::ClipInspectorReveal(ClipInspectorView *inspector, const ReduceMotion &motion,
                                         QWidget *parent)
    : QWidget(parent)
    , m_inspector(inspector)
    , m_motion(motion)
{
    setObjectName(QStringLiteral("ClipInspectorReveal"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    m_divider = new QFrame(this);
    m_divider->setFrameShape(QFrame::VLine);
    m_divider->setFrameShadow(QFrame::Plain);
    m_divider->setForegroundRole(QPalette::Mid);
    m_inspector->setParent(this);
    m_veil = new Veil(this);
    m_veil->hide();
    // Whatever is not yet in view lies beyond the slot's trailing side and is cut off there.
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

int ClipInspectorReveal::fullWidth() const
{
    return 1 + ClipInspectorView::kWidth;
}

QSize ClipInspectorReveal::sizeHint() const
{
    return QSize(m_width, m_inspector->sizeHint().height());
}

QSize ClipInspectorReveal::minimumSizeHint() const
{
    return QSize(m_width, 0);
}

double ClipInspectorReveal::opacity() const
{
    return m_veil->isHidden() ? 1.0 : 1.0 - m_veil->cover;
}

QWidget *ClipInspectorReveal::veil() const
{
    return m_veil;
}

bool ClipInspectorReveal::isMoving() const
{
    return m_width != (m_revealed ? fullWidth() : 0);
}

void ClipInspectorReveal::setRevealed(bool revealed)
{
    if (revealed == m_revealed)
        return;
    m_revealed = revealed;
    // A closing panel takes no more clicks; keyboard focus goes back to the timeline before it.
    setAttribute(Qt::WA_TransparentForMouseEvents, !revealed);
    if (!revealed && isAncestorOf(QApplication::focusWidget())) {
        if (QWidget *back = m_focusReturn ? m_focusReturn.data() : parentWidget())
            back->setFocus(Qt::OtherFocusReason);
    }
    const int target = revealed ? fullWidth() : 0;
    const bool onScreen = parentWidget() && parentWidget()->isVisible();
    if (!onScreen || !DesignAnimation::motionEnabled() || m_motion.isOn()) {
        setRevealWidth(target);
        settle();
        return;
    }
    if (revealed && !isVisible()) {
        setRevealWidth(0);
        show();
    }
    // A transition that a newer one replaces is stopped and never finishes; only the last settles.
    DesignAnimation *motion = DesignAnimation::animate(this, "revealWidth", target, revealMotion());
    connect(motion, &QAbstractAnimation::finished, this, &ClipInspectorReveal::settle);
}

void ClipInspectorReveal::setRevealWidth(int width)
{
    width = std::clamp(width, 0, fullWidth());
    if (width == m_width)
        return;
    m_width = width;
    const double progress = double(width) / fullWidth();
    // At rest nothing lies over the panel.
    m_veil->cover = 1.0 - progress;
    m_veil->setVisible(progress < 1.0);
    m_veil->raise();
    m_veil->update();
    setFixedWidth(width);
    updateGeometry();
}

void ClipInspectorReveal::settle()
{
    if (m_revealed) {
        show();
        setFixedWidth(fullWidth());
    } else {
        hide();
    }
    emit settled(m_revealed);
}

void ClipInspectorReveal::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutChildren();
}

void ClipInspectorReveal::layoutChildren()
{
    // The divider and the panel keep their own widths; a narrower slot shows their leading part.
    m_divider->setGeometry(0, 0, 1, height());
    m_inspector->setGeometry(1, 0, ClipInspectorView::kWidth, height());
    m_veil->setGeometry(m_inspector->geometry());
}

} // namespace quenla
