/*
 * Shows the result of the last project check as a badge, and lists its issues in a popover. The
 * transport holds the issues; refresh() reads them into the badge without running a check, while a
 * press goes through open(), which runs the check, fills the popover and then places it. The
 * popover is built once, and its rows are thrown away and made anew at each filling.
 */
#include "ui/timeline/ProjectCheckBadge.h"

#include "ui/design/PopupWindowAccessibility.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/timeline/TransportWidgets.h"
#include "workspace/timeline/TimelineTransport.h"
#include "workspace/timeline/TransportRules.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using QuenlaDesign::Foreground;
using TransportWidgets::textLabel;

ProjectCheckBadge::ProjectCheckBadge(TimelineTransport &transport, QWidget *popoverParent)
    : QToolButton(popoverParent)
    , m_transport(transport)
{
    setObjectName(QStringLiteral("ProjectCheckBadge"));
    setAutoRaise(true);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setIconSize(QSize(11, 11));
    setFont(QuenlaDesign::systemFont(10, QFont::DemiBold));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(tr("Project check"));
    connect(this, &QToolButton::clicked, this, &ProjectCheckBadge::open);
    // A popup window closes by itself on a press outside it, so no code here hides it.
    m_popover = new QFrame(popoverParent, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("ProjectCheckPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    // The width is fixed, so only the height varies with the issues; open() relies on the same 280
    // when it keeps the popover on the screen.
    m_popover->setFixedWidth(280);
    // A popup is no window a screen reader finds by itself.
    exposePopupWindow(m_popover, tr("Project Check"));
    auto *popover = new QVBoxLayout(m_popover);
    popover->setContentsMargins(12, 12, 12, 12);
    popover->setSpacing(8);
}

void ProjectCheckBadge::refresh()
{
    const auto &issues = m_transport.preflightIssues();
    // The strip's palette: the badge's own carries the colour it was given last.
    const QColor color =
        issues.empty() ? QuenlaDesign::foreground(Foreground::secondary, parentWidget()->palette())
                       : QuenlaDesign::Colors::warning();
    setIcon(QuenlaIcons::icon(issues.empty() ? QStringLiteral("checkmark.shield")
                                             : QStringLiteral("exclamationmark.triangle"),
                              color));
    // Without issues the text is empty and only the icon shows; with three issues the badge reads
    // 3.
    setText(issues.empty() ? QString() : QString::number(issues.size()));
    TransportWidgets::setTextColor(this, color);
    setToolTip(TransportRules::projectCheckTooltip(issues.size()));
    setAccessibleDescription(toolTip());
    // A closed popover needs no update, since open() fills it before showing it.
    if (m_popover->isVisible())
        fillPopover();
}

void ProjectCheckBadge::open()
{
    // The order matters: the check supplies the issues, the rows decide the height, and the height
    // decides whether the popover fits under the badge.
    m_transport.runProjectCheck();
    fillPopover();
    m_popover->adjustSize();
    // Centred under the badge: for a badge 40 wide the popover starts 20 - 140 = -120 from the
    // badge's left edge.
    QPoint at = mapToGlobal(QPoint(width() / 2 - m_popover->width() / 2, height()));
    if (const QScreen *shown = screen()) {
        const QRect area = shown->availableGeometry();
        // On a screen from 0 to 1919 the left edge is held between 0 and 1639. The inner max keeps
        // the upper bound from falling below the lower one on a screen narrower than the popover,
        // which std::clamp requires.
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - 280)));
        // Too little room below: the popover's bottom goes to the badge's top edge instead.
        if (at.y() + m_popover->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popover->height());
    }
    m_popover->move(at);
    m_popover->show();
    m_popover->setFocus(Qt::PopupFocusReason);
}

void ProjectCheckBadge::fillPopover()
{
    QLayout *layout = m_popover->layout();
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here. The title goes too and is made again below.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QLabel *title = textLabel(12, QFont::DemiBold, Foreground::primary, m_popover);
    title->setText(tr("Project Check"));
    layout->addWidget(title);
    const auto rowOf = [this](const QString &symbol, const QColor &color, const QString &text,
                              Foreground level, double points) {
        auto *line = new QWidget(m_popover);
        auto *lineRow = TransportWidgets::row(line, 6);
        lineRow->setAlignment(Qt::AlignTop | Qt::AlignLeft);
        lineRow->addWidget(TransportWidgets::symbolLabel(symbol, color, 10, line), 0, Qt::AlignTop);
        QLabel *label = textLabel(points, QFont::Normal, level, line);
        // Long messages wrap within the fixed width instead of being cut off.
        label->setWordWrap(true);
        label->setText(text);
        lineRow->addWidget(label, 1);
        // The row carries the whole message as its name, so a screen reader can read it from the
        // row itself.
        line->setAccessibleName(text);
        return line;
    };
    const auto &issues = m_transport.preflightIssues();
    if (issues.empty()) {
        layout->addWidget(rowOf(QStringLiteral("checkmark.circle.fill"),
                                QuenlaDesign::Colors::success(), tr("No issues found"),
                                Foreground::secondary, 11));
    }
    for (const auto &issue : issues) {
        // Any severity other than error is shown as a warning.
        const bool error = issue.severity == AudioMeteringService::PreflightIssue::Severity::error;
        layout->addWidget(
            rowOf(error ? QStringLiteral("xmark.circle.fill")
                        : QStringLiteral("exclamationmark.triangle.fill"),
                  error ? QuenlaDesign::Colors::error() : QuenlaDesign::Colors::warning(),
                  issue.message, Foreground::primary, 10.5));
    }
    // Needed when refresh() fills an open popover, as the number of rows may have changed.
    m_popover->adjustSize();
}

} // namespace quenla
