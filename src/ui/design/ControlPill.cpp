/*
 * Draws a tool button as a pill holding, from left to right, an optional symbol, label, value and
 * chevron. The setters store a part and schedule a repaint, and paintEvent reads what they stored.
 * sizeHint and paintEvent walk the same parts in the same order with the same constants and fonts,
 * so a change to one must be matched in the other or the content no longer fits. The accessible
 * interface installed by the constructor reads the pill's menu and enabled state at each request,
 * so it follows later changes.
 */
#include "ui/design/ControlPill.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace quenla {

namespace {
constexpr int kHorizontalPadding = 12;
constexpr int kVerticalPadding = 7;
constexpr int kSpacing = 4;
constexpr int kChevronSize = 9;
constexpr int kSymbolSize = 11;

// A pill opens its menu on a click, so Qt's own tool-button interface offers an assistive
// technology no action for it, nor a press for a pill without a menu. This one offers the click:
// "Show Menu" for a pill with a menu, "Press" otherwise. Both run once the request has returned,
// since a menu runs its own event loop.
class ControlPillAccessible : public QAccessibleWidget {
public:
    explicit ControlPillAccessible(ControlPill *pill)
        : QAccessibleWidget(pill, QAccessible::Button)
    {
    }

    QAccessible::Role role() const override
    {
        return pill()->menu() ? QAccessible::ButtonMenu : QAccessible::Button;
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.hasPopup = pill()->menu() != nullptr;
        return state;
    }
    QStringList actionNames() const override
    {
        if (!pill()->isEnabled())
            return {};
        return {pill()->menu() ? showMenuAction() : pressAction()};
    }
    void doAction(const QString &name) override
    {
        // Checked against the current list, so a request is ignored when the pill has been
        // disabled, or when it names a press while the pill has a menu.
        if (!actionNames().contains(name))
            return;
        // A queued call to an object destroyed in the meantime is dropped by Qt.
        QMetaObject::invokeMethod(
            pill(), name == showMenuAction() ? &ControlPill::showMenu : &ControlPill::click,
            Qt::QueuedConnection);
    }

private:
    // The cast holds because the constructor accepts only a ControlPill.
    ControlPill *pill() const { return static_cast<ControlPill *>(widget()); }
};

QAccessibleInterface *controlPillInterface(const QString &, QObject *object)
{
    if (auto *pill = qobject_cast<ControlPill *>(object))
        return new ControlPillAccessible(pill);
    return nullptr;
}

} // namespace

ControlPill::ControlPill(const QString &label, const QString &value, QWidget *parent)
    : QToolButton(parent)
    , m_label(label)
    , m_value(value)
{
    // Runs for the first pill only, so the factory is installed once.
    static const bool accessible = [] {
        QAccessible::installFactory(controlPillInterface);
        return true;
    }();
    Q_UNUSED(accessible);
    setCursor(Qt::PointingHandCursor);
    // With a menu set, a press opens it at once and the button's own action is not triggered;
    // without one, the pill clicks like a plain button.
    setPopupMode(QToolButton::InstantPopup);
    setFont(QuenlaDesign::font(QuenlaDesign::TextRole::caption));
    setAccessibleName(label.isEmpty() ? value : label + u' ' + value);
}

void ControlPill::setLabel(const QString &label)
{
    m_label = label;
    setAccessibleName(m_label + u' ' + m_value);
    updateGeometry();
    update();
}

void ControlPill::setValue(const QString &value)
{
    if (m_value == value)
        return;
    m_value = value;
    setAccessibleName(m_label + u' ' + m_value);
    updateGeometry();
    update();
}

void ControlPill::setShowsChevron(bool shows)
{
    m_showsChevron = shows;
    updateGeometry();
    update();
}

void ControlPill::setTinted(bool tinted)
{
    m_tinted = tinted;
    update();
}

