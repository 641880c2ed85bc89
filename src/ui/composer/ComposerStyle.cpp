/*
 * Makes the small buttons, labels and strips that the composer's views share. Most colours are
 * read from the application palette when a widget is made and written into its style sheet as
 * fixed values, so a widget does not follow a later palette change by itself. For a chip, calling
 * setChipSelected() again writes the sheet anew from the current palette. Each widget belongs to
 * the parent the caller passes.
 */
#include "ui/composer/ComposerStyle.h"

#include "ui/design/QuenlaIcons.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

namespace quenla::ComposerStyle {

namespace {

QString rgba(const QColor &color)
{
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alphaF(), 0, 'f', 3);
}

} // namespace

QPushButton *chip(const QString &text, const QString &help, QWidget *parent)
{
    // "&" would otherwise mark a keyboard mnemonic: button texts are shown as written.
    auto *button = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), parent);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(help);
    button->setFlat(true);
    QFont font = button->font();
    font.setPointSizeF(8.5);
    button->setFont(font);
    // Gives the chip its first style sheet, so a caller that never selects it still gets the
    // rounded look.
    setChipSelected(button, false);
    return button;
}

void setChipSelected(QPushButton *chip, bool selected)
{
    const QPalette palette = QApplication::palette();
    const QColor fill = selected ? palette.color(QPalette::Highlight)
                                 : QuenlaDesign::withOpacity(palette.color(QPalette::Text), 0.06);
    const QColor text = selected ? QColor(Qt::white) : palette.color(QPalette::Text);
    // A selected chip keeps its fill under the pointer; only an unselected one changes on hover.
    chip->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                       "border-radius: 10px; padding: 4px 8px; }"
                                       "QPushButton:hover { background: %3; }")
                            .arg(rgba(fill), rgba(text),
                                 rgba(selected ? fill : QuenlaDesign::withOpacity(fill, 2.0))));
    // The style sheet does not select on this property. It records the state so that it can be
    // read back from the button.
    chip->setProperty("selected", selected);
}

QToolButton *plainButton(const QString &text, const QString &symbol, qreal pointSize,
                         QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(QString(text).replace(u'&', QStringLiteral("&&")));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    // A symbol the icon set lacks falls back to text alone instead of leaving room for a blank
    // icon.
    if (!symbol.isEmpty() && QuenlaIcons::exists(symbol)) {
        button->setIcon(QuenlaIcons::icon(symbol));
        button->setToolButtonStyle(text.isEmpty() ? Qt::ToolButtonIconOnly
                                                  : Qt::ToolButtonTextBesideIcon);
    } else {
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    // Zero means the style's own font size; setPointSizeF() does not accept sizes of zero or less.
    if (pointSize > 0) {
        QFont font = button->font();
        font.setPointSizeF(pointSize);
        button->setFont(font);
    }
    return button;
}

namespace {

// Shared body of prominentButton() and borderedButton(), which differ only in the colours they
// pass. Hover, pressed and disabled shades are all derived from the one fill, and the icon is
// drawn in the text colour, so a new kind of button needs just two colours.
QPushButton *smallButton(const QString &text, const QString &symbol, const QColor &fill,
                         const QColor &textColor, QWidget *parent)
{
    auto *button = new QPushButton(QString(text).replace(u'&', QStringLiteral("&&")), parent);
    button->setCursor(Qt::PointingHandCursor);
    if (!symbol.isEmpty() && QuenlaIcons::exists(symbol))
        button->setIcon(QuenlaIcons::icon(symbol, textColor));
    button->setIconSize(QSize(13, 13));
    const QColor disabledText = QuenlaDesign::withOpacity(textColor, 0.45);
    const QColor disabledFill = QuenlaDesign::withOpacity(fill, 0.45);
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; "
                                         "border-radius: 6px; padding: 4px 10px; }"
                                         "QPushButton:hover { background: %3; }"
                                         "QPushButton:pressed { background: %4; }"
                                         "QPushButton:disabled { background: %5; color: %6; }")
                              .arg(rgba(fill), rgba(textColor), rgba(fill.lighter(108)),
                                   rgba(fill.darker(112)), rgba(disabledFill), rgba(disabledText)));
    return button;
}

} // namespace

QPushButton *prominentButton(const QString &text, const QString &symbol, QWidget *parent)
{
    return smallButton(text, symbol, QApplication::palette().color(QPalette::Highlight),
                       QColor(Qt::white), parent);
}

QPushButton *borderedButton(const QString &text, const QString &symbol, QWidget *parent)
{
    const QPalette palette = QApplication::palette();
    return smallButton(text, symbol,
                       QuenlaDesign::withOpacity(palette.color(QPalette::WindowText), 0.09),
                       palette.color(QPalette::WindowText), parent);
}

// The content widget is created here but not yet set on the scroll area: the caller gives it a
// layout first and then calls setWidget() itself, as ComposerTextArea::strip() does.
QScrollArea *sidewaysStrip(const QString &name, QWidget *parent, QWidget **content)
{
    auto *strip = new QScrollArea(parent);
    strip->setObjectName(name);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    *content = new QWidget(strip);
    strip->viewport()->setObjectName(name + QStringLiteral("Viewport"));
    (*content)->setObjectName(name + QStringLiteral("Content"));
    // The scroll area, its viewport and the content can each paint a background, so all three are
    // named and made transparent. Selecting by name keeps the rule off the chips inside.
    strip->setStyleSheet(
        QStringLiteral("#%1, #%1Viewport, #%1Content { background: transparent; }").arg(name));
    return strip;
}

QLabel *symbolLabel(const QString &symbol, const QColor &color, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Rendered for the label's pixel ratio at this moment, so the picture is sharp on a scaled
    // screen.
    label->setPixmap(QuenlaIcons::pixmap(symbol, color, size, label->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

QColor accent(const QWidget *widget)
{
    return widget->palette().color(QPalette::Highlight);
}

QColor orange()
{
    return QColor(0xF9, 0x73, 0x16);
}

QColor green()
{
    return QuenlaDesign::Colors::success();
}

} // namespace quenla::ComposerStyle
