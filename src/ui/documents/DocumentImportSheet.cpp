/*
 * Builds a fixed-size preview dialog in three bands: a header naming the document, a scrolling
 * body with statistics and text, and a footer with the buttons. The constructor fills it once from
 * the stored result; after that toggleFullText() is what changes its content, switching between
 * the whole preview and a shortened one. Generating and dismissing leave through two callbacks
 * given by the owner. Neither closes the dialog, so the owner has to hide it.
 */
#include "ui/documents/DocumentImportSheet.h"

#include "foundation/Text.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/documents/DocumentsStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

// A panel on the regular material: a faint rounded card.
class MaterialPanel : public QFrame {
public:
    using QFrame::QFrame;

protected:
    // Replaces QFrame's own painting, so frame style settings have no visible effect here. The
    // colour is looked up on each paint and follows the palette.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(shape,
                         QuenlaDesign::withOpacity(
                             QuenlaDesign::foreground(Foreground::primary, palette()), 0.05));
    }
};

// The document's icon tile: 44 × 44, the kind's tint at 10 %.
class KindTile : public QWidget {
public:
    KindTile(const QColor &tint, QWidget *parent)
        : QWidget(parent)
        , m_tint(tint)
    {
        setFixedSize(44, 44);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        DocumentsStyle::fillRoundedRect(painter, QRectF(rect()), 8,
                                        QuenlaDesign::withOpacity(m_tint, 0.1));
        const QIcon icon = DocumentsStyle::symbol(QStringLiteral("doc.fill"), m_tint);
        // The inset of 11 on each side leaves a 22 by 22 symbol centred in the tile of 44.
        icon.paint(&painter, rect().adjusted(11, 11, -11, -11));
    }

private:
    QColor m_tint;
};

} // namespace

