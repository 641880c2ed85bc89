#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace quenla {

// Registers the read-aloud host with the user's browsers: a native-messaging manifest per
// browser that points at this copy's quenla-read-aloud-host. The launch runs it off the GUI
// thread at every start, so that a moved or renewed copy takes the browsers with it.
namespace ReadAloudHostInstallService {

// One file to write: where it belongs and its whole content.
struct Manifest {
    QString path;
    QByteArray data;
    bool operator==(const Manifest &) const = default;
};

// Where the registration looks; `current()` reads it from this process and its environment.
struct Place {
    QString helperPath;            // the host program of this copy
    QString home;                  // the user's home folder
    QString configHome;            // $XDG_CONFIG_HOME when absolute, else ~/.config
    QString tempPath;              // the temporary folder, where AppImage mounts its copies
    bool runsFromAppImage = false; // $APPIMAGE is set
    bool runsInFlatpak = false;    // /.flatpak-info exists

    static Place current();
};

inline constexpr char hostName[] = "com.quenla.readaloud";

// The allowed extensions, fixed when the program is built.
QString chromiumOrigin();
QString firefoxAddOnID();

// The manifest of `helperPath` with the allowed list `key` holding `values`: sorted keys, slashes
// as they are, one line feed at the end.
QByteArray manifestData(const QString &helperPath, const QString &key, const QStringList &values);

// The manifests to write, Chromium's family first and Firefox last.
std::vector<Manifest> manifests(const QString &helperPath, const QString &home,
                                const QString &configHome,
                                const std::function<bool(const QString &)> &directoryExists);

// Writes the manifests whose bytes differ from the file's; a manifest that cannot be written is
// skipped. The paths written, in order.
QStringList write(const std::vector<Manifest> &manifests);

// Registers the host of `place`, unless no browser outside could start it. The paths written.
QStringList registerIfNeeded(const Place &place);
QStringList registerIfNeeded();

} // namespace ReadAloudHostInstallService

} // namespace quenla
