/*
 * Draws the picker's rows, tells which part of a row a point lies on and turns a full click on a
 * part into the partClicked signal. partRect() is the one source of a voice row's geometry:
 * painting, clicks and tooltips all go through it, so what is seen and what reacts agree. Voice
 * rows are painted once into a picture kept by identity and painted again only when something in
 * their look changes; a voice being added and the notice rows are drawn directly. The delegate
 * remembers the pressed row and part from press to release, and every other fact comes from the
 * model's roles.
 */
#include "ui/speakers/VoicePickerRowDelegate.h"

#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/FocusRing.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "ui/speakers/VoicePickerNoticeRows.h"
#include "ui/design/Spinner.h"

#include <QAbstractItemView>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTime>
#include <QToolTip>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using Kind = VoicePickerListModel::Row::Kind;
using Part = VoicePickerRowDelegate::Part;

constexpr int kSideInset = 12;
constexpr int kVerticalInset = 6;
constexpr int kSpacing = 10;
constexpr int kStar = 22;
constexpr int kPreview = 24;

QFont nameFont()
{
    return QuenlaDesign::systemFont(12.5, QFont::DemiBold);
}

QFont descriptionFont()
{
    return QuenlaDesign::systemFont(10);
}

Kind kindOf(const QModelIndex &index)
{
    return Kind(index.data(VoicePickerListModel::KindRole).toInt());
}

bool isVoice(Kind kind)
{
    // The remaining kinds are the notice rows, which VoicePickerNoticeRows measures and paints.
    return kind == Kind::preset || kind == Kind::clone || kind == Kind::explore;
}

// The row under the keyboard: it is filled, and ringed where the list draws its own focus.
bool isCurrentRow(const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The style's focus flag alone is not enough: the view's current row counts even while the
    // view lacks the focus. The cast gives null for a widget that is no item view, and then only
    // the flag decides.
    return option.state.testFlag(QStyle::State_HasFocus) ||
           (option.widget && qobject_cast<const QAbstractItemView *>(option.widget) &&
            static_cast<const QAbstractItemView *>(option.widget)->currentIndex() == index);
}

} // namespace

QRect VoicePickerRowDelegate::partRect(const QRect &cell, const QModelIndex &index, Part part) const
{
    // The result is in the coordinates of `cell`, so the same code serves a row in the view and
    // one painted at the origin of a picture.
    const Kind kind = kindOf(index);
    if (kind == Kind::guidance) {
        // "My Voices" has no rectangle unless it is offered, so it cannot be hit either.
        if (part == Part::guidanceMine && m_guidanceOffersMine)
            return VoicePickerNoticeRows::guidanceButtonRect(cell, true, false);
        if (part == Part::guidanceExplore)
            return VoicePickerNoticeRows::guidanceButtonRect(cell, m_guidanceOffersMine, true);
        return {};
    }
    if (kind == Kind::empty || kind == Kind::footer)
        return part == Part::action ? VoicePickerNoticeRows::actionRect(cell, index) : QRect();
    // This leaves the loading row, which has nothing to click.
    if (!isVoice(kind))
        return {};
    const QRect content = cell.adjusted(kSideInset, kVerticalInset, -kSideInset, -kVerticalInset);
    const bool preview = index.data(VoicePickerListModel::HasPreviewRole).toBool();
    // The voice being added shows its spinner where the preview button stands.
    const bool slot = preview || index.data(VoicePickerListModel::AddingRole).toBool();
    const int centerY = content.center().y();
    // Laid out from the right. In a cell of 300 by 40 at 0, the content spans x 12 to 287; the
    // preview button starts at 264, the star at 232, and main ends at 222. The + 1 is there
    // because QRect::right() is the last pixel inside.
    const QRect previewRect(content.right() - kPreview + 1, centerY - kPreview / 2, kPreview,
                            kPreview);
    // With neither button nor spinner the star moves to the edge and main grows: in the same 300
    // pixel cell the star starts at 266 and main ends at 256.
    const int starRight = slot ? previewRect.left() - kSpacing : content.right() + 1;
    const QRect starRect(starRight - kStar, centerY - kStar / 2, kStar, kStar);
    switch (part) {
    case Part::main:
        return QRect(QPoint(content.left(), content.top()),
                     QPoint(starRect.left() - kSpacing, content.bottom()));
    case Part::star:
        return starRect;
    case Part::preview:
        // While a voice is being added the place is reserved but the rectangle is empty, so the
        // spinner cannot be clicked as a preview.
        return preview ? previewRect : QRect();
    default:
        return {};
    }
}

