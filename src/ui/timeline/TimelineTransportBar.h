#pragma once

#include "ui/timeline/ProjectCheckBadge.h"
#include "ui/timeline/TransportStatusArea.h"

#include <QFrame>
#include <QWidget>

#include <optional>
#include <vector>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace quenla {

class TimelineTransport;

// The strip under a script's timeline: playback, the shuttle, the position and its typed entry,
// the levels, the loop, the selection, the edit controls, the generation status, the project
// check and the generate button. It draws its transport and forwards the presses.
class TimelineTransportBar : public QWidget {
    Q_OBJECT

public:
    explicit TimelineTransportBar(TimelineTransport &transport, QWidget *parent = nullptr);

    TimelineTransport &transport() const { return m_transport; }
    QToolButton *playPauseButton() const { return m_playPause; }
    QToolButton *readoutButton() const { return m_readout; }
    QLineEdit *timecodeField() const { return m_timecodeField; }
    QToolButton *loopButton() const { return m_loop; }
    QToolButton *splitButton() const { return m_split; }
    QToolButton *deleteButton() const { return m_delete; }
    QToolButton *undoButton() const { return m_undo; }
    QToolButton *redoButton() const { return m_redo; }
    QToolButton *clipOptionsButton() const { return m_options; }
    QMenu *clipOptionsMenu() const { return m_optionsMenu; }
    QToolButton *projectCheckButton() const { return m_check; }
    QFrame *projectCheckPopover() const { return m_check->popover(); }
    QPushButton *generateButton() const { return m_generate; }
    // The button's title, also while a narrow bar shows only its symbol.
    const QString &generateTitle() const { return m_generateTitle; }
    QWidget *statusArea() const { return m_status; }
    // The narrowest the bar shows every control in: the read-outs gone, the generate button a
    // symbol, the status on a row of its own.
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    void refresh();
    void fitToWidth();
    // Takes the steps that let the bar fit `width`, from the least to the most given up; the
    // last, the status below the controls, only when `mayMoveStatus`.
    void narrow(int width, bool mayMoveStatus);
    void placeStatusBelow(bool below);
    void refreshPosition();
    void refreshLevels();
    void beginTimecodeEntry();

    TimelineTransport &m_transport;
    QWidget *m_playback = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_playPause = nullptr;
    QToolButton *m_stop = nullptr;
    QToolButton *m_next = nullptr;
    QLabel *m_shuttle = nullptr;
    QToolButton *m_readout = nullptr;
    QLineEdit *m_timecodeField = nullptr;
    QWidget *m_clipGroups = nullptr;
    QWidget *m_levels = nullptr;
    QWidget *m_levelsDivider = nullptr;
    QLabel *m_lufs = nullptr;
    QLabel *m_lufsUnit = nullptr;
    QLabel *m_peakDot = nullptr;
    QToolButton *m_loop = nullptr;
    QLabel *m_loopIndicator = nullptr;
    QWidget *m_selection = nullptr;
    QLabel *m_selectionCount = nullptr;
    QLabel *m_selectionLength = nullptr;
    QWidget *m_editRow = nullptr;
    QToolButton *m_split = nullptr;
    QToolButton *m_delete = nullptr;
    QToolButton *m_undo = nullptr;
    QToolButton *m_redo = nullptr;
    QToolButton *m_options = nullptr;
    QMenu *m_optionsMenu = nullptr;
    QHBoxLayout *m_controlsRow = nullptr;
    QHBoxLayout *m_statusRow = nullptr;
    TransportStatusArea *m_status = nullptr;
    int m_narrowest = 0;
    bool m_fitting = false;
    bool m_refitWanted = false;
    ProjectCheckBadge *m_check = nullptr;
    QPushButton *m_generate = nullptr;
    QString m_generateTitle;
    // The read-outs hidden for want of room.
    std::vector<QWidget *> m_narrowed;
    std::optional<bool> m_shownPause;
    std::optional<bool> m_shownRegion;
};

} // namespace quenla
