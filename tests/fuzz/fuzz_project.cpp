// The project file's fast reader and writer against the tree coders: whatever the bytes, the fast
// reader either gives nothing (the tree decoder then answers) or the value the tree decoder gives,
// and never reads what the tree decoder refuses; every value read writes the tree's bytes in both
// forms.

#include "FuzzSupport.h"

#include "foundation/Json.h"
#include "foundation/JsonBytesWriter.h"
#include "projects/Project.h"

#include <cstdio>

using namespace quenla;

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &bytes)
{
    std::fprintf(stderr, "%s: %.*s\n", what, int(qMin<qsizetype>(bytes.size(), 2000)),
                 bytes.constData());
    std::abort();
}

template <class T> void compare(const QByteArray &bytes)
{
    std::optional<T> tree;
    try {
        tree = decodeJsonTreeData<T>(bytes);
    } catch (const JsonDecodeError &) {
    }
    const std::optional<T> fast = readJsonFast(bytes, std::type_identity<T>{});
    if (!fast)
        return;
    if (!tree)
        fail("the fast reader read what the tree decoder refuses", bytes);
    if (!(*fast == *tree))
        fail("the fast reader and the tree decoder read different values", bytes);
    for (const JsonFormat format : {JsonFormat::Compact, JsonFormat::Pretty}) {
        QByteArray ours;
        QByteArray theirs;
        try {
            theirs = encodeJsonTreeData(*fast, format);
        } catch (const JsonEncodeError &) {
            continue;
        }
        try {
            ours = encodeJsonData(*fast, format);
        } catch (const JsonEncodeError &) {
            fail("the fast writer refuses what the tree writes", bytes);
        }
        if (ours != theirs)
            fail("the fast writer and the tree write different bytes", bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    compare<Timeline>(bytes);
    compare<Project>(bytes);
    return 0;
}
