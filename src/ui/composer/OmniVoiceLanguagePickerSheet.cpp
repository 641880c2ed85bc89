/*
 * Builds the language sheet from a title bar, a search box and a list view whose rows a local
 * delegate paints by hand. Typed text flows from the search field into the model, which resets its
 * rows, and the view then asks the delegate for new heights and drawing. A click on a row travels
 * the other way, through activateRow to the caller's callbacks. The row kind ties these parts
 * together: it decides height, layout and whether a click does anything.
 */
#include "ui/composer/OmniVoiceLanguagePickerSheet.h"

#include "domain/OmniVoiceLanguages.h"
#include "foundation/Text.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/documents/DocumentsStyle.h"
#include "ui/composer/OmniVoiceLanguageListModel.h"
#include "ui/design/SearchBox.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using Kind = OmniVoiceLanguageListModel::RowKind;
using QuenlaDesign::Foreground;

QColor level(const QWidget *widget, Foreground foreground)
{
    return QuenlaDesign::foreground(foreground, widget->palette());
}

// Draws rows from model roles, not from the view's own selection. The delegate is a child of the
// view that also supplies its palette and fonts, so the stored pointer stays valid while the
// delegate is in use.
class LanguageRowDelegate : public QStyledItemDelegate {
public:
    explicit LanguageRowDelegate(QWidget *view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // These heights are tied to the offsets in paint: the no-match icon spans 40 to 62 and its
        // text 68 to 90 of the 130 pixels, so a change here needs a matching change there.
        switch (Kind(index.data(OmniVoiceLanguageListModel::KindRole).toInt())) {
        case Kind::autoDetect:
            return {OmniVoiceLanguagePickerSheet::kWidth, 76};
        case Kind::header:
            return {OmniVoiceLanguagePickerSheet::kWidth, 32};
        case Kind::noMatches:
            return {OmniVoiceLanguagePickerSheet::kWidth, 130};
        case Kind::language:
            break;
        }
        return {OmniVoiceLanguagePickerSheet::kWidth, 32};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        // The view hands the same painter to row after row, so pen, font and render hint are
        // restored at the end; otherwise they would leak into the next row.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const Kind kind = Kind(index.data(OmniVoiceLanguageListModel::KindRole).toInt());
        const bool selected = index.data(OmniVoiceLanguageListModel::SelectedRole).toBool();
        const QString text = index.data(Qt::DisplayRole).toString();
        const QColor primary = level(m_view, Foreground::primary);
        const QColor secondary = level(m_view, Foreground::secondary);
        const QColor tertiary = level(m_view, Foreground::tertiary);
        // Selection is tested first, so the chosen row keeps its stronger tint under the pointer.
        // Headers and the no-match row get no hover tint, matching activateRow, which ignores
        // them.
        if (selected)
            painter->fillRect(r, QuenlaDesign::withOpacity(primary, 0.05));
        else if (option.state & QStyle::State_MouseOver && kind != Kind::header &&
                 kind != Kind::noMatches)
            painter->fillRect(r, QuenlaDesign::withOpacity(primary, 0.03));
        const QColor tint = m_view->palette().color(QPalette::Highlight);
        const QRect content = r.adjusted(16, 0, -16, 0);

        switch (kind) {
        case Kind::header: {
            QFont f = QuenlaDesign::bodyScaledFont(m_view, 10, QFont::DemiBold);
            f.setLetterSpacing(QFont::AbsoluteSpacing, 0.4);
            painter->setFont(f);
            painter->setPen(tertiary);
            // Of the 32 pixels, 14 are taken off the top and 4 off the bottom, so the text sits
            // low, close to the rows it introduces.
            painter->drawText(content.adjusted(0, 14, 0, -4), Qt::AlignLeft | Qt::AlignBottom,
                              text);
            break;
        }
        case Kind::autoDetect: {
            const QIcon icon = DocumentsStyle::symbol(QStringLiteral("wand.and.stars"), secondary);
            icon.paint(painter, QRect(content.left(), r.center().y() - 7, 18, 14));
            // The left inset of 28 is the 18-pixel icon plus a gap of 10. A 76-pixel row leaves 56
            // for text, and the description starts 19 down, which leaves it 37 for wrapped lines.
            const QRect textRect = content.adjusted(28, 10, -28, -10);
            painter->setFont(QuenlaDesign::bodyScaledFont(m_view, 13, QFont::Medium));
            painter->setPen(primary);
            painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop, text);
            painter->setFont(QuenlaDesign::bodyScaledFont(m_view, 11));
            painter->setPen(secondary);
            painter->drawText(textRect.adjusted(0, 19, 0, 0),
                              Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                              QStringLiteral("Let OmniVoice pick the language from your text and "
                                             "reference voice."));
            break;
        }
        case Kind::language: {
            QFont mono = QuenlaDesign::bodyScaledFont(m_view, 10, QFont::DemiBold);
            mono.setFamily(QStringLiteral("monospace"));
            mono.setStyleHint(QFont::Monospace);
            painter->setFont(mono);
            painter->setPen(secondary);
            const QString code = index.data(OmniVoiceLanguageListModel::CodeRole).toString();
            painter->drawText(QRect(content.left(), r.top(), 42, r.height()),
                              Qt::AlignLeft | Qt::AlignVCenter, code.toUpper());
            painter->setFont(QuenlaDesign::bodyScaledFont(m_view, 13));
            painter->setPen(primary);
            // The name starts 10 pixels after the 42-pixel code column. In a row 420 wide it runs
            // from x 68 to 379, clear of the checkmark, which begins at 391.
            painter->drawText(content.adjusted(52, 0, -24, 0), Qt::AlignLeft | Qt::AlignVCenter,
                              text);
            break;
        }
        case Kind::noMatches: {
            const QIcon icon = DocumentsStyle::symbol(QStringLiteral("magnifyingglass"), tertiary);
            icon.paint(painter, QRect(r.center().x() - 11, r.top() + 40, 22, 22));
            painter->setFont(QuenlaDesign::bodyScaledFont(m_view, 12));
            painter->setPen(secondary);
            painter->drawText(QRect(r.left(), r.top() + 68, r.width(), 22), Qt::AlignCenter, text);
            break;
        }
        }
        // The mark is drawn after the row's content and serves the auto-detect row and language
        // rows alike, because both can report the selected role.
        if (selected)
            DocumentsStyle::paintCheckmark(
                *painter, QRectF(content.right() - 12, r.center().y() - 6, 12, 12), tint);
        painter->restore();
    }

