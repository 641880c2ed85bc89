/*
 * Runs a widget's one-time entrance through a helper object and a graphics effect, both tied to
 * the widget's lifetime. entrance() creates the watcher, which installs the effect at progress 0,
 * so the widget is invisible until its turn. The first show starts a delay, then a spring drives
 * the progress to 1, and at the end the effect and the watcher are removed. A dynamic property on
 * the widget records how far this has come.
 */
#include "ui/onboarding/Entrance.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/ReduceMotion.h"

#include <QEvent>
#include <QGraphicsEffect>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace quenla {

namespace {

// Not set means no entrance was asked for, false that it waits for the first show, true that it
// has started or was skipped.
constexpr const char *kShownProperty = "quenla_entranceShown";
constexpr double kRise = 22;

// Draws the widget faded and lowered by what is left of its entrance.
class EntranceEffect : public QGraphicsEffect {
    Q_OBJECT
    Q_PROPERTY(double progress READ progress WRITE setProgress)

public:
    using QGraphicsEffect::QGraphicsEffect;
    double progress() const { return m_progress; }
    void setProgress(double progress)
    {
        m_progress = progress;
        update();
    }

protected:
    QRectF boundingRectFor(const QRectF &rect) const override
    {
        // The picture is drawn up to kRise lower than its place, so the effect claims that much
        // room below.
        return rect.adjusted(0, 0, 0, kRise);
    }
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::LogicalCoordinates, &offset);
        painter->save();
        painter->setOpacity(std::clamp(m_progress, 0.0, 1.0));
        // At progress 0.5 the picture is half opaque and 11 points low.
        painter->drawPixmap(offset + QPointF(0, kRise * (1.0 - m_progress)), picture);
        painter->restore();
    }

private:
    double m_progress = 0;
};

class EntranceWatcher : public QObject {
public:
    EntranceWatcher(bool still, QWidget *widget, int index, double base, double spacing)
        : QObject(widget)
        , m_widget(widget)
        , m_delay(base + index * spacing)
    {
        widget->setProperty(kShownProperty, false);
        if (still || !DesignAnimation::motionEnabled()) {
            widget->setProperty(kShownProperty, true);
            // The constructor is still running here, so the deletion is left to the event loop.
            deleteLater();
            return;
        }
        m_effect = new EntranceEffect(widget);
        widget->setGraphicsEffect(m_effect);
        widget->installEventFilter(this);
        // A widget already on screen may get no further show event to wait for.
        if (widget->isVisible())
            begin();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_widget && event->type() == QEvent::Show)
            begin();
        return false;
    }

private:
    void begin()
    {
        if (m_started)
            return;
        m_started = true;
        m_widget->removeEventFilter(this);
        m_widget->setProperty(kShownProperty, true);
        // With base 0.05 and spacing 0.1, index 2 waits 250 ms. The watcher as context cancels the
        // call if the widget is destroyed first.
        QTimer::singleShot(int(m_delay * 1000), this, [this] {
            if (!m_widget || !m_effect)
                return;
            DesignAnimation *rise = DesignAnimation::animate(m_effect, "progress", 1.0,
                                                             AnimationSpec::spring(0.7, 0.78));
            // Once in place the widget draws as usual again, without the effect's extra pass.
            connect(rise, &QAbstractAnimation::finished, this, [this] {
                // Another effect may have been set on the widget meanwhile; only our own is
                // removed, which also deletes it.
                if (m_widget && m_widget->graphicsEffect() == m_effect)
                    m_widget->setGraphicsEffect(nullptr);
                deleteLater();
            });
        });
    }

    QPointer<QWidget> m_widget;
    QPointer<EntranceEffect> m_effect;
    double m_delay;
    bool m_started = false;
};

} // namespace

void entrance(const ReduceMotion &motion, QWidget *widget, int index, double base, double spacing)
{
    if (!widget || widget->property(kShownProperty).isValid())
        return;
    new EntranceWatcher(motion.isOn(), widget, index, base, spacing);
}

bool entranceShown(const QWidget *widget)
{
    return widget && widget->property(kShownProperty).toBool();
}

} // namespace quenla

#include "Entrance.moc"
