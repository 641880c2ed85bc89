#include "ui/shell/SidebarRows.h"

#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/TextClamp.h"
#include "ui/shell/SidebarHistoryModel.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <array>

namespace quenla {
namespace {

QFont navLabelFont()
{
    return QuenlaDesign::systemFont(13.5);
}

QFont badgeFont()
{
    QFont font = QuenlaDesign::systemFont(10, QFont::DemiBold);
    font.setStyleHint(QFont::Monospace);
    return font;
}

constexpr int kPreviewLines = 2;

// The preview wrapped over at most `lines` lines, the last elided when cut, as a clamped label
// of the preview font lays it out.
QStringList previewLines(const QString &text, int width, int lines = kPreviewLines)
{
    return QuenlaDesign::clampedLines(text, SidebarHistoryDelegate::previewFont(), width,
                                      std::max(1, lines));
}

constexpr int kNavVerticalPadding = 7;
constexpr int kNavHorizontalPadding = 12;
constexpr int kIconFrame = 20;
constexpr int kNavSpacing = 10;

} // namespace

SidebarNavRow::SidebarNavRow(const QString &symbol, const QString &label, QWidget *parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(label);
    refreshIcon();
}

QColor SidebarNavRow::foregroundColor() const
{
    return QuenlaDesign::foreground(m_selected ? QuenlaDesign::Foreground::primary
                                               : QuenlaDesign::Foreground::secondary,
                                    palette());
}

void SidebarNavRow::refreshIcon()
{
    const QColor color = foregroundColor();
    if (!m_icon.isNull() && color == m_iconColor)
        return;
    m_icon = QuenlaIcons::icon(m_symbol, color);
    m_iconColor = color;
}

void SidebarNavRow::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    refreshIcon();
    update();
}

void SidebarNavRow::setBadgeCount(int count)
{
    if (m_badgeCount == count)
        return;
    m_badgeCount = count;
    update();
}

QSize SidebarNavRow::sizeHint() const
{
    const QFontMetrics metrics(navLabelFont());
    const int height = std::max(metrics.height(), 16) + 2 * kNavVerticalPadding;
    return QSize(kIconFrame + kNavSpacing + metrics.horizontalAdvance(text()) +
                     2 * kNavHorizontalPadding,
                 height);
}

void SidebarNavRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    if (m_selected) {
        QPainterPath background;
        background.addRoundedRect(bounds, 8, 8);
        painter.fillPath(background,
                         QuenlaDesign::withOpacity(palette().color(QPalette::WindowText), 0.08));
    }
    refreshIcon();
    const QColor foreground = m_iconColor;
    const QRect content = rect().adjusted(kNavHorizontalPadding, kNavVerticalPadding,
                                          -kNavHorizontalPadding, -kNavVerticalPadding);
    const int iconSize = 15;
    const QRect iconRect(content.left() + (kIconFrame - iconSize) / 2,
                         content.center().y() - iconSize / 2, iconSize, iconSize);
    m_icon.paint(&painter, iconRect);

    QRect labelRect = content.adjusted(kIconFrame + kNavSpacing, 0, 0, 0);
    if (showsBadge()) {
        const QString count = QString::number(m_badgeCount);
        const QFontMetrics metrics(badgeFont());
        const QSize capsule(metrics.horizontalAdvance(count) + 12, metrics.height() + 4);
        const QRectF badge(content.right() - capsule.width() + 1,
                           content.center().y() - capsule.height() / 2.0 + 0.5, capsule.width(),
                           capsule.height());
        QPainterPath path;
        path.addRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        painter.fillPath(path, palette().color(QPalette::Highlight));
        painter.setFont(badgeFont());
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, count);
        labelRect.setRight(int(badge.left()) - kNavSpacing);
    }
    painter.setFont(navLabelFont());
    painter.setPen(foreground);
    painter.drawText(
        labelRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetrics(navLabelFont()).elidedText(text(), Qt::ElideRight, labelRect.width()));
}

QFont SidebarHistoryDelegate::previewFont()
{
    return QuenlaDesign::systemFont(12.5);
}

QFont SidebarHistoryDelegate::detailFont()
{
    return QuenlaDesign::systemFont(10);
}

QRect SidebarHistoryDelegate::indicatorRect(const QRect &rowRect)
{
    return QRect(rowRect.right() - kHorizontalPadding - kIndicatorSize + 1,
                 rowRect.center().y() - kIndicatorSize / 2 + 1, kIndicatorSize, kIndicatorSize);
}

