/*
 * Lays a text document out as a single column of paragraphs and draws it, answers hit tests and
 * reports its size from the places found. The places form an unbroken run from the first paragraph
 * on, so a place's index is its block number, and code that changes the run has to keep that
 * match. A change of the document either starts the run again or replaces just the changed
 * paragraphs and shifts those below by one distance. A long text is laid out in short timer turns,
 * while drawing, hit tests and block rectangles first extend the run as far down as they need.
 * While there is no page or the run is stale, they answer with empty values instead.
 */
#include "ui/script/ScriptTextLayout.h"

// The screen's resolution Qt's own layout scales margins and line heights against.
#include <QtGui/private/qfont_p.h>

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPaintDevice>
#include <QStyle>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextList>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <climits>
#include <cmath>

namespace quenla {

namespace {

// Qt's text engine measures in 26.6 fixed point, and a place Qt's layout computes is rounded to
// it at each step; the same rounding puts every line where Qt's layout puts it. The sums stay
// in real numbers, so they have no end.
qreal fixed(qreal value)
{
    // Rounds to the nearest 64th, halves upward: 10.01 is 640.64 sixty-fourths, which becomes 641,
    // or 10.015625.
    return std::floor(value * 64 + 0.5) / 64;
}

// A fixed-point value divided the way the fixed point divides (toward zero, in 64ths).
qreal fixedDivided(qreal value, int by)
{
    // One divided by 5 is 12.8 sixty-fourths and becomes 12, or 0.1875. Truncating rather than
    // flooring makes a negative value the mirror image of the positive one.
    return std::trunc(value * 64 / by) / 64;
}

// The interval of Qt's lazy-layout timer, kept for the turns of a long text.
constexpr int kLazyIntervalMilliseconds = 10;

// How a line takes its place in the flow: it is drawn `adjustment` above the running y, the y then
// advances by `height`, and `bottom` is a second reckoning of where the line ends.
struct LineHeights {
    qreal adjustment = 0;
    qreal height = 0;
    qreal bottom = 0;
};

LineHeights lineHeights(const QTextBlockFormat &format, const QTextLine &line, qreal scale)
{
    LineHeights heights;
    const qreal raw = std::ceil(line.ascent() + line.descent() + line.leading());
    heights.height = fixed(format.lineHeight(raw, scale));
    heights.bottom = fixed(format.lineHeight(line.height(), scale));
    const int type = format.lineHeightType();
    if (type == QTextBlockFormat::FixedHeight)
        heights.adjustment = fixed(line.ascent() + std::max(line.leading(), qreal(0))) -
                             fixedDivided(heights.height * 4, 5);
    else if (type == QTextBlockFormat::MinimumHeight)
        heights.adjustment = fixed(line.height()) - heights.height;
    return heights;
}

// The brush comes by value because a gradient is altered here before it is used. With a gradient
// rectangle, the gradient's own 0 to 1 is stretched over it: 0.5 lands at 400 in a rectangle 800
// wide that starts at 0. Other brushes are anchored at `origin`, so a pattern stays with the text
// when the view scrolls.
void fillBackground(QPainter *painter, const QRectF &rect, QBrush brush, const QPointF &origin,
                    const QRectF &gradientRect = QRectF())
{
    painter->save();
    if (brush.style() >= Qt::LinearGradientPattern && brush.style() <= Qt::ConicalGradientPattern) {
        if (!gradientRect.isNull()) {
            QTransform transform;
            transform.translate(gradientRect.left(), gradientRect.top());
            transform.scale(gradientRect.width(), gradientRect.height());
            // Comes before the write through the const_cast: brushes share their data implicitly,
            // and setting the transform detaches this copy, so the format's own brush keeps its
            // coordinate mode.
            brush.setTransform(transform);
            const_cast<QGradient *>(brush.gradient())->setCoordinateMode(QGradient::LogicalMode);
        }
    } else {
        painter->setBrushOrigin(origin);
    }
    painter->fillRect(rect, brush);
    painter->restore();
}

} // namespace

// The block count is the base from which the next change works out how many paragraphs it
// replaced.
ScriptTextLayout::ScriptTextLayout(QTextDocument *document)
    : QAbstractTextDocumentLayout(document)
    , m_blockCount(document->blockCount())
{
}

// The document deletes the layout it had and owns the new one, so pointers to the old layout are
// invalid afterwards. The device supplies the resolution for scaling and the height that counts as
// shown at first.
ScriptTextLayout *ScriptTextLayout::install(QTextDocument &document, QPaintDevice *device)
{
    auto *layout = new ScriptTextLayout(&document);
    document.setDocumentLayout(layout);
    layout->setPaintDevice(device);
    return layout;
}

// A size is null only when both sides are 0. A page 600 wide with no height is laid out, and so is
// one of negative width, whose lines then break only where the text itself breaks them.
bool ScriptTextLayout::canLayOut() const
{
    // A document without a page (the one made whole on a worker thread) is not laid out at all.
    return !document()->pageSize().isNull();
}

qreal ScriptTextLayout::deviceScale() const
{
    // Asked once for each change or turn, not for each paragraph: the viewport answers it by
    // asking its screen.
    const QPaintDevice *device = paintDevice();
    // A device with twice the default resolution gives 2; without a device lengths stay as they
    // are.
    return device ? qreal(device->logicalDpiY()) / qreal(qt_defaultDpi()) : 1;
}

// Reads the root frame's format afresh. The result is compared with the frame in use to notice a
// change of width or margins, so it has to be computed the same way each time.
ScriptTextLayout::Frame ScriptTextLayout::frameFromFormat() const
{
    const QTextDocument *doc = document();
    const QTextFrameFormat format = doc->rootFrame()->frameFormat();
    Frame frame;
    frame.top = fixed(format.topMargin());
    frame.bottom = fixed(format.bottomMargin());
    frame.left = fixed(format.leftMargin());
    frame.right = fixed(format.rightMargin());
    frame.border = fixed(format.border());
    frame.padding = fixed(format.padding());
    qreal width = fixed(format.width().value(std::max(qreal(0), doc->pageSize().width())));
    if (format.width().type() == QTextLength::FixedLength)
        width = fixed(width * deviceScale());
    // A page 600 wide with side margins of 4 and neither border nor padding leaves 592. The result
    // can be negative when the page has no width, which is why the users of the total width take
    // the larger of this and the widest paragraph.
    frame.contentsWidth = width - 2 * (frame.border + frame.padding) - frame.left - frame.right;
    return frame;
}

// Where the paragraph starts when the one before it ends at `end`. Margins of 12 below and 8 above
// give a gap of 12 at scale 1, not 20. The first paragraph gets no top margin, and a hidden one
// adds nothing.
qreal ScriptTextLayout::topAfter(const QTextBlock &block, qreal end, const QTextBlock &previous,
                                 qreal scale) const
{
    if (!block.isVisible() || !previous.isValid())
        return end;
    // Two paragraphs share the larger of the margins between them.
    qreal margin = std::max(block.blockFormat().topMargin(), previous.blockFormat().bottomMargin());
    if (margin > 0 && paintDevice())
        margin *= scale;
    return end + fixed(margin);
}

// Breaks one paragraph into lines from `flowY` down and returns its top, end and width. The lines
// stay in the block's own layout, but the place is only returned: storing it at the right index is
// the caller's part. The frame must be current, since the line width comes from it.
ScriptTextLayout::Placed ScriptTextLayout::layOutBlock(const QTextBlock &block, qreal flowY,
                                                       const QTextBlock &previous,
                                                       qreal scale) const
{
    // A hidden paragraph still gets a place, with no height or width, so that indices go on
    // matching block numbers.
    Placed placed{flowY, flowY, 0};
    if (!block.isVisible())
        return placed;
    const QTextDocument *doc = document();
    const QTextBlockFormat format = block.blockFormat();
    qreal y = topAfter(block, flowY, previous, scale);
    const Qt::LayoutDirection direction = block.textDirection();
    const bool rightToLeft = direction == Qt::RightToLeft;

    // Room for the return sign, kept on the side where the line ends.
    qreal extra = 0;
    if (doc->defaultTextOption().flags() & QTextOption::AddSpaceForLineAndParagraphSeparators)
        extra = fixed(QFontMetricsF(block.charFormat().font()).horizontalAdvance(QChar(0x21B5)));
    // A list's indent adds to the paragraph's own: 1 and 1 make two steps, which is 80 with an
    // indent width of 40 at scale 1.
    qreal indentSteps = format.indent();
    if (const QTextObject *object = doc->objectForFormat(format))
        indentSteps += object->format().toListFormat().indent();
    const qreal indent = indentSteps == 0 ? 0 : fixed(indentSteps * scale * doc->indentWidth());
    // The indent belongs to the side where reading starts, so for right-to-left text it changes
    // places with the room for the return sign.
    const qreal totalLeft = fixed(format.leftMargin()) + (rightToLeft ? extra : indent);
    const qreal totalRight = fixed(format.rightMargin()) + (rightToLeft ? indent : extra);

    const qreal xLeft = m_frame.contentLeft();
    QTextLayout *layout = block.layout();
    layout->setPosition(QPointF(xLeft, y));

    QTextOption option = doc->defaultTextOption();
    option.setTextDirection(direction);
    option.setTabs(format.tabPositions());
    Qt::Alignment alignment = doc->defaultTextOption().alignment();
    if (format.hasProperty(QTextFormat::BlockAlignment))
        alignment = format.alignment();
    // Turns left and right around for right-to-left text, so that a paragraph without an alignment
    // of its own starts on its reading side.
    option.setAlignment(QStyle::visualAlignment(direction, alignment));
    if (format.nonBreakableLines() || doc->pageSize().width() < 0)
        option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);
    // Read before the loop, because the loop changes the option's wrap mode while this has to keep
    // telling which mode the paragraph started with.
    const bool wordOrAnywhere = option.wrapMode() == QTextOption::WrapAtWordBoundaryOrAnywhere;

