#pragma once

#include "projects/Project.h"
#include "workspace/projects/ScriptBinding.h"

#include <QUuid>

namespace quenla {

// The binding of one script of a working copy, tied to the script's id when it is made. Reading
// gives that script (or, once it was deleted, the copy taken at the start) with the project's
// cast and model. A write stores the script and keeps the project whole: a changed cast becomes
// every script's cast, a speaker it drops leaves every script with its pills, and a changed model
// becomes the project's and every script's. A write for a script that is gone changes nothing.
class ProjectScriptBinding : public ScriptBinding {
    Q_OBJECT

public:
    ProjectScriptBinding(Project &project, const QUuid &scriptID, QObject *parent = nullptr);

    const QUuid &scriptID() const { return m_scriptID; }

    Script value() const override;
    void write(const Script &script) override;
    QUuid id() const override { return m_scriptID; }
    QString text() const override;
    std::vector<Speaker> speakers() const override { return m_project.speakers; }
    QString modelID() const override { return m_project.modelID; }
    void writeText(const QString &markup) override;

private:
    Project &m_project;
    QUuid m_scriptID;
    Script m_initial;
};

} // namespace quenla
