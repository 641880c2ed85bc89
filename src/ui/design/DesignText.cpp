#include "ui/design/DesignText.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPalette>
#include <QStyle>
#include <QTextLayout>
#include <QWidget>

#include <array>
#include <cmath>
#include <memory>
#include <optional>

namespace quenla::QuenlaDesign {

namespace {

// A paragraph shaped once and broken into lines at any width on demand, measured as
// QFontMetrics::boundingRect measures wrapped text. Shaping is most of what a measure costs, and a
// wrapped label is measured at five or six widths before it is first shown; breaking lines anew
// over the same glyphs gives the same lines, so each later width costs only the line breaking.
class WrappedText {
public:
    // Nothing for text the metrics treat specially (length variants, and tabs, which a label
    // expands to its own stops) or that has no lines.
    static std::unique_ptr<WrappedText> make(QString text, const QFont &font)
    {
        if (text.isEmpty() || text.contains(QChar(0x9c)) || text.contains(u'\t'))
            return nullptr;
        // As the metrics read plain text: a return is a space, and a line feed breaks the line.
        for (QChar &c : text) {
            if (c == u'\r')
                c = u' ';
            else if (c == u'\n')
                c = QChar::LineSeparator;
        }
        return std::unique_ptr<WrappedText>(new WrappedText(text, font));
    }

    // The bounding rectangle of the text wrapped in (0, 0, width, 2000) with the alignment of
    // flags; only its right and bottom alignment move it.
    QRect boundingRect(int width, int flags)
    {
        if (m_laidOut)
            m_layout.clearLayout();
        else
            m_layout.beginLayout();
        QTextLine line = m_layout.createLine();
        if (!line.isValid() && m_laidOut) {
            // A layout that insists on a fresh start is shaped again.
            m_layout.beginLayout();
            line = m_layout.createLine();
        }
        m_laidOut = true;
        // Lines sit on whole pixels, a leading apart; the last one adds no leading.
        qreal height = -m_leading;
        qreal widest = 0;
        for (; line.isValid(); line = m_layout.createLine()) {
            line.setLineWidth(std::max<qreal>(0, width));
            height = std::ceil(height + m_leading);
            line.setPosition(QPointF(0, height));
            height += line.ascent() + line.descent();
            widest = std::max(widest, line.naturalTextWidth());
        }
        m_layout.endLayout();
        const qreal x = (flags & Qt::AlignRight) ? width - widest : 0;
        const qreal y = (flags & Qt::AlignBottom) ? 2000 - height : 0;
        return QRectF(x, y, widest, height).toAlignedRect();
    }

private:
    WrappedText(const QString &text, const QFont &font)
        : m_layout(text, font)
        , m_leading(QFontMetricsF(font).leading())
    {
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setAlignment(Qt::AlignLeft);
        m_layout.setTextOption(option);
        // Keeps the glyphs between layouts.
        m_layout.setCacheEnabled(true);
    }

    QTextLayout m_layout;
    qreal m_leading;
    bool m_laidOut = false;
};

// A plain-text label that keeps the sizes it measured. While a window is laid out a wrapped
// label is asked its height for the same few widths again and again (the layouts ask it for the
// minimum and the preferred height without caching either, and every change anywhere in the
// window clears what they kept), and each answer lays the whole text out anew. The answers depend
// only on what the measure reads, which is kept beside them, so a label whose text, font or
// margins change measures again; one that shows an image or takes selections measures as always.
class MeasuredLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override
    {
        const std::optional<Hints> hints = measuredHints();
        return hints ? hints->preferred : QLabel::sizeHint();
    }
    QSize minimumSizeHint() const override
    {
        const std::optional<Hints> hints = measuredHints();
        return hints ? hints->minimum : QLabel::minimumSizeHint();
    }
    int heightForWidth(int width) const override
    {
        if (!measurable())
            return QLabel::heightForWidth(width);
        refreshInputs();
        for (const Height &known : m_heights)
            if (known.width == width)
                return known.height;
        const int height =
            shapedOnce() ? wrappedSize(width).height() : QLabel::heightForWidth(width);
        m_heights[m_nextHeight] = {width, height};
        m_nextHeight = (m_nextHeight + 1) % m_heights.size();
        return height;
    }

private:
    // Everything the label's measure of plain text reads.
    struct Inputs {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = 0;
        int frame = 0;
        Qt::Alignment alignment;
        bool wordWrap = false;
        bool mnemonic = false;
        QSize minimum;
        int maximumWidth = 0;
        bool operator==(const Inputs &) const = default;
    };
    struct Hints {
        QSize preferred;
        QSize minimum;
    };
    struct Height {
        int width = -2;
        int height = 0;
    };