    const qreal top = y;
    const qreal l = xLeft + totalLeft;
    const qreal r = xLeft + m_frame.contentsWidth - totalRight;
    qreal bottom = 0;
    bool firstLine = true;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        qreal left = l;
        qreal right = r;
        if (firstLine) {
            const qreal textIndent = fixed(format.textIndent());
            if (rightToLeft)
                right -= textIndent;
            else
                left += textIndent;
            firstLine = false;
        }
        line.setLineWidth(right - left);
        // A word longer than the line: broken anywhere, on a line as wide as it needs.
        if (fixed(line.naturalTextWidth()) > right - left) {
            line.setLineWidth(right - left);
            if (fixed(line.naturalTextWidth()) > right - left) {
                if (wordOrAnywhere) {
                    option.setWrapMode(QTextOption::WrapAnywhere);
                    layout->setTextOption(option);
                }
                // The natural width is read before the line is set again: a word 130 wide in a
                // space of 100 gets a line of 130. The paragraph's width grows with it, and so can
                // the document's, beyond the page.
                line.setLineWidth(std::max(line.naturalTextWidth(), right - left));
                if (wordOrAnywhere) {
                    // The lines that follow in this paragraph are broken between words; the loop
                    // doesn't go back to the mode it started with.
                    option.setWrapMode(QTextOption::WordWrap);
                    layout->setTextOption(option);
                }
            }
        }
        const LineHeights heights = lineHeights(format, line, scale);
        // Line positions are relative to the layout's position, so a paragraph can later be moved
        // by changing that position alone.
        line.setPosition(QPointF(left - xLeft, y - top - heights.adjustment));
        bottom = y + heights.bottom;
        y += heights.height;
        placed.width =
            std::max(placed.width, fixed(line.x() + line.naturalTextWidth()) + totalRight);
    }
    layout->endLayout();
    placed.top = top;
    // The larger of the two, so the next paragraph starts below both the advanced y and the last
    // line's bottom.
    placed.end = std::max(y, bottom);
    return placed;
}