VoicePickerRowDelegate::Part VoicePickerRowDelegate::partAt(const QRect &cell,
                                                            const QModelIndex &index,
                                                            const QPoint &point) const
{
    // The parts of a row do not overlap. A point in the gap between two of them, or in the row's
    // margin, belongs to none.
    for (Part part : {Part::star, Part::preview, Part::main, Part::guidanceMine,
                      Part::guidanceExplore, Part::action}) {
        if (partRect(cell, index, part).contains(point))
            return part;
    }
    return Part::none;
}

QSize VoicePickerRowDelegate::sizeHint(const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    // The fallback width serves a caller that gives no widget.
    const int width = option.widget ? option.widget->width() : 460;
    const Kind kind = kindOf(index);
    // Measured once: a search over a long list asks every row again.
    static const int nameLine = QFontMetrics(nameFont()).height();
    static const int descriptionLine = QFontMetrics(descriptionFont()).height();
    // A list relaid out after a page asks every row: a voice row reads only what sets its height.
    if (isVoice(kind)) {
        // Must count the same lines as paintVoice(). A community voice has the second line even
        // without a description, since its usage count goes there. With a name line of 16 and
        // small lines of 12, a community voice with a missing text needs 16 + 13 + 13 = 42, so the
        // row is 54 high.
        int text = nameLine;
        if (kind == Kind::explore ||
            !index.data(VoicePickerListModel::DescriptionRole).toString().isEmpty())
            text += 1 + descriptionLine;
        if (!index.data(VoicePickerListModel::MissingRole).toString().isEmpty())
            text += 1 + descriptionLine;
        // A single line can be lower than the preview button, so the button sets the least height:
        // 24 + 12 = 36.
        return QSize(width, std::max(text, kPreview) + 2 * kVerticalInset);
    }
    return VoicePickerNoticeRows::sizeHint(width, index);
}

void VoicePickerRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const Kind kind = kindOf(index);
    // A voice being added shows a turning spinner: it is drawn afresh every time.
    if (isVoice(kind) && !index.data(VoicePickerListModel::AddingRole).toBool() &&
        !option.rect.isEmpty()) {
        using Model = VoicePickerListModel;
        const auto text = [&index](int role) { return index.data(role).toString(); };
        const auto flag = [&index](int role) { return index.data(role).toBool(); };
        // Holds what the painting depends on. Anything paintVoice() comes to read must be added
        // here as well, or a row keeps its old picture after that value changes. The palette
        // enters as its cache key, which changes with its contents and is cheap to compare.
        VoiceLook look{.size = option.rect.size(),
                       .pixelRatio = painter->device()->devicePixelRatioF(),
                       .palette = option.palette.cacheKey(),
                       .font = QGuiApplication::font(),
                       .kind = int(kind),
                       .name = index.data().toString(),
                       .description = text(Model::DescriptionRole),
                       .usage = text(Model::UsageRole),
                       .language = text(Model::LanguageRole),
                       .missing = text(Model::MissingRole),
                       .enabled = flag(Model::EnabledRole),
                       .checked = flag(Model::CurrentRole),
                       .favorite = flag(Model::FavoriteRole),
                       .favoriteEnabled = flag(Model::FavoriteEnabledRole),
                       .preview = flag(Model::HasPreviewRole),
                       .previewActive = flag(Model::PreviewActiveRole),
                       .hovered = option.state.testFlag(QStyle::State_MouseOver),
                       .current = isCurrentRow(option, index),
                       .ring = FocusRing::showsOwnFocus(option.widget)};
        const QString key = text(Model::IdentityRole);
        VoicePicture *picture = m_pictures.object(key);
        // Each identity has one picture: a hover or a new width replaces it rather than adding a
        // second.
        if (!picture || picture->look != look) {
            // Allocated in device pixels and then told its ratio, so that painting goes on in
            // logical ones: a row of 300 by 40 at ratio 2 gets 600 by 80 pixels.
            QPixmap pixmap(look.size * look.pixelRatio);
            pixmap.setDevicePixelRatio(look.pixelRatio);
            // A new pixmap's contents are undefined, and the list's background has to show through
            // around the text.
            pixmap.fill(Qt::transparent);
            QPainter canvas(&pixmap);
            canvas.setRenderHint(QPainter::Antialiasing);
            // The copy keeps state, palette and widget, so hover and focus look the same; only the
            // rectangle moves to the origin, where the pixmap begins.
            QStyleOptionViewItem origin(option);
            origin.rect = QRect(QPoint(0, 0), look.size);
            paintVoice(&canvas, origin, index);
            // The painter has to let go of the pixmap before it is moved.
            canvas.end();
            // `look` and `pixmap` are moved from here on; only `picture` may be read after this.
            picture = new VoicePicture{std::move(look), std::move(pixmap)};
            m_pictures.insert(key, picture);
        }
        painter->drawPixmap(option.rect.topLeft(), picture->pixmap);
        return;
    }
    // The painting below changes pen, font and opacity, which must not carry over to the next row
    // the view draws with this painter.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (kind == Kind::guidance) {
        VoicePickerNoticeRows::paintGuidance(painter, option, m_guidanceOffersMine);
    } else if (kind == Kind::empty || kind == Kind::loading || kind == Kind::footer) {
        VoicePickerNoticeRows::paintNotice(painter, option, index);
    } else {
        paintVoice(painter, option, index);
    }
    painter->restore();
}

