#pragma once

#include <QColor>
#include <QFrame>
#include <QUuid>

#include <functional>
#include <vector>

class QAbstractButton;
class QLabel;
class QPushButton;
class QSlider;
class QToolButton;

namespace quenla {

class CapsuleBadge;
class TimelineEditor;
struct TimelineClip;

// The 240 pt panel at the timeline's trailing edge that shows and edits the selected clip: where
// it comes from and its state, Mute, its takes, New Take and Regenerate, volume and fades, its
// timing and the way back to its script block. Every edit finds the clip by id (gone: nothing),
// records one undo step and writes through the editor; a slider drag records one step for the
// whole drag. Escape and the close button clear the selection.
class ClipInspectorView : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 240;

    explicit ClipInspectorView(TimelineEditor &editor, QWidget *parent = nullptr);

    // The clip shown; its values are read again from the editor.
    void setClip(const QUuid &clipID);
    QUuid clip() const { return m_clipID; }
    void refresh();

    QToolButton *closeButton() const { return m_close; }
    QLabel *sourceLabel() const { return m_source; }
    QLabel *speakerLabel() const { return m_speaker; }
    // The speaker's colour as a dot before the name; hidden without a speaker.
    QLabel *speakerDot() const { return m_speakerDot; }
    CapsuleBadge *badge() const { return m_badge; }
    QAbstractButton *muteSwitch() const { return m_mute; }
    QLabel *takeCounter() const { return m_takeCounter; }
    QLabel *takeDate() const { return m_takeDate; }
    QToolButton *previousTake() const { return m_previous; }
    QToolButton *nextTake() const { return m_next; }
    QPushButton *newTake() const { return m_newTake; }
    QPushButton *regenerate() const { return m_regenerate; }
    QLabel *note() const { return m_note; }
    QSlider *volumeSlider() const { return m_volume; }
    QLabel *volumeReadout() const { return m_volumeReadout; }
    const std::vector<QPushButton *> &fadeInChips() const { return m_fadeInChips; }
    const std::vector<QPushButton *> &fadeOutChips() const { return m_fadeOutChips; }
    QLabel *fadeInReadout() const { return m_fadeInReadout; }
    QLabel *fadeOutReadout() const { return m_fadeOutReadout; }
    QLabel *durationValue() const { return m_duration; }
    QLabel *startValue() const { return m_start; }
    QLabel *endValue() const { return m_end; }
    QPushButton *goToSource() const { return m_goToSource; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void edit(const std::function<void(TimelineClip &)> &change, bool recordUndo = true);
    void onVolumeMoved(int value);
    void showSpeakerDot(const QColor &color);

    TimelineEditor &m_editor;
    QUuid m_clipID;
    // A slider drag records its one undo step with its first value.
    bool m_dragRecorded = false;

    QToolButton *m_close;
    QLabel *m_source;
    QLabel *m_speakerDot;
    QColor m_speakerDotColor;
    QLabel *m_speaker;
    CapsuleBadge *m_badge;
    QAbstractButton *m_mute;
    QLabel *m_takeCounter;
    QLabel *m_takeDate;
    QToolButton *m_previous;
    QToolButton *m_next;
    QPushButton *m_newTake;
    QPushButton *m_regenerate;
    QLabel *m_note;
    QSlider *m_volume;
    QLabel *m_volumeReadout;
    std::vector<QPushButton *> m_fadeInChips;
    std::vector<QPushButton *> m_fadeOutChips;
    QLabel *m_fadeInReadout;
    QLabel *m_fadeOutReadout;
    QLabel *m_duration;
    QLabel *m_start;
    QLabel *m_end;
    QWidget *m_footer;
    QPushButton *m_goToSource;
};

} // namespace quenla
