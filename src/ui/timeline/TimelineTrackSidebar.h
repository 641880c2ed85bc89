#pragma once

#include <QWidget>

#include <functional>

class QToolButton;

namespace quenla {

class TimelineEditor;

// The column left of the lanes: a spacer as high as the ruler (and marker strip), the dialogue
// header with up to three speaker dots and the clip count, a separator, and the media header with
// its count and Add Media.
class TimelineTrackSidebar : public QWidget {
    Q_OBJECT

public:
    static constexpr int kHeaderHeight = 80;

    TimelineTrackSidebar(TimelineEditor &editor, std::function<void()> onAddMedia,
                         QWidget *parent = nullptr);

    QToolButton *addMediaButton() const { return m_addMedia; }
    int spacerHeight() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButton();

    TimelineEditor &m_editor;
    QToolButton *m_addMedia = nullptr;
};

} // namespace quenla
