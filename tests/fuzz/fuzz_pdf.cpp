// The PDF import: any bytes either import or fail with an error.

#include "FuzzSupport.h"

#include "documents/DocumentImportService.h"

using namespace quenla;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::ensureApplication();
    const QString path = fuzz::writeInput(data, size, QStringLiteral("input.pdf"));
    try {
        DocumentImportService().importPDFSynchronously(path, {});
    } catch (const std::exception &) {
    }
    return 0;
}