// Takes one of four ways: without a page it drops the places; for the same text with a long
// paragraph it may put the work off to the next turn; for a new frame or stale places it lays the
// whole text out; otherwise it handles just the changed paragraphs.
void ScriptTextLayout::documentChanged(int from, int oldLength, int length)
{
    QTextDocument *doc = document();
    m_lastLaidOut = 0;
    m_lastMoved = 0;
    if (!canLayOut()) {
        m_stale = true;
        m_placed.clear();
        m_lazyTimer.stop();
        m_blockCount = doc->blockCount();
        return;
    }
    // Done before any laying out below, so that long paragraphs already keep their glyphs when
    // their lines are made.
    const bool longParagraphs = keepGlyphsOfLongParagraphs(from, length);
    // The same text laid out again (a new width, font or margin): Qt lays a paragraph out whole,
    // and a window being shown or resized changes the width a few times in one go, so a text
    // with a long paragraph that has been laid out is laid out again once for the last of them,
    // on the next turn. Until then it keeps the places it had, which still fit it. (A text never
    // laid out has no places to keep.)
    const bool sameText = from == 0 && oldLength == 0 && length == doc->characterCount();
    // Old places can be kept only while the block count is the same, since they are found by block
    // number.
    if (sameText && longParagraphs && doc->pageSize().width() > 0 && !m_stale &&
        !m_placed.empty() && m_blockCount == doc->blockCount()) {
        // Further width changes before the timer fires find the flag set and share the one
        // relayout. Tying the timer to this object drops the call if the layout is destroyed
        // first.
        if (!m_relayoutPending) {
            m_relayoutPending = true;
            QTimer::singleShot(0, this, [this] { layOutPendingWhole(); });
        }
        return;
    }
    // A change of the text comes after the whole text has been laid out for the new width.
    layOutPendingWhole();
    // A changed frame alters the line width or the starting point of the whole text, so replacing
    // a few paragraphs would not do.
    if (m_stale || sameText || frameFromFormat() != m_frame) {
        layOutWhole();
        reportSize();
        emit update(QRectF(0, 0, qreal(INT_MAX), qreal(INT_MAX)));
        return;
    }
    layOutChange(from, length);
}

