/*
 * Paints each speaker row from the list model's roles and supplies the field that renames it. The
 * static rectangles build on one another: the content rectangle places the capsule, and the
 * capsule's left edge limits the name. Painting and the editor's placement both go through
 * nameRect, so the field lies over the name it replaces. The editor never writes to the model; its
 * keys leave as renameCommitted and renameCancelled, and whoever receives them must store the name
 * and close the field.
 */
#include "ui/speakers/SpeakerRowDelegate.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/speakers/SpeakerListModel.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

namespace quenla {

using QuenlaDesign::Foreground;

namespace {

// Pixel sizes shared by the painting, the rectangles and the size hint; changing one moves all of
// them together.
constexpr int kInsetX = 10;
constexpr int kInsetY = 6;
constexpr int kDot = 8;
constexpr int kSpacing = 10;
constexpr int kIcon = 10;

QFont nameFont()
{
    return QuenlaDesign::systemFont(12.5, QFont::DemiBold);
}
QFont labelFont()
{
    return QuenlaDesign::systemFont(10.5, QFont::Normal);
}
QFont warningFont()
{
    return QuenlaDesign::systemFont(10.5, QFont::Medium);
}
QFont buttonFont()
{
    return QuenlaDesign::systemFont(11, QFont::Medium);
}

int textLeft(const QRect &content)
{
    return content.left() + kInsetX + kDot + kSpacing;
}

} // namespace

QRect SpeakerRowDelegate::contentRect(const QRect &cell)
{
    // The gap comes off the bottom only, and sizeHint adds the same kRowGap, so the two must
    // change together.
    return cell.adjusted(10, 0, -10, -kRowGap);
}

QRect SpeakerRowDelegate::voiceButtonRect(const QRect &cell, const QString &title)
{
    const QRect content = contentRect(cell);
    const QFontMetrics metrics(buttonFont());
    // The title gets 10 pixels on either side and 4 above and below.
    const QSize size(metrics.horizontalAdvance(title) + 20, metrics.height() + 8);
    // QRect's right() is the last pixel inside, hence the + 1. With content from 0 to 279 and a
    // width of 60, left is 279 - 10 - 60 + 1 = 210 and the last pixel is 269, 10 short of the
    // content's.
    return {QPoint(content.right() - kInsetX - size.width() + 1,
                   content.center().y() - size.height() / 2 + 1),
            size};
}

// The index matters because the capsule is as wide as its title: a longer action title leaves less
// room for the name.
QRect SpeakerRowDelegate::nameRect(const QRect &cell, const QModelIndex &index) const
{
    const QRect content = contentRect(cell);
    const int right =
        m_showsButton
            ? voiceButtonRect(cell, index.data(SpeakerListModel::ActionTitleRole).toString())
                      .left() -
                  kSpacing
            : content.right() - kInsetX;
    const int nameHeight = QFontMetrics(nameFont()).height();
    // The name and the voice line are centred as one block with a pixel between them. For heights
    // 16 and 14 the block is 31, so in content 36 high from 0 the top is 17 - 15 + 1 = 3.
    const int block = nameHeight + 1 + QFontMetrics(labelFont()).height();
    const int top = content.center().y() - block / 2 + 1;
    // The second point is the last pixel inside, so the height is exactly nameHeight.
    return {QPoint(textLeft(content), top), QPoint(right, top + nameHeight - 1)};
}

void SpeakerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                               const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect content = contentRect(option.rect);
    const QColor primary = QuenlaDesign::foreground(Foreground::primary, option.palette);
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, option.palette);
    const QColor warning = QuenlaDesign::Colors::warning();
    QPainterPath shape;
    shape.addRoundedRect(QRectF(content), 6, 6);
    // No hover function may have been set, and calling an empty std::function throws.
    const double hover = m_hover ? m_hover(index.row()) : 0.0;
    if (hover > 0)
        painter->fillPath(shape, QuenlaDesign::withOpacity(primary, 0.05 * hover));
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.color(QPalette::Highlight), 1.5));
        painter->drawPath(shape);
    }

    // Without this the dot would be outlined by whatever pen is set, such as the focus pen from
    // just above.
    painter->setPen(Qt::NoPen);
    painter->setBrush(Color::hex(index.data(SpeakerListModel::ColorRole).toString()));
    painter->drawEllipse(
        QRectF(content.left() + kInsetX, content.center().y() - kDot / 2.0 + 1, kDot, kDot));

    const QVariant label = index.data(SpeakerListModel::LabelRole);
    const QRect name = nameRect(option.rect, index);
    // The rename field covers the name while it is open.
    const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
    const bool editing = view && view->isPersistentEditorOpen(index);
    if (!editing) {
        painter->setFont(nameFont());
        painter->setPen(primary);
        painter->drawText(name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(nameFont())
                              .elidedText(index.data().toString(), Qt::ElideRight, name.width()));
    }
    // QRect's bottom() is the last pixel of the name, so + 2 leaves the one pixel that nameRect
    // counted in its block.
    QRect voice(name.left(), name.bottom() + 2, name.width(), QFontMetrics(labelFont()).height());
    // An invalid label means that the model cannot use the voice; the row then shows a warning
    // icon and text in place of the voice's name.
    if (label.isValid()) {
        painter->setFont(labelFont());
        painter->setPen(secondary);
        painter->drawText(
            voice, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(labelFont()).elidedText(label.toString(), Qt::ElideRight, voice.width()));
    } else {
        const QPixmap icon =
            QuenlaIcons::pixmap(QStringLiteral("exclamationmark.triangle.fill"), warning, kIcon,
                                painter->device()->devicePixelRatioF());
        painter->drawPixmap(QPoint(voice.left(), voice.center().y() - kIcon / 2 + 1), icon);
        // setLeft moves the left edge alone, so the width shrinks by 13 and the text is elided to
        // what remains beside the icon.
        voice.setLeft(voice.left() + kIcon + 3);
        painter->setFont(warningFont());
        painter->setPen(warning);
        painter->drawText(voice, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                          QFontMetrics(warningFont())
                              .elidedText(index.data(SpeakerListModel::WarningRole).toString(),
                                          Qt::ElideRight, voice.width()));
    }

    if (m_showsButton) {
        const QString title = index.data(SpeakerListModel::ActionTitleRole).toString();
        const QRect button = voiceButtonRect(option.rect, title);
        // The capsule takes the warning colour in the same case as the line beside the name, so
        // the two agree.
        const QColor tint = label.isValid() ? secondary : warning;
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(button), button.height() / 2.0, button.height() / 2.0);
        painter->fillPath(capsule, QuenlaDesign::withOpacity(tint, 0.14));
        painter->setFont(buttonFont());
        painter->setPen(tint);
        painter->drawText(button, Qt::AlignCenter, title);
    }
    // Balances the save at the top; the view goes on to paint other rows with this painter.
    painter->restore();
}

