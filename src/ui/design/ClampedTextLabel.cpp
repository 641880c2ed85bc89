/*
 * Paints text as a limited number of lines and reports the height they need at a given width.
 * Measuring and painting both take their lines from linesAt, so the height asked for and the lines
 * drawn agree. That cache is keyed by width alone, so whatever else shapes the lines (text, line
 * limit, font) must call forgetLines before a new layout is requested.
 */
#include "ui/design/ClampedTextLabel.h"

#include "ui/design/TextClamp.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

namespace quenla {

namespace {

// The label is painted, so assistive technologies read it through this: static text whose name
// is the whole text, also the part an ellipsis hides.
class ClampedTextAccessible : public QAccessibleWidget {
public:
    explicit ClampedTextAccessible(ClampedTextLabel *label)
        : QAccessibleWidget(label, QAccessible::StaticText)
    {
    }
    QString text(QAccessible::Text kind) const override
    {
        auto *label = static_cast<ClampedTextLabel *>(widget());
        if (kind == QAccessible::Name)
            return label->accessibleName().isEmpty() ? label->text() : label->accessibleName();
        if (kind == QAccessible::Value)
            return label->text();
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface *clampedTextInterface(const QString &, QObject *object)
{
    // Null for other classes lets Qt go on to its other accessibility factories.
    if (auto *label = qobject_cast<ClampedTextLabel *>(object))
        return new ClampedTextAccessible(label);
    return nullptr;
}

} // namespace

ClampedTextLabel::ClampedTextLabel(const QString &text, int maximumLines, QWidget *parent)
    : QWidget(parent)
    , m_text(text)
    , m_maximumLines(std::max(1, maximumLines))
{
    // A static local is initialised once, so the first label installs the factory and later ones
    // do not add it again.
    static const bool accessible = [] {
        QAccessible::installFactory(clampedTextInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(m_maximumLines > 1);
    setSizePolicy(policy);
}

void ClampedTextLabel::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    forgetLines();
    updateGeometry();
    update();
    // An explicit accessible name hides the text as the spoken name, so a new text then changes
    // nothing to announce.
    if (accessibleName().isEmpty()) {
        QAccessibleEvent changed(this, QAccessible::NameChanged);
        QAccessible::updateAccessibility(&changed);
    }
}

void ClampedTextLabel::setMaximumLines(int lines)
{
    m_maximumLines = std::max(1, lines);
    forgetLines();
    QSizePolicy policy = sizePolicy();
    // Kept in step with hasHeightForWidth, which tests the same condition.
    policy.setHeightForWidth(m_maximumLines > 1);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

void ClampedTextLabel::setTextColor(const QColor &color)
{
    m_color = color;
    update();
}

QStringList ClampedTextLabel::layoutLines(int width) const
{
    return linesAt(width);
}

const QStringList &ClampedTextLabel::linesAt(int width) const
{
    for (const Lines &known : m_lines) {
        if (known.width == width)
            return known.lines;
    }
    // The two slots are overwritten in turn: after widths 100 and 200, asking for 300 replaces the
    // lines of 100. A returned reference therefore holds until the second miss after it, or until
    // forgetLines.
    Lines &made = m_lines[m_nextLines];
    m_nextLines = (m_nextLines + 1) % 2;
    made = {width, QuenlaDesign::clampedLines(m_text, font(), width, m_maximumLines)};
    return made.lines;
}

void ClampedTextLabel::forgetLines()
{
    for (Lines &known : m_lines)
        known = {};
}

QSize ClampedTextLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // A text 250 wide asks for 251; one 900 wide asks for 400 and the height of its wrapped lines.
    const int width = std::min(metrics.horizontalAdvance(m_text) + 1, 400);
    return QSize(width, heightForWidth(width));
}

QSize ClampedTextLabel::minimumSizeHint() const
{
    return QSize(QFontMetrics(font()).averageCharWidth() * 4, QFontMetrics(font()).height());
}

int ClampedTextLabel::heightForWidth(int width) const
{
    // At least one line, so an empty label keeps its height.
    const int lines = std::max<qsizetype>(1, linesAt(width).size());
    return QFontMetrics(font()).lineSpacing() * lines;
}

void ClampedTextLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList &lines = linesAt(width());
    const int total = metrics.lineSpacing() * int(lines.size());
    // Centres the block: two lines of 15 in a height of 40 start at 5. When the lines are taller
    // than the widget they start at the top and the bottom is cut.
    int y = std::max(0, (height() - total) / 2);
    for (const QString &line : lines) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

void ClampedTextLabel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        forgetLines();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace quenla
