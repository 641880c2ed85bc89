#pragma once

#include <QString>

namespace quenla::AppInfo {

// The version people read ("0.1.0"): the project's version when it was built.
QString shortVersion();
// The build, which orders releases: the build number given when it was configured.
QString buildVersion();

// The texts the reports and the update service show for a missing version: `missing` for an empty
// `value`.
inline QString orFallback(const QString &value, const QString &missing)
{
    return value.isEmpty() ? missing : value;
}

} // namespace quenla::AppInfo
