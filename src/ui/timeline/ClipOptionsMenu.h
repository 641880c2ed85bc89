#pragma once

#include <QMenu>

namespace quenla {

class TimelineTransport;

// The transport's clip options for the selected clips: volume and fade presets, and mute or
// unmute, titled for the selection each time the menu opens.
class ClipOptionsMenu : public QMenu {
    Q_OBJECT

public:
    ClipOptionsMenu(TimelineTransport &transport, QWidget *parent);

private:
    TimelineTransport &m_transport;
    QAction *m_mute = nullptr;
};

} // namespace quenla