// Starts the run of places again, up to what is shown or what the time allows, and leaves the rest
// to the timer. It neither reports the size nor asks for a repaint; the callers do both
// afterwards.
void ScriptTextLayout::layOutWhole()
{
    QTextDocument *doc = document();
    // Taken before the places are cleared, to know below how many paragraphs may hold lines of the
    // old layout.
    const size_t laidBefore = m_stale ? 0 : m_placed.size();
    m_frame = frameFromFormat();
    m_placed.clear();
    m_placed.reserve(size_t(doc->blockCount()));
    m_widest = 0;
    m_stale = false;
    m_blockCount = doc->blockCount();
    m_lastLaidOut = 0;
    // Now only what the view shows first (as the text edit asks of Qt's layout); the rest in
    // turns, so that a long script's open or a new width shows the text before laying it all out.
    QElapsedTimer clock;
    clock.start();
    // Without a device this is 0, so the first paragraph with any height is enough for now.
    const qreal shown = paintDevice() ? paintDevice()->height() : 0;
    if (layOutMore([&] {
            return clock.elapsed() >= kLazyTurnMilliseconds ||
                   (!m_placed.empty() && m_placed.back().end > shown);
        }))
        m_lazyTimer.start(kLazyIntervalMilliseconds, this);
    else
        m_lazyTimer.stop();
    // What the turns leave for later keeps no lines of another width for anyone to read (a text
    // never laid out has none).
    QTextBlock block = doc->findBlockByNumber(int(m_placed.size()));
    // With 500 paragraphs laid out before and 40 now, numbers 40 to 499 lose their lines.
    for (size_t n = m_placed.size(); n < laidBefore && block.isValid(); ++n, block = block.next())
        block.clearLayout();
}

// Extends the run of places until `done` says so or the text ends, and returns whether paragraphs
// are left. `done` is asked before each paragraph, so one that is true at once lays out nothing.
// It also returns false when nothing can be laid out, so false alone doesn't mean that the text is
// complete.
template <typename Done> bool ScriptTextLayout::layOutMore(Done done)
{
    const QTextDocument *doc = document();
    if (!canLayOut() || m_stale)
        return false;
    const qreal scale = deviceScale();
    const int count = int(m_placed.size());
    // The number of places is also the number of the first paragraph without one.
    QTextBlock block = doc->findBlockByNumber(count);
    QTextBlock previous = count > 0 ? block.previous() : QTextBlock();
    qreal y = count > 0 ? m_placed.back().end : m_frame.contentTop();
    while (block.isValid() && !done()) {
        const Placed placed = layOutBlock(block, y, previous, scale);
        m_placed.push_back(placed);
        m_widest = std::max(m_widest, placed.width);
        y = placed.end;
        previous = block;
        block = block.next();
        ++m_lastLaidOut;
    }
    noteLaidOutCharacters();
    if (laidOutToTheEnd()) {
        m_lazyTimer.stop();
        return false;
    }
    return true;
}

