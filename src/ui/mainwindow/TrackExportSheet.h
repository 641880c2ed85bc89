#pragma once

#include <QDialog>
#include <QTimer>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quenla {

class HistoryHandoff;

// The window-modal sheet that shows the player's track being exported: the file's name, how far
// the writing has come, and Cancel (Esc too), which stops it and leaves no file. It opens once
// the destination is chosen and closes when the export ends; the window stays live meanwhile.
class TrackExportSheet : public QDialog {
    Q_OBJECT

public:
    TrackExportSheet(HistoryHandoff &history, QWidget *parent);

    QLabel *fileLabel() const { return m_file; }
    QProgressBar *progressBar() const { return m_bar; }
    QPushButton *cancelButton() const { return m_cancel; }

    // Follows the history's export: shows the sheet for one, closes it when it ends.
    static void follow(HistoryHandoff &history, QWidget &window);

    void reject() override;

private:
    void refresh();

    HistoryHandoff &m_history;
    QLabel *m_file;
    QProgressBar *m_bar;
    QPushButton *m_cancel;
    QTimer m_poll;
};

} // namespace quenla
