#pragma once

#include "projects/Project.h"
#include "ui/projects/home/RenameProjectSheet.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

class QPoint;
class QWidget;

namespace quenla {

class ProjectsHomeController;

// What a project card's menu offers on the projects home: Open, Rename… (its sheet), Duplicate,
// Archive or Restore, and Delete (after its question); and the alert of an action that failed,
// over the rename sheet while that is open. Each answer goes to the home controller.
class ProjectCardActions : public QObject {
    Q_OBJECT

public:
    // Menus, sheets and alerts open over `home`, which owns this.
    ProjectCardActions(ProjectsHomeController &controller, QWidget &home);

    // Closes an open menu first.
    void showMenu(const Project &project, const QPoint &globalPosition);
    // Shows the controller's error message once, until it is acknowledged.
    void showError();

    QMenu *menu() const { return m_menu; }
    RenameProjectSheet *renameSheet() const { return m_renameSheet; }

private:
    void presentRename(const Project &project);
    void confirmDelete(const Project &project);

    ProjectsHomeController &m_controller;
    QWidget &m_home;
    QPointer<QMenu> m_menu;
    QPointer<RenameProjectSheet> m_renameSheet;
    bool m_errorShown = false;
};

} // namespace quenla