// Replaces the places of the changed paragraphs and moves those below. Pressing Enter in paragraph
// 3 of 10 touches two paragraphs now, and as the count grew by one, they stand for one old
// paragraph: place 3 goes, two new ones come in, and those from number 5 on move down.
void ScriptTextLayout::layOutChange(int from, int length)
{
    const QTextDocument *doc = document();
    const int newCount = doc->blockCount();
    // The character count includes the final paragraph's separator, so this is the last position
    // that belongs to a block. A change may reach past it, hence the clamping.
    const int last = doc->characterCount() - 1;
    const QTextBlock first = doc->findBlock(std::clamp(from, 0, last));
    const int firstNumber = first.blockNumber();
    const int newBlocks =
        doc->findBlock(std::clamp(from + length, 0, last)).blockNumber() - firstNumber + 1;
    // When a pending relayout has just run, it has already taken in the new block count. The
    // difference is then 0, and the changed paragraphs are simply laid out once more in place.
    const int oldBlocks = newBlocks - (newCount - m_blockCount);
    m_blockCount = newCount;
    const size_t f = size_t(firstNumber);
    if (oldBlocks < 1) {
        // Not a change these paragraphs can follow: everything again.
        layOutWhole();
        reportSize();
        emit update(QRectF(0, 0, qreal(INT_MAX), qreal(INT_MAX)));
        return;
    }
    if (f >= m_placed.size()) {
        // Below what is laid out so far: the lazy turns come to it.
        QTextBlock block = first;
        for (int n = 0; n < newBlocks && block.isValid(); ++n, block = block.next())
            block.clearLayout();
        noteLaidOutCharacters();
        reportSize();
        return;
    }
    // The paragraphs the change replaced, and whether those after them are laid out.
    const size_t oldEnd = std::min(f + size_t(oldBlocks), m_placed.size());
    const bool tailLaidOut = f + size_t(oldBlocks) < m_placed.size();
    // Read before the old places are erased. Comparing top with top, not end with top, lets a
    // changed margin above the following paragraph count as movement too.
    const qreal oldTailTop = tailLaidOut ? m_placed[oldEnd].top : 0;
    bool widestLost = false;
    // Only the loss of a paragraph as wide as the widest can make the document narrower, so the
    // scan over the remaining places is kept for that case.
    for (size_t n = f; n < oldEnd; ++n)
        widestLost = widestLost || m_placed[n].width >= m_widest;
    m_placed.erase(m_placed.begin() + qsizetype(f), m_placed.begin() + qsizetype(oldEnd));

    const qreal scale = deviceScale();
    // The repaint starts here rather than at the changed paragraph's top, so the margin between
    // them is included.
    const qreal above = f > 0 ? m_placed[f - 1].end : m_frame.contentTop();
    QTextBlock block = first;
    QTextBlock previous = f > 0 ? first.previous() : QTextBlock();
    std::vector<Placed> fresh;
    fresh.reserve(size_t(newBlocks));
    qreal y = above;
    for (int n = 0; n < newBlocks && block.isValid(); ++n) {
        fresh.push_back(layOutBlock(block, y, previous, scale));
        m_widest = std::max(m_widest, fresh.back().width);
        y = fresh.back().end;
        previous = block;
        block = block.next();
    }
    m_lastLaidOut = int(fresh.size());
    m_placed.insert(m_placed.begin() + qsizetype(f), fresh.begin(), fresh.end());
    const size_t tail = f + fresh.size();

    qreal updateBottom = qreal(INT_MAX);
    if (!tailLaidOut) {
        // The rest was not laid out yet (or the change reached the end): the lazy turns go on
        // from here.
        m_placed.resize(std::min(m_placed.size(), tail));
        // A timer already running is left alone: starting it again at each key press would keep
        // putting off the next turn.
        if (!laidOutToTheEnd() && !m_lazyTimer.isActive())
            m_lazyTimer.start(kLazyIntervalMilliseconds, this);
    } else {
        const qreal newTailTop = topAfter(block, y, previous, scale);
        // If the following paragraph began at 200 and now begins at 220, those below move by 20
        // and the repaint goes to the end. If it stays where it was, the repaint stops at its top.
        const qreal delta = newTailTop - oldTailTop;
        if (delta != 0)
            moveFrom(int(tail), delta);
        else
            updateBottom = newTailTop;
    }
    if (widestLost)
        widestChanged();
    noteLaidOutCharacters();
    reportSize();
    emit update(QRectF(0, above, qreal(INT_MAX), updateBottom - above));
}

// Shifts paragraphs without breaking their lines again, which is right only while their width and
// text are unchanged. Hidden ones have just their place moved, as they were given no layout
// position.
void ScriptTextLayout::moveFrom(int number, qreal delta)
{
    QTextBlock block = document()->findBlockByNumber(number);
    for (size_t n = size_t(number); n < m_placed.size() && block.isValid();
         ++n, block = block.next()) {
        Placed &placed = m_placed[n];
        placed.top += delta;
        placed.end += delta;
        if (block.isVisible()) {
            QTextLayout *layout = block.layout();
            layout->setPosition(QPointF(layout->position().x(), placed.top));
        }
        ++m_lastMoved;
    }
}

void ScriptTextLayout::widestChanged()
{
    m_widest = 0;
    for (const Placed &placed : m_placed)
        m_widest = std::max(m_widest, placed.width);
}

bool ScriptTextLayout::laidOutToTheEnd() const
{
    return int(m_placed.size()) >= document()->blockCount();
}

// Must follow a change of the places or of the text, since progress and the estimated height are
// worked out from it. The first paragraph without a place starts at exactly the number of
// characters before it.
void ScriptTextLayout::noteLaidOutCharacters()
{
    const QTextDocument *doc = document();
    m_laidCharacters = laidOutToTheEnd() ? doc->characterCount()
                                         : doc->findBlockByNumber(int(m_placed.size())).position();
}

int ScriptTextLayout::layoutStatus() const
{
    if (!canLayOut() || m_stale)
        return 0;
    if (laidOutToTheEnd())
        return 100;
    // With 2,500 of 10,000 characters laid out this is 25, and it stays below 100 until the last
    // paragraph is done. The product is taken in 64 bits because a long text times 100 could
    // overflow an int.
    return int(qint64(m_laidCharacters) * 100 / std::max(1, document()->characterCount()));
}

