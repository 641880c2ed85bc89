// The EPUB import, from the zip archive to the text: any bytes either import or fail with an
// error, within the unpacking limits.

#include "FuzzSupport.h"

#include "documents/DocumentImportService.h"
#include "documents/EpubReader.h"

using namespace quenla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(data, size, QStringLiteral("input.epub"));
    try {
        DocumentImportService().importEPUBSynchronously(path, {});
    } catch (const std::exception &) {
    }
    // The content parser on its own as well, for the text of one chapter.
    try {
        EPUBTextParser parser;
        parser.parseData(EPUBTextParser::normalizedContentData(
            QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    } catch (const std::exception &) {
    }
    return 0;
}
