#pragma once

#include <QString>

namespace quenla {

// 127.0.0.1, ::1 or localhost: a host that plain http may be used with, since nothing sent to it
// leaves the computer.
bool isLoopbackHost(const QString &host);

} // namespace quenla
