#pragma once

#include <QString>

namespace quenla {

class DefaultsStore;

// Where the open and save panels start: the folder the user last chose in that kind of panel,
// kept in the settings, else the user's Documents folder, else the home folder; never the
// process's working directory, which the user never chose.
inline constexpr const char *kLastImportFolderKey = "com.quenla.panels.lastImportFolder";
inline constexpr const char *kLastExportFolderKey = "com.quenla.panels.lastExportFolder";

// `defaults` may be absent: the panel then starts in Documents or home and remembers nothing.
QString filePanelStartFolder(const DefaultsStore *defaults, const char *key);
// Keeps the folder of `chosenFile` under `key`.
void rememberFilePanelFolder(DefaultsStore *defaults, const char *key, const QString &chosenFile);

} // namespace quenla
