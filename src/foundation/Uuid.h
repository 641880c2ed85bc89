#pragma once

#include <QString>
#include <QUuid>

#include <optional>

namespace quenla {

// Canonical upper-case 36-character form without braces.
QString uuidText(const QUuid &uuid);
// Accepts the 36-character form in either case; braces and other forms are refused.
std::optional<QUuid> parseUuid(QStringView text);

} // namespace quenla
