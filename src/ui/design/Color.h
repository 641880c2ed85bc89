#pragma once

#include <QColor>
#include <QStringView>

namespace quenla::Color {

// Colour from a hexadecimal text, as written in the design constants: "RRGGBB", "AARRGGBB" or
// "RGB", with any non-alphanumeric characters at either end ("#", blanks) ignored and an optional
// "0x" prefix. Never fails: digits are read up to the first non-hexadecimal character (none read
// gives 0), the form is chosen by the number of characters of the trimmed text, and a text of any
// other length gives an almost invisible colour (red 1, green 1, blue 0, alpha 1 out of 255).
QColor hex(QStringView text);

} // namespace quenla::Color
