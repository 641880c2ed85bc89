#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QWidget>

#include <vector>

class QAction;
class QFrame;

class QLabel;

namespace quenla {

class ClipInspectorReveal;
class ClipInspectorView;
class ReduceMotion;
class TimelineEditor;
class TimelineHeader;
class TimelineLanesView;
class TimelineMinimapView;
class TimelineTrackSidebar;

// The card over the empty lanes; it takes no clicks or drops, so they reach the lanes below.
class EmptyTimelineCard : public QWidget {
    Q_OBJECT

public:
    explicit EmptyTimelineCard(QWidget *parent = nullptr);

    // Narrows the words' column so that the card fits `width`, up to its own 320 points.
    void fitWidth(int width);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_body = nullptr;
};

// The timeline of the selected script: the header row over the timeline column (the track
// sidebar, a divider and the painted lanes). It draws the project editor's `TimelineEditor` and
// hands it the keys, the viewport width and its appearing and leaving.
class TimelineView : public QWidget {
    Q_OBJECT

public:
    // The inspector opens and closes at once while `motion` is on.
    TimelineView(TimelineEditor &editor, const ReduceMotion &motion, QWidget *parent = nullptr);

    TimelineEditor &editor() const { return m_editor; }
    TimelineHeader *header() const { return m_header; }
    TimelineTrackSidebar *sidebar() const { return m_sidebar; }
    TimelineLanesView *lanes() const { return m_lanes; }
    EmptyTimelineCard *emptyCard() const { return m_emptyCard; }
    TimelineMinimapView *minimap() const { return m_minimap; }
    ClipInspectorView *inspector() const { return m_inspector; }
    ClipInspectorReveal *inspectorReveal() const { return m_inspectorReveal; }
    // The window-wide shortcuts of the timeline, live while the view is shown.
    const std::vector<QAction *> &shortcutActions() const { return m_shortcuts; }
    // "Add Media": a free-standing open dialog for one audio file, whose choice is imported after
    // the last media clip while this view still exists.
    void openImportDialog();
    QFileDialog *importDialog() const { return m_importDialog; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshEmptyCard();
    void addShortcuts();
    void refreshMinimap(bool contentChanged);
    // Shows the inspector while it is switched on and a clip is selected.
    void refreshInspector();

    TimelineEditor &m_editor;
    TimelineHeader *m_header = nullptr;
    TimelineTrackSidebar *m_sidebar = nullptr;
    TimelineLanesView *m_lanes = nullptr;
    EmptyTimelineCard *m_emptyCard = nullptr;
    TimelineMinimapView *m_minimap = nullptr;
    ClipInspectorView *m_inspector = nullptr;
    ClipInspectorReveal *m_inspectorReveal = nullptr;
    std::vector<QAction *> m_shortcuts;
    QPointer<QFileDialog> m_importDialog;
};

} // namespace quenla
