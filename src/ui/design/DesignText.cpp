#include "ui/design/DesignText.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QStyle>
#include <QWidget>

#include <array>
#include <optional>

namespace quenla::QuenlaDesign {

namespace {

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
        const int height = QLabel::heightForWidth(width);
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
        return {text(),       font(),      contentsMargins(), margin(),          indent(),
                frameWidth(), alignment(), wordWrap(),        buddy() != nullptr};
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
    }
    std::optional<Hints> measuredHints() const
    {
        if (!measurable())
            return std::nullopt;
        // The hints are of the polished label, as the label's own are.
        ensurePolished();
        refreshInputs();
        if (!m_hints)
            m_hints = oneLineHints().value_or(Hints{QLabel::sizeHint(), QLabel::minimumSizeHint()});
        return m_hints;
    }
    // A label that does not wrap has one size whatever width it is offered, yet QLabel lays its
    // text out three times to find its hints (at the width it would like, at no width and at the
    // widest). Laid out once here, with QLabel's own margins, indent and frame around it.
    std::optional<Hints> oneLineHints() const
    {
        const QString shown = text();
        if (wordWrap() || shown.isEmpty() || buddy())
            return std::nullopt;
        const Qt::Alignment align = QStyle::visualAlignment(
            shown.isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight, alignment());
        const QFontMetrics metrics = fontMetrics();
        int across = 2 * margin();
        int down = across;
        int indentation = indent();
        if (indentation < 0 && frameWidth())
            indentation = metrics.horizontalAdvance(u'x') - margin() * 2;
        if (indentation > 0) {
            if (align & (Qt::AlignLeft | Qt::AlignRight))
                across += indentation;
            if (align & (Qt::AlignTop | Qt::AlignBottom))
                down += indentation;
        }
        const QMargins contents = contentsMargins();
        const int flags = int(align & ~(Qt::AlignVCenter | Qt::AlignHCenter));
        const QRect bounds = metrics.boundingRect(
            0, 0, 2000 - across - contents.left() - contents.right(), 2000, flags, shown);
        const QSize size = QSize(bounds.width() + across + contents.left() + contents.right(),
                                 bounds.height() + down + contents.top() + contents.bottom())
                               .expandedTo(minimumSize());
        return Hints{size, size};
    }

    mutable std::optional<Inputs> m_inputs;
    mutable std::optional<Hints> m_hints;
    mutable std::array<Height, 4> m_heights;
    mutable std::size_t m_nextHeight = 0;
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

} // namespace quenla::QuenlaDesign