// The result and both callbacks are taken by value and moved into members. The body has to read
// m_result, since the parameter has been moved from.
DocumentImportSheet::DocumentImportSheet(DocumentImportService::ImportResult importResult,
                                         std::function<void(const QStringList &)> onGenerateAudio,
                                         std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent)
    , m_result(std::move(importResult))
    , m_onGenerateAudio(std::move(onGenerateAudio))
    , m_onCancel(std::move(onCancel))
{
    setWindowModality(Qt::WindowModal);
    // The fixed width is also what lets toggleFullText() work out the preview's wrapping width
    // from kWidth, without waiting for a layout.
    setFixedSize(kWidth, kHeight);
    setWindowTitle(m_result.documentName);
    // A two-way choice: a kind other than epub gets the red tint, the PDF label and the "Pages"
    // statistic. A further kind would need its own case in all three places.
    const bool isEPUB = m_result.documentKind == DocumentImportService::DocumentKind::epub;
    const QColor tint = isEPUB ? QColor(0x00, 0x7A, 0xFF) : QColor(0xFF, 0x3B, 0x30);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // Header.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(24, 24, 24, 24);
    header->setSpacing(14);
    header->addWidget(new KindTile(tint, this), 0, Qt::AlignTop);
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    auto *name = new QLabel(this);
    name->setObjectName(QStringLiteral("documentName"));
    // A file name is shown as written, never read as markup.
    name->setTextFormat(Qt::PlainText);
    name->setFont(QuenlaDesign::font(TextRole::headline));
    // The font has to be set before this line, because the elision is measured with the label's
    // current metrics. Names wider than 400 are cut at the end; the window title is given the
    // whole name.
    name->setText(name->fontMetrics().elidedText(m_result.documentName, Qt::ElideRight, 400));
    m_kind = new QLabel(isEPUB ? tr("EPUB Book") : tr("PDF Document"), this);
    m_kind->setFont(QuenlaDesign::font(TextRole::caption));
    m_kind->setStyleSheet(QuenlaDesign::foregroundCss(Foreground::secondary, palette()));
    names->addWidget(name);
    names->addWidget(m_kind);
    names->addStretch();
    header->addLayout(names, 1);
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setIcon(
        DocumentsStyle::symbol(QStringLiteral("xmark.circle.fill"),
                               QuenlaDesign::foreground(Foreground::tertiary, palette())));
    m_close->setIconSize(QSize(20, 20));
    m_close->setText(tr("Close"));
    m_close->setAccessibleName(tr("Close import preview"));
    m_close->setToolTip(tr("Close import preview"));
    // reject() is overridden below, so this button ends in the cancel callback rather than in
    // QDialog's own closing.
    connect(m_close, &QToolButton::clicked, this, &DocumentImportSheet::reject);
    header->addWidget(m_close, 0, Qt::AlignTop);
    layout->addLayout(header);
    layout->addWidget(QuenlaDesign::divider(this));

    // Stats and preview.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The preview's text is the Tab stop (its words select by keyboard); the area around it
    // would be a second, unnamed one.
    scroll->setFocusPolicy(Qt::NoFocus);
    // The body follows the viewport's width, so the labels wrap to it. With the horizontal bar
    // switched off, content that did not wrap could not be scrolled to.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(scroll);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(20);

    auto *stats = new MaterialPanel(body);
    auto *statsRow = new QHBoxLayout(stats);
    statsRow->setContentsMargins(16, 16, 16, 16);
    statsRow->setSpacing(0);
    // One entry for each statistic, in the order shown from left to right. The values are already
    // formatted as text, so the loop below treats counts and the duration alike.
    const struct {
        QString icon;
        QString value;
        QString label;
    } items[] = {
        {QStringLiteral("doc.text"), QString::number(m_result.pageCount),
         isEPUB ? tr("Sections") : tr("Pages")},
        {QStringLiteral("textformat.abc"), QString::number(m_result.wordCount), tr("Words")},
        {QStringLiteral("clock"), estimatedDuration(m_result.wordCount), tr("Est. Duration")},
        {QStringLiteral("square.stack.3d.down.right"), QString::number(m_result.chunks.size()),
         tr("Chunks")},
    };
    bool first = true;
    for (const auto &item : items) {
        // The divider goes before each entry but the first, so four entries get three dividers
        // with none at either end.
        if (!first) {
            statsRow->addSpacing(16);
            auto *line = QuenlaDesign::divider(stats, Qt::Vertical);
            line->setFixedHeight(32);
            statsRow->addWidget(line);
            statsRow->addSpacing(16);
        }
        first = false;
        auto *icon = new QLabel(stats);
        icon->setFixedWidth(20);
        icon->setPixmap(DocumentsStyle::symbol(
                            item.icon, QuenlaDesign::foreground(Foreground::secondary, palette()))
                            .pixmap(16, 16));
        auto *pair = new QVBoxLayout;
        pair->setSpacing(2);
        auto *value = new QLabel(item.value, stats);
        value->setFont(QuenlaDesign::font(TextRole::headline));
        auto *label = new QLabel(item.label, stats);
        label->setFont(QuenlaDesign::font(TextRole::caption));
        label->setStyleSheet(QuenlaDesign::foregroundCss(Foreground::tertiary, palette()));
        pair->addWidget(value);
        pair->addWidget(label);
        statsRow->addWidget(icon);
        statsRow->addSpacing(10);
        statsRow->addLayout(pair);
        // Keeps the translated label beside its value widget for statValue() to search. The widget
        // belongs to the statistics panel, so the pointer is only borrowed.
        m_stats.emplace_back(item.label, value);
    }
    // Takes up the spare width, which keeps the entries packed to the left.
    statsRow->addStretch();
    column->addWidget(stats);

    auto *previewColumn = new QVBoxLayout;
    previewColumn->setSpacing(12);
    auto *previewHeader = new QHBoxLayout;
    auto *previewTitle = new QLabel(tr("Text Preview"), body);
    previewTitle->setFont(QuenlaDesign::font(TextRole::subheadline, QFont::Medium));
    previewTitle->setStyleSheet(QuenlaDesign::foregroundCss(Foreground::secondary, palette()));
    m_expand = new QPushButton(tr("Expand Preview"), body);
    m_expand->setFlat(true);
    m_expand->setFont(QuenlaDesign::font(TextRole::caption));
    m_expand->setStyleSheet(QStringLiteral("QPushButton { color: #007AFF; border: none; }"));
    m_expand->setCursor(Qt::PointingHandCursor);
    connect(m_expand, &QPushButton::clicked, this, &DocumentImportSheet::toggleFullText);
    previewHeader->addWidget(previewTitle);
    previewHeader->addStretch();
    previewHeader->addWidget(m_expand);
    previewColumn->addLayout(previewHeader);

    auto *previewPanel = new MaterialPanel(body);
    auto *previewLayout = new QVBoxLayout(previewPanel);
    previewLayout->setContentsMargins(16, 16, 16, 16);
    m_preview = new QLabel(previewPanel);
    m_preview->setTextFormat(Qt::PlainText);
    m_preview->setWordWrap(true);
    m_preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Its words select by keyboard once Tab has reached it (a selectable label takes the focus
    // only from a click).
    m_preview->setFocusPolicy(Qt::StrongFocus);
    m_preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    previewLayout->addWidget(m_preview);
    previewColumn->addWidget(previewPanel);

    m_truncation = new QLabel(body);
    m_truncation->setFont(QuenlaDesign::font(TextRole::caption));
    m_truncation->setStyleSheet(QuenlaDesign::foregroundCss(Foreground::tertiary, palette()));
    m_truncation->setText(QStringLiteral("Showing the first %1 of %2 characters.")
                              .arg(graphemeCount(m_result.previewText))
                              .arg(m_result.totalCharacters));
    // The text is filled in either way, but the note shows only when the result says that its
    // preview was cut.
    m_truncation->setVisible(m_result.previewIncludesTruncation);
    previewColumn->addWidget(m_truncation);
    column->addLayout(previewColumn);
    column->addStretch();
    // Comes after the body has its layout and contents, as QScrollArea asks, and hands the body
    // over to the scroll area.
    scroll->setWidget(body);
    layout->addWidget(scroll, 1);
    layout->addWidget(QuenlaDesign::divider(this));

    // Footer.
    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(24, 24, 24, 24);
    auto *ready = new QVBoxLayout;
    ready->setSpacing(2);
    auto *readyTitle = new QLabel(tr("Ready to generate"), this);
    readyTitle->setFont(QuenlaDesign::font(TextRole::subheadline));
    readyTitle->setStyleSheet(QuenlaDesign::foregroundCss(Foreground::secondary, palette()));
    // The count comes from the chunks, the same list generate() sends, and does not depend on how
    // much text the preview shows.
    auto *readyDetail =
        new QLabel(QStringLiteral("Audio will be created from all %1 chunks in the document")
                       .arg(m_result.chunks.size()),
                   this);
    readyDetail->setObjectName(QStringLiteral("readyDetail"));
    readyDetail->setFont(QuenlaDesign::font(TextRole::caption));
    // The sheet's width is fixed: a long chunk count beside the two buttons takes a second line
    // rather than being cut mid-word.
    readyDetail->setWordWrap(true);
    readyDetail->setStyleSheet(QuenlaDesign::foregroundCss(Foreground::tertiary, palette()));
    ready->addWidget(readyTitle);
    ready->addWidget(readyDetail);
    footer->addLayout(ready);
    footer->addStretch();
    m_cancel = new QuenlaButton(tr("Cancel"), QuenlaButtonStyle::Variant::secondary, this);
    // Push buttons in a dialog are auto-default, so a focused Cancel would take Return for itself.
    // With that off, Return goes to the default button, Generate Audio, even while Cancel has the
    // focus.
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &DocumentImportSheet::reject);
    m_generate = new QPushButton(DocumentsStyle::symbol(QStringLiteral("waveform"), Qt::white),
                                 tr("Generate Audio"), this);
    m_generate->setDefault(true);
    const QColor voice = QuenlaDesign::Colors::voicePrimary();
    // Once a style sheet draws the button, the pressed state needs its own rule to be visible;
    // here it is the same colour, darkened by a factor of 1.2.
    m_generate->setStyleSheet(
        QStringLiteral("QPushButton { background: %1; color: white; border: none; "
                       "border-radius: 6px; padding: 6px 14px; }"
                       "QPushButton:pressed { background: %2; }")
            .arg(voice.name(), voice.darker(120).name()));
    connect(m_generate, &QPushButton::clicked, this, &DocumentImportSheet::generate);
    // Ctrl+Return generates (Ctrl+Enter on the keypad too); Escape closes.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(keys, this);
        // The keys work while the focus is on the sheet or one of its children, and not from
        // elsewhere in the application.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, &DocumentImportSheet::generate);
    }
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &DocumentImportSheet::reject);
    footer->addWidget(m_cancel);
    footer->addSpacing(12);
    footer->addWidget(m_generate);
    layout->addLayout(footer);

    // Two toggles leave the flag as it began but run the code that fills the preview and names the
    // expand button. A flag that starts false therefore opens the sheet collapsed. Both widgets
    // must exist by this point.
    toggleFullText();
    toggleFullText();
    // Its styled buttons draw no focus of their own.
    FocusRing::install(this);
}

