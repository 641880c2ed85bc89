/*
 * Hands out two version texts fixed at compile time, each with a default for when its macro is
 * undefined.
 */
#include "reporting/AppInfo.h"

#ifndef QUENLA_SHORT_VERSION
#define QUENLA_SHORT_VERSION ""
#endif
#ifndef QUENLA_BUILD_NUMBER
#define QUENLA_BUILD_NUMBER ""
#endif

namespace quenla::AppInfo {

QString shortVersion()
{
    return QStringLiteral(QUENLA_SHORT_VERSION);
}

QString buildVersion()
{
    return QStringLiteral(QUENLA_BUILD_NUMBER);
}

} // namespace quenla::AppInfo
