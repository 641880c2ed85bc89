#pragma once

#include <QWidget>

#include <functional>

namespace quenla {

class TimelineEditor;
class TimelineHeader;
class TimelineLanesView;
class TimelineTrackSidebar;

// The card over the empty lanes; it takes no clicks or drops, so they reach the lanes below.
class EmptyTimelineCard : public QWidget {
    Q_OBJECT

public:
    explicit EmptyTimelineCard(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The timeline of the selected script: the header row over the timeline column (the track
// sidebar, a divider and the painted lanes). It draws the project editor's `TimelineEditor` and
// hands it the keys, the viewport width and its appearing and leaving.
class TimelineView : public QWidget {
    Q_OBJECT

public:
    // `onAddMedia` opens the media import; without one the Add Media buttons are disabled.
    explicit TimelineView(TimelineEditor &editor, std::function<void()> onAddMedia = {},
                          QWidget *parent = nullptr);

    TimelineEditor &editor() const { return m_editor; }
    TimelineHeader *header() const { return m_header; }
    TimelineTrackSidebar *sidebar() const { return m_sidebar; }
    TimelineLanesView *lanes() const { return m_lanes; }
    EmptyTimelineCard *emptyCard() const { return m_emptyCard; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshEmptyCard();

    TimelineEditor &m_editor;
    TimelineHeader *m_header = nullptr;
    TimelineTrackSidebar *m_sidebar = nullptr;
    TimelineLanesView *m_lanes = nullptr;
    EmptyTimelineCard *m_emptyCard = nullptr;
};

} // namespace quenla
