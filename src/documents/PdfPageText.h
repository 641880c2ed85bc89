#pragma once

#include "foundation/CancellationToken.h"

#include <QString>

#include <memory>

class GlobalParamsIniter;
class PDFDoc;
class TextOutputDev;

namespace quenla {

// Reads the pages of one PDF, one after another, from an open document of its own. A page's text
// is in reading order, rebuilt from its word boxes: words of a line joined as the layout spaces
// them, lines joined with one line feed, and a blank line where the layout starts a new
// paragraph, block or column. Ligature glyphs come out as their letters.
//
// One text device serves every page, so that what the document shares between pages (its colour
// profiles, above all, which a device made for each page would build again for each page) is
// prepared once. A reader belongs to one thread at a time.
class PdfTextReader {
public:
    explicit PdfTextReader(const QString &path);
    ~PdfTextReader();
    PdfTextReader(const PdfTextReader &) = delete;
    PdfTextReader &operator=(const PdfTextReader &) = delete;

    // False when the file could not be read as a PDF.
    bool isOpen() const;
    int pageCount() const;
    // The text of the page at `index` (from 0). Stops with CancellationError when the token is
    // cancelled while the page is read.
    QString pageText(int index, const CancellationToken &cancellation = {});

private:
    std::unique_ptr<GlobalParamsIniter> m_settings;
    std::unique_ptr<PDFDoc> m_document;
    std::unique_ptr<TextOutputDev> m_device;
};

// Replaces the Latin ligature characters (U+FB00 to U+FB06) with the letters they stand for.
QString foldLigatures(QString text);

} // namespace quenla