// Allows half a second a word and drops fractions of a second: 119 words give 59.5 seconds and
// "59s", 120 give "1m 0s", and 250 give "2m 5s". Minutes are not carried into hours, so 7300 words
// read "60m 50s".
QString DocumentImportSheet::estimatedDuration(int wordCount)
{
    const double seconds = double(wordCount) * 0.5;
    if (seconds < 60)
        return QStringLiteral("%1s").arg(qint64(seconds));
    const qint64 minutes = qint64(seconds / 60);
    const qint64 rest = qint64(std::fmod(seconds, 60));
    return QStringLiteral("%1m %2s").arg(minutes).arg(rest);
}

QString DocumentImportSheet::kindText() const
{
    return m_kind->text();
}

// Matches the label exactly as displayed, so the caller has to pass the translated text, and
// "Sections" rather than "Pages" for an EPUB. An unknown label gives a null string.
QString DocumentImportSheet::statValue(const QString &label) const
{
    for (const auto &[name, value] : m_stats) {
        if (name == label)
            return value->text();
    }
    return {};
}

// Flips between the whole preview text and a shortened copy rebuilt from m_result each time, so
// nothing is lost by collapsing. The shortening goes paragraph by paragraph, counting wrapped
// lines until the limit is used up, and cuts the paragraph that crosses it at a word.
void DocumentImportSheet::toggleFullText()
{
    m_showFullText = !m_showFullText;
    m_expand->setText(m_showFullText ? tr("Collapse Preview") : tr("Expand Preview"));
    if (m_showFullText) {
        m_preview->setText(m_result.previewText);
        return;
    }
    // Collapsed: the first twelve lines as laid out at the preview's width.
    const QFontMetrics metrics(m_preview->font());
    // Takes off the body's margins of 24 and the panel's of 16 on both sides, and a further 16: 96
    // in all. It has to change along with the margins set in the constructor, or the lines counted
    // here will differ from those displayed.
    const int width = kWidth - 2 * 24 - 2 * 16 - 16;
    QStringList lines;
    QString shown;
    int used = 0;
    // Empty paragraphs are kept by the split, so blank lines in the document stay in the preview
    // and count towards the limit.
    for (const QString &paragraph : m_result.previewText.split(u'\n')) {
        if (used >= kCollapsedLines)
            break;
        // The rectangle's height is merely large enough not to matter; the width decides the
        // wrapping, and the returned height tells how many lines came of it.
        const QRect bounds =
            metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, paragraph);
        // The inner minimum prevents a division by zero, and the outer one makes an empty
        // paragraph count as one line.
        const int paragraphLines =
            std::max(1, bounds.height() / std::max(1, metrics.lineSpacing()));
        // With a limit of twelve and ten lines used, a paragraph of two lines is kept whole, while
        // one of five goes on to be cut to the words that fit in the remaining two.
        if (used + paragraphLines <= kCollapsedLines) {
            lines << paragraph;
            used += paragraphLines;
            continue;
        }
        // Cut the paragraph at the words that still fit.
        QString cut;
        // Grows the text by one word at a time and measures it afresh, since wrapping depends on
        // all the words before. It stops at the first word that needs a line too many. When even
        // the first word does not fit, `cut` stays empty and just the ellipsis is added.
        for (const QString &word : paragraph.split(u' ')) {
            const QString candidate = cut.isEmpty() ? word : cut + u' ' + word;
            const QRect r =
                metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, candidate);
            if (r.height() / std::max(1, metrics.lineSpacing()) > kCollapsedLines - used)
                break;
            cut = candidate;
        }
        lines << cut + QStringLiteral("\u2026");
        // Marks the limit as reached, so the outer loop ends on its next pass and no later
        // paragraph is added.
        used = kCollapsedLines;
    }
    m_preview->setText(lines.join(u'\n'));
}

// Shared by the button and both shortcuts. It hands over the text of every chunk in stored order,
// whether the preview is expanded or collapsed, and leaves the sheet open. Without a callback it
// does nothing.
void DocumentImportSheet::generate()
{
    if (!m_onGenerateAudio)
        return;
    QStringList texts;
    for (const auto &chunk : m_result.chunks)
        texts << chunk.text;
    m_onGenerateAudio(texts);
}

// QDialog::reject() is deliberately not called, so the dialog stays visible until its owner hides
// it. A close request from the window system arrives here too: QDialog's close event calls
// reject() and ignores the request if the dialog is still visible afterwards. Without a cancel
// callback, none of these ways closes the sheet.
void DocumentImportSheet::reject()
{
    // The window decides when the sheet goes; Escape and the close button only ask.
    if (m_onCancel)
        m_onCancel();
}

} // namespace quenla
