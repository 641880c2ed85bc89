#pragma once

#include <QWidget>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quenla {

class Spinner;
class QuenlaButton;
class QueueViewState;

// Shown while items are selected: their count, Delete, Retry (when a selected item failed) and
// Select All / Deselect All.
class QueueSelectionBar : public QWidget {
    Q_OBJECT

public:
    QueueSelectionBar(QueueViewState &state, QWidget *parent = nullptr);

    void refresh();

    QLabel *countLabel() const { return m_count; }
    QPushButton *deleteButton() const { return m_delete; }
    QPushButton *retryButton() const { return m_retry; }
    QPushButton *selectAllButton() const { return m_selectAll; }

private:
    QueueViewState &m_state;
    QLabel *m_count;
    QPushButton *m_delete;
    QPushButton *m_retry;
    QPushButton *m_selectAll;
};

// The foot of the queue workspace: Clear, Play All, Export, Retry Failed and Generate All, and
// while the queue generates, the estimate, the ready and failed counts and the stop button.
class QueueBottomBar : public QWidget {
    Q_OBJECT

public:
    QueueBottomBar(QueueViewState &state, QWidget *parent = nullptr);

    void refresh();

    QToolButton *clearButton() const { return m_clear; }
    QMenu *clearMenu() const { return m_clearMenu; }
    QAction *clearAllAction() const { return m_clearAll; }
    QAction *clearCompletedAction() const { return m_clearCompleted; }
    QPushButton *playAllButton() const { return m_playAll; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *retryFailedButton() const { return m_retryFailed; }
    QuenlaButton *generateAllButton() const { return m_generateAll; }
    QWidget *indicator() const { return m_indicator; }
    QLabel *estimateLabel() const { return m_estimate; }
    QLabel *statusLabel() const { return m_status; }
    QToolButton *stopButton() const { return m_stop; }

private:
    // The control that had the keyboard is hidden or disabled now.
    void keepKeyboard();

    QueueViewState &m_state;
    QToolButton *m_clear;
    QMenu *m_clearMenu;
    QAction *m_clearAll;
    QAction *m_clearCompleted;
    QPushButton *m_playAll;
    QPushButton *m_export;
    QPushButton *m_retryFailed;
    QuenlaButton *m_generateAll;
    QWidget *m_indicator;
    QLabel *m_estimate;
    QLabel *m_status;
    QToolButton *m_stop;
};

} // namespace quenla