    bool measurable() const
    {
        return textFormat() == Qt::PlainText && pixmap().isNull() && !movie() &&
               picture().isNull() &&
               !(textInteractionFlags() &
                 (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard | Qt::TextEditable));
    }
    Inputs inputs() const
    {
        return {text(),        font(),      contentsMargins(), margin(),           indent(),
                frameWidth(),  alignment(), wordWrap(),        buddy() != nullptr, minimumSize(),
                maximumWidth()};
    }
    // Forgets what was measured for other inputs.
    void refreshInputs() const
    {
        Inputs now = inputs();
        if (m_inputs && *m_inputs == now)
            return;
        m_inputs = std::move(now);
        m_hints.reset();
        m_heights.fill({});
        m_wrapped.reset();
        m_shaped = false;
    }
    std::optional<Hints> measuredHints() const
    {
        if (!measurable())
            return std::nullopt;
        // The hints are of the polished label, as the label's own are.
        ensurePolished();
        refreshInputs();
        // QLabel's own measure is asked only where neither shortcut applies.
        if (!m_hints)
            m_hints = oneLineHints();
        if (!m_hints)
            m_hints = wrappedHints();
        if (!m_hints)
            m_hints = Hints{QLabel::sizeHint(), QLabel::minimumSizeHint()};
        return m_hints;
    }
    // A label that does not wrap has one size whatever width it is offered, yet QLabel lays its
    // text out three times to find its hints (at the width it would like, at no width and at the
    // widest). Laid out once here, with QLabel's own margins, indent and frame around it.
    std::optional<Hints> oneLineHints() const
    {
        const std::optional<QSize> size = oneLineSize();
        if (!size)
            return std::nullopt;
        return Hints{size->expandedTo(minimumSize()), size->expandedTo(minimumSize())};
    }

public:
    // The size of a label of one line of plain text, whatever size it was given.
    std::optional<QSize> oneLineSize() const
    {
        const QString shown = text();
        if (!measurable() || wordWrap() || shown.isEmpty() || buddy())
            return std::nullopt;
        ensurePolished();
        const Around around = aroundText();
        const QRect bounds =
            fontMetrics().boundingRect(0, 0, 2000 - around.across, 2000, around.flags, shown);
        return QSize(bounds.width() + around.across, bounds.height() + around.down);
    }

private:
    // What QLabel puts around its text (margins, indent, frame) and the flags it measures it with.
    struct Around {
        int across = 0;
        int down = 0;
        int flags = 0;
    };
    Around aroundText() const
    {
        const Qt::Alignment align = QStyle::visualAlignment(
            text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment());
        Around around;
        around.across = 2 * margin();
        around.down = around.across;
        int indentation = indent();
        if (indentation < 0 && frameWidth())
            indentation = fontMetrics().horizontalAdvance(u'x') - margin() * 2;
        if (indentation > 0) {
            if (align & (Qt::AlignLeft | Qt::AlignRight))
                around.across += indentation;
            if (align & (Qt::AlignTop | Qt::AlignBottom))
                around.down += indentation;
        }
        const QMargins contents = contentsMargins();
        around.across += contents.left() + contents.right();
        around.down += contents.top() + contents.bottom();
        // Centring is left out: it would only round the size.
        around.flags = int(align & ~(Qt::AlignVCenter | Qt::AlignHCenter)) |
                       (wordWrap() ? int(Qt::TextWordWrap) : 0);
        return around;
    }

    // Wrapped text without a shortcut to show is measured from one shaping.
    bool shapedOnce() const { return wordWrap() && !buddy() && wrappedText(); }
    // The text of a wrapped label, shaped on its first measure.
    WrappedText *wrappedText() const
    {
        if (!m_shaped) {
            m_wrapped = WrappedText::make(text(), font());
            m_shaped = true;
        }
        return m_wrapped.get();
    }
    // QLabel's hints of wrapped text: the preferred size tries narrower widths while the text
    // stays short, the minimum is as wide as the widest word and as tall as one line.
    std::optional<Hints> wrappedHints() const
    {
        if (!shapedOnce())
            return std::nullopt;
        const QSize preferred = wrappedSize(-1);
        QSize minimum(wrappedSize(0).width(), wrappedSize(QWIDGETSIZE_MAX).height());
        minimum.setHeight(std::min(minimum.height(), preferred.height()));
        return Hints{preferred, minimum};
    }
    // The size QLabel gives its wrapped plain text for a width, or for the width it would like
    // when that is negative.
    QSize wrappedSize(int width) const
    {
        if (minimumWidth() > 0)
            width = std::max(width, minimumWidth());
        const Around around = aroundText();
        const QFontMetrics metrics = fontMetrics();
        const bool preferred = width < 0;
        if (preferred)
            width = std::min(metrics.averageCharWidth() * 80, maximumSize().width());
        width -= around.across;
        WrappedText &shaped = *wrappedText();
        QRect bounds = shaped.boundingRect(width, around.flags);
        if (preferred && bounds.height() < 4 * metrics.lineSpacing() && bounds.width() > width / 2)
            bounds = shaped.boundingRect(width / 2, around.flags);
        if (preferred && bounds.height() < 2 * metrics.lineSpacing() && bounds.width() > width / 4)
            bounds = shaped.boundingRect(width / 4, around.flags);
        return QSize(bounds.width() + around.across, bounds.height() + around.down)
            .expandedTo(minimumSize());
    }

