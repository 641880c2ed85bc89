#include "documents/PdfPageText.h"

#include "foundation/Logging.h"

#include <ErrorCodes.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Stream.h>
#include <TextOutputDev.h>
#include <goo/GooString.h>

#include <QFile>
#include <QRectF>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace quenla {

namespace {

// Poppler's complaints about damaged files belong in our log, not on stderr.
void logPopplerMessage(ErrorCategory, Goffset, const char *message)
{
    qCDebug(lcDocuments) << "poppler:" << message;
}

bool shouldAbort(void *data)
{
    const auto *token = static_cast<const CancellationToken *>(data);
    return token && token->isCancelled();
}

// A line's text is a stretch of the page's one buffer: the lines are made one after another,
// and each string of its own would cost an allocation or more.
struct Line {
    qsizetype start;
    qsizetype length;
    QRectF box;
};

struct Block {
    std::vector<Line> lines;
    QRectF box;
};

// A line that starts above the previous one or beside it belongs to another column or block; a
// clear vertical gap or a change of type size (a heading) ends a paragraph. Word boxes span the
// font's ascent and descent, so lines of running text almost touch.
bool startsNewParagraph(const QRectF &previousLine, const QRectF &next)
{
    const qreal height = previousLine.height();
    const qreal nextHeight = next.height();
    const qreal tallest = std::max(height, nextHeight);
    if (tallest <= 0)
        return false;
    if (next.top() < previousLine.top() - 0.5 * height)
        return true;
    if (next.left() > previousLine.right() || next.right() < previousLine.left())
        return true;
    if (next.top() - previousLine.bottom() > 0.5 * tallest)
        return true;
    return std::abs(nextHeight - height) > 0.25 * tallest;
}

QRectF boxOf(const TextWord &word)
{
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    word.getBBox(&xMin, &yMin, &xMax, &yMax);
    return QRectF(xMin, yMin, xMax - xMin, yMax - yMin);
}

// Appends the word's characters to `text`. Words of the Basic Multilingual Plane, nearly all
// of them, are copied code unit for code unit; any other goes through QString::fromUcs4, whose
// reading (a leading byte-order mark dropped, say) the text has always had.
void appendTextOf(const TextWord &word, QString &text)
{
    static_assert(sizeof(Unicode) == sizeof(char32_t));
    const int length = word.getLength();
    if (length <= 0)
        return;
    const Unicode *characters = word.getChar(0);
    const bool basic =
        characters[0] != 0xFEFF && std::all_of(characters, characters + length, [](Unicode c) {
            return c < 0xD800 || (c >= 0xE000 && c <= 0xFFFF);
        });
    if (!basic) {
        text += QString::fromUcs4(reinterpret_cast<const char32_t *>(characters), length);
        return;
    }
    const qsizetype start = text.size();
    text.resize(start + length);
    QChar *out = text.data() + start;
    for (int i = 0; i < length; ++i)
        out[i] = QChar(char16_t(characters[i]));
}

// The words in reading order, joined into lines where the layout runs one word on into the next;
// the lines' texts go one after another into `buffer`.
std::vector<Line> linesOf(TextWordList &words, QString &buffer)
{
    std::vector<Line> lines;
    const TextWord *previous = nullptr;
    for (int i = 0; i < words.getLength(); ++i) {
        const TextWord *word = words.get(i);
        if (previous && previous->nextWord() == word) {
            Line &line = lines.back();
            if (previous->hasSpaceAfter())
                buffer += u' ';
            appendTextOf(*word, buffer);
            line.length = buffer.size() - line.start;
            line.box = line.box.united(boxOf(*word));
        } else {
            const qsizetype start = buffer.size();
            appendTextOf(*word, buffer);
            lines.push_back({start, buffer.size() - start, boxOf(*word)});
        }
        previous = word;
    }
    return lines;
}

std::vector<Block> blocksOf(std::vector<Line> lines)
{
    std::vector<Block> blocks;
    for (Line &line : lines) {
        if (blocks.empty() || startsNewParagraph(blocks.back().lines.back().box, line.box)) {
            blocks.push_back({{}, line.box});
        } else {
            blocks.back().box = blocks.back().box.united(line.box);
        }
        blocks.back().lines.push_back(std::move(line));
    }
    return blocks;
}

// Splits the blocks where a band of empty space runs across all of them, along x (a column
// gutter) or along y; returns false when there is none.
template <class Start, class End>
bool cutAlong(std::vector<Block> &blocks, std::vector<std::vector<Block>> &parts, qreal minimumGap,
              Start start, End end)
{
    std::sort(blocks.begin(), blocks.end(),
              [&](const Block &a, const Block &b) { return start(a.box) < start(b.box); });
    parts.clear();
    parts.emplace_back();
    qreal reach = end(blocks.front().box);
    for (Block &block : blocks) {
        if (!parts.back().empty() && start(block.box) > reach + minimumGap)
            parts.emplace_back();
        reach = std::max(reach, end(block.box));
        parts.back().push_back(std::move(block));
    }
    if (parts.size() > 1)
        return true;
    blocks = std::move(parts.front());
    return false;
}

// Reading order by recursive cuts: columns first, so that a page of two columns reads the whole
// left one before the right one; then bands from top to bottom (a title above the columns).
void orderBlocks(std::vector<Block> blocks, qreal gutter, std::vector<Block> &ordered)
{
    if (blocks.size() < 2) {
        for (Block &block : blocks)
            ordered.push_back(std::move(block));
        return;
    }
    const std::vector<Block> original = blocks;
    std::vector<std::vector<Block>> parts;
    if (cutAlong(
            blocks, parts, gutter, [](const QRectF &r) { return r.left(); },
            [](const QRectF &r) { return r.right(); }) ||
        cutAlong(
            blocks, parts, 0, [](const QRectF &r) { return r.top(); },
            [](const QRectF &r) { return r.bottom(); })) {
        for (auto &part : parts)
            orderBlocks(std::move(part), gutter, ordered);
        return;
    }
    // No clean cut: keep the order the layout analysis found.
    for (const Block &block : original)
        ordered.push_back(block);
}

} // namespace