void ControlPill::setLeadingSymbol(const QString &symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

QFont ControlPill::valueFont() const
{
    // Shared by sizeHint and paintEvent, so the value is measured in the weight it is drawn in.
    QFont bold = font();
    bold.setWeight(m_tinted ? QFont::DemiBold : QFont::Medium);
    return bold;
}

QSize ControlPill::sizeHint() const
{
    const QFontMetrics labelMetrics(font());
    const QFontMetrics valueMetrics(valueFont());
    int width = 2 * kHorizontalPadding;
    // Counts the parts present, because the gaps number one fewer. A label 40 wide, a value 30
    // wide and the chevron give 24 + 40 + 30 + 9 + 2 * 4 = 111; an empty pill has no gap and stays
    // at 24.
    int parts = 0;
    if (!m_symbol.isEmpty()) {
        width += kSymbolSize;
        ++parts;
    }
    if (!m_label.isEmpty()) {
        width += labelMetrics.horizontalAdvance(m_label);
        ++parts;
    }
    if (!m_value.isEmpty()) {
        width += valueMetrics.horizontalAdvance(m_value);
        ++parts;
    }
    if (m_showsChevron) {
        width += kChevronSize;
        ++parts;
    }
    width += kSpacing * std::max(0, parts - 1);
    // The taller of the two fonts decides: a 14 pixel line gives a height of 28.
    const int height =
        std::max(labelMetrics.height(), valueMetrics.height()) + 2 * kVerticalPadding;
    return {width, height};
}

void ControlPill::paintEvent(QPaintEvent *)
{
    using namespace QuenlaDesign;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_tinted) {
        // A radius of half the height makes the ends full half circles; the plain pill below has
        // fixed corners of 8.
        path.addRoundedRect(bounds, bounds.height() / 2, bounds.height() / 2);
        painter.fillPath(path, withOpacity(accent, isDown() ? 0.2 : 0.12));
        painter.setPen(QPen(withOpacity(accent, 0.25), 0.5));
        painter.drawPath(path);
    } else {
        path.addRoundedRect(bounds, 8, 8);
        QColor fill = foreground(Foreground::quaternary, palette());
        // Hovering changes only the plain pill; the tinted one reacts to being pressed.
        if (isDown() || underMouse())
            fill = withOpacity(fill, 1.6);
        painter.fillPath(path, fill);
    }

    const QColor primary = m_tinted ? accent : foreground(Foreground::primary, palette());
    const QColor secondary = foreground(Foreground::secondary, palette());
    // The left edge of the next part. Each part drawn moves it on by its width and one gap, and an
    // absent part leaves it alone, as in sizeHint.
    int x = kHorizontalPadding;
    const int centerY = height() / 2;
    if (!m_symbol.isEmpty()) {
        // Rendered for the screen's pixel ratio and then drawn into a box of 11 logical pixels,
        // which keeps it sharp on a dense display.
        const QPixmap symbol =
            QuenlaIcons::pixmap(m_symbol, primary, kSymbolSize, devicePixelRatioF());
        // Integer division puts the box 5 above the middle: in a pill 28 high it spans 9 to 20.
        painter.drawPixmap(x, centerY - kSymbolSize / 2, kSymbolSize, kSymbolSize, symbol);
        x += kSymbolSize + kSpacing;
    }
    const QFontMetrics labelMetrics(font());
    if (!m_label.isEmpty()) {
        painter.setFont(font());
        painter.setPen(secondary);
        const int w = labelMetrics.horizontalAdvance(m_label);
        painter.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, m_label);
        x += w + kSpacing;
    }
    if (!m_value.isEmpty()) {
        painter.setFont(valueFont());
        // A disabled pill shows its value in the label's colour.
        painter.setPen(isEnabled() ? primary : secondary);
        const int w = QFontMetrics(valueFont()).horizontalAdvance(m_value);
        painter.drawText(QRect(x, 0, w, height()), Qt::AlignVCenter | Qt::AlignLeft, m_value);
        x += w + kSpacing;
    }
    if (m_showsChevron) {
        painter.setPen(QPen(secondary, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Two open angles, one pointing up and one down, 6 wide in a slot of 9: with x at 50 the
        // middle is 54.5 and the strokes run from 51.5 to 57.5.
        const qreal cx = x + kChevronSize / 2.0;
        painter.drawPolyline(
            QPolygonF{{cx - 3, centerY - 1.5}, {cx, centerY - 4.5}, {cx + 3, centerY - 1.5}});
        painter.drawPolyline(
            QPolygonF{{cx - 3, centerY + 1.5}, {cx, centerY + 4.5}, {cx + 3, centerY + 1.5}});
    }
}

} // namespace quenla
