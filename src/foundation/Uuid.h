#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string_view>

namespace quenla {

// Canonical upper-case 36-character form without braces.
QString uuidText(const QUuid &uuid);
// Accepts the 36-character form in either case; braces and other forms are refused.
std::optional<QUuid> parseUuid(QStringView text);
// The same from UTF-8 text.
std::optional<QUuid> parseUuid(std::string_view utf8);

} // namespace quenla
