#pragma once

#include "projects/Project.h"
#include "ui/projects/home/ProjectsHomeView.h"
#include "workspace/projects/home/ProjectsHomeController.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QStackedLayout;

namespace quenla {

class FileRevealer;
class ProjectsRootController;
class ProjectsService;

// The Projects workspace: the projects home, or the editor of the one open project while the
// store lists it. Opening and closing cross-fade on the panel-slide timing (at once while design
// motion is off). The home starts from its default filters each time it comes back; an editor
// is made once per opened project and kept through the store's changes of that project.
class ProjectsRootView : public QWidget {
    Q_OBJECT

public:
    // Makes the editor of `project`; the editor calls `onClose` to return to the home.
    using EditorFactory =
        std::function<QWidget *(const Project &project, std::function<void()> onClose)>;

    ProjectsRootView(ProjectsService &projects, FileRevealer &revealer, EditorFactory editor,
                     QWidget *parent = nullptr);
    ~ProjectsRootView() override;

    ProjectsRootController &controller() const { return *m_root; }
    // The home while it shows; none while an editor does.
    ProjectsHomeView *home() const { return m_home; }
    // The open project's editor; none while the home shows.
    QWidget *editor() const { return m_editor; }
    QWidget *currentPage() const;

private:
    void refresh();
    // Shows `page` in place of the current one, which goes.
    void replaceWith(QWidget *page);

    ProjectsService &m_projects;
    FileRevealer &m_revealer;
    EditorFactory m_editorFactory;
    ProjectsRootController *m_root;
    QStackedLayout *m_stack;
    QPointer<ProjectsHomeView> m_home;
    QPointer<ProjectsHomeController> m_homeController;
    QPointer<QWidget> m_editor;
    std::optional<QUuid> m_editorProjectID;
};

} // namespace quenla
