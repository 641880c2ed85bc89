#pragma once

#include <QObject>

namespace quenla {

// The user's wish for less motion: decorative animations stand still, transitions happen at
// once and nothing celebratory is drawn. Off unless set; the program sets it at start from
// QUENLA_REDUCE_MOTION=1 or from the desktop's animation setting, and tests set it themselves.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    static ReduceMotion &shared();

    static bool isOn() { return shared().m_on; }
    static void setOn(bool on);

    // QUENLA_REDUCE_MOTION=1 switches it on; true when the environment decided.
    static bool readEnvironment();
    // Unless the environment decided, asks the freedesktop settings portal for
    // "org.gnome.desktop.interface" "enable-animations" without waiting: the answer applies when
    // it arrives (within 300 ms), and no answer leaves motion on.
    static void detectFromDesktop();

signals:
    void changed(bool on);

private:
    ReduceMotion() = default;
    bool m_on = false;
};

} // namespace quenla
