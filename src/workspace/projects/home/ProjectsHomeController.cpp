/*
 * Keeps the visible projects and the empty state in step with the store and the filters, and runs
 * the user's project actions. Store signals and filter changes both lead to `refreshVisible`, the
 * one place that picks the visible projects. Actions look a project up by id and call the store
 * through `attempt`, which turns an exception into the error message. They do not touch the
 * visible list themselves; the store's `projectsChanged` signal leads to the new one.
 */
#include "workspace/projects/home/ProjectsHomeController.h"

#include "foundation/QuenlaError.h"
#include "projects/ProjectsService.h"
#include "workspace/history/FileRevealer.h"

#include <QDateTime>

namespace quenla {

ProjectsHomeController::ProjectsHomeController(ProjectsService &projects, FileRevealer &revealer,
                                               QObject *parent)
    : QObject(parent)
    , m_projects(projects)
    , m_revealer(revealer)
{
    // Connected before `startLoading` below, so a signal sent during that call is not missed.
    connect(&m_projects, &ProjectsService::projectsChanged, this, [this] {
        m_facts.retainOnly(m_projects.projects());
        refreshVisible();
    });
    connect(&m_projects, &ProjectsService::loadIssuesChanged, this,
            &ProjectsHomeController::loadIssuesChanged);
    // An empty folder's load changes no list, and still ends the loading state.
    connect(&m_projects, &ProjectsService::loaded, this, &ProjectsHomeController::refreshVisible);
    // A home shown before the store was told to load needs the projects now.
    m_projects.startLoading();
    // Sets the first list and state without waiting for a signal.
    refreshVisible();
}

void ProjectsHomeController::setSearchText(const QString &text)
{
    // The setters change one field in a copy, so that `setFilters` can compare old with new and
    // stay silent when nothing changed.
    ProjectFilters filters = m_filters;
    filters.searchText = text;
    setFilters(std::move(filters));
}

void ProjectsHomeController::setSelectedKind(std::optional<ProjectKind> kind)
{
    ProjectFilters filters = m_filters;
    filters.kind = kind;
    setFilters(std::move(filters));
}

void ProjectsHomeController::setScope(ProjectScopeFilter scope)
{
    ProjectFilters filters = m_filters;
    filters.scope = scope;
    setFilters(std::move(filters));
}

void ProjectsHomeController::setSort(ProjectSortOption sort)
{
    ProjectFilters filters = m_filters;
    filters.sort = sort;
    setFilters(std::move(filters));
}

void ProjectsHomeController::clearFilters()
{
    // One call resets all four controls, so listeners get a single `filtersChanged` and the list
    // is chosen once.
    setFilters({.searchText = {},
                .kind = std::nullopt,
                .scope = ProjectScopeFilter::all,
                .sort = ProjectSortOption::recent});
}

void ProjectsHomeController::setFilters(ProjectFilters filters)
{
    if (filters == m_filters)
        return;
    m_filters = std::move(filters);
    // Sent before the list is chosen again, so a directly connected slot still sees the previous
    // cards.
    emit filtersChanged();
    refreshVisible();
}

void ProjectsHomeController::refreshVisible()
{
    // Asking a loading store for its list would wait for the load on this thread.
    const bool loading = !m_projects.isLoaded();
    ProjectList listed = loading ? ProjectList() : m_projects.projects();
    std::vector<const Project *> visible =
        loading ? std::vector<const Project *>() : visibleProjects(listed, m_filters, m_facts);
    // The same projects in the same order may still have changed (a card's values are made when
    // drawn, so they are not compared): the list is told whenever the store's list changed.
    const bool changed = visible != m_visible || !(listed == m_listed);
    // Both are replaced before any signal, because `m_visible` points into the list held by
    // `m_listed` and a slot may ask for a card at once.
    m_listed = std::move(listed);
    m_visible = std::move(visible);
    if (changed)
        emit visibleCardsChanged();
    // Loading is tested first because it also leaves the list empty. With 12 stored projects and
    // none passing the filters the state is `noMatches`; with none stored it is `noProjects`.
    const EmptyState state = loading             ? EmptyState::loading
                             : m_listed.empty()  ? EmptyState::noProjects
                             : m_visible.empty() ? EmptyState::noMatches
                                                 : EmptyState::none;
    if (state != m_emptyState) {
        m_emptyState = state;
        emit emptyStateChanged();
    }
}

const ProjectCardValues &ProjectsHomeController::visibleCard(size_t row)
{
    // `at` throws for a row past the visible list.
    return m_facts.card(*m_visible.at(row));
}

ProjectsHomeController::EmptyState ProjectsHomeController::emptyState() const
{
    return m_emptyState;
}

QString ProjectsHomeController::sectionTitle() const
{
    return m_filters.scope == ProjectScopeFilter::archived ? QStringLiteral("Archived projects")
                                                           : QStringLiteral("Recent projects");
}

const std::vector<ProjectLoadIssue> &ProjectsHomeController::loadIssues() const
{
    // Static, because the function returns a reference that must outlive the call.
    static const std::vector<ProjectLoadIssue> none;
    // A loading store's issues come with its projects; asking now would wait for them.
    return m_projects.isLoaded() ? m_projects.loadIssues() : none;
}

QString ProjectsHomeController::loadIssuesHeadline() const
{
    const size_t count = loadIssues().size();
    if (count == 0)
        return {};
    return QString::number(count) + QStringLiteral(" project") +
           (count == 1 ? QString() : QStringLiteral("s")) + QStringLiteral(" need recovery");
}

void ProjectsHomeController::clearErrorMessage()
{
    if (!m_errorMessage)
        return;
    m_errorMessage.reset();
    emit errorMessageChanged();
}

std::optional<Project> ProjectsHomeController::project(const QUuid &id) const
{
    // The match is returned as a copy, so callers can edit it without touching the store's list.
    for (const Project &project : m_projects.projects()) {
        if (project.id == id)
            return project;
    }
    return std::nullopt;
}

template <class Action> bool ProjectsHomeController::attempt(Action &&action)
{
    // Success leaves an earlier message in place until `clearErrorMessage`. Exceptions not derived
    // from `std::exception` pass through to the caller.
    try {
        action();
        return true;
    } catch (const std::exception &error) {
        QString description = userFacingDescription(error);
        if (description.isEmpty())
            description = QStringLiteral("The project could not be updated.");
        m_errorMessage = description;
        emit errorMessageChanged();
        return false;
    }
}

void ProjectsHomeController::open(const QUuid &id)
{
    if (std::optional<Project> found = project(id))
        emit openRequested(*found);
}

void ProjectsHomeController::createAndOpen()
{
    Project created;
    // The signal goes out after `attempt` returns, so an exception from a listener is not recorded
    // as a failed creation.
    if (attempt(
            [&] { created = m_projects.createProject(QStringLiteral("Untitled Project"), {}); }))
        emit openRequested(created);
}

void ProjectsHomeController::createAndOpen(ProjectTemplate projectTemplate)
{
    // Made once, so that the name and all scripts come from the same seed.
    const ProjectTemplateSeed seed = projectTemplateSeed(projectTemplate);
    Project created;
    const bool made = attempt([&] {
        created =
            m_projects.createProject(seed.defaultName, projectTemplateKind(projectTemplate),
                                     projectTemplateScripts(seed, QDateTime::currentDateTimeUtc()));
    });
    if (made)
        emit openRequested(created);
}

bool ProjectsHomeController::rename(const QUuid &id, const QString &name)
{
    std::optional<Project> renamed = project(id);
    if (!renamed)
        return true;
    // Only the copy is renamed before the save. A name of nothing but blanks becomes empty and is
    // passed on like that.
    renamed->name = name.trimmed();
    return attempt([&] { m_projects.save(*renamed); });
}

void ProjectsHomeController::duplicate(const QUuid &id)
{
    const std::optional<Project> source = project(id);
    if (!source)
        return;
    Project copy;
    if (attempt([&] { copy = m_projects.duplicate(*source); }))
        emit openRequested(copy);
}

void ProjectsHomeController::archive(const QUuid &id)
{
    std::optional<Project> archived = project(id);
    if (!archived)
        return;
    // The date is what marks a project as archived, and `restore` clears it. Archiving an archived
    // project moves the date to now.
    archived->archivedAt = QDateTime::currentDateTimeUtc();
    attempt([&] { m_projects.save(*archived); });
}

void ProjectsHomeController::restore(const QUuid &id)
{
    std::optional<Project> restored = project(id);
    if (!restored)
        return;
    restored->archivedAt.reset();
    attempt([&] { m_projects.save(*restored); });
}

void ProjectsHomeController::deleteProject(const QUuid &id)
{
    if (const std::optional<Project> doomed = project(id))
        attempt([&] { m_projects.deleteProject(*doomed); });
}

void ProjectsHomeController::revealLoadIssue(int index)
{
    // Empty while the store loads, so no index passes the check then. The sign is tested before
    // the cast, which would turn -1 into a huge number.
    const std::vector<ProjectLoadIssue> &issues = loadIssues();
    if (index >= 0 && size_t(index) < issues.size())
        m_revealer.reveal(issues[size_t(index)].projectDirectory);
}

} // namespace quenla
