#include "ui/community/CommunityControls.h"

#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace quenla::CommunityControls {

using QuenlaDesign::Foreground;

SearchBox makeSearchBox(const QString &objectName, const QString &placeholder, qreal textSize,
                        const QMargins &margins, int spacing, QWidget *parent)
{
    SearchBox box;
    box.frame = new QFrame(parent);
    box.frame->setObjectName(objectName + QStringLiteral("Box"));
    box.frame->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 8px; }")
            .arg(box.frame->objectName(),
                 QuenlaDesign::foreground(Foreground::quaternary, parent->palette())
                     .name(QColor::HexArgb)));
    auto *row = new QHBoxLayout(box.frame);
    row->setContentsMargins(margins);
    row->setSpacing(spacing);
    auto *glass = new QLabel(box.frame);
    glass->setPixmap(
        QuenlaIcons::pixmap(QStringLiteral("magnifyingglass"),
                            QuenlaDesign::foreground(Foreground::secondary, parent->palette()),
                            int(textSize), parent->devicePixelRatioF()));
    row->addWidget(glass);
    box.field = new QLineEdit(box.frame);
    box.field->setObjectName(objectName);
    box.field->setFrame(false);
    box.field->setPlaceholderText(placeholder);
    box.field->setFont(QuenlaDesign::systemFont(textSize));
    box.field->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    row->addWidget(box.field, 1);
    box.clear = new QToolButton(box.frame);
    box.clear->setAutoRaise(true);
    box.clear->setIcon(
        QuenlaIcons::icon(QStringLiteral("xmark.circle.fill"),
                          QuenlaDesign::foreground(Foreground::tertiary, parent->palette())));
    box.clear->setIconSize(QSize(int(textSize), int(textSize)));
    box.clear->setVisible(false);
    row->addWidget(box.clear);
    QToolButton *clear = box.clear;
    QObject::connect(box.field, &QLineEdit::textChanged, clear,
                     [clear](const QString &text) { clear->setVisible(!text.isEmpty()); });
    return box;
}

QToolButton *makeFavoritesSwitch(const QString &objectName, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    button->setText(QStringLiteral("Favorites"));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setIconSize(QSize(12, 12));
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

void styleFavoritesSwitch(QToolButton *button, bool on, int verticalPadding)
{
    const QColor amber = CommunityVoiceArt::amber();
    const QPalette &palette =
        button->parentWidget() ? button->parentWidget()->palette() : button->palette();
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
    const QColor text = on ? amber : secondary;
    button->setIcon(
        QuenlaIcons::icon(on ? QStringLiteral("star.fill") : QStringLiteral("star"), text));
    button->setFont(QuenlaDesign::systemFont(12, on ? QFont::DemiBold : QFont::Normal));
    button->setToolTip(on ? QStringLiteral("Show all community voices")
                          : QStringLiteral("Show favorited community voices"));
    button->setAccessibleDescription(on ? QStringLiteral("On") : QStringLiteral("Off"));
    const QColor fill = on ? QuenlaDesign::withOpacity(amber, 0.14) : QColor(Qt::transparent);
    const QColor border =
        on ? QuenlaDesign::withOpacity(amber, 0.45) : QuenlaDesign::withOpacity(secondary, 0.2);
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3; "
                       "border-radius: %4px; padding: %5px 10px; }")
            .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb),
                 border.name(QColor::HexArgb))
            .arg(6 + verticalPadding)
            .arg(verticalPadding));
}

} // namespace quenla::CommunityControls
