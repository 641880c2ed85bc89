#include "projects/ScriptSegmenter.h"

#include "foundation/BackgroundPool.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "projects/ScriptMarkupCodec.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace quenla::ScriptSegmenter {

namespace {

// "<UPPER-CASE UUID>:segment:" or "document:segment:", the fixed part of every segment's name.
QByteArray namePrefix(const std::optional<QUuid> &scriptID)
{
    QByteArray prefix = scriptID ? uuidText(*scriptID).toLatin1() : QByteArrayLiteral("document");
    prefix += ":segment:";
    return prefix;
}

// The round constants of SHA-256.
alignas(16) constexpr quint32 kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

#if defined(__x86_64__)
// One block through the processor's SHA extensions, where it has them: a tenth of the time of
// the plain rounds below.
__attribute__((target("sha,sse4.1"))) void
compressWithShaExtensions(quint32 state[8], const uchar *block, const quint32 *k)
{
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bULL, 0x0405060700010203ULL);
    __m128i cdab =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state)), 0xB1);
    __m128i efgh =
        _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(state + 4)), 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);
    const __m128i abefBefore = abef;
    const __m128i cdghBefore = cdgh;
    __m128i words[16];
    for (int group = 0; group < 16; ++group) {
        if (group < 4) {
            words[group] = _mm_shuffle_epi8(
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * group)), byteSwap);
        } else {
            words[group] = _mm_sha256msg2_epu32(
                _mm_add_epi32(_mm_sha256msg1_epu32(words[group - 4], words[group - 3]),
                              _mm_alignr_epi8(words[group - 1], words[group - 2], 4)),
                words[group - 1]);
        }
        __m128i message = _mm_add_epi32(
            words[group], _mm_loadu_si128(reinterpret_cast<const __m128i *>(k + 4 * group)));
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, message);
        message = _mm_shuffle_epi32(message, 0x0E);
        abef = _mm_sha256rnds2_epu32(abef, cdgh, message);
    }
    abef = _mm_add_epi32(abef, abefBefore);
    cdgh = _mm_add_epi32(cdgh, cdghBefore);
    const __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    const __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

bool hasShaExtensions()
{
    static const bool has = [] {
        unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
        if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
            return false;
        const bool sha = (ebx >> 29) & 1;
        __get_cpuid(1, &eax, &ebx, &ecx, &edx);
        const bool sse41 = (ecx >> 19) & 1;
        return sha && sse41;
    }();
    return has;
}
#endif

// SHA-256 of a short name, without the set-up that QCryptographicHash pays on every call: a long
// script derives one id per segment on every edit.
class Sha256 {
public:
    static std::array<uchar, 32> of(QByteArrayView data)
    {
        Sha256 hash;
        const auto *bytes = reinterpret_cast<const uchar *>(data.data());
        const size_t size = size_t(data.size());
        size_t at = 0;
        for (; at + 64 <= size; at += 64)
            hash.compress(bytes + at);
        // The rest, the 0x80 marker, zeros and the length in bits, in one or two blocks.
        uchar tail[128] = {};
        const size_t rest = size - at;
        std::memcpy(tail, bytes + at, rest);
        tail[rest] = 0x80;
        const size_t blocks = rest + 9 <= 64 ? 1 : 2;
        const quint64 bits = quint64(size) * 8;
        for (int i = 0; i < 8; ++i)
            tail[blocks * 64 - 1 - size_t(i)] = uchar(bits >> (8 * i));
        for (size_t block = 0; block < blocks; ++block)
            hash.compress(tail + 64 * block);
        std::array<uchar, 32> digest;
        for (int i = 0; i < 8; ++i) {
            for (int j = 0; j < 4; ++j)
                digest[size_t(4 * i + j)] = uchar(hash.m_state[i] >> (24 - 8 * j));
        }
        return digest;
    }

private:
    static quint32 rotate(quint32 x, int n) { return (x >> n) | (x << (32 - n)); }

