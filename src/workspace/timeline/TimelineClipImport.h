#pragma once

#include "foundation/TaskScope.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <qcoro/qcorotask.h>

namespace quenla {

class ProjectsService;
class TimelineDocument;
class TimelinePlayer;
class ToastManager;

// Media import onto the timeline. The file is copied into the project's audio folder and
// measured on a worker; the imported clip is then added at its start to the timeline as it is by
// then, selected alone, unless the editor has gone meanwhile (the copy is then removed). What an
// import that a crash cut short left in the folder is swept away when an editor opens.
class TimelineClipImport : public QObject {
    Q_OBJECT

public:
    TimelineClipImport(TimelineDocument &document, const QUuid &projectID,
                       ProjectsService &projectsService, const TimelinePlayer &player,
                       ToastManager &toasts, QObject *parent = nullptr);
    ~TimelineClipImport() override;

    void importClip(const QString &path, double startTime);
    // A file chosen in the open dialog: after the last media clip.
    void importFromDialog(const QString &path);
    // A drop on the media lane: the first local file it names, at the playhead.
    void importDropped(const QList<QUrl> &urls, const QString &text = {});
    // Imports copying or measuring at this moment.
    int runningImports() const { return m_runningImports; }

signals:
    // An import ended, whether it added a clip or not.
    void importFinished();

private:
    QCoro::Task<void> runImport(QString path, double startTime, CancellationToken token);

    TimelineDocument &m_document;
    QUuid m_projectID;
    ProjectsService &m_projectsService;
    const TimelinePlayer &m_player;
    ToastManager &m_toasts;
    int m_runningImports = 0;
    int m_nextImportSlot = 0;
    // Last, so that its tasks are cancelled before anything they read goes.
    TaskScope m_tasks;
};

} // namespace quenla
