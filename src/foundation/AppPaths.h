#pragma once

#include <QString>

namespace quenla::AppPaths {

inline constexpr const char *kBundleIdentifier = "com.quenla.app";

// $XDG_DATA_HOME/Quenla (~/.local/share/Quenla): every store of the application lives here.
QString supportDirectory();
// $XDG_CONFIG_HOME/Quenla (~/.config/Quenla): the defaults file.
QString configDirectory();
// The folder of the running program.
QString executableDirectory();
// <prefix>/share/quenla beside the program's bin/ (the build tree has the same layout).
QString resourceDirectory();
// <prefix>/libexec/quenla.
QString helperDirectory();

} // namespace quenla::AppPaths
