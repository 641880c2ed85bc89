#pragma once

#include <QString>
#include <QStringView>

namespace quenla {

// The key under which two speaker names count as the same name: folded for case, diacritics and
// character width; apostrophes and primes (' ` ´ ‘ ’ ‛ ′) deleted; runs of white space squeezed
// to one space; trimmed; lower-cased. "Café  D’Or" and "cafe d'or" both give "cafe dor".
QString nameKey(QStringView text);

} // namespace quenla
