#pragma once

#include <QString>

class QProcess;

namespace quenla {

// The folders that hold the user's texts and voices (History, Queue, the reference voices) are
// readable by the user alone, whatever the umask: the folder 0700, its files 0600.

// Creates `path` with any missing parents, each 0700, and sets the folder itself to 0700 (also a
// folder that an earlier version made with the umask's mode); parents that exist keep their mode.
// False when it cannot be created or is not ours.
bool makePrivateFolder(const QString &path);

// Sets the regular files directly in `folder` that others could read to 0600: files an earlier
// version wrote with the umask's mode. Blocking: run it off the GUI thread.
void makeFilesPrivate(const QString &folder);

// Whether `folder` is a folder that no other user may read (no group or other bits).
bool isPrivateFolder(const QString &folder);

// A file just created in a private folder is set to 0600; elsewhere (an export folder the user
// chose) it keeps the mode the umask gave it. `fd` is the open file, `path` its name.
void matchFolderPrivacy(int fd, const QString &path);
void matchFolderPrivacy(const QString &path);

// Sets `path` to 0600 when others could read it: a file a library wrote with the umask's mode
// (QSettings keeps a file's mode once set, so this is needed once).
void makeFilePrivate(const QString &path);

// Takes group and other access from every file and folder under `root` that is ours, links
// untouched: what tools that set modes of their own (a venv's scripts) leave readable. Blocking:
// run it off the GUI thread.
void makeTreePrivate(const QString &root);

// What a helper program writes (a runtime's packages, a server's downloads) is readable by the
// user alone: the child starts with the umask 077.
void keepChildFilesPrivate(QProcess &process);

} // namespace quenla
