#pragma once

#include "projects/Project.h"
#include "projects/ProjectsService.h"
#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectFactsCache.h"
#include "workspace/projects/home/ProjectFilters.h"
#include "workspace/projects/home/ProjectTemplate.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class FileRevealer;

// What the projects home does, without widgets: its four controls, the cards they leave visible,
// the empty states, and every project action against the store. Actions that fail keep the
// error's description for the "Project action failed" alert; opening a project, whichever road
// leads there, ends in `openRequested`. The store's actions are synchronous, so the home runs no
// tasks; while the store still loads in the background, the home says so and lists nothing.
class ProjectsHomeController : public QObject {
    Q_OBJECT

public:
    // Below the section title, when no card shows.
    enum class EmptyState { none, loading, noProjects, noMatches };

    ProjectsHomeController(ProjectsService &projects, FileRevealer &revealer,
                           QObject *parent = nullptr);

    const ProjectFilters &filters() const { return m_filters; }
    void setSearchText(const QString &text);
    void setSelectedKind(std::optional<ProjectKind> kind);
    void setScope(ProjectScopeFilter scope);
    void setSort(ProjectSortOption sort);
    // Search empty, all types, every status, the recent order.
    void clearFilters();

    // The visible projects, in their order.
    size_t visibleCount() const { return m_visible.size(); }
    QUuid visibleProjectID(size_t row) const { return m_visible.at(row)->id; }
    // The card of the visible project at `row`, made when first asked for (a card drawn or read)
    // and kept until that project is saved again.
    const ProjectCardValues &visibleCard(size_t row);
    EmptyState emptyState() const;
    // "Recent projects" or "Archived projects".
    QString sectionTitle() const;
    // The project folders the store could not read when it loaded.
    const std::vector<ProjectLoadIssue> &loadIssues() const;
    // "1 project need recovery", "3 projects need recovery"; empty without load issues.
    QString loadIssuesHeadline() const;
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    void clearErrorMessage();

    // The stored project of a card, if the store still lists it.
    std::optional<Project> project(const QUuid &id) const;

    void open(const QUuid &id);
    // "Untitled Project" with one empty script, opened at once.
    void createAndOpen();
    void createAndOpen(ProjectTemplate projectTemplate);
    // Trims blanks and line breaks; true when stored (the sheet then closes).
    bool rename(const QUuid &id, const QString &name);
    void duplicate(const QUuid &id);
    void archive(const QUuid &id);
    void restore(const QUuid &id);
    void deleteProject(const QUuid &id);
    // Shows the folder of the load issue at `index` in the file manager.
    void revealLoadIssue(int index);

signals:
    void filtersChanged();
    void visibleCardsChanged();
    void emptyStateChanged();
    void loadIssuesChanged();
    void errorMessageChanged();
    void openRequested(const Project &project);

private:
    void setFilters(ProjectFilters filters);
    void refreshVisible();
    // Runs a store action; a failure becomes the error message.
    template <class Action> bool attempt(Action &&action);

    ProjectsService &m_projects;
    FileRevealer &m_revealer;
    ProjectFilters m_filters;
    ProjectFactsCache m_facts;
    // The store's list when the visible projects were chosen, which keeps them alive while a
    // card is made, and the visible ones in it.
    ProjectList m_listed;
    std::vector<const Project *> m_visible;
    EmptyState m_emptyState = EmptyState::noProjects;
    std::optional<QString> m_errorMessage;
};

} // namespace quenla