void ScriptTextLayout::layOutTo(qreal y)
{
    // One paragraph past the one at `y`: a point in the margin above a paragraph is that
    // paragraph's.
    layOutMore([&] { return m_placed.size() >= 2 && m_placed[m_placed.size() - 2].end > y; });
}

void ScriptTextLayout::layOutThrough(int blockNumber)
{
    layOutMore([&] { return int(m_placed.size()) > blockNumber; });
}

// Runs to the end however long that takes, so it is for answers that need the exact height.
void ScriptTextLayout::layOutAll()
{
    layOutMore([] { return false; });
}

void ScriptTextLayout::reportSize()
{
    const QSizeF size = documentSize();
    if (size == m_reportedSize)
        return;
    // Stored before the signal goes out, so a receiver that causes another report is compared with
    // this size and not the one before.
    m_reportedSize = size;
    emit documentSizeChanged(size);
}

// One turn of laying out. It asks for no repaint, because drawing lays out down to its own clip
// first.
void ScriptTextLayout::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_lazyTimer.timerId()) {
        QAbstractTextDocumentLayout::timerEvent(event);
        return;
    }
    QElapsedTimer clock;
    clock.start();
    m_lastLaidOut = 0;
    if (!layOutMore([&] { return clock.elapsed() >= kLazyTurnMilliseconds; }))
        m_lazyTimer.stop();
    reportSize();
}

// Until the text is laid out to its end the height is an estimate in proportion to the characters:
// 2,000 for 2,500 of 10,000 characters is reported as 8,000, and it settles as the turns go on.
QSizeF ScriptTextLayout::documentSize() const
{
    if (!canLayOut() || m_stale || m_placed.empty())
        return {};
    const qreal width = std::max(m_frame.contentsWidth, m_widest) + m_frame.marginWidth();
    qreal height = m_placed.back().end + m_frame.border + m_frame.padding + m_frame.bottom;
    if (!laidOutToTheEnd() && m_laidCharacters > 0)
        height = height * document()->characterCount() / m_laidCharacters;
    return {width, height};
}

int ScriptTextLayout::pageCount() const
{
    // A const question may still have to extend the places, here and in the other const queries
    // below. A height of 2,500 on pages of 1,000 then makes 3 pages.
    const_cast<ScriptTextLayout *>(this)->layOutAll();
    const qreal pageHeight = document()->pageSize().height();
    if (pageHeight <= 0)
        return 1;
    return std::max(1, int(std::ceil(documentSize().height() / pageHeight)));
}

QRectF ScriptTextLayout::frameBoundingRect(QTextFrame *frame) const
{
    if (!canLayOut() || frame != document()->rootFrame())
        return {};
    const_cast<ScriptTextLayout *>(this)->layOutAll();
    return {QPointF(0, 0), documentSize()};
}

// Lays out down to the asked paragraph first. The rectangle takes its size from the lines but
// starts at the layout's position, even where the first line is shifted from it.
QRectF ScriptTextLayout::blockBoundingRect(const QTextBlock &block) const
{
    if (!canLayOut() || m_stale || !block.isValid() || !block.isVisible())
        return {};
    const_cast<ScriptTextLayout *>(this)->layOutThrough(block.blockNumber());
    const QTextLayout *layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.moveTopLeft(layout->position());
    return rect;
}

void ScriptTextLayout::resizeInlineObject(QTextInlineObject item, int posInDocument,
                                          const QTextFormat &format)
{
    QAbstractTextDocumentLayout::resizeInlineObject(item, posInDocument, format);
    const QTextCharFormat charFormat = format.toCharFormat();
    // Objects without a handler or with another alignment keep what the base class gave them. For
    // the rest the height stays the same and only its division around the baseline changes.
    if (!handlerForObject(charFormat.objectType()) ||
        charFormat.verticalAlignment() != QTextCharFormat::AlignMiddle)
        return;
    // Centred on the middle of the text's lower-case letters.
    const qreal height = item.ascent() + item.descent();
    const qreal halfX = QFontMetrics(charFormat.font()).xHeight() / 2.;
    item.setAscent((height + halfX) / 2.);
    item.setDescent((height - halfX) / 2.);
}

// Relies on the places being in order of their tops. With tops at 0, 50 and 100, a `y` of 70 finds
// number 1; a `y` above the first top gives -1, taken as 0. The walk back is needed because text
// can be taller than the height its line advances by.
QTextBlock ScriptTextLayout::firstReaching(qreal y) const
{
    // The last paragraph starting above `y`, or one before it whose text reaches down to it.
    int number =
        int(std::upper_bound(m_placed.begin(), m_placed.end(), y,
                             [](qreal at, const Placed &placed) { return at < placed.top; }) -
            m_placed.begin()) -
        1;
    QTextBlock block = document()->findBlockByNumber(std::max(number, 0));
    for (QTextBlock before = block.previous(); before.isValid(); before = before.previous()) {
        const QTextLayout *layout = before.layout();
        if (!before.isVisible() ||
            layout->boundingRect().translated(layout->position()).bottom() < y)
            break;
        block = before;
    }
    return block;
}

