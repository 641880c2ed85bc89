/*
 * Maps each settings tab to its raw value, title and symbol name through three constant tables.
 * The raw-value table serves both directions and also supplies the list of all cases, while the
 * other two are read by tab alone.
 */
#include "workspace/settings/SettingsTab.h"

namespace quenla {

namespace {

// A new tab needs an entry here and in the two tables below, with the count of 5 raised in each.
// An entry left out here would also be absent from allCases and fromRawValue.
constexpr RawValueTable<SettingsTab, 5> kRawValues{{
    {SettingsTab::general, u"general"},
    {SettingsTab::models, u"models"},
    {SettingsTab::automation, u"automation"},
    {SettingsTab::storage, u"storage"},
    {SettingsTab::updates, u"updates"},
}};

// Kept apart from the raw values, so a title can be reworded without changing the key that
// fromRawValue looks up.
constexpr RawValueTable<SettingsTab, 5> kTitles{{
    {SettingsTab::general, u"General"},
    {SettingsTab::models, u"Models"},
    {SettingsTab::automation, u"Automation"},
    {SettingsTab::storage, u"Storage"},
    {SettingsTab::updates, u"Updates"},
}};

constexpr RawValueTable<SettingsTab, 5> kSymbols{{
    {SettingsTab::general, u"gearshape"},
    {SettingsTab::models, u"cpu"},
    {SettingsTab::automation, u"terminal"},
    {SettingsTab::storage, u"folder"},
    {SettingsTab::updates, u"arrow.triangle.2.circlepath"},
}};

} // namespace

QString rawValue(SettingsTab tab)
{
    return rawValueIn(kRawValues, tab);
}

template <> std::optional<SettingsTab> fromRawValue<SettingsTab>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

template <> std::vector<SettingsTab> allCases<SettingsTab>()
{
    return casesIn(kRawValues);
}

QString title(SettingsTab tab)
{
    return rawValueIn(kTitles, tab);
}

QString systemImage(SettingsTab tab)
{
    return rawValueIn(kSymbols, tab);
}

} // namespace quenla
