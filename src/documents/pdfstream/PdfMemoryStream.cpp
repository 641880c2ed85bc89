// See CMakeLists.txt beside this file for why this lives apart from the PDF reader.
#include <Object.h>
#include <Stream.h>

// A stream over `length` bytes at `bytes`, which it borrows: they must outlive it.
extern "C" __attribute__((visibility("default"))) BaseStream *
quenla_pdf_memory_stream(const char *bytes, Goffset length)
{
    return new MemStream(bytes, 0, length, Object(objNull));
}