// Finds the paragraph, then the line, then the character. An exact hit needs the point on a line's
// text and otherwise gives -1; a fuzzy one gives the nearest position, even in a margin or below
// the text.
int ScriptTextLayout::hitTest(const QPointF &point, Qt::HitTestAccuracy accuracy) const
{
    if (!canLayOut() || m_stale)
        return accuracy == Qt::ExactHit ? -1 : 0;
    const_cast<ScriptTextLayout *>(this)->layOutTo(point.y());
    const QTextDocument *doc = document();
    const qreal x = fixed(point.x());
    const qreal y = fixed(point.y());
    QTextBlock block = firstReaching(y);

    enum Hit { before, after, inside, exact };
    Hit hit = before;
    int position = block.position();
    const QTextLayout *hitLayout = nullptr;
    for (; block.isValid() && size_t(block.blockNumber()) < m_placed.size(); block = block.next()) {
        if (!block.isVisible())
            continue;
        const QTextLayout *layout = block.layout();
        const QRectF rect = layout->boundingRect().translated(layout->position());
        if (y < rect.top() - block.blockFormat().topMargin())
            break; // This paragraph and all below it are below the point.
        if (y > rect.bottom()) {
            // This is the start of the next paragraph, so a point in the gap beyond ends up there.
            // After the last paragraph it lies past the text, and the clamp at the end brings it
            // back.
            position = std::max(position, block.position() + block.length());
            hit = after;
            continue;
        }
        const QPointF at = QPointF(x, y) - layout->position();
        hit = inside;
        hitLayout = layout;
        int offset = 0;
        for (int n = 0; n < layout->lineCount(); ++n) {
            const QTextLine line = layout->lineAt(n);
            const QRectF lineRect = line.naturalTextRect();
            // The point lies above this line or below it in the other branch, so a point between
            // two lines gets the place where they meet.
            if (lineRect.top() > at.y()) {
                offset = std::min(offset, line.textStart());
            } else if (lineRect.bottom() <= at.y()) {
                offset = std::max(offset, line.textStart() + line.textLength());
            } else {
                if (lineRect.left() <= at.x() && lineRect.right() >= at.x())
                    hit = exact;
                // An exact hit wants the character under the point, a fuzzy one the nearest gap
                // between characters, where a caret can stand.
                offset = line.xToCursor(at.x(), accuracy == Qt::ExactHit
                                                    ? QTextLine::CursorOnCharacter
                                                    : QTextLine::CursorBetweenCharacters);
                break;
            }
        }
        position = block.position() + offset;
        break;
    }
    if (accuracy == Qt::ExactHit && hit != exact)
        return -1;
    int lastPosition = doc->rootFrame()->lastPosition();
    // Text still being composed by an input method is in the layout but not in the document, so
    // offsets in this paragraph may run past the document's end by its length.
    if (hitLayout && !hitLayout->preeditAreaText().isEmpty())
        lastPosition += int(hitLayout->preeditAreaText().size());
    return std::clamp(position, 0, lastPosition);
}

void ScriptTextLayout::draw(QPainter *painter, const PaintContext &context)
{
    if (!canLayOut() || m_stale)
        return;
    // Lays out only as far as the clip reaches, so the first painting of a long text doesn't wait
    // for the rest.
    if (context.clip.isValid())
        layOutTo(context.clip.bottom());
    else
        layOutAll();
    if (m_placed.empty())
        return;
    const QTextDocument *doc = document();
    // The frame as far as it is laid out.
    const QSizeF laid(std::max(m_frame.contentsWidth, m_widest) + m_frame.marginWidth(),
                      m_placed.back().end + m_frame.border + m_frame.padding + m_frame.bottom);
    const QRectF frameRect(QPointF(0, 0), laid);
    const QRectF &clip = context.clip;
    if (clip.isValid() && (frameRect.top() > clip.bottom() || frameRect.bottom() < clip.top() ||
                           frameRect.left() > clip.right() || frameRect.right() < clip.left()))
        return;
    const QBrush background = doc->rootFrame()->frameFormat().background();
    if (background != Qt::NoBrush) {
        const QPointF origin(m_frame.left + m_frame.border, m_frame.top + m_frame.border);
        const QPaintDevice *device = painter->device();
        fillBackground(painter, clip, background, origin,
                       QRectF(0, 0, device->width(), device->height()));
    }
    // Text is kept inside the frame's side margins.
    const QRectF inside = frameRect.adjusted(m_frame.left, 0, -m_frame.right, 0);
    const QRectF lineClip = clip.isValid() ? (clip & inside) : inside;

    QTextBlock block = clip.isValid() ? firstReaching(clip.top()) : doc->firstBlock();
    for (size_t n = size_t(block.blockNumber()); block.isValid() && n < m_placed.size();
         ++n, block = block.next()) {
        // Tops go downward, so nothing after this paragraph can reach the clip.
        if (clip.isValid() && m_placed[n].top > clip.bottom())
            break;
        drawBlock(painter, context, block, lineClip);
    }
}

