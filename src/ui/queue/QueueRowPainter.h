#pragma once

#include "workspace/queue/QueueRowRules.h"

#include <QFont>
#include <QRect>
#include <QStringList>

#include <vector>

class QPainter;
class QPalette;

namespace quenla::QueueRowPainter {

QFont textFont();
QFont captionFont();

// The width of the Edit and Remove buttons: a border round the symbol and the label.
int borderedButtonWidth(QueueRowRules::Button button);

// One queue block's card as it is drawn: where its pieces go and what they say.
struct Row {
    struct Button {
        QueueRowRules::Button button = QueueRowRules::Button::playPause;
        QRect rect;
        bool enabled = true;
    };
    QRect card;
    QRect checkbox;
    QRect status;
    QRect text;
    QRect metadata;
    // Null without the error or result line.
    QRect detail;
    QStringList lines;
    std::vector<Button> buttons;
    TextBlock::Status blockStatus = TextBlock::Status::pending;
    QueueRowRules::RowFlags flags;
    bool hasFocus = false;
    bool playing = false;
    QString metadataLine;
    QString detailLine;
    bool detailIsError = false;
    // Where the arc of a block being generated starts, in degrees.
    int spinnerAngle = 0;
};

void paint(QPainter *painter, const Row &row, const QPalette &palette);

} // namespace quenla::QueueRowPainter
