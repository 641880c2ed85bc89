/*
 * Shows the expression tags as clickable chips in a scrolling popup, one titled section per
 * category. Everything is built once in the constructor from the FishExpressionTags table, so
 * there is no refresh step. The palette never edits text itself: a click emits tagChosen and
 * hiding emits hidden, and the owner acts on both.
 */
#include "ui/composer/ExpressionTagPalette.h"

#include "domain/FishExpressionTags.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/design/DesignText.h"
#include "ui/design/FlowLayout.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

ExpressionTagPalette::ExpressionTagPalette(QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("expressionTagPalette"));
    setFrameShape(QFrame::StyledPanel);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    // Lets the content follow the viewport's width, so chips wrap onto new rows and only vertical
    // scrolling is needed.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    // The hint wraps beside the title rather than widening the palette past its width.
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    // Aligned to the top so the title stays level with the hint's first line when the hint wraps.
    header->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("Expression Tags"), 11,
                                                   QFont::DemiBold, Foreground::primary, content),
                      0, Qt::AlignTop);
    QLabel *hint =
        QuenlaDesign::pointTextLabel(QStringLiteral("S2 Pro accepts any description in [brackets]"),
                                     8, QFont::Normal, Foreground::tertiary, content);
    hint->setObjectName(QStringLiteral("paletteHint"));
    hint->setWordWrap(true);
    hint->setAlignment(Qt::AlignRight | Qt::AlignTop);
    header->addWidget(hint, 1);
    column->addLayout(header);
    for (const FishExpressionTags::Category &category : FishExpressionTags::categories()) {
        auto *section = new QVBoxLayout;
        section->setSpacing(6);
        auto *title = new QHBoxLayout;
        title->setSpacing(6);
        // Resolved from the widget's palette while building, so the icon receives a fixed colour.
        const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());
        QLabel *icon = symbolLabel(category.icon, secondary, 12, content);
        icon->setObjectName(QStringLiteral("paletteCategoryIcon"));
        title->addWidget(icon);
        title->addWidget(QuenlaDesign::pointTextLabel(category.name, 9.5, QFont::Medium,
                                                      Foreground::secondary, content));
        title->addStretch(1);
        section->addLayout(title);
        auto *flowHolder = new QWidget(content);
        auto *flow = new FlowLayout(6, flowHolder);
        for (const FishExpressionTags::Tag &tag : category.tags) {
            // The brackets are only for display: a tag labelled whisper reads [whisper] on its
            // chip, while the signal below carries plain whisper.
            QPushButton *button = chip(u'[' + tag.label + u']', tag.description, flowHolder);
            button->setObjectName(QStringLiteral("paletteTag"));
            // A chip reached with Tab keeps the focus ring, but a click leaves the keyboard
            // where it was.
            button->setFocusPolicy(Qt::TabFocus);
            // The label is captured by value because the click comes long after the loop's
            // reference has gone.
            connect(button, &QPushButton::clicked, this,
                    [this, label = tag.label] { emit tagChosen(label); });
            flow->addWidget(button);
        }
        section->addWidget(flowHolder);
        column->addLayout(section);
    }
    // Set once the content has its layout, which QScrollArea requires; the scroll area then owns
    // the content.
    scroll->setWidget(content);
    outer->addWidget(scroll);
    resize(kSize);
}

// A Qt::Popup window closes by itself on a click outside it, so the hide event is the one place
// that catches every way of closing. The owner can reset its own shown flag from this signal.
void ExpressionTagPalette::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    emit hidden();
}

} // namespace quenla