    mutable std::optional<Inputs> m_inputs;
    mutable std::optional<Hints> m_hints;
    mutable std::array<Height, 4> m_heights;
    mutable std::size_t m_nextHeight = 0;
    mutable std::unique_ptr<WrappedText> m_wrapped;
    mutable bool m_shaped = false;
};

} // namespace

TextStyle textStyle(TextRole role)
{
    switch (role) {
    case TextRole::largeTitle:
        return {26, QFont::Normal};
    case TextRole::title:
        return {22, QFont::Normal};
    case TextRole::title2:
        return {17, QFont::Normal};
    case TextRole::title3:
        return {20, QFont::Normal};
    case TextRole::headline:
        return {13, QFont::DemiBold};
    case TextRole::body:
        return {13, QFont::Normal};
    case TextRole::callout:
        return {14, QFont::Normal};
    case TextRole::subheadline:
        return {13, QFont::Normal};
    case TextRole::footnote:
        return {12, QFont::Normal};
    case TextRole::caption:
        return {12, QFont::Normal};
    case TextRole::caption2:
        return {11, QFont::Normal};
    }
    return {};
}

QFont font(TextRole role)
{
    const TextStyle style = textStyle(role);
    return systemFont(style.size, style.weight);
}

QFont font(TextRole role, QFont::Weight weight)
{
    return systemFont(textStyle(role).size, weight);
}

void setTextColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

void setForeground(QWidget *widget, Foreground level)
{
    const QPalette base =
        widget->parentWidget() ? widget->parentWidget()->palette() : widget->palette();
    setTextColor(widget, foreground(level, base));
}

QString cssColor(const QColor &color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

QString foregroundCss(Foreground level, const QPalette &palette)
{
    return QStringLiteral("color: %1;").arg(cssColor(foreground(level, palette)));
}

void setCountText(QLabel *label, const QString &text)
{
    // A label of fixed size asks no layout around it to be done again when its text changes.
    label->setText(text);
    const auto *measured = dynamic_cast<const MeasuredLabel *>(label);
    const std::optional<QSize> size = measured ? measured->oneLineSize() : std::nullopt;
    if (!size) {
        label->setMinimumSize(0, 0);
        label->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (label->minimumSize() != *size || label->maximumSize() != *size) {
        label->setFixedSize(*size);
    }
}

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, QWidget *parent)
{
    auto *label = new MeasuredLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(systemFont(size, weight));
    return label;
}

QLabel *textLabel(const QString &text, qreal size, QFont::Weight weight, Foreground level,
                  QWidget *parent)
{
    QLabel *label = textLabel(text, size, weight, parent);
    setForeground(label, level);
    return label;
}

QLabel *textLabel(const QString &text, TextRole role, QFont::Weight weight, Foreground level,
                  QWidget *parent)
{
    return textLabel(text, textStyle(role).size, weight, level, parent);
}

QLabel *textLabel(const QString &text, TextRole role, Foreground level, QWidget *parent)
{
    return textLabel(text, role, textStyle(role).weight, level, parent);
}

QLabel *textLabel(const QString &text, TextRole role, QWidget *parent)
{
    const TextStyle style = textStyle(role);
    return textLabel(text, style.size, style.weight, parent);
}

QFont pointFont(const QWidget *widget, qreal points, QFont::Weight weight)
{
    QFont f = widget ? widget->font() : QFont();
    f.setPointSizeF(points);
    f.setWeight(weight);
    return f;
}

QFont bodyScaledFont(const QWidget *widget, qreal designPoints, QFont::Weight weight)
{
    const qreal body = QApplication::font().pointSizeF();
    return pointFont(widget, body > 0 ? designPoints * body / 13.0 : designPoints, weight);
}

QLabel *pointTextLabel(const QString &text, qreal points, QFont::Weight weight, Foreground level,
                       QWidget *parent)
{
    auto *label = new MeasuredLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    QFont font = label->font();
    if (points > 0)
        font.setPointSizeF(points);
    font.setWeight(weight);
    label->setFont(font);
    // A level of the application's palette, whatever text colour the parent was given.
    setTextColor(label, foreground(level, QApplication::palette()));
    return label;
}

void selectableByMouse(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setFocusPolicy(Qt::NoFocus);
}

void focusOnEditorOnly(QPlainTextEdit *editor)
{
    editor->viewport()->setFocusProxy(nullptr);
}

} // namespace quenla::QuenlaDesign
