#pragma once

#include <string>
#include <string_view>

namespace quenla {

// Standard base64 with padding and without line breaks.
std::string base64Encode(std::string_view bytes);

// A new random UUID in the canonical upper-case 36-character form.
std::string newUuidText();

// Whether `name` is an upper-case UUID followed by `suffix`.
bool isUuidName(std::string_view name, std::string_view suffix);

// `text` without the white space and line breaks (Unicode's White_Space) at both of its ends.
// The text is UTF-8; a malformed sequence counts as no white space.
std::string trimWhiteSpace(std::string_view text);

// `bytes` as UTF-8, each malformed sequence replaced by U+FFFD.
std::string repairUtf8(std::string_view bytes);

// `text` with its ASCII letters in lower case.
std::string asciiLower(std::string_view text);

} // namespace quenla