namespace {
// Shaping every preview of a long history is most of the work of laying the list out. A line of
// printable Latin-1 is as wide as its characters' own advances give, give or take what kerning
// and rounding move, which is far less than this share of it.
constexpr qreal kAdvanceMargin = 0.15;

constexpr bool isPlainLatin1(char16_t unit)
{
    // Not controls, not the soft hyphen (drawn only at a break), nothing beyond Latin-1.
    return unit >= 0x20 && (unit < 0x7F || unit >= 0xA0) && unit != 0xAD && unit <= 0xFF;
}
} // namespace

const SidebarHistoryDelegate::Metrics &SidebarHistoryDelegate::metrics() const
{
    if (!m_metrics.preview) {
        m_metrics.preview.emplace(previewFont());
        m_metrics.latinAdvances.fill(-1);
        m_metrics.previewLineSpacing = QFontMetrics(previewFont()).lineSpacing();
        m_metrics.detailHeight = QFontMetrics(detailFont()).height();
    }
    return m_metrics;
}

qreal SidebarHistoryDelegate::latinAdvance(char16_t unit) const
{
    // Found when first read: a history's texts use a few dozen of these characters, and each
    // one found loads its glyph.
    qreal &advance = m_metrics.latinAdvances[unit];
    if (advance < 0)
        advance = metrics().preview->horizontalAdvance(QChar(unit));
    return advance;
}

bool SidebarHistoryDelegate::fitsOneLine(const QString &preview, int width) const
{
    metrics();
    qreal sum = 0;
    bool plain = true;
    for (const QChar c : preview) {
        if (!isPlainLatin1(c.unicode())) {
            plain = false;
            break;
        }
        sum += latinAdvance(c.unicode());
    }
    if (plain && sum * (1 - kAdvanceMargin) - 1 > width)
        return false;
    if (plain && sum * (1 + kAdvanceMargin) + 1 <= width)
        return true;
    return QFontMetrics(previewFont()).horizontalAdvance(preview) <= width;
}

namespace {
// How the start of a recording's text is read for its preview's width.
enum class Lead : unsigned char { other, blank, plain };

constexpr std::array<Lead, 256> leadKinds()
{
    std::array<Lead, 256> kinds{};
    for (char16_t unit = 0; unit < 256; ++unit) {
        if (unit == u' ' || unit == u'\t' || unit == u'\n' || unit == u'\r' || unit == 0xA0)
            kinds[unit] = Lead::blank;
        else if (unit != u'[' && isPlainLatin1(unit))
            kinds[unit] = Lead::plain;
    }
    return kinds;
}
constexpr std::array<Lead, 256> kLeadKinds = leadKinds();
} // namespace

bool SidebarHistoryDelegate::startsWiderThanOneLine(const QString &text, int width) const
{
    // The characters the preview starts with, read as the preview reads a plain text (white
    // space folded to one blank, none at the start), until their advances alone pass the width;
    // a tag or any other character ends the reading and leaves the answer to the preview. Every
    // row of a long history is measured this way, so the loop stays to table reads.
    metrics();
    const qreal limit = (width + 1) / (1 - kAdvanceMargin);
    const qreal blank = latinAdvance(u' ');
    qreal sum = 0;
    qsizetype characters = 0;
    bool blankPending = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        const Lead kind = unit < 256 ? kLeadKinds[unit] : Lead::other;
        if (kind == Lead::blank) {
            blankPending = characters > 0;
            continue;
        }
        // Only characters within the preview's first 80 count.
        const qsizetype added = blankPending ? 2 : 1;
        if (kind == Lead::other || characters + added > 80)
            return false;
        if (blankPending)
            sum += blank;
        blankPending = false;
        sum += latinAdvance(unit);
        characters += added;
        if (sum > limit)
            return true;
    }
    return false;
}

