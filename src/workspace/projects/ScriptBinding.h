#pragma once

#include "projects/Script.h"

#include <QObject>

namespace quenla {

// The one handle through which the panes of the project editor (speakers, script text, timeline,
// transport) read and write the selected script. A pane holds the binding, never a reference into
// the project's scripts, so a script added or removed meanwhile cannot leave it pointing astray.
class ScriptBinding : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual Script value() const = 0;
    virtual void write(const Script &script) = 0;

signals:
    // Once per write that changed the project.
    void changed();
};

} // namespace quenla