private:
    QWidget *m_view;
};

QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("color: %1; background: %1;")
                            .arg(DocumentsStyle::colorCss(level(parent, Foreground::quaternary))));
    return line;
}

} // namespace

// The search field and clear button are still null after the initialiser list. They are borrowed
// from the SearchBox built further down, so whatever uses them, such as the tab order and the
// connections, must come after it.
OmniVoiceLanguagePickerSheet::OmniVoiceLanguagePickerSheet(
    std::optional<QString> selectedCode, std::function<void(std::optional<QString>)> onSelect,
    std::function<void()> onDismiss, QWidget *parent)
    : QWidget(parent)
    , m_onSelect(std::move(onSelect))
    , m_onDismiss(std::move(onDismiss))
    , m_model(new OmniVoiceLanguageListModel(this))
    , m_list(new QListView(this))
    , m_close(new QToolButton(this))
{
    // As tall as the list wants, and shorter where the window has less room.
    setFixedWidth(kWidth);
    setMinimumHeight(kMinimumHeight);
    setMaximumHeight(kHeight);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    m_model->setSelectedCode(selectedCode);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 14, 16, 14);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto *title = new QLabel(tr("Language"), this);
    title->setFont(QuenlaDesign::bodyScaledFont(this, 15, QFont::DemiBold));
    auto *subtitle = new QLabel(QStringLiteral("OmniVoice supports %1+ languages and auto-detects "
                                               "from text.")
                                    .arg(OmniVoiceLanguages::all().size()),
                                this);
    subtitle->setFont(QuenlaDesign::bodyScaledFont(this, 11));
    subtitle->setWordWrap(true);
    subtitle->setStyleSheet(QStringLiteral("color: %1;")
                                .arg(DocumentsStyle::colorCss(level(this, Foreground::secondary))));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch();
    m_close->setAutoRaise(true);
    m_close->setIcon(
        DocumentsStyle::symbol(QStringLiteral("xmark"), level(this, Foreground::secondary)));
    m_close->setIconSize(QSize(11, 11));
    m_close->setFixedSize(23, 23);
    m_close->setToolTip(tr("Close"));
    m_close->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 11px; "
                                          "background: %1; }")
                               .arg(DocumentsStyle::colorCss(QuenlaDesign::withOpacity(
                                   level(this, Foreground::primary), 0.06))));
    header->addWidget(m_close);
    layout->addLayout(header);
    layout->addWidget(divider(this));

    auto *search =
        new SearchBox(QStringLiteral("languageSearch"), tr("Search by name or code\u2026"),
                      {.frame = SearchBox::Frame::none,
                       .margins = QMargins(16, 12, 16, 12),
                       .spacing = 8,
                       .font = QuenlaDesign::bodyScaledFont(this, 13),
                       .clearColor = Foreground::secondary,
                       .clearSize = 13,
                       .clearOnlyWithText = false},
                      this);
    m_search = search->field();
    m_clear = search->clearButton();
    m_clear->setToolTip(tr("Clear search"));
    // The field starts empty and textChanged has not fired yet, so the button is hidden by hand
    // here; from then on the handler below decides.
    m_clear->setVisible(false);
    layout->addWidget(search);
    // The keyboard goes from the field to the list before the clear and close buttons.
    setTabOrder(m_search, m_list);
    setTabOrder(m_list, m_clear);
    setTabOrder(m_clear, m_close);
    layout->addWidget(divider(this));

    m_list->setModel(m_model);
    m_list->setItemDelegate(new LanguageRowDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setMouseTracking(true);
    // Row heights range from 32 to 130 pixels; uniform sizing would let the view reuse one
    // measured height for all rows.
    m_list->setUniformItemSizes(false);
    // The view keeps no selection of its own: the choice lives in the model and is drawn from
    // SelectedRole.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSpacing(0);
    m_list->setContentsMargins(0, 4, 0, 4);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(m_list, 1);
    // Typing goes to the search field from the moment the sheet opens.
    setFocusProxy(m_search);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString &text) {
        // The model trims the text itself and the button test trims alike, so typing only spaces
        // keeps the full list and leaves the button hidden. Scrolling up shows the start of the
        // new rows whatever the old position was.
        m_model->setQuery(text);
        m_clear->setVisible(!trimmedWhitespaceAndNewlines(text).isEmpty());
        m_list->scrollToTop();
    });
    // Clearing the field fires textChanged, so the handler above brings the model and the button
    // up to date.
    connect(m_clear, &QToolButton::clicked, m_search, &QLineEdit::clear);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_onDismiss)
            m_onDismiss();
    });
    connect(m_list, &QListView::clicked, this,
            [this](const QModelIndex &index) { activateRow(index.row()); });
}

// Takes a row that exists in the model, as the kind lookup is bounds-checked and throws otherwise.
// A language row coded en passes en to the callback, while the auto-detect row passes no value.
// Headers and the no-match row return early, which keeps the sheet open.
void OmniVoiceLanguagePickerSheet::activateRow(int row)
{
    const QModelIndex index = m_model->index(row);
    switch (m_model->kind(row)) {
    case Kind::autoDetect:
        if (m_onSelect)
            m_onSelect(std::nullopt);
        break;
    case Kind::language:
        if (m_onSelect)
            m_onSelect(index.data(OmniVoiceLanguageListModel::CodeRole).toString());
        break;
    case Kind::header:
    case Kind::noMatches:
        return;
    }
    if (m_onDismiss)
        m_onDismiss();
}

} // namespace quenla
