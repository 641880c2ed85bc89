#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string_view>
#include <vector>

namespace quenla {

// Canonical upper-case 36-character form without braces.
QString uuidText(const QUuid &uuid);
// Accepts the 36-character form in either case; braces and other forms are refused.
std::optional<QUuid> parseUuid(QStringView text);
// The same from UTF-8 text.
std::optional<QUuid> parseUuid(std::string_view utf8);
// `count` random (version 4) UUIDs, as QUuid::createUuid makes them, from one draw of the
// system's generator instead of one draw each: a paste of hundreds of clips names them all.
std::vector<QUuid> freshUuids(size_t count);

} // namespace quenla
