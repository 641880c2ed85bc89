#include "ui/script/ScriptRichText.h"

#include "foundation/Text.h"
#include "projects/ScriptMarkupCodec.h"
#include "projects/ScriptSegmenter.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptTextWalk.h"

#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <utility>

namespace quenla::ScriptRichText {

namespace {

using namespace ScriptChipFormats;

constexpr QChar kObject = QChar::ObjectReplacementCharacter;

// The reading rules over text and chips in order, writing what stays to `sink` as it goes:
// text, and a run for each chip. The spaces after a pill go, and so do the spaces and line
// breaks before one.
template <typename Sink> class ReadRules {
public:
    ReadRules(ReadState &state, Sink &sink)
        : m_state(state)
        , m_sink(sink)
    {
    }

    void text(QStringView text)
    {
        if (m_state.afterPill) {
            while (text.startsWith(u' '))
                text = text.mid(1);
            if (text.isEmpty())
                return;
            m_state.afterPill = false;
        }
        qsizetype kept = text.size();
        while (kept > 0 && (text[kept - 1] == u' ' || text[kept - 1] == u'\n'))
            --kept;
        if (kept == 0) {
            m_state.pending += text;
            return;
        }
        writePending();
        m_sink.text(text.first(kept));
        m_state.pending = text.sliced(kept).toString();
    }
    void chip(const QTextFormat &format)
    {
        switch (format.objectType()) {
        case speakerPillObject:
            // A pill without a readable id stands for no speaker and reads as nothing.
            if (const std::optional<QUuid> id = pillSpeakerID(format)) {
                m_state.pending.clear();
                m_sink.run(ScriptDocument::Run::speakerPill(*id));
                m_state.afterPill = true;
            }
            break;
        case expressionTagObject:
            otherChip(ScriptDocument::Run::expressionTag(format.stringProperty(tagNameProperty)));
            break;
        case pronunciationHintObject:
            otherChip(ScriptDocument::Run::pronunciationHint(
                format.stringProperty(displayProperty), format.stringProperty(phoneticProperty)));
            break;
        default:
            text(QString(kObject));
        }
    }
    // The end of the text: nothing follows what is still pending.
    void finish() { writePending(); }

private:
    void otherChip(ScriptDocument::Run run)
    {
        writePending();
        m_state.afterPill = false;
        m_sink.run(std::move(run));
    }
    void writePending()
    {
        if (m_state.pending.isEmpty())
            return;
        m_sink.text(m_state.pending);
        m_state.pending.clear();
    }

    ReadState &m_state;
    Sink &m_sink;
};

// The runs themselves, the text between two chips in one run.
struct RunSink {
    ScriptDocument document;

    void text(QStringView text)
    {
        if (!document.runs.empty()) {
            if (auto *last = std::get_if<ScriptDocument::Run::Text>(&document.runs.back().value)) {
                last->text += text;
                return;
            }
        }
        document.runs.push_back(ScriptDocument::Run::text(text.toString()));
    }
    void run(ScriptDocument::Run run) { document.runs.push_back(std::move(run)); }
};

// Their markup, as the codec writes it.
struct MarkupSink {
    QString &markup;

    void text(QStringView text) { markup += text; }
    void run(const ScriptDocument::Run &run) { ScriptMarkupCodec::appendRun(markup, run); }
};

// Writes runs into the text at a cursor. Text of the body's format is gathered and inserted
// at once up to the next chip or block: one insertion for a pill's space and the line after
// it, not two. With `rules`, what is written is also read as it goes, so that a whole text
// built from its start knows its reading without walking the document again.
class RunWriter {
public:
    RunWriter(QTextCursor &cursor, ReadRules<MarkupSink> *rules)
        : m_cursor(cursor)
        , m_base(baseCharFormat())
        , m_rules(rules)
    {
    }
    ~RunWriter() { finish(); }

