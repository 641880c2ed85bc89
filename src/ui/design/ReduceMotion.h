#pragma once

#include <QObject>

namespace quenla {

// The user's wish for less motion: decorative animations stand still, transitions happen at
// once and nothing celebratory is drawn. Off unless set; the program sets its instance at start
// from QUENLA_REDUCE_MOTION=1 or from the desktop's animation setting and hands it to whatever
// moves, and tests hand in one of their own.
class ReduceMotion : public QObject {
    Q_OBJECT

public:
    explicit ReduceMotion(QObject *parent = nullptr);

    // The program's instance; only the program's entry picks it.
    static ReduceMotion &shared();

    bool isOn() const { return m_on; }
    void setOn(bool on);

    // QUENLA_REDUCE_MOTION=1 switches it on; true when the environment decided.
    bool readEnvironment();
    // Unless the environment decided, asks the freedesktop settings portal for
    // "org.gnome.desktop.interface" "enable-animations" without waiting: the answer applies when
    // it arrives (within 300 ms), and no answer leaves motion on.
    void detectFromDesktop();

signals:
    void changed(bool on);

private:
    bool m_on = false;
};

} // namespace quenla
