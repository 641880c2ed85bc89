#pragma once

#include <QString>
#include <QStringList>

// The display colours of speakers, as six hexadecimal digits.
namespace quenla::SpeakerPalette {

const QStringList &colors();

// The first palette colour not in `inUse` (exact, case-sensitive); when all are taken, the colour
// at the position of the list's length, wrapping around.
QString nextColor(const QStringList &inUse);

} // namespace quenla::SpeakerPalette
