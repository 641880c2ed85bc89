#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;

namespace quenla {

class ClampedTextLabel;
class TimelineTransport;

// The transport's generation status, kept to the right of the strip: the progress of a
// generation with its speaker and line and Cancel, a busy indicator while it starts or playback
// is prepared, the readiness of the script (or why it cannot be generated), or the player's
// error. Its texts give way first when the strip is narrow.
class TransportStatusArea : public QWidget {
    Q_OBJECT

public:
    explicit TransportStatusArea(TimelineTransport &transport, QWidget *parent = nullptr);

    void refresh();

private:
    QWidget *progressRow();
    QWidget *busyRow(bool withCancel);
    QWidget *cancelButton(QWidget *parent);

    TimelineTransport &m_transport;
    QWidget *m_progressRow = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_progressCount = nullptr;
    QLabel *m_progressSpeaker = nullptr;
    QLabel *m_progressPreview = nullptr;
    QWidget *m_generatingRow = nullptr;
    QWidget *m_renderingRow = nullptr;
    QWidget *m_readyRow = nullptr;
    QLabel *m_readyIcon = nullptr;
    ClampedTextLabel *m_readyText = nullptr;
    ClampedTextLabel *m_error = nullptr;
};

} // namespace quenla
