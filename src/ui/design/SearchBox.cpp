/*
 * Assembles a glass symbol, a text field and a clear button into one row, then paints a frame
 * behind them. The constructor reads the look once for fonts, sizes, spacing and symbol colours,
 * while paintEvent() goes back to the stored copy for the frame and its radius. Symbol colours are
 * therefore fixed at construction, whereas the frame takes its colours from the parent's palette
 * on each repaint. No click handler is attached to the clear button here.
 */
#include "ui/design/SearchBox.h"

#include "ui/design/QuenlaIcons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace quenla {

using QuenlaDesign::Foreground;

SearchBox::SearchBox(const QString &fieldName, const QString &placeholder, const Look &look,
                     QWidget *parent)
    : QWidget(parent)
    , m_look(look)
    , m_field(new QLineEdit(this))
    , m_clear(new QToolButton(this))
{
    setObjectName(fieldName + QStringLiteral("Box"));
    // The colours come from the page the box sits on.
    const QPalette &colours = parent ? parent->palette() : palette();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(look.margins);
    row->setSpacing(look.spacing);
    auto *glass = new QLabel(this);
    glass->setPixmap(QuenlaIcons::pixmap(
        QStringLiteral("magnifyingglass"), QuenlaDesign::foreground(Foreground::secondary, colours),
        look.glassSize, parent ? parent->devicePixelRatioF() : 1.0));
    row->addWidget(glass);
    m_field->setObjectName(fieldName);
    m_field->setFrame(false);
    m_field->setPlaceholderText(placeholder);
    if (look.font)
        m_field->setFont(*look.font);
    // The field draws no background of its own, so the frame painted by the box shows through it.
    m_field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(m_field, 1);
    m_clear->setAutoRaise(true);
    m_clear->setIcon(look.clearColor
                         ? QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                                             QuenlaDesign::foreground(*look.clearColor, colours))
                         : QuenlaIcons::icon(QStringLiteral("xmark.circle.fill")));
    if (look.clearSize)
        m_clear->setIconSize(QSize(*look.clearSize, *look.clearSize));
    if (look.keepsClearRoom) {
        // sizePolicy() returns a copy, so the changed policy has to be set back on the button to
        // take effect.
        QSizePolicy keepsRoom = m_clear->sizePolicy();
        keepsRoom.setRetainSizeWhenHidden(true);
        m_clear->setSizePolicy(keepsRoom);
    }
    row->addWidget(m_clear);
    if (look.clearOnlyWithText) {
        // textChanged reports changes only, so the state for the still empty field is set by hand.
        // The signal also fires for text set from code, which keeps the button in step with that
        // too.
        m_clear->setVisible(false);
        connect(m_field, &QLineEdit::textChanged, m_clear,
                [clear = m_clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    }
}

void SearchBox::paintEvent(QPaintEvent *)
{
    if (m_look.frame == Frame::none)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &colours = parentWidget() ? parentWidget()->palette() : palette();
    if (m_look.frame == Frame::fill) {
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25), m_look.radius,
                            m_look.radius);
        painter.fillPath(path, QuenlaDesign::foreground(Foreground::quaternary, colours));
        return;
    }
    painter.setPen(QPen(colours.color(QPalette::Mid), 1));
    painter.setBrush(colours.color(QPalette::Base));
    // A line one unit wide is centred on its path, so the half-unit inset keeps it inside the
    // widget: in a box 100 wide the path runs from 0.5 to 99.5 and the ink from 0 to 100.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_look.radius,
                            m_look.radius);
}

} // namespace quenla
