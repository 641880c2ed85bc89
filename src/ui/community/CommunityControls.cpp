/*
 * Builds the favourites toggle and restyles it for on and off. makeFavoritesSwitch() sets only
 * what stays fixed, so styleFavoritesSwitch() must follow to supply star, colours and tooltip, and
 * must run again when the state or the palette changes, as the colours are written into the icon
 * and the style sheet.
 */
#include "ui/community/CommunityControls.h"

#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QToolButton>

namespace quenla::CommunityControls {

using QuenlaDesign::Foreground;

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
    // The parent's palette is preferred because the style sheet set below can alter the button's
    // own palette, which would then feed into the next call.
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
    // The radius grows with the padding: a verticalPadding of 4 gives a radius of 10px. HexArgb is
    // needed to carry the alpha of the faint colours into the sheet.
    button->setStyleSheet(
        QStringLiteral("QToolButton { color: %1; background: %2; border: 0.5px solid %3; "
                       "border-radius: %4px; padding: %5px 10px; }")
            .arg(text.name(QColor::HexArgb), fill.name(QColor::HexArgb),
                 border.name(QColor::HexArgb))
            .arg(6 + verticalPadding)
            .arg(verticalPadding));
}

} // namespace quenla::CommunityControls
