#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace quenla {

class TimelineEditor;

// The ripple switch: an icon, "Ripple" and, while on, an "ON" badge, on a tinted rounded plate.
class RippleToggle : public QAbstractButton {
    Q_OBJECT

public:
    explicit RippleToggle(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The tool strip above the timeline: its name and summary, the ripple switch, the Gaps menu, the
// generation buttons for a selected dialogue clip, Add Media and the zoom controls. Each part
// shows only when it applies, and follows the editor. A strip too narrow for all of them gives
// up room step by step rather than cutting a control off: first the buttons' titles (their
// icons, tooltips and names for screen readers stay), then the clip summary, then the zoom
// slider (the fit button and the zoom keys stay).
class TimelineHeader : public QWidget {
    Q_OBJECT

public:
    TimelineHeader(TimelineEditor &editor, std::function<void()> onAddMedia,
                   QWidget *parent = nullptr);

    QLabel *summary() const { return m_summary; }
    RippleToggle *rippleToggle() const { return m_ripple; }
    QToolButton *gapsButton() const { return m_gaps; }
    QPushButton *regenerateButton() const { return m_regenerate; }
    QPushButton *takeButton() const { return m_take; }
    QPushButton *addMediaButton() const { return m_addMedia; }
    QToolButton *zoomToFitButton() const { return m_fit; }
    QSlider *zoomSlider() const { return m_slider; }

    void refresh();
    void refreshSelectionAndZoom();
    // Where the keyboard focus waits while Regenerate or Take works (the lanes); the strip itself
    // until one is given.
    void setFocusHolder(QWidget *holder) { m_focusHolder = holder; }

    // How much room the strip has given up to fit its width.
    enum class Room { full, iconsOnly, noSummary, noZoomSlider };
    Room room() const { return m_room; }
    // The narrowest the strip shows every control in: the buttons as symbols, no summary. Given
    // less, it lets the zoom slider go (Ctrl+= and Ctrl+- zoom too) rather than cut a control.
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitToWidth();
    void apply(Room room);

    TimelineEditor &m_editor;
    Room m_room = Room::full;
    // The width of every control with the buttons as symbols and no summary.
    int m_narrowest = 0;
    bool m_hasClips = false;
    QLabel *m_summary = nullptr;
    RippleToggle *m_ripple = nullptr;
    QToolButton *m_gaps = nullptr;
    QPushButton *m_regenerate = nullptr;
    QPushButton *m_take = nullptr;
    QPushButton *m_addMedia = nullptr;
    QToolButton *m_fit = nullptr;
    QWidget *m_zoom = nullptr;
    QSlider *m_slider = nullptr;
    QPointer<QWidget> m_focusHolder;
};

} // namespace quenla
