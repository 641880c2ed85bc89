#pragma once

// Qt's rich-text layout itself, from its private headers (qt6-base-private-dev): the script keeps
// everything that layout draws and answers, and only takes a shorter way for one kind of change.
#include <QtGui/private/qtextdocumentlayout_p.h>

namespace quenla {

// The script text's layout. Qt's rich-text layout visits every paragraph below a change after
// each change, moving them down or up although nothing moved: with a pill at the start of every
// line of dialogue, that is thousands of paragraphs for each typed letter. Letters typed into one
// paragraph that leave each of its lines as tall and as wide as before move nothing, so then only
// that paragraph is laid out again, on the lines it had; anything else goes the long way.
class ScriptTextLayout : public QTextDocumentLayout {
public:
    explicit ScriptTextLayout(QTextDocument *document);

    // Puts a layout of this kind on `document`, drawing for `device` (the text's viewport).
    static ScriptTextLayout *install(QTextDocument &document, QPaintDevice *device);

    // How many changes were laid out the short way.
    int inPlaceCount() const { return m_inPlace; }

    // The height of the pages the script is laid out on. Qt's layout keeps places in 26.6 fixed
    // point and takes an endless page for one 8,388,607 px tall: a line that reaches its bottom
    // is moved to the next page, which an endless page does not have, and the layout loops there
    // forever (a 100,000-clip script, or one long line laid out narrow, is that tall). On pages
    // this tall a line that reaches the bottom moves to the next page instead, once every few
    // million pixels, up to the fixed point's end at 33,554,431 px.
    static constexpr qreal kPageHeight = 8'000'000;

    // Qt drops a paragraph's shaped glyphs once it is laid out, and every paint of a line of it
    // and every blink of a caret in it shapes the whole paragraph again: a paragraph this long
    // (a 5 MB line is one) keeps them, which makes a paint cost the lines it draws.
    static constexpr int kGlyphsKeptFrom = 16384;

    // What one turn of the lazy layout lays out at most, by the clock: Qt's own turns double
    // in length up to 200,000 characters, a tenth of a second and more of a large script's text.
    static constexpr int kLazyTurnMilliseconds = 20;

protected:
    void documentChanged(int from, int oldLength, int length) override;
    void timerEvent(QTimerEvent *event) override;

private:
    bool layOutInPlace(int from, int length);
    // True when a paragraph of `kGlyphsKeptFrom` characters or more is in the range.
    bool keepGlyphsOfLongParagraphs(int from, int length);
    void layOutPendingWhole();
    void layOutForAWhile();

    int m_inPlace = 0;
    bool m_relayoutPending = false;
    // Qt's lazy-layout timer, once told apart from its size timer, and how far this layout's own
    // turns have asked for the text to be laid out.
    int m_lazyTimer = 0;
    int m_lazyTarget = 0;
    bool m_sizeReported = false;
};

} // namespace quenla