    // Text with its own line breaks as blocks of the body's format, so that a break inside a
    // text run never takes the spacing of a dialogue separator.
    void text(const QString &text)
    {
        const QString normalized = ScriptChipRules::normalizedLineEndings(text);
        qsizetype start = 0;
        while (true) {
            const qsizetype end = normalized.indexOf(u'\n', start);
            m_pending +=
                QStringView(normalized).sliced(start, (end < 0 ? normalized.size() : end) - start);
            if (end < 0)
                break;
            block(baseBlockFormat());
            start = end + 1;
        }
    }
    void block(const QTextBlockFormat &format)
    {
        finish();
        m_cursor.insertBlock(format, m_base);
        if (m_rules)
            m_rules->text(QStringView(u"\n"));
    }
    void chip(const QTextCharFormat &format)
    {
        finish();
        m_cursor.insertText(QString(kObject), format);
        if (m_rules)
            m_rules->chip(format);
    }
    // Inserts what is still gathered.
    void finish()
    {
        if (m_pending.isEmpty())
            return;
        if (m_pending.contains(QChar(0xfdd0)) || m_pending.contains(QChar(0xfdd1)))
            m_framesMarked = true;
        m_cursor.insertText(m_pending, m_base);
        if (m_rules)
            m_rules->text(m_pending);
        m_pending.clear();
    }
    // Whether the reading followed the text: the document makes blocks of the frame marks as
    // well, which a reading of the runs cannot know.
    bool readingFollowed() const { return !m_framesMarked; }

private:
    QTextCursor &m_cursor;
    const QTextCharFormat m_base;
    ReadRules<MarkupSink> *m_rules;
    QString m_pending;
    bool m_framesMarked = false;
};

// Writes `script` through `writer`. In prose a pill after 81 or more characters of text (tags
// and hints do not count) starts a new block, one after fewer follows a space; in dialogue
// every pill but the first starts a new block; every pill is followed by a space.
// Returns false when `stop` ended it early.
bool write(RunWriter &writer, const ScriptDocument &script, LayoutMode layout,
           const std::atomic<bool> *stop = nullptr)
{
    bool firstPill = true;
    qsizetype charactersSincePill = 0;
    // One format a speaker, shared by all of its pills (and so hashed once).
    QHash<QUuid, QTextCharFormat> pillFormats;
    size_t written = 0;
    for (const ScriptDocument::Run &run : script.runs) {
        // Asked now and then, not at every run: a relaxed load is cheap, but not free.
        if (stop && ++written % 512 == 0 && stop->load(std::memory_order_relaxed))
            return false;
        if (const auto *text = run.asText()) {
            writer.text(text->text);
            charactersSincePill += graphemeCount(text->text);
        } else if (const auto *tag = run.asExpressionTag()) {
            writer.chip(expressionTagFormat(tag->name));
        } else if (const auto *hint = run.asPronunciationHint()) {
            writer.chip(pronunciationHintFormat(hint->display, hint->phonetic));
        } else if (const auto *pill = run.asSpeakerPill()) {
            if (!firstPill) {
                if (layout == LayoutMode::dialogue || charactersSincePill >= 81)
                    writer.block(separatorBlockFormat());
                else if (charactersSincePill >= 1)
                    writer.text(QStringLiteral(" "));
            }
            auto format = pillFormats.constFind(pill->speakerID);
            if (format == pillFormats.constEnd())
                format = pillFormats.insert(pill->speakerID, speakerPillFormat(pill->speakerID));
            writer.chip(*format);
            writer.text(QStringLiteral(" "));
            firstPill = false;
            charactersSincePill = 0;
        }
    }
    return true;
}

// One block's reading, from the state the blocks before it left: unless it is the first, the
// separator after the block before comes first.
template <typename Sink>
ReadState readBlock(const QTextBlock &block, bool first, const ReadState &before, Sink &sink)
{
    ReadState state = before;
    ReadRules<Sink> rules(state, sink);
    if (!first)
        rules.text(QStringView(u"\n"));
    const auto onText = [&](QStringView text, int) { rules.text(text); };
    const auto onChip = [&](const QTextCharFormat &format, int) { rules.chip(format); };
    ScriptTextWalk::block(block, 0, 0, INT_MAX, onText, onChip);
    return state;
}

} // namespace

std::optional<QString> build(QTextDocument &target, const ScriptDocument &script, LayoutMode layout,
                             const std::atomic<bool> *stop)
{
    const bool undo = target.isUndoRedoEnabled();
    target.setUndoRedoEnabled(false);
    target.clear();
    QTextCursor cursor(&target);
    cursor.beginEditBlock();
    cursor.setBlockFormat(baseBlockFormat());
    cursor.setBlockCharFormat(baseCharFormat());
    QString markup;
    MarkupSink sink{markup};
    ReadState state;
    ReadRules<MarkupSink> rules(state, sink);
    bool followed = false;
    bool whole = true;
    {
        RunWriter writer(cursor, &rules);
        whole = write(writer, script, layout, stop);
        writer.finish();
        followed = writer.readingFollowed();
    }
    cursor.endEditBlock();
    target.setUndoRedoEnabled(undo);
    if (!followed || !whole)
        return std::nullopt;
    rules.finish();
    return markup;
}

void insert(QTextCursor &cursor, const ScriptDocument &script, LayoutMode layout)
{
    RunWriter writer(cursor, nullptr);
    write(writer, script, layout);
}

ScriptDocument read(const QTextDocument &document)
{
    return read(document, 0, INT_MAX);
}

ScriptDocument read(const QTextDocument &document, int from, int to)
{
    ReadState state;
    RunSink sink;
    ReadRules<RunSink> rules(state, sink);
    ScriptTextWalk::document(
        document, from, to, [&](QStringView text, int) { rules.text(text); },
        [&](const QTextCharFormat &format, int) { rules.chip(format); });
    rules.finish();
    return std::move(sink.document);
}

MarkupReader::MarkupReader(const QTextDocument &document)
    : m_document(document)
    , m_watch(document, [this](int position, int removed, int added) {
        contentsChanged(position, removed, added);
    })
{
}

MarkupReader::~MarkupReader() = default;

void MarkupReader::invalidate()
{
    m_blocks.clear();
    m_valid = false;
}

void MarkupReader::contentsChanged(int position, int removed, int added)
{
    m_valid = false;
    if (m_blocks.empty())
        return;
    // The blocks that held the removed characters, as the table still has them.
    const int oldCount = int(m_blocks.size());
    const int removedEnd = position + std::max(0, removed);
    int oldFirst = -1;
    int oldLast = oldCount - 1;
    int blockStart = 0;
    for (int i = 0; i < oldCount; ++i) {
        const int blockEnd = blockStart + m_blocks[size_t(i)].length;
        if (oldFirst < 0 && position < blockEnd)
            oldFirst = i;
        if (removedEnd < blockEnd) {
            oldLast = i;
            break;
        }
        blockStart = blockEnd;
    }
    // And the blocks that hold the added ones now.
    const int newCount = m_document.blockCount();
    const auto blockNumberAt = [&](int at) {
        const QTextBlock block = m_document.findBlock(at);
        return block.isValid() ? block.blockNumber() : newCount - 1;
    };
    const int newFirst = blockNumberAt(position);
    const int newLast = blockNumberAt(position + std::max(0, added));
    // The blocks before the change and after it are the same blocks; a report that does not
    // fit that is not trusted, and everything is read again.
    if (oldFirst != newFirst || oldCount - oldLast != newCount - newLast || newLast < newFirst) {
        invalidate();
        return;
    }
    // One block more on each side costs little, and covers a separator counted on either side.
    const int first = std::max(0, oldFirst - 1);
    const int oldEnd = std::min(oldCount, oldLast + 2);
    const int newEnd = std::min(newCount, newLast + 2);
    std::vector<Block> replaced(size_t(newEnd - first));
    QTextBlock block = m_document.findBlockByNumber(first);
    for (Block &entry : replaced) {
        entry.length = block.length();
        block = block.next();
    }
    const auto begin = m_blocks.begin() + first;
    if (oldEnd - first == newEnd - first) {
        std::move(replaced.begin(), replaced.end(), begin);
    } else {
        m_blocks.erase(begin, m_blocks.begin() + oldEnd);
        m_blocks.insert(m_blocks.begin() + first, std::make_move_iterator(replaced.begin()),
                        std::make_move_iterator(replaced.end()));
    }
}

const QString &MarkupReader::markup()
{
    if (m_valid)
        return m_markup;
    // The table must still match the document block for block; if it does not, it starts over.
    qsizetype total = 0;
    for (const Block &entry : m_blocks)
        total += entry.length;
    if (int(m_blocks.size()) != m_document.blockCount() || total != m_document.characterCount()) {
        m_blocks.assign(size_t(m_document.blockCount()), Block());
    }
    // Asked after every key: the states are looked at where the blocks keep them, and the blocks'
    // markup copied into one string made at its length, with no append of its own for each.
    const ReadState start;
    const ReadState *state = &start;
    QTextBlock block;
    int blockNumber = -1;
    qsizetype length = 0;
    for (int i = 0; i < int(m_blocks.size()); ++i) {
        Block &entry = m_blocks[size_t(i)];
        if (entry.stale || entry.before != *state) {
            block = block.isValid() && blockNumber == i - 1 ? block.next()
                                                            : m_document.findBlockByNumber(i);
            blockNumber = i;
            entry.markup.clear();
            MarkupSink sink{entry.markup};
            ReadState before = *state;
            entry.after = readBlock(block, i == 0, before, sink);
            entry.before = std::move(before);
            entry.length = block.length();
            entry.stale = false;
        }
        state = &entry.after;
        length += entry.markup.size();
    }
    // Nothing follows the end of the text, so what is pending there stays.
    const QString &pending = state->pending;
    m_markup = QString(length + pending.size(), Qt::Uninitialized);
    QChar *out = m_markup.data();
    for (const Block &entry : m_blocks)
        out = std::copy_n(entry.markup.constData(), entry.markup.size(), out);
    std::copy_n(pending.constData(), pending.size(), out);
    m_valid = true;
    return m_markup;
}

} // namespace quenla::ScriptRichText
