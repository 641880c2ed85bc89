#pragma once

#include <QObject>

namespace quenla {

// A window-bound party that may hold unsaved work. The registry asks it, before the application
// quits, whether its window may go. Held weakly: a participant that is destroyed simply drops out.
class WorkspaceCloseParticipant : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The participant currently guards an open window.
    virtual bool hasWindow() const = 0;
    // Its window is the active (key) window.
    virtual bool isKeyWindow() const = 0;
    // Ends any edit in progress in its window by taking the keyboard focus away; false when the
    // focused control keeps it (the edit could not be ended).
    virtual bool endEditing() = 0;
    // True when the window may go: the work is saved or the user agreed to lose it.
    virtual bool prepareToClose() = 0;
    // Brings the window to the front, makes it active and activates the application.
    virtual void bringToFront() = 0;
};

} // namespace quenla
