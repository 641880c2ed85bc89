#pragma once

#include <QPointer>
#include <QWidget>

#include <optional>

namespace quenla {

class ProjectEditorLayout;

// The strip above the timeline that drags its height: up makes the timeline taller. The pointer
// shows the up-down resize cursor over it; the grip grows while hovered. For assistive
// technologies and the keyboard (Up, Down) it is an adjustable "Timeline height" in steps of 40.
class TimelineResizeHandle : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeight = 10;

    explicit TimelineResizeHandle(ProjectEditorLayout &layout, QWidget *parent = nullptr);

    ProjectEditorLayout &layout() const { return m_layout; }
    // The widget whose height the handle drags (the timeline's slot). A short window can give it
    // less than the stored height: the handle reads, steps and drags from the height it shows.
    void setResizedWidget(QWidget *widget);
    double shownHeight() const;
    // The resized widget's height changed without the stored one (the window's did).
    void noteShownHeightChanged();
    bool isHovered() const { return m_hovered; }
    // "380 points": the height shown.
    QString valueText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    ProjectEditorLayout &m_layout;
    QPointer<QWidget> m_resized;
    double m_announcedHeight = -1;
    bool m_hovered = false;
    std::optional<qreal> m_pressY;
    bool m_dragging = false;
};

} // namespace quenla
