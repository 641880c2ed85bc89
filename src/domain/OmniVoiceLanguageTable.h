#pragma once

#include <array>

namespace quenla::omnivoice_detail {

struct LanguageRow {
    const char16_t *code;
    const char16_t *englishName;
};

// Generated from the model's own language map (scripts/generate-omnivoice-table.py).
extern const std::array<LanguageRow, 646> kLanguageTable;

} // namespace quenla::omnivoice_detail
