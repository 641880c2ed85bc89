// The script markup: whatever the text, writing its decoding gives a body that reads back as the
// same document and writes as the same text again, so that what the editor shows and the voice
// speaks never changes from one open to the next. The bytes are taken as UTF-8 and, so that lone
// surrogates come in too, as UTF-16.

#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"

#include <QUuid>

#include <cstdio>

using namespace quenla;

namespace {

[[noreturn]] void fail(const char *what, const QString &markup)
{
    std::fprintf(stderr, "%s: %s\n", what, markup.toUtf8().constData());
    std::abort();
}

void check(const QString &markup)
{
    const ScriptDocument document = ScriptMarkupCodec::decode(markup);
    bool previousWasText = false;
    for (const ScriptDocument::Run &run : document.runs) {
        const auto *text = run.asText();
        if (text && (text->text.isEmpty() || previousWasText))
            fail("an empty text run or two text runs in a row", markup);
        previousWasText = text != nullptr;
    }
    const QString written = ScriptMarkupCodec::encode(document);
    // Writing only drops blanks around hint parts and upper-cases ids; a ")" at the end of a
    // phonetic part takes a blank that was there before.
    if (written.size() > markup.size())
        fail("the written body is longer than the body read", markup);
    if (!(ScriptMarkupCodec::decode(written) == document))
        fail("the written body reads back as another document", markup);
    if (ScriptMarkupCodec::encode(ScriptMarkupCodec::decode(written)) != written)
        fail("the written body is written differently the next time", markup);
    static const QUuid scriptID = QUuid::fromString(u"0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    if (!(ScriptSegmenter::segmentMarkup(markup, scriptID) ==
          ScriptSegmenter::segment(document, scriptID)))
        fail("the one-pass segmenter reads the body differently", markup);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    check(QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size)));
    check(QString(reinterpret_cast<const QChar *>(data), qsizetype(size / 2)));
    return 0;
}