QSize SpeakerRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    const int height = kInsetY + QFontMetrics(nameFont()).height() + 1 +
                       QFontMetrics(labelFont()).height() + kInsetY;
    // Text heights of 16 and 14 give 6 + 16 + 1 + 14 + 6 = 43, and 49 with the gap. Smaller text
    // is held at 36, so a row is never under 42.
    return {option.rect.width(), std::max(height, 36) + kRowGap};
}

QWidget *SpeakerRowDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &,
                                          const QModelIndex &) const
{
    // The view installs its delegate as the event filter of the editor it gets from here, which is
    // how the field's keys reach eventFilter.
    auto *field = new QLineEdit(parent);
    field->setObjectName(QStringLiteral("SpeakerRenameField"));
    field->setFrame(false);
    field->setPlaceholderText(QStringLiteral("Speaker name"));
    field->setAccessibleName(QStringLiteral("Speaker name"));
    field->setFont(nameFont());
    return field;
}

void SpeakerRowDelegate::setEditorData(QWidget *, const QModelIndex &) const
{
    // The panel fills the field with the stored name when the rename begins, once: a write
    // meanwhile (a new voice) must not overwrite what is being typed.
}

void SpeakerRowDelegate::setModelData(QWidget *, QAbstractItemModel *, const QModelIndex &) const
{
    // A rename reaches the cast through the panel's commit, never through the list model.
}

void SpeakerRowDelegate::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                              const QModelIndex &index) const
{
    // Grows the field by 2 pixels to the left, above and below. The right edge stays, which keeps
    // the spacing to the capsule.
    editor->setGeometry(nameRect(option.rect, index).adjusted(-2, -2, 0, 2));
}

bool SpeakerRowDelegate::eventFilter(QObject *object, QEvent *event)
{
    // The standard handling commits on focus loss, Tab and Return and closes on Escape; here the
    // field ends only by Return and Escape, and focus loss does nothing. Both keys are taken
    // here, so that they do not go on to the list (where Return opens the voice picker).
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape) {
            emit renameCancelled();
            return true;
        }
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            emit renameCommitted();
            return true;
        }
    }
    // Goes past QStyledItemDelegate to QObject on purpose: the direct base would bring back the
    // commit on Tab and on focus loss.
    return QObject::eventFilter(object, event);
}

} // namespace quenla
