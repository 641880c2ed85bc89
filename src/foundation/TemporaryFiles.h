#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace quenla {

// What a crash can leave behind: the hidden ".<name>.<UUID>.incomplete" staging files of
// hiddenTemporarySibling(). A launch removes those that are older than an hour, so that a write
// still under way in another window is never touched.
inline constexpr std::chrono::seconds kStaleTemporaryFileAge{3600};

// Whether `name` (a file name, not a path) is one of the studio's hidden temporary files.
bool isHiddenTemporaryName(const QString &name);

// Removes the studio's hidden temporary files directly in `folder` (not in its sub-folders)
// whose last change is at least `minimumAge` ago. Only regular files of ours are removed, never
// a link or a folder. Returns how many were removed. Blocking: run it off the GUI thread.
int sweepHiddenTemporaryFiles(const QString &folder,
                              std::chrono::seconds minimumAge = kStaleTemporaryFileAge);

// The folders the studio exported audio to, so that a launch can sweep what an export that was
// cut short left beside its destination. Remembered in the support folder, the latest first.
void rememberExportFolder(const QString &folder);
QStringList rememberedExportFolders();

// The launch sweep of every folder the studio stages files in beside History (which its store
// sweeps itself): the queue folder and the remembered export folders. Blocking.
void sweepStudioTemporaryFiles(const QString &queueFolder);

} // namespace quenla
