#pragma once

#include <QString>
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

    QSize minimumSizeHint() const override;

    // The dialogue header's title and count as drawn, x in the sidebar's coordinates.
    struct DialogueTitle {
        QString title; // "Dialogue", or its start and an ellipsis
        double titleLeft = 0;
        double titleWidth = 0;
        QString count;
        double countLeft = 0;
    };
    DialogueTitle dialogueTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeButton();

    TimelineEditor &m_editor;
    QToolButton *m_addMedia = nullptr;
    int m_leastHeight = 0;
};

} // namespace quenla
