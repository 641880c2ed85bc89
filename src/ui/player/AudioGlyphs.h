#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace quenla::AudioGlyphs {

// The symbol as an icon in one colour: the design system's own icon when it ships one, else one
// of the audio views' own line drawings (skip buttons, metadata labels, checkmark, ...). An
// unknown name gives a null icon.
QIcon icon(const QString &symbol, const QColor &color = {});
bool exists(const QString &symbol);

} // namespace quenla::AudioGlyphs
