#pragma once

#include "foundation/QuenlaError.h"

#include <QString>

namespace quenla {

// Puts the command-line client on the user's PATH: the link ~/.local/bin/quenla to the client
// that this copy of the program carries in libexec/quenla. The settings' Automation pane calls it.
namespace QuenlaCLIInstallService {

class InstallError : public QuenlaError {
public:
    enum class Kind { existingFile = 1, helperMissing = 2 };
    static InstallError existingFile(const QString &linkPath);
    static InstallError helperMissing();
    Kind kind() const { return m_kind; }

private:
    InstallError(Kind kind, QString description);
    Kind m_kind;
};

QString linkPath();
QString toolPath();

// Whether the link points at this copy's client.
bool isInstalled();
bool isInstalled(const QString &linkPath, const QString &toolPath);

// Makes or renews the link; a link to another copy of the client (one in any
// ".../libexec/quenla/quenla", whether or not that copy still exists) is replaced, anything else
// at the link's place is refused. The new link takes the old one's place in one step.
void install();
void install(const QString &linkPath, const QString &toolPath);

} // namespace QuenlaCLIInstallService

} // namespace quenla
