/*
 * Turns the choices made on a project card into calls on the home controller, asking for a new
 * name or a confirmation in between where one is needed. The menu and the rename sheet open
 * without blocking, and their answers arrive later in lambdas. Those lambdas therefore carry the
 * project's id instead of the project itself, and look it up again when they need its current
 * values.
 */
#include "ui/projects/home/ProjectCardActions.h"

#include "ui/design/QuenlaAlert.h"
#include "ui/projects/home/RenameProjectSheet.h"
#include "workspace/projects/home/ProjectsHomeController.h"

#include <QMenu>
#include <QPushButton>

namespace quenla {

ProjectCardActions::ProjectCardActions(ProjectsHomeController &controller, QWidget &home)
    : QObject(&home)
    , m_controller(controller)
    , m_home(home)
{
}

void ProjectCardActions::showMenu(const Project &project, const QPoint &globalPosition)
{
    // The pointer turns null once its menu has been deleted, so a finished menu is skipped here.
    if (m_menu)
        m_menu->close();
    m_menu = new QMenu(&m_home);
    m_menu->setAttribute(Qt::WA_DeleteOnClose);
    const QUuid id = project.id;
    m_menu->addAction(QStringLiteral("Open"), this, [this, id] { m_controller.open(id); });
    m_menu->addAction(QStringLiteral("Rename…"), this, [this, id] {
        // The project may have changed or gone while the menu was open: the sheet starts from its
        // present name, and nothing opens when the lookup comes back empty.
        if (std::optional<Project> current = m_controller.project(id))
            presentRename(*current);
    });
    m_menu->addAction(QStringLiteral("Duplicate"), this,
                      [this, id] { m_controller.duplicate(id); });
    if (project.isArchived())
        m_menu->addAction(QStringLiteral("Restore"), this,
                          [this, id] { m_controller.restore(id); });
    else
        m_menu->addAction(QStringLiteral("Archive"), this,
                          [this, id] { m_controller.archive(id); });
    m_menu->addSeparator();
    m_menu->addAction(QStringLiteral("Delete"), this, [this, id] {
        if (std::optional<Project> current = m_controller.project(id))
            confirmDelete(*current);
    });
    m_menu->popup(globalPosition);
}

void ProjectCardActions::presentRename(const Project &project)
{
    // One rename sheet at a time: rejecting the earlier one drops its typed name without saving.
    if (m_renameSheet)
        m_renameSheet->done(QDialog::Rejected);
    auto *sheet = new RenameProjectSheet(project.name, &m_home);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_renameSheet = sheet;
    // The callbacks reach the sheet through a weak pointer, because it deletes itself on closing
    // and may be gone by the time a controller call returns.
    QPointer<RenameProjectSheet> guard(sheet);
    const QUuid id = project.id;
    sheet->onCancel = [guard] {
        if (guard)
            guard->done(QDialog::Rejected);
    };
    sheet->onSave = [this, guard, id](const QString &name) {
        // A failed save keeps the sheet open with the typed name, under the error alert.
        if (m_controller.rename(id, name) && guard)
            guard->done(QDialog::Accepted);
    };
    sheet->open();
}

void ProjectCardActions::confirmDelete(const Project &project)
{
    auto *alert = new QuenlaAlert(
        QStringLiteral("Delete \"") + project.name + QStringLiteral("\"?"),
        QStringLiteral(
            "This removes the project and all of its generated audio. This cannot be undone."),
        &m_home);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    QPushButton *remove =
        alert->addButton(QStringLiteral("Delete"), QuenlaAlert::Role::destructive);
    const QUuid id = project.id;
    // The alert goes with the home, and this with it.
    alert->ask([this, remove, id](QAbstractButton *clicked) {
        // Anything but the Delete button, a null included, leaves the project as it is.
        if (clicked == remove)
            m_controller.deleteProject(id);
    });
}

void ProjectCardActions::showError()
{
    const std::optional<QString> &message = m_controller.errorMessage();
    if (!message || m_errorShown)
        return;
    // Set before the alert opens, so that further calls while it is up return above instead of
    // stacking a second one.
    m_errorShown = true;
    QWidget *over = m_renameSheet ? static_cast<QWidget *>(m_renameSheet.data()) : &m_home;
    auto *alert = new QuenlaAlert(QStringLiteral("Project action failed"), *message, over);
    alert->addButton(QStringLiteral("OK"), QuenlaAlert::Role::confirm);
    // Over the home or its rename sheet, which go before this.
    alert->ask([this](QAbstractButton *) {
        m_errorShown = false;
        m_controller.clearErrorMessage();
    });
}

} // namespace quenla
