#pragma once

#include "foundation/CancellationToken.h"

#include <QByteArray>
#include <QString>

#include <memory>

class GlobalParamsIniter;
class PDFDoc;
class TextOutputDev;

namespace quenla {

// The whole of one PDF file in memory, shared by the readers of one import: each parses this one
// copy instead of reading the file again a few hundred bytes at a time.
using PdfBytes = std::shared_ptr<const QByteArray>;

// The bytes of the file at `path`; null when it cannot be read, or is too large to hold in memory
// (its readers then read the file itself).
PdfBytes readPdfBytes(const QString &path);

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
    // Opens the document from `bytes` when given (they stay alive as long as the reader), else from
    // the file at `path`.
    explicit PdfTextReader(const QString &path, PdfBytes bytes = {});
    ~PdfTextReader();
    PdfTextReader(const PdfTextReader &) = delete;
    PdfTextReader &operator=(const PdfTextReader &) = delete;

    // False when the file could not be read as a PDF.
    bool isOpen() const;
    // True when the file is a PDF that cannot be opened without its user password.
    bool needsPassword() const;
    int pageCount() const;
    // The text of the page at `index` (from 0). Stops with CancellationError when the token is
    // cancelled while the page is read.
    QString pageText(int index, const CancellationToken &cancellation = {});

private:
    PdfBytes m_bytes;
    std::unique_ptr<GlobalParamsIniter> m_settings;
    std::unique_ptr<PDFDoc> m_document;
    std::unique_ptr<TextOutputDev> m_device;
};

// Replaces the Latin ligature characters (U+FB00 to U+FB06) with the letters they stand for.
QString foldLigatures(QString text);

} // namespace quenla
