#pragma once

#include "foundation/CancellationToken.h"

#include <QString>

namespace Poppler {
class Page;
}

namespace quenla {

// The plain text of one PDF page in reading order, rebuilt from the page's word boxes: words of a
// line joined as the layout spaces them, lines joined with one line feed, and a blank line where
// the layout starts a new paragraph, block or column. Ligature glyphs come out as their letters.
// Stops with CancellationError when the token is cancelled while the page is read.
QString pdfPageText(const Poppler::Page &page, const CancellationToken &cancellation = {});

// Replaces the Latin ligature characters (U+FB00 to U+FB06) with the letters they stand for.
QString foldLigatures(QString text);

} // namespace quenla
