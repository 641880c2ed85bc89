#pragma once

#include <QColor>

namespace quenla::OBInk {

// The first-run flow's ink: text, secondary text and the accent that tints every control.
const QColor &primary();
const QColor &secondary();
const QColor &accent();

} // namespace quenla::OBInk