    void compress(const uchar *block)
    {
#if defined(__x86_64__)
        if (hasShaExtensions()) {
            compressWithShaExtensions(m_state, block, kRoundConstants);
            return;
        }
#endif
        const quint32 *k = kRoundConstants;

        quint32 w[64];
        for (int i = 0; i < 16; ++i)
            w[i] = quint32(block[4 * i]) << 24 | quint32(block[4 * i + 1]) << 16 |
                   quint32(block[4 * i + 2]) << 8 | quint32(block[4 * i + 3]);
        for (int i = 16; i < 64; ++i) {
            const quint32 s0 = rotate(w[i - 15], 7) ^ rotate(w[i - 15], 18) ^ (w[i - 15] >> 3);
            const quint32 s1 = rotate(w[i - 2], 17) ^ rotate(w[i - 2], 19) ^ (w[i - 2] >> 10);
            w[i] = w[i - 16] + s0 + w[i - 7] + s1;
        }
        quint32 a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3];
        quint32 e = m_state[4], f = m_state[5], g = m_state[6], h = m_state[7];
        for (int i = 0; i < 64; ++i) {
            const quint32 t1 = h + (rotate(e, 6) ^ rotate(e, 11) ^ rotate(e, 25)) +
                               ((e & f) ^ (~e & g)) + k[i] + w[i];
            const quint32 t2 =
                (rotate(a, 2) ^ rotate(a, 13) ^ rotate(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        m_state[0] += a;
        m_state[1] += b;
        m_state[2] += c;
        m_state[3] += d;
        m_state[4] += e;
        m_state[5] += f;
        m_state[6] += g;
        m_state[7] += h;
    }

    quint32 m_state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                          0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
};

// The first 16 bytes of the SHA-256 of the name, with the version 5 and RFC 4122 variant bits set.
// No namespace is prepended, so this is not a name-based UUID of the RFC: the ids must match those
// already linked to clips in saved projects.
QUuid stableUUID(QByteArrayView name)
{
    std::array<uchar, 32> bytes = Sha256::of(name);
    bytes[6] = uchar(0x50 | (bytes[6] & 0x0F));
    bytes[8] = uchar(0x80 | (bytes[8] & 0x3F));
    return QUuid::fromRfc4122(QByteArrayView(bytes.data(), 16));
}

QUuid segmentID(const QByteArray &prefix, qsizetype ordinal)
{
    char name[96];
    const auto length = std::min<qsizetype>(prefix.size(), 64);
    std::memcpy(name, prefix.constData(), static_cast<size_t>(length));
    const auto end = std::to_chars(name + length, name + sizeof name, ordinal).ptr;
    return stableUUID(QByteArrayView(name, end - name));
}

} // namespace

QUuid stableSegmentID(const std::optional<QUuid> &scriptID, qsizetype ordinal)
{
    return segmentID(namePrefix(scriptID), ordinal);
}

namespace {

} // namespace

// Where one speaker block lies in a markup string, as a segmentation that follows edits keeps it.
struct BlockSpan {
    // The block's pill (none for the first block, the text before every pill) and its text.
    qsizetype start = 0;
    qsizetype bodyStart = 0;
    // Its segment's place among the segments; none for a blank block.
    qsizetype segment = -1;
    int tags = 0;
    // Whether a "((" before the block's end may still be waiting for its "))": a hint could then
    // reach across the next pill once the text after it changes.
    bool openHintAfter = false;
};

namespace {

// The blocks of a script as its runs come in; each pill closes the block before it. With a list
// of spans, where each block lies in the markup is recorded too. A negative first ordinal leaves
// the segments' ids to the caller (a piece cut before the number of segments before it is known).
class Blocks final : public ScriptMarkupCodec::RunVisitor {
public:
    Blocks(const std::optional<QUuid> &scriptID, size_t pills, qsizetype firstOrdinal = 0,
           QStringView markup = {}, std::vector<BlockSpan> *spans = nullptr)
        : m_prefix(namePrefix(scriptID))
        , m_firstOrdinal(firstOrdinal)
        , m_markup(markup)
        , m_spans(spans)
    {
        m_segments.reserve(pills + 1);
        // The buffers keep their capacity from block to block.
        m_display.reserve(256);
        m_spoken.reserve(256);
        if (m_spans)
            m_spans->push_back({});
    }

