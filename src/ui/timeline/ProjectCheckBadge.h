#pragma once

#include <QToolButton>

class QFrame;

namespace quenla {

class TimelineTransport;

// The transport's project check: a badge with the number of issues the last check found, whose
// press runs the check again and opens a popover listing them under the badge (above it where
// the screen ends).
class ProjectCheckBadge : public QToolButton {
    Q_OBJECT

public:
    // The popover is a window of `popoverParent`'s.
    ProjectCheckBadge(TimelineTransport &transport, QWidget *popoverParent);

    QFrame *popover() const { return m_popover; }
    // Shows the issues of the last check, also in the popover while it is open.
    void refresh();

private:
    void open();
    void fillPopover();

    TimelineTransport &m_transport;
    QFrame *m_popover = nullptr;
};

} // namespace quenla