// Draws the background, then the text with its selections, then the caret, so the later parts lie
// on top. The painter's pen is put back at the end, as the next paragraph uses the same painter.
void ScriptTextLayout::drawBlock(QPainter *painter, const PaintContext &context,
                                 const QTextBlock &block, const QRectF &clip) const
{
    const QTextLayout *layout = block.layout();
    QRectF rect = layout->boundingRect();
    rect.translate(layout->position());
    if (!block.isVisible() || (context.clip.isValid() && (rect.bottom() < context.clip.y() ||
                                                          rect.top() > context.clip.bottom())))
        return;
    const QTextBlockFormat format = block.blockFormat();
    const QBrush background = format.background();
    if (background != Qt::NoBrush) {
        QRectF area = rect;
        // Without a page width the text's rectangle is only as wide as the text.
        if (document()->pageSize().width() <= 0)
            area.setRight(std::max(m_frame.contentsWidth, m_widest) + m_frame.marginWidth() -
                          m_frame.right);
        if (!format.hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth))
            fillBackground(painter, area, background, rect.topLeft());
    }

    const int start = block.position();
    const int length = block.length();
    QList<QTextLayout::FormatRange> selections;
    for (const Selection &selection : context.selections) {
        // Selections are turned into offsets within the paragraph, and one begun earlier has a
        // negative start: for a paragraph at 100, a selection from 90 to 110 becomes start -10,
        // length 20.
        const int from = selection.cursor.selectionStart() - start;
        const int to = selection.cursor.selectionEnd() - start;
        if (from < length && to > 0 && to > from) {
            selections.append({from, to - from, selection.format});
        } else if (!selection.cursor.hasSelection() &&
                   selection.format.hasProperty(QTextFormat::FullWidthSelection) &&
                   block.contains(selection.cursor.position())) {
            // A full-width selection needs only a position to name its line.
            const QTextLine line = layout->lineForTextPosition(selection.cursor.position() - start);
            QTextLayout::FormatRange range{line.textStart(), line.textLength(), selection.format};
            if (range.start + range.length == length - 1)
                ++range.length; // the paragraph's end too
            selections.append(range);
        }
    }

    const QPen pen = painter->pen();
    painter->setPen(context.palette.color(QPalette::Text));
    layout->draw(painter, QPointF(), selections, clip);
    int caret = context.cursorPosition;
    if ((caret >= start && caret < start + length) ||
        (caret < -1 && !layout->preeditAreaText().isEmpty())) {
        // Values below -1 name a place inside the composed text: -2 is its start and -3 one
        // character further. A plain -1 matches neither case, so no caret is drawn.
        caret = caret < -1 ? layout->preeditAreaPosition() - (caret + 2) : caret - start;
        layout->drawCursor(painter, QPointF(), caret, m_cursorWidth);
    }
    painter->setPen(pen);
}

// Called by the timer, or earlier by a change that can't wait. Clearing the flag first turns the
// later of the two calls into nothing.
void ScriptTextLayout::layOutPendingWhole()
{
    if (!m_relayoutPending)
        return;
    m_relayoutPending = false;
    if (!canLayOut())
        return;
    layOutWhole();
    reportSize();
    emit update(QRectF(0, 0, qreal(INT_MAX), qreal(INT_MAX)));
}

// Turns the glyph cache on for long paragraphs in the range and returns whether there was one. The
// cache is not turned off here when a paragraph becomes short again.
bool ScriptTextLayout::keepGlyphsOfLongParagraphs(int from, int length)
{
    bool found = false;
    const QTextDocument *doc = document();
    // Blocks compared, not their positions: a position is a walk up the document's tree, and a
    // whole text at 100,000 paragraphs is walked here at every width.
    const QTextBlock last = doc->findBlock(from + length);
    for (QTextBlock block = doc->findBlock(from); block.isValid(); block = block.next()) {
        if (block.length() >= kGlyphsKeptFrom) {
            found = true;
            if (!block.layout()->cacheEnabled())
                block.layout()->setCacheEnabled(true);
        }
        // Checked after the work, so the last paragraph is included. When the range ends past the
        // text, `last` is invalid and the loop stops at the document's end instead.
        if (block == last)
            break;
    }
    return found;
}

} // namespace quenla
