#pragma once

#include "projects/Project.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <optional>

namespace quenla {

class ProjectsService;
class ToastManager;

// Keeping the open project stored: the unsaved mark, the autosave 0.8 s after the last edit, the
// save that every structural change and every way out waits for, and, when the project can no
// longer be written as it goes, a recovery copy where the user can find it.
class ProjectAutosave : public QObject {
    Q_OBJECT

public:
    struct Inputs {
        ProjectsService &projects;
        ToastManager &toasts;
        // The working copy as it is stored.
        std::function<Project()> snapshot;
        // False while the project may not be left (a generation runs); its audio is then kept.
        std::function<bool()> mayLeave;
        // Installs the window's check before it leaves the Projects workspace, closes or quits;
        // an empty function removes it. Absent where no window asks.
        std::function<void(std::function<bool()>)> setSaveBeforeLeaving = {};
        // Where unsaved work goes when the project cannot be written; empty means
        // <data folder>/Quenla/Recovered Projects.
        QString recoveryDirectory = {};
    };

    static constexpr int kAutosaveDelayMilliseconds = 800;

    explicit ProjectAutosave(Inputs inputs, QObject *parent = nullptr);

    bool isDirty() const { return m_isDirty; }
    const std::optional<QString> &saveErrorMessage() const { return m_saveErrorMessage; }
    // The pending autosave: active while one waits.
    const QTimer &autosaveTimer() const { return m_autosave; }

    void markDirty();
    // True when nothing is left unstored.
    bool saveNow();
    // The window's and the Back button's check: refuses while the project may not be left,
    // else saves.
    bool prepareToLeave();

    // The screen came: the window asks before it leaves.
    void watchLeaving();
    // The screen went: the window no longer asks and no autosave waits.
    void stopWatching();
    // The editor is going: the work is saved, or kept in a recovery copy, and the audio no take
    // uses is removed.
    void keepWork();

signals:
    void isDirtyChanged();
    void saveErrorMessageChanged();

private:
    void setDirty(bool dirty);
    void setSaveErrorMessage(std::optional<QString> message);
    bool projectIsStored(const QUuid &id) const;
    // Writes `project` where the user can find it; the file's path, or empty.
    QString writeRecoveryCopy(const Project &project) const;

    Inputs m_inputs;
    bool m_isDirty = false;
    std::optional<QString> m_saveErrorMessage;
    QTimer m_autosave;
};

} // namespace quenla