void VoicePickerRowDelegate::paintVoice(QPainter *painter, const QStyleOptionViewItem &option,
                                        const QModelIndex &index) const
{
    const QPalette &palette = option.palette;
    const Kind kind = kindOf(index);
    const bool enabled = index.data(VoicePickerListModel::EnabledRole).toBool();
    // The star's place, and with it main's right edge, depends on whether there is a preview or a
    // spinner, so the text width follows from that too.
    const QRect main = partRect(option.rect, index, Part::main);
    const bool current = isCurrentRow(option, index);
    // The pointer fills a row only if its voice can be assigned, while the keyboard's row is
    // filled regardless, so that one can see where it stands. If both apply, the stronger keyboard
    // fill is used.
    if ((option.state.testFlag(QStyle::State_MouseOver) && enabled) || current) {
        QPainterPath fill;
        fill.addRoundedRect(QRectF(option.rect.adjusted(4, 1, -4, -1)), 6, 6);
        painter->fillPath(
            fill, QuenlaDesign::withOpacity(QuenlaDesign::foreground(Foreground::primary, palette),
                                            current ? 0.07 : 0.045));
    }
    if (current && option.widget && FocusRing::showsOwnFocus(option.widget))
        FocusRing::paintRing(painter, QRectF(option.rect.adjusted(4, 1, -4, -1)), 6, palette);

    const double textOpacity = enabled ? 1.0 : 0.45;
    int x = main.left();
    if (kind == Kind::clone) {
        VoicePickerNoticeRows::paintGlyph(
            painter, QStringLiteral("person.crop.circle"),
            QuenlaDesign::withOpacity(QuenlaDesign::Colors::voicePrimary(), textOpacity), 13,
            QPointF(x + 6.5, main.center().y() + 0.5));
        // Moves the text of a cloned voice 23 to the right; `width` below is taken after this step
        // and shrinks with it.
        x += 13 + kSpacing;
    }
    const QString description = index.data(VoicePickerListModel::DescriptionRole).toString();
    const QFontMetrics nameMetrics(nameFont());
    const QFontMetrics descriptionMetrics(descriptionFont());
    // The same condition as in sizeHint(); if they differed, the lines would not fit the row's
    // height.
    const bool twoLines = !description.isEmpty() || kind == Kind::explore;
    const bool missingLine = !index.data(VoicePickerListModel::MissingRole).toString().isEmpty();
    const int textHeight = nameMetrics.height() + (twoLines ? 1 + descriptionMetrics.height() : 0) +
                           (missingLine ? 1 + descriptionMetrics.height() : 0);
    // Centres the lines as one block: a single name of 16 in a main part 24 high starts 4 below
    // its top.
    int y = main.top() + (main.height() - textHeight) / 2;
    const int width = main.right() - x;

    // The name line: the name, the check mark, a community voice's language badge.
    const bool checked = index.data(VoicePickerListModel::CurrentRole).toBool();
    const QString language = index.data(VoicePickerListModel::LanguageRole).toString();
    // Room kept behind the name, so that a long name is shortened instead of pushing the check
    // mark and badge into the star. With 200 pixels, a check mark and a badge 20 wide, 13 + 24 are
    // kept and the name gets 163; the badge then ends exactly at 200.
    int trailing = checked ? 4 + 9 : 0;
    if (!language.isEmpty())
        trailing += 4 + int(CommunityVoiceArt::chipWidth(
                            language, QuenlaDesign::systemFont(8, QFont::Bold), 4));
    painter->setFont(nameFont());
    painter->setPen(QuenlaDesign::withOpacity(
        QuenlaDesign::foreground(Foreground::primary, palette), textOpacity));
    const QString name =
        nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, width - trailing);
    painter->drawText(QRect(x, y, width, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      name);
    // Measured from the shortened name, so the marks follow the words closely and do not stand at
    // the right edge.
    int after = x + nameMetrics.horizontalAdvance(name) + 4;
    if (checked) {
        VoicePickerNoticeRows::paintGlyph(painter, QStringLiteral("checkmark"),
                                          QuenlaDesign::Colors::voicePrimary(), 9,
                                          QPointF(after + 4.5, y + nameMetrics.height() / 2.0));
        after += 9 + 4;
    }
    if (!language.isEmpty()) {
        // The font has to be the one the badge's width was reserved with above.
        const QFont badge = QuenlaDesign::systemFont(8, QFont::Bold);
        CommunityVoiceArt::paintChip(
            *painter,
            QPointF(after, y + (nameMetrics.height() - QFontMetrics(badge).height() - 2) / 2.0),
            language, badge, QuenlaDesign::foreground(Foreground::tertiary, palette),
            QuenlaDesign::withOpacity(QuenlaDesign::foreground(Foreground::primary, palette), 0.08),
            3, 4, 1);
    }
    if (twoLines) {
        y += nameMetrics.height() + 1;
        painter->setFont(descriptionFont());
        painter->setPen(QuenlaDesign::withOpacity(
            QuenlaDesign::foreground(Foreground::secondary, palette), textOpacity));
        QString line = description;
        const QString usage = index.data(VoicePickerListModel::UsageRole).toString();
        // Joins description and usage before shortening, so when space runs out it is the end of
        // the joined line, the usage, that goes first.
        if (!usage.isEmpty())
            line = line.isEmpty() ? usage : line + QStringLiteral("  ·  ") + usage;
        painter->drawText(QRect(x, y, width, descriptionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          descriptionMetrics.elidedText(line, Qt::ElideRight, width));
    }

    const QString missing = index.data(VoicePickerListModel::MissingRole).toString();
    if (!missing.isEmpty()) {
        // Only community voices have this text, and they always have a second line, so `y` already
        // stands on that line and one step down is enough.
        y += descriptionMetrics.height() + 1;
        painter->setFont(descriptionFont());
        // Not faded along with a disabled voice: this line is the one that tells why the voice
        // falls short.
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter->drawText(QRect(x, y, width, descriptionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, missing);
    }

    const QRect star = partRect(option.rect, index, Part::star);
    painter->save();
    // The opacity is set between save() and restore() so that it fades the star alone and not the
    // preview button after it.
    if (!index.data(VoicePickerListModel::FavoriteEnabledRole).toBool())
        painter->setOpacity(0.35);
    CommunityVoiceArt::paintStar(*painter, QRectF(star),
                                 index.data(VoicePickerListModel::FavoriteRole).toBool(), palette);
    painter->restore();

    if (index.data(VoicePickerListModel::AddingRole).toBool()) {
        const QRect content = option.rect.adjusted(kSideInset, 0, -kSideInset, 0);
        // One turn a second: 250 ms into a second gives 90 degrees. Each call draws a single
        // frame, so the movement depends on the row being repainted, and paint() passes such a row
        // by the stored pictures.
        const qreal angle = qreal(QTime::currentTime().msecsSinceStartOfDay() % 1000) * 0.36;
        // Twelve pixels wide, in the middle of the 24 pixel place that partRect() keeps free for
        // it.
        paintSpinnerSpokes(*painter,
                           QRectF(content.right() - 17.5, content.center().y() - 6, 12, 12),
                           QuenlaDesign::foreground(Foreground::secondary, palette), angle);
    }
    const QRect preview = partRect(option.rect, index, Part::preview);
    if (!preview.isEmpty()) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(QuenlaDesign::withOpacity(
            QuenlaDesign::foreground(Foreground::secondary, palette), 0.15));
        painter->drawEllipse(QRectF(preview));
        // Only the glyph changes between play and stop; the button's place is the same, so a
        // second click at the same point stops the preview.
        const bool active = index.data(VoicePickerListModel::PreviewActiveRole).toBool();
        VoicePickerNoticeRows::paintGlyph(
            painter, active ? QStringLiteral("stop.fill") : QStringLiteral("play.fill"),
            QuenlaDesign::foreground(Foreground::primary, palette), 9, QRectF(preview).center());
    }
}

bool VoicePickerRowDelegate::editorEvent(QEvent *event, QAbstractItemModel *model,
                                         const QStyleOptionViewItem &option,
                                         const QModelIndex &index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    auto *mouse = static_cast<QMouseEvent *>(event);
    // Other buttons are left unhandled and do not disturb a remembered press.
    if (mouse->button() != Qt::LeftButton)
        return false;
    const Part part = partAt(option.rect, index, mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        m_pressedRow = index.row();
        m_pressedPart = part;
        // A press on a button is reported as handled; one on main or in a gap is not, so the view
        // may still treat it as its own.
        return part != Part::none && part != Part::main;
    }
    // A click counts only if it is released on the row and part where it began, so sliding off a
    // button before letting go cancels it.
    const bool same = m_pressedRow == index.row() && m_pressedPart == part;
    // Cleared before the checks below, which can all return early, so that a later release cannot
    // match an old press.
    m_pressedRow = -1;
    m_pressedPart = Part::none;
    if (!same || part == Part::none)
        return false;
    // A disabled part takes the click without a signal. Returning true keeps it from being passed
    // on as unhandled; star and action do likewise.
    if (part == Part::main && !index.data(VoicePickerListModel::EnabledRole).toBool())
        return true;
    if (part == Part::star && !index.data(VoicePickerListModel::FavoriteEnabledRole).toBool())
        return true;
    if (part == Part::action && !index.data(VoicePickerListModel::ActionEnabledRole).toBool())
        return true;
    // Comes last, with the press already forgotten: a receiver may reload the rows, after which
    // `index` must not be read again.
    emit partClicked(index.row(), part);
    return true;
}

bool VoicePickerRowDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view,
                                       const QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QString text;
    // The same hit test as for clicks, so a tip names exactly the part a click would reach.
    switch (partAt(option.rect, index, event->pos())) {
    case Part::star:
        text = index.data(VoicePickerListModel::FavoriteRole).toBool()
                   ? QStringLiteral("Remove from Favorites")
                   : QStringLiteral("Add to Favorites");
        break;
    case Part::preview:
        text = index.data(VoicePickerListModel::PreviewActiveRole).toBool()
                   ? QStringLiteral("Stop preview")
                   : QStringLiteral("Listen to a recorded sample");
        break;
    case Part::main:
        // Shown for a disabled voice too, and empty for a preset, which then has no tip on this
        // part.
        text = index.data(VoicePickerListModel::HelpRole).toString();
        break;
    default:
        break;
    }
    // Takes away a tip left from a neighbouring part when the pointer comes to rest where there is
    // nothing to say.
    if (text.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // Always rich text around escaped words: a speaker's name may look like markup itself.
    QToolTip::showText(event->globalPos(),
                       QStringLiteral("<span>%1</span>").arg(text.toHtmlEscaped()),
                       view->viewport(), option.rect);
    return true;
}

} // namespace quenla
