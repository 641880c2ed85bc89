/*
 * Turns edits into saves by way of a dirty flag and a single-shot timer. markDirty() sets the flag
 * and restarts the timer; the timer and prepareToLeave() save through saveNow(), as does
 * keepWork() for a project still in the store. saveNow() takes a fresh snapshot and clears the
 * flag once the store has accepted it. On the way out stopWatching() comes before keepWork(), and
 * the flag still tells the latter whether work is unsaved.
 */
#include "workspace/projects/editor/ProjectAutosave.h"

#include "foundation/AppPaths.h"
#include "foundation/AtomicFile.h"
#include "foundation/Logging.h"
#include "foundation/QuenlaError.h"
#include "foundation/Uuid.h"
#include "projects/ProjectsService.h"
#include "workspace/ToastManager.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>

#include <algorithm>

namespace quenla {

namespace {

constexpr double kToastSeconds = 3;

} // namespace

ProjectAutosave::ProjectAutosave(Inputs inputs, QObject *parent)
    : QObject(parent)
    , m_inputs(std::move(inputs))
{
    m_autosave.setSingleShot(true);
    m_autosave.setTimerType(Qt::PreciseTimer);
    m_autosave.setInterval(kAutosaveDelayMilliseconds);
    connect(&m_autosave, &QTimer::timeout, this, [this] { saveNow(); });
}

// Starting a running timer restarts it, so the save waits for a pause: edits at 0, 500 and 900 ms
// lead to one save at about 1700 ms.
void ProjectAutosave::markDirty()
{
    setDirty(true);
    m_autosave.start();
}

bool ProjectAutosave::saveNow()
{
    // This save covers the edits the timer was waiting for, so no second one needs to follow.
    m_autosave.stop();
    if (!m_isDirty)
        return true;
    try {
        m_inputs.projects.save(m_inputs.snapshot());
    } catch (const std::exception &error) {
        // The flag stays set and the timer stays stopped: the next attempt comes with another edit
        // or another call.
        setSaveErrorMessage(userFacingDescription(error));
        return false;
    }
    setDirty(false);
    setSaveErrorMessage(std::nullopt);
    return true;
}

bool ProjectAutosave::prepareToLeave()
{
    // Asked before saving, so a refusal leaves the store untouched and the autosave pending.
    if (!m_inputs.mayLeave()) {
        m_inputs.toasts.show(
            ToastType::info,
            QStringLiteral("Cancel generation in the timeline before leaving this project."),
            kToastSeconds);
        return false;
    }
    return saveNow();
}

void ProjectAutosave::watchLeaving()
{
    if (!m_inputs.setSaveBeforeLeaving)
        return;
    // The window may hold the function longer than this object lives; it then answers true and
    // lets the window leave.
    QPointer<ProjectAutosave> self(this);
    m_inputs.setSaveBeforeLeaving([self] { return !self || self->prepareToLeave(); });
}

void ProjectAutosave::stopWatching()
{
    if (m_inputs.setSaveBeforeLeaving)
        m_inputs.setSaveBeforeLeaving({});
    // Stopping the timer leaves the dirty flag alone, so keepWork() still finds the unsaved edits.
    m_autosave.stop();
}

void ProjectAutosave::keepWork()
{
    const Project project = m_inputs.snapshot();
    // A project deleted meanwhile is not written back: that would bring it back without its
    // audio. Unsaved work is kept where the user can find it.
    if (!projectIsStored(project.id)) {
        // With nothing unsaved, a deleted project needs neither a copy nor a message.
        if (!m_isDirty)
            return;
        const QString path = writeRecoveryCopy(project);
        m_inputs.toasts.show(
            ToastType::error,
            path.isEmpty()
                ? QStringLiteral("This project was deleted, so its last changes could not be kept.")
                : QStringLiteral("This project was deleted, so it was not saved again. Your "
                                 "changes were kept in %1.")
                      .arg(path),
            kToastSeconds);
        return;
    }
    // True for a project without unsaved edits as well, so the cleanup below also runs when
    // nothing had to be written.
    if (saveNow()) {
        // A generation still finishing may yet name the files it wrote.
        if (!m_inputs.mayLeave())
            return;
        try {
            m_inputs.projects.removeUnreferencedAudio(project);
        } catch (const std::exception &error) {
            // The work is stored by now, so a failed cleanup is reported as information and not as
            // an error.
            m_inputs.toasts.show(
                ToastType::info,
                QStringLiteral(
                    "Project saved. Unused audio will be kept because cleanup failed: ") +
                    userFacingDescription(error),
                kToastSeconds);
        }
        return;
    }
    // The editor is going: what the store refused would be lost with it.
    QString message = QStringLiteral("Project could not be saved: ") +
                      m_saveErrorMessage.value_or(QStringLiteral("Unknown save error"));
    // saveNow() fails only with unsaved edits, so a copy is due here without asking the flag
    // again.
    const QString path = writeRecoveryCopy(project);
    if (!path.isEmpty())
        message += QStringLiteral(" Your changes were kept in %1.").arg(path);
    m_inputs.toasts.show(ToastType::error, message, kToastSeconds);
}

bool ProjectAutosave::projectIsStored(const QUuid &id) const
{
    const auto &projects = m_inputs.projects.projects();
    return std::any_of(projects.begin(), projects.end(),
                       [&](const Project &project) { return project.id == id; });
}

QString ProjectAutosave::writeRecoveryCopy(const Project &project) const
{
    const QString folder =
        m_inputs.recoveryDirectory.isEmpty()
            ? QDir(AppPaths::supportDirectory()).filePath(QStringLiteral("Recovered Projects"))
            : m_inputs.recoveryDirectory;
    // The local time, to the second, sets copies of one project apart: one made at 14:05:09 ends
    // in "-140509.json".
    const QString name =
        QStringLiteral("%1-%2.json")
            .arg(uuidText(project.id),
                 QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss")));
    const QString path = QDir(folder).filePath(name);
    try {
        writeFileAtomically(path, encodeJsonData(project, JsonFormat::Pretty));
    } catch (const std::exception &error) {
        qCWarning(lcApp).noquote() << "The recovery copy of a project could not be written:"
                                   << userFacingDescription(error);
        // An empty path makes keepWork() leave the place of the copy out of its message.
        return {};
    }
    return path;
}

void ProjectAutosave::setDirty(bool dirty)
{
    // While edits follow each other the flag stays set, so listeners hear one signal per change of
    // state, not one per key.
    if (m_isDirty == dirty)
        return;
    m_isDirty = dirty;
    emit isDirtyChanged();
}

void ProjectAutosave::setSaveErrorMessage(std::optional<QString> message)
{
    if (m_saveErrorMessage == message)
        return;
    m_saveErrorMessage = std::move(message);
    emit saveErrorMessageChanged();
}

} // namespace quenla