    void text(QStringView text) override
    {
        m_display += text;
        if (m_hasHint)
            m_spoken += text;
        m_cursor = offsetOf(text) + text.size();
    }

    void expressionTag(QStringView name) override
    {
        for (QString *buffer : {&m_display, &m_spoken}) {
            if (buffer == &m_spoken && !m_hasHint)
                continue;
            *buffer += u'[';
            *buffer += name;
            *buffer += u']';
        }
        m_cursor = offsetOf(name) + name.size() + 1;
        if (m_spans)
            ++m_spans->back().tags;
    }

    void pronunciationHint(QStringView display, QStringView phonetic) override
    {
        if (!m_hasHint)
            m_spoken = m_display;
        m_display += display;
        m_spoken += phonetic;
        m_hasHint = true;
        // The hint ends at the first "))" after its phonetic part, as the decoder finds it.
        if (m_spans)
            m_cursor = m_markup.indexOf(u"))", offsetOf(phonetic) + phonetic.size()) + 2;
    }

    void speakerPill(const QUuid &speakerID) override
    {
        closeBlock();
        m_speaker = speakerID;
        if (m_spans) {
            // A pill follows the run before it at once; it ends at its first ">>".
            const qsizetype start = m_cursor;
            m_cursor = m_markup.indexOf(u">>", start + 10) + 2;
            m_spans->push_back({.start = start, .bodyStart = m_cursor});
        }
    }

    std::vector<Segment> finish()
    {
        closeBlock();
        return std::move(m_segments);
    }

private:
    qsizetype offsetOf(QStringView view) const
    {
        return m_spans ? qsizetype(view.data() - m_markup.data()) : 0;
    }

    void closeBlock()
    {
        QString text = trimmedWhitespaceAndNewlines(m_display);
        if (!text.isEmpty()) {
            QString spokenText = m_hasHint ? trimmedWhitespaceAndNewlines(m_spoken) : text;
            if (m_spans)
                m_spans->back().segment = qsizetype(m_segments.size());
            const QUuid id =
                m_firstOrdinal < 0
                    ? QUuid()
                    : segmentID(m_prefix,
                                m_firstOrdinal + static_cast<qsizetype>(m_segments.size()));
            m_segments.push_back({id, m_speaker, std::move(text), std::move(spokenText)});
        }
        m_display.resize(0);
        m_spoken.resize(0);
        m_hasHint = false;
    }

    QByteArray m_prefix;
    qsizetype m_firstOrdinal;
    QStringView m_markup;
    std::vector<BlockSpan> *m_spans;
    qsizetype m_cursor = 0;
    std::vector<Segment> m_segments;
    QString m_display;
    // Until the block's first hint the spoken text equals the display text and is not built.
    QString m_spoken;
    bool m_hasHint = false;
    std::optional<QUuid> m_speaker;
};

} // namespace

std::vector<Segment> segment(const ScriptDocument &document, const std::optional<QUuid> &scriptID)
{
    Blocks blocks(scriptID, size_t(std::count_if(
                                document.runs.begin(), document.runs.end(),
                                [](const auto &run) { return run.asSpeakerPill() != nullptr; })));
    for (const ScriptDocument::Run &run : document.runs) {
        if (const auto *text = run.asText())
            blocks.text(text->text);
        else if (const auto *tag = run.asExpressionTag())
            blocks.expressionTag(tag->name);
        else if (const auto *hint = run.asPronunciationHint())
            blocks.pronunciationHint(hint->display, hint->phonetic);
        else if (const auto *pill = run.asSpeakerPill())
            blocks.speakerPill(pill->speakerID);
    }
    return blocks.finish();
}

std::vector<Segment> segmentMarkup(const QString &markup, const std::optional<QUuid> &scriptID)
{
    Blocks blocks(scriptID, size_t(QStringView(markup).count(u"<<speaker:")));
    ScriptMarkupCodec::visitRuns(markup, blocks);
    return blocks.finish();
}

} // namespace quenla::ScriptSegmenter

