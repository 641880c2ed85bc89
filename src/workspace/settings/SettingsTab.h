#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

#include <QString>

namespace quenla {

// The five tabs of the settings, in the order the sidebar lists them; the raw value keys each
// sidebar row.
enum class SettingsTab { general, models, automation, storage, updates };

QString rawValue(SettingsTab tab);
template <> std::optional<SettingsTab> fromRawValue<SettingsTab>(const QString &raw);
template <> std::vector<SettingsTab> allCases<SettingsTab>();

// "General", "Models", ...: shown as written.
QString title(SettingsTab tab);
// The symbol of the tab's sidebar row ("gearshape", "cpu", ...).
QString systemImage(SettingsTab tab);

} // namespace quenla
