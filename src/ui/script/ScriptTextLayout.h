#pragma once

#include <QAbstractTextDocumentLayout>
#include <QBasicTimer>
#include <QTextBlock>

#include <vector>

namespace quenla {

// The script text's layout: paragraph after paragraph down the page, each placed where Qt's own
// rich-text layout places it (the same lines, margins, line heights, hits and pixels), but kept
// by paragraph. Qt's layout visits and moves every paragraph below a change after each change,
// and keeps bookmarks by text position that a removal leaves past their paragraphs; with a pill
// at the start of every line of dialogue that is thousands of paragraphs for each key. Here an
// edit lays out the paragraphs it touched; the ones below keep their lines and, only when the
// edit changed the height above them, move by that difference. Places are real numbers, so a
// script of any length has no end at Qt's fixed point (33.5 million pixels) nor pages.
//
// What the script's text uses is what it lays out: paragraphs in the root frame with their
// margins, indents and line heights, the root frame's margins, border, padding and background,
// inline objects through the handlers registered on it. (Tables, lists and floats are never in
// the script's text: paste and drop bring plain text only.)
class ScriptTextLayout : public QAbstractTextDocumentLayout {
    Q_OBJECT
    // Read and written by name by the text edit's control for the caret it draws and measures.
    Q_PROPERTY(int cursorWidth READ cursorWidth WRITE setCursorWidth)

public:
    explicit ScriptTextLayout(QTextDocument *document);

    // Puts a layout of this kind on `document`, drawing for `device` (the text's viewport).
    static ScriptTextLayout *install(QTextDocument &document, QPaintDevice *device);

    void draw(QPainter *painter, const PaintContext &context) override;
    int hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const override;
    int pageCount() const override;
    // While the text is still being laid out in turns, its height so far scaled up to the whole
    // text (as the text edit reckons Qt's own layout's), so that the scroll bar does not grow.
    QSizeF documentSize() const override;
    QRectF frameBoundingRect(QTextFrame *frame) const override;
    QRectF blockBoundingRect(const QTextBlock &block) const override;

    int cursorWidth() const { return m_cursorWidth; }
    void setCursorWidth(int width) { m_cursorWidth = width; }

    // How much of the text is laid out, in percent of its characters.
    int layoutStatus() const;
    // Lays the text out at least down to `y`.
    void layOutTo(qreal y);

    // How many paragraphs the last change laid out, and how many below them it moved.
    int laidOutByLastChange() const { return m_lastLaidOut; }
    int movedByLastChange() const { return m_lastMoved; }

    // Qt drops a paragraph's shaped glyphs once it is laid out, and every paint of a line of it
    // and every blink of a caret in it shapes the whole paragraph again: a paragraph this long
    // (a 5 MB line is one) keeps them, which makes a paint cost the lines it draws.
    static constexpr int kGlyphsKeptFrom = 16384;

    // What one turn of the lazy layout of a long text lays out at most, by the clock.
    static constexpr int kLazyTurnMilliseconds = 20;

protected:
    void documentChanged(int from, int oldLength, int length) override;
    void resizeInlineObject(QTextInlineObject item, int posInDocument,
                            const QTextFormat &format) override;
    void timerEvent(QTimerEvent *event) override;

private:
    // Where a laid-out paragraph stands: its layout's top, the place the flow goes on from below
    // it (before the margin it shares with the next), and how wide its widest line reaches.
    struct Placed {
        qreal top = 0;
        qreal end = 0;
        qreal width = 0;
    };
    // The root frame's geometry for the page width laid out for.
    struct Frame {
        qreal left = 0;
        qreal right = 0;
        qreal top = 0;
        qreal bottom = 0;
        qreal border = 0;
        qreal padding = 0;
        qreal contentsWidth = 0;
        bool operator==(const Frame &) const = default;
        qreal contentLeft() const { return left + border + padding; }
        qreal contentTop() const { return top + border + padding; }
        qreal marginWidth() const { return 2 * (border + padding) + left + right; }
    };

    Frame frameFromFormat() const;
    qreal deviceScale() const;
    bool canLayOut() const;
    void layOutWhole();
    void layOutChange(int from, int length);
    // Lays out paragraphs after those laid out so far until `done` says so; false once the text
    // is laid out to its end.
    template <typename Done> bool layOutMore(Done done);
    Placed layOutBlock(const QTextBlock &block, qreal y, const QTextBlock &previous,
                       qreal scale) const;
    qreal topAfter(const QTextBlock &block, qreal end, const QTextBlock &previous,
                   qreal scale) const;
    void moveFrom(int number, qreal delta);
    void widestChanged();
    void layOutThrough(int blockNumber);
    void layOutAll();
    bool laidOutToTheEnd() const;
    void noteLaidOutCharacters();
    void reportSize();
    QTextBlock firstReaching(qreal y) const;
    void drawBlock(QPainter *painter, const PaintContext &context, const QTextBlock &block,
                   const QRectF &clip) const;
    // True when a paragraph of `kGlyphsKeptFrom` characters or more is in the range.
    bool keepGlyphsOfLongParagraphs(int from, int length);
    void layOutPendingWhole();

    std::vector<Placed> m_placed;
    Frame m_frame;
    qreal m_widest = 0;
    bool m_stale = true;
    int m_blockCount = 0;
    int m_laidCharacters = 0;
    int m_cursorWidth = 1;
    QSizeF m_reportedSize;
    bool m_relayoutPending = false;
    int m_lastLaidOut = 0;
    int m_lastMoved = 0;
    QBasicTimer m_lazyTimer;
};

} // namespace quenla