namespace quenla::ScriptSegmenter {

namespace {

// Whether a "((" is still open at the end of `piece`, given whether one was at its start: every
// "((" counts, whether or not the decoder would take it for a hint's start.
bool hintOpenAfter(QStringView piece, bool openBefore)
{
    const qsizetype close = piece.lastIndexOf(u"))");
    const qsizetype open = piece.lastIndexOf(u"((");
    if (open >= 0 && close < open + 2)
        return true;
    return openBefore && close < 0;
}

void markOpenHints(QStringView markup, std::vector<BlockSpan> &blocks)
{
    bool open = false;
    for (size_t k = 0; k < blocks.size(); ++k) {
        const qsizetype end = k + 1 < blocks.size() ? blocks[k + 1].start : markup.size();
        open = hintOpenAfter(markup.sliced(blocks[k].start, end - blocks[k].start), open);
        blocks[k].openHintAfter = open;
    }
}

// A long markup is cut in pieces of about this many code units side by side.
constexpr qsizetype kPieceSize = 128 * 1024;

// Where a long markup can be cut in pieces that decode alike on their own: at pills that start
// a line (the line break ends every character before it, so the pill's "<" is a whole one), about
// `kPieceSize` apart. 0 first and the markup's size last; nothing between for a short markup.
std::vector<qsizetype> pieceBounds(QStringView markup)
{
    std::vector<qsizetype> bounds{0};
    for (qsizetype from = kPieceSize; from < markup.size() - kPieceSize / 2;) {
        qsizetype at = markup.indexOf(u"\n<<speaker:", from);
        if (at < 0)
            break;
        ++at;
        bounds.push_back(at);
        from = at + kPieceSize;
    }
    bounds.push_back(markup.size());
    return bounds;
}

// One piece of a markup cut on its own: its blocks and segments, the ids of the segments not yet
// made, each piece after the first without its empty block before its first pill.
struct Piece {
    std::vector<BlockSpan> blocks;
    std::vector<Segment> segments;
    bool sound = false;
};

Piece cutPiece(QStringView markup, qsizetype from, qsizetype to, bool first,
               const std::optional<QUuid> &scriptID)
{
    // The piece's text without a copy: the markup outlives the cut.
    const QString text = QString::fromRawData(markup.constData() + from, to - from);
    Piece piece;
    Blocks blocks(scriptID, size_t(QStringView(text).count(u"<<speaker:")), -1, text,
                  &piece.blocks);
    ScriptMarkupCodec::visitRuns(text, blocks);
    piece.segments = blocks.finish();
    if (!first) {
        // It must start with a pill the decoder took for one, as it does in the whole markup.
        const std::vector<BlockSpan> &spans = piece.blocks;
        if (spans.size() < 2 || spans[1].start != 0 || spans[0].segment >= 0 || spans[0].tags > 0)
            return piece;
        piece.blocks.erase(piece.blocks.begin());
    }
    markOpenHints(text, piece.blocks);
    for (BlockSpan &block : piece.blocks) {
        block.start += from;
        block.bodyStart += from;
    }
    piece.sound = true;
    return piece;
}

// How many code units two strings share at their start, and then at their end (not overlapping
// the start): compared a page at a time first, as a typed key changes one place of a long body.
std::pair<qsizetype, qsizetype> commonEnds(QStringView a, QStringView b)
{
    constexpr qsizetype kChunk = 256;
    const qsizetype shorter = std::min(a.size(), b.size());
    const char16_t *x = a.utf16();
    const char16_t *y = b.utf16();
    qsizetype prefix = 0;
    while (prefix + kChunk <= shorter &&
           std::memcmp(x + prefix, y + prefix, kChunk * sizeof(char16_t)) == 0)
        prefix += kChunk;
    while (prefix < shorter && x[prefix] == y[prefix])
        ++prefix;
    const qsizetype room = shorter - prefix;
    qsizetype suffix = 0;
    while (suffix + kChunk <= room &&
           std::memcmp(x + a.size() - suffix - kChunk, y + b.size() - suffix - kChunk,
                       kChunk * sizeof(char16_t)) == 0)
        suffix += kChunk;
    while (suffix < room && x[a.size() - suffix - 1] == y[b.size() - suffix - 1])
        ++suffix;
    return {prefix, suffix};
}

} // namespace

Segmentation::Segmentation() = default;
Segmentation::~Segmentation() = default;
Segmentation::Segmentation(const Segmentation &) = default;
Segmentation &Segmentation::operator=(const Segmentation &) = default;

bool Segmentation::update(const QString &markup, const std::optional<QUuid> &scriptID)
{
    // Every reader asks after every change: the text it was last given is the very string.
    const bool sameText =
        (markup.constData() == m_markup.constData() && markup.size() == m_markup.size()) ||
        markup == m_markup;
    if (m_valid && scriptID == m_scriptID && sameText) {
        m_change = {};
        return false;
    }
    const bool sameScript = m_valid && scriptID == m_scriptID;
    const auto [prefix, suffix] =
        sameScript ? commonEnds(m_markup, markup) : std::pair<qsizetype, qsizetype>{};
    const QString previous = std::exchange(m_markup, markup);
    m_scriptID = scriptID;
    m_valid = true;
    if (!sameScript || !cutAround(previous, prefix, suffix))
        cutWhole();
    recordChange();
    return true;
}

void Segmentation::recordChange()
{
    // Enough for the readers of one script to catch up after a few keys each.
    constexpr size_t kRemembered = 32;
    ++m_revision;
    m_log.push_back(m_change);
    if (m_log.size() > kRemembered)
        m_log.erase(m_log.begin());
}

std::optional<Segmentation::Change> Segmentation::changeSince(int revision) const
{
    if (revision > m_revision || size_t(m_revision - revision) > m_log.size())
        return std::nullopt;
    std::optional<Change> merged;
    for (auto next = m_log.end() - (m_revision - revision); next != m_log.end(); ++next) {
        // A change that cut nothing is none.
        if (next->removed == 0 && next->added == 0)
            continue;
        if (!merged) {
            merged = *next;
            continue;
        }
        // Both spans in the list between the two changes: the first one's result, the second
        // one's input. Their union, taken back before the first and on after the second.
        const qsizetype low = std::min(merged->first, next->first);
        const qsizetype high = std::max(merged->first + merged->added, next->first + next->removed);
        merged = Change{low, high - merged->added + merged->removed - low,
                        high + next->added - next->removed - low};
    }
    return merged.value_or(Change{});
}

std::optional<qsizetype> Segmentation::indexOf(const QUuid &id) const
{
    if (!m_indexValid) {
        m_indexByID.clear();
        m_indexByID.reserve(qsizetype(m_segments.size()));
        for (qsizetype i = 0; i < qsizetype(m_segments.size()); ++i)
            m_indexByID.insert(m_segments[size_t(i)].id, i);
        m_indexValid = true;
    }
    const auto found = m_indexByID.constFind(id);
    if (found == m_indexByID.constEnd())
        return std::nullopt;
    return *found;
}

const Segmentation::Tally &Segmentation::tally(Count count) const
{
    for (const CountedTally &each : m_tallies) {
        if (each.count == count)
            return each.tally;
    }
    CountedTally made{count, {}};
    // The counts of a long script side by side, a run of segments each; the sums in turn.
    constexpr size_t kRun = 4096;
    made.tally.counts.resize(m_segments.size());
    forEachInParallel((m_segments.size() + kRun - 1) / kRun, [&](size_t run) {
        const size_t end = std::min(m_segments.size(), (run + 1) * kRun);
        for (size_t i = run * kRun; i < end; ++i)
            made.tally.counts[i] = count(m_segments[i].text);
    });
    for (size_t i = 0; i < m_segments.size(); ++i) {
        const qsizetype n = made.tally.counts[i];
        const Segment &segment = m_segments[i];
        made.tally.total += n;
        (segment.speakerID ? made.tally.bySpeaker[*segment.speakerID]
                           : made.tally.withoutSpeaker) += n;
    }
    m_tallies.push_back(std::move(made));
    return m_tallies.back().tally;
}

void Segmentation::untally(qsizetype first, qsizetype removed)
{
    for (CountedTally &each : m_tallies) {
        Tally &tally = each.tally;
        for (qsizetype i = first; i < first + removed; ++i) {
            const qsizetype n = tally.counts[size_t(i)];
            const Segment &segment = m_segments[size_t(i)];
            tally.total -= n;
            if (!segment.speakerID) {
                tally.withoutSpeaker -= n;
            } else if (const auto found = tally.bySpeaker.find(*segment.speakerID);
                       found != tally.bySpeaker.end() && (*found -= n) == 0) {
                tally.bySpeaker.erase(found);
            }
        }
        tally.counts.erase(tally.counts.begin() + first, tally.counts.begin() + first + removed);
    }
}

void Segmentation::retally(qsizetype first, qsizetype added)
{
    for (CountedTally &each : m_tallies) {
        Tally &tally = each.tally;
        tally.counts.insert(tally.counts.begin() + first, size_t(added), 0);
        for (qsizetype i = first; i < first + added; ++i) {
            const Segment &segment = m_segments[size_t(i)];
            const qsizetype n = each.count(segment.text);
            tally.counts[size_t(i)] = n;
            tally.total += n;
            (segment.speakerID ? tally.bySpeaker[*segment.speakerID] : tally.withoutSpeaker) += n;
        }
    }
}

bool Segmentation::cutInPieces()
{
    const std::vector<qsizetype> bounds = pieceBounds(m_markup);
    const size_t count = bounds.size() - 1;
    if (count < 2)
        return false;
    std::vector<Piece> pieces(count);
    forEachInParallel(count, [&](size_t i) {
        pieces[i] = cutPiece(m_markup, bounds[i], bounds[i + 1], i == 0, m_scriptID);
    });
    // A piece stands for its part of the whole markup only when it started with a pill and
    // nothing before it could reach across that pill: a "((" still open.
    for (size_t i = 0; i < count; ++i) {
        if (!pieces[i].sound || (i + 1 < count && pieces[i].blocks.back().openHintAfter))
            return false;
    }
    std::vector<qsizetype> firstOrdinals(count, 0);
    size_t segments = 0;
    size_t blocks = 0;
    for (size_t i = 0; i < count; ++i) {
        firstOrdinals[i] = qsizetype(segments);
        segments += pieces[i].segments.size();
        blocks += pieces[i].blocks.size();
    }
    m_segments.clear();
    m_segments.reserve(segments);
    m_blocks.clear();
    m_blocks.reserve(blocks);
    for (size_t i = 0; i < count; ++i) {
        for (BlockSpan &block : pieces[i].blocks) {
            if (block.segment >= 0)
                block.segment += firstOrdinals[i];
            m_blocks.push_back(block);
        }
        std::move(pieces[i].segments.begin(), pieces[i].segments.end(),
                  std::back_inserter(m_segments));
    }
    // The ids of their places, side by side too.
    const QByteArray prefix = namePrefix(m_scriptID);
    forEachInParallel(count, [&](size_t i) {
        const size_t end = i + 1 < count ? size_t(firstOrdinals[i + 1]) : m_segments.size();
        for (size_t k = size_t(firstOrdinals[i]); k < end; ++k)
            m_segments[k].id = segmentID(prefix, qsizetype(k));
    });
    return true;
}

void Segmentation::cutWhole()
{
    const qsizetype before = qsizetype(m_segments.size());
    untally(0, before);
    if (!cutInPieces()) {
        m_blocks.clear();
        Blocks blocks(m_scriptID, size_t(QStringView(m_markup).count(u"<<speaker:")), 0, m_markup,
                      &m_blocks);
        ScriptMarkupCodec::visitRuns(m_markup, blocks);
        m_segments = blocks.finish();
        markOpenHints(m_markup, m_blocks);
    }
    m_tags = 0;
    for (const BlockSpan &block : m_blocks)
        m_tags += block.tags;
    m_change = {0, before, qsizetype(m_segments.size())};
    retally(0, m_change.added);
    m_indexValid = false;
    ++m_wholeCuts;
}

bool Segmentation::cutAround(const QString &previous, qsizetype prefix, qsizetype suffix)
{
    // A block decodes alike on its own and inside the whole markup while nothing before it can
    // reach across its pill. A pill's own id cannot (the next ">>" ends it), nor a tag (its name
    // holds no "<"); only a hint can, and only from a "((" still open before the pill.
    const qsizetype delta = m_markup.size() - previous.size();
    // The last block whose pill lies wholly before the edit (the first block has none).
    const auto after = std::upper_bound(
        m_blocks.begin() + 1, m_blocks.end(), prefix,
        [](qsizetype value, const BlockSpan &block) { return value < block.bodyStart; });
    const size_t first = size_t(after - m_blocks.begin()) - 1;
    if (first > 0 && m_blocks[first - 1].openHintAfter)
        return false;
    // The first block after it whose pill, and the character before the pill, follow the edit.
    const qsizetype unchangedFrom = previous.size() - suffix;
    const size_t end =
        size_t(std::upper_bound(
                   m_blocks.begin() + qsizetype(first) + 1, m_blocks.end(), unchangedFrom,
                   [](qsizetype value, const BlockSpan &block) { return value < block.start; }) -
               m_blocks.begin());
    const qsizetype from = m_blocks[first].start;
    const qsizetype to = end < m_blocks.size() ? m_blocks[end].start + delta : m_markup.size();
    const auto segmentFrom = [&](size_t block) {
        for (; block < m_blocks.size(); ++block) {
            if (m_blocks[block].segment >= 0)
                return m_blocks[block].segment;
        }
        return qsizetype(m_segments.size());
    };
    const qsizetype firstSegment = segmentFrom(first);
    const qsizetype removed = segmentFrom(end) - firstSegment;

    const QString piece = m_markup.mid(from, to - from);
    std::vector<BlockSpan> spans;
    Blocks blocks(m_scriptID, size_t(QStringView(piece).count(u"<<speaker:")), firstSegment, piece,
                  &spans);
    ScriptMarkupCodec::visitRuns(piece, blocks);
    std::vector<Segment> added = blocks.finish();
    if (first > 0) {
        // The piece starts with the unchanged pill of its first block: the empty text before it
        // belongs to no block.
        if (spans.size() < 2 || spans[1].start != 0 || spans[0].segment >= 0 || spans[0].tags > 0)
            return false;
        spans.erase(spans.begin());
    }
    markOpenHints(piece, spans);
    if (end < m_blocks.size() && spans.back().openHintAfter)
        return false;

    const qsizetype count = qsizetype(added.size());
    const qsizetype shift = count - removed;
    for (BlockSpan &span : spans) {
        span.start += from;
        span.bodyStart += from;
        if (span.segment >= 0)
            span.segment += firstSegment;
        m_tags += span.tags;
    }
    for (size_t k = first; k < end; ++k)
        m_tags -= m_blocks[k].tags;
    for (size_t k = end; k < m_blocks.size(); ++k) {
        m_blocks[k].start += delta;
        m_blocks[k].bodyStart += delta;
        if (m_blocks[k].segment >= 0)
            m_blocks[k].segment += shift;
    }
    m_blocks.erase(m_blocks.begin() + qsizetype(first), m_blocks.begin() + qsizetype(end));
    m_blocks.insert(m_blocks.begin() + qsizetype(first), spans.begin(), spans.end());

    untally(firstSegment, removed);
    const auto at = m_segments.begin() + firstSegment;
    if (shift == 0) {
        std::move(added.begin(), added.end(), at);
    } else {
        m_segments.erase(at, at + removed);
        m_segments.insert(m_segments.begin() + firstSegment, std::make_move_iterator(added.begin()),
                          std::make_move_iterator(added.end()));
        // The segments after the edit took new places, and the ids of those places.
        const QByteArray name = namePrefix(m_scriptID);
        for (qsizetype k = firstSegment + count; k < qsizetype(m_segments.size()); ++k)
            m_segments[size_t(k)].id = segmentID(name, k);
        m_indexValid = false;
    }
    retally(firstSegment, count);
    m_change = {firstSegment, removed, count};
    return true;
}

} // namespace quenla::ScriptSegmenter