QSize SidebarHistoryDelegate::sizeHint(const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    const int width = option.rect.width() > 0 ? option.rect.width() : 200;
    const int textWidth = width - 2 * kHorizontalPadding - kIndicatorSize - 6;
    // A row is measured for every recording of a long history, so it is not laid out here: a
    // preview that fits the width takes one line, any other two (the second elided when drawn).
    // Most recordings start with more text than a line holds, which their first characters
    // already show without the preview being made.
    bool oneLine = false;
    // Read in place from the sidebar's own model: a value copied out for every row of a long
    // history is half of this measure.
    const auto *model = qobject_cast<const SidebarHistoryModel *>(index.model());
    const QString *inPlace = model ? model->text(index) : nullptr;
    if (inPlace)
        model->prefetchTextsAfter(index.row());
    QString fromData;
    const QString &text =
        inPlace ? *inPlace : (fromData = index.data(SidebarHistoryModel::TextRole).toString());
    if (!startsWiderThanOneLine(text, textWidth)) {
        const QString preview = index.data(SidebarHistoryModel::PreviewRole).toString();
        oneLine = !preview.contains(QLatin1Char('\n')) && fitsOneLine(preview, textWidth);
    }
    const int lines = oneLine ? 1 : kPreviewLines;
    const Metrics &fonts = metrics();
    const int height =
        lines * fonts.previewLineSpacing + 2 + fonts.detailHeight + 2 * kVerticalPadding;
    return QSize(width, height);
}

void SidebarHistoryDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &palette = option.palette;
    const QRect row = option.rect;
    const bool selected = index.data(SidebarHistoryModel::IsSelectedRole).toBool();
    const bool playing = index.data(SidebarHistoryModel::IsPlayingRole).toBool();
    const bool hovered = option.state.testFlag(QStyle::State_MouseOver);

    if (selected) {
        QPainterPath background;
        background.addRoundedRect(QRectF(row), 7, 7);
        painter->fillPath(background,
                          QuenlaDesign::withOpacity(palette.color(QPalette::WindowText), 0.08));
    }

    const QRect indicator = indicatorRect(row);
    const QRect text(row.left() + kHorizontalPadding, row.top() + kVerticalPadding,
                     indicator.left() - 6 - row.left() - kHorizontalPadding,
                     row.height() - 2 * kVerticalPadding);

    // Preview, then the detail line below it.
    const QFontMetrics previewMetrics(previewFont());
    painter->setFont(previewFont());
    painter->setPen(QuenlaDesign::foreground(selected ? QuenlaDesign::Foreground::primary
                                                      : QuenlaDesign::Foreground::secondary,
                                             palette));
    int y = text.top();
    // As many lines as the row was measured for.
    const int room = std::max(1, (text.height() - 2 - QFontMetrics(detailFont()).height()) /
                                     previewMetrics.lineSpacing());
    for (const QString &line : previewLines(index.data(SidebarHistoryModel::PreviewRole).toString(),
                                            text.width(), std::min(room, kPreviewLines))) {
        painter->drawText(QRect(text.left(), y, text.width(), previewMetrics.lineSpacing()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += previewMetrics.lineSpacing();
    }
    y = std::max(y, text.top() + previewMetrics.lineSpacing()) + 2;
    const QFontMetrics detailMetrics(detailFont());
    painter->setFont(detailFont());
    const QColor tertiary = QuenlaDesign::foreground(QuenlaDesign::Foreground::tertiary, palette);
    painter->setPen(tertiary);
    painter->drawText(
        QRect(text.left(), y, text.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        detailMetrics.elidedText(index.data(SidebarHistoryModel::DetailRole).toString(),
                                 Qt::ElideRight, text.width()));

    // The trailing indicator.
    if (playing || hovered) {
        const QColor tint =
            playing ? QuenlaDesign::Colors::voicePrimary()
                    : QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, palette);
        painter->setPen(Qt::NoPen);
        painter->setBrush(
            QuenlaDesign::withOpacity(playing ? tint : palette.color(QPalette::WindowText), 0.15));
        painter->drawEllipse(indicator);
        const int glyph = 10;
        QRect glyphRect(indicator.center().x() - glyph / 2 + 1,
                        indicator.center().y() - glyph / 2 + 1, glyph, glyph);
        if (!playing)
            glyphRect.translate(1, 0);
        QuenlaIcons::icon(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill"),
                          tint)
            .paint(painter, glyphRect);
    } else {
        // The system font's digits are of one width, so durations line up.
        painter->setFont(detailFont());
        painter->setPen(tertiary);
        painter->drawText(
            QRect(indicator.left() - 16, row.top(), indicator.width() + 16, row.height()),
            Qt::AlignRight | Qt::AlignVCenter,
            index.data(SidebarHistoryModel::DurationRole).toString());
    }
    // The row that Return opens, while the list has the keyboard's focus.
    if (option.state.testFlag(QStyle::State_HasFocus) && FocusRing::showsOwnFocus(option.widget))
        FocusRing::paintRing(painter, QRectF(row), 7, palette);
    painter->restore();
}

} // namespace quenla