QString foldLigatures(QString text)
{
    static const char16_t *const expansions[] = {u"ff", u"fi", u"fl", u"ffi", u"ffl", u"st", u"st"};
    const auto isLigature = [](QChar c) { return c.unicode() >= 0xFB00 && c.unicode() <= 0xFB06; };
    if (std::none_of(text.cbegin(), text.cend(), isLigature))
        return text;
    QString folded;
    folded.reserve(text.size() + 16);
    for (QChar c : text) {
        if (isLigature(c))
            folded += QStringView(expansions[c.unicode() - 0xFB00]);
        else
            folded += c;
    }
    return folded;
}

PdfBytes readPdfBytes(const QString &path)
{
    // Beyond this a file is read from disk by each reader rather than held whole in memory.
    constexpr qint64 largestHeld = qint64(256) << 20;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > largestHeld)
        return {};
    auto bytes = std::make_shared<QByteArray>(file.readAll());
    if (file.error() != QFileDevice::NoError || bytes->size() != file.size())
        return {};
    return bytes;
}

} // namespace quenla

// In the library beside Poppler (pdfstream/).
extern "C" BaseStream *quenla_pdf_memory_stream(const char *bytes, Goffset length);

namespace quenla {

namespace {

std::unique_ptr<PDFDoc> openDocument(const QString &path, const PdfBytes &bytes)
{
    if (bytes) {
        // The document owns the stream, the stream only borrows the shared bytes.
        BaseStream *stream = quenla_pdf_memory_stream(bytes->constData(), bytes->size());
        return std::make_unique<PDFDoc>(stream);
    }
    return std::make_unique<PDFDoc>(
        std::make_unique<GooString>(QFile::encodeName(path).toStdString()));
}

} // namespace

PdfTextReader::PdfTextReader(const QString &path, PdfBytes bytes)
    : m_bytes(std::move(bytes))
    , m_settings(std::make_unique<GlobalParamsIniter>(&logPopplerMessage))
    , m_document(openDocument(path, m_bytes))
    , m_device(std::make_unique<TextOutputDev>(nullptr, false, 0, false, false))
{
}

PdfTextReader::~PdfTextReader() = default;

bool PdfTextReader::isOpen() const
{
    return m_document->isOk() && m_device->isOk();
}

bool PdfTextReader::needsPassword() const
{
    return !m_document->isOk() && m_document->getErrorCode() == errEncrypted;
}

int PdfTextReader::pageCount() const
{
    return isOpen() ? m_document->getNumPages() : 0;
}

QString PdfTextReader::pageText(int index, const CancellationToken &cancellation)
{
    if (index < 0 || index >= pageCount())
        return {};
    // At 72 dpi and unrotated: the word boxes are in the page's own points.
    m_document->displayPageSlice(m_device.get(), index + 1, 72, 72, 0, false, false, false, -1, -1,
                                 -1, -1, &shouldAbort,
                                 const_cast<CancellationToken *>(&cancellation));
    cancellation.throwIfCancelled();
    const std::unique_ptr<TextWordList> words = m_device->makeWordList();
    if (!words)
        return {};
    QString buffer;
    std::vector<Line> lines = linesOf(*words, buffer);
    if (lines.empty())
        return {};
    std::vector<qreal> heights;
    heights.reserve(lines.size());
    for (const Line &line : lines)
        heights.push_back(line.box.height());
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    const qreal gutter = 0.5 * heights[heights.size() / 2];
    const qsizetype lineCount = qsizetype(lines.size());

    std::vector<Block> ordered;
    orderBlocks(blocksOf(std::move(lines)), gutter, ordered);

    QString text;
    text.reserve(buffer.size() + 2 * lineCount);
    const Line *previous = nullptr;
    for (const Block &block : ordered) {
        for (const Line &line : block.lines) {
            if (previous)
                text += startsNewParagraph(previous->box, line.box) ? u"\n\n" : u"\n";
            text += QStringView(buffer).mid(line.start, line.length);
            previous = &line;
        }
    }
    return foldLigatures(std::move(text));
}

} // namespace quenla
