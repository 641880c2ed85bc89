/*
 * Lays out, paints and models the rows of the community voice list. The delegate asks its
 * callbacks for the voice and its facts on each paint, so a change of selection, preview or star
 * needs just a repaint. Painting and hit testing both take their rectangles from
 * communityRowParts, which keeps clicks on what is drawn as long as both pass the same facts. The
 * model turns a new list into the fewest row changes it can describe simply, comparing voices by
 * model id, and must announce each change around the edit of its vector.
 */
#include "ui/voicepicker/CommunityVoiceRows.h"

#include "ui/community/CommunityAvatars.h"
#include "ui/community/CommunityVoiceArt.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/Spinner.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

#include <algorithm>
#include <ranges>
#include <utility>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;

// Pixels: the margin at both ends of a row, the side of the avatar, the space between neighbouring
// parts and the side of the star.
constexpr int kInset = 24;
constexpr int kAvatar = 44;
constexpr int kGap = 12;
constexpr int kStar = 24;

// Measures the button in communityRowParts and draws its label in paint; two different fonts would
// cut the label or leave it off centre.
QFont useFont()
{
    return QuenlaDesign::systemFont(12, QFont::Medium);
}

QString useLabel(const CommunityRowFacts &facts)
{
    // Selection wins over a missing sample, the same order in which paint picks the button's
    // colour and icon.
    if (facts.selected)
        return QStringLiteral("Selected");
    return facts.hasSample ? QStringLiteral("Use") : QStringLiteral("No sample");
}

bool sameVoice(const CommunityVoice &a, const CommunityVoice &b)
{
    // The id alone decides, so a voice whose likes or description changed still counts as the same
    // row; replace takes in its new fields at the end.
    return a.modelId == b.modelId;
}

// Whether `part` is `whole` with some rows left out, in the same order.
bool isWithin(const std::vector<CommunityVoice> &part, const std::vector<CommunityVoice> &whole)
{
    // One walk over `whole` suffices because the order must match. For A B C D, the part B D is
    // found at the second and fourth rows and gives true; D B finds D last, never reaches B and
    // gives false. An empty part is within any list.
    size_t kept = 0;
    for (const CommunityVoice &voice : whole) {
        if (kept < part.size() && sameVoice(part[kept], voice))
            ++kept;
    }
    return kept == part.size();
}

// The rows of `whole` that `part` leaves out, as runs of first and last row, in order.
std::vector<std::pair<int, int>> runsMissing(const std::vector<CommunityVoice> &part,
                                             const std::vector<CommunityVoice> &whole)
{
    // Needs `part` to be within `whole`, as isWithin checks. For the part B E of A B C D E, row 0
    // opens a run, row 2 opens another and row 3 extends it, which gives (0,0) and (2,3), both
    // ends included.
    std::vector<std::pair<int, int>> runs;
    size_t kept = 0;
    for (size_t row = 0; row < whole.size(); ++row) {
        if (kept < part.size() && sameVoice(part[kept], whole[row])) {
            ++kept;
        } else if (!runs.empty() && runs.back().second == int(row) - 1) {
            runs.back().second = int(row);
        } else {
            runs.emplace_back(int(row), int(row));
        }
    }
    return runs;
}

class CommunityRowDelegate : public QStyledItemDelegate {
public:
    // `avatars` may be null, in which case rows show no picture; the delegate does not delete it.
    CommunityRowDelegate(std::function<CommunityRowFacts(const CommunityVoice &)> facts,
                         std::function<const CommunityVoice &(int)> voice,
                         CommunityAvatars *avatars, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_facts(std::move(facts))
        , m_voice(std::move(voice))
        , m_avatars(avatars)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Three lines of text with 3 px between them and 4 px more for the chips' height, but no
        // less than the avatar. The 20 px are the 10 above and below the text in
        // communityRowParts. Text 50 high gives a row of 70, text 40 high gives 64. Nothing here
        // depends on the voice, which the list's uniform item sizes rely on.
        const int text = QFontMetrics(QuenlaDesign::systemFont(14, QFont::DemiBold)).height() + 3 +
                         QFontMetrics(QuenlaDesign::systemFont(12)).height() + 3 +
                         QFontMetrics(QuenlaDesign::systemFont(10, QFont::Medium)).height() + 4;
        return QSize(option.rect.width(), std::max(kAvatar, text) + 20);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        const CommunityVoice &voice = m_voice(index.row());
        const CommunityRowFacts facts = m_facts(voice);
        QPalette palette = option.palette;
        // Keeps the row's colours the same when the window loses focus.
        palette.setCurrentColorGroup(QPalette::Active);
        const CommunityRowParts parts = communityRowParts(option.rect, facts);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The divider under the row starts past the avatar.
        painter->setPen(QPen(QuenlaDesign::withOpacity(
                                 QuenlaDesign::foreground(Foreground::quaternary, palette), 0.6),
                             1));
        // The avatar ends 68 px from the left (24 + 44) and the text starts at 80, so the line
        // begins between them.
        painter->drawLine(QPointF(option.rect.left() + 76, option.rect.bottom() + 0.5),
                          QPointF(option.rect.right(), option.rect.bottom() + 0.5));

        CommunityVoiceArt::AvatarLook look;
        look.hasSample = facts.hasSample;
        look.playing = facts.previewing;
        look.placeholderGlyph = 16;
        look.indicatorGlyph = 14;
        const CommunityAvatars::State state =
            m_avatars ? m_avatars->state(voice) : CommunityAvatars::State::none;
        // Without an avatar store the state is none, so the pointer is not used here when it is
        // null.
        if (state == CommunityAvatars::State::loaded)
            look.picture = m_avatars->picture(voice.modelId);
        CommunityVoiceArt::paintAvatar(*painter, parts.avatar, look, palette);

        // Text block: name · author; description; badges, tags and counts.
        const QRect text = parts.text;
        int y = text.top();
        const QFont nameFont = QuenlaDesign::systemFont(14, QFont::DemiBold);
        const QFont authorFont = QuenlaDesign::systemFont(13);
        const QFontMetrics nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(QuenlaDesign::foreground(Foreground::primary, palette));
        // The name gets at most half of the width, so that a long one still leaves room for the
        // author.
        const QString name =
            nameMetrics.elidedText(voice.name, Qt::ElideRight, std::max(0, text.width() / 2));
        painter->drawText(QRect(text.left(), y, text.width(), nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
        int x = text.left() + nameMetrics.horizontalAdvance(name) + 6;
        painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
        painter->drawText(QRect(x, y, 10, nameMetrics.height()), Qt::AlignVCenter,
                          QStringLiteral("\u00B7"));
        x += QFontMetrics(authorFont).horizontalAdvance(QStringLiteral("\u00B7")) + 6;
        painter->setFont(authorFont);
        painter->setPen(QuenlaDesign::foreground(Foreground::secondary, palette));
        painter->drawText(
            QRect(x, y, std::max(0, text.right() - x), nameMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            QFontMetrics(authorFont)
                .elidedText(voice.author, Qt::ElideRight, std::max(0, text.right() - x)));
        y += nameMetrics.height() + 3;
        const QFont descriptionFont = QuenlaDesign::systemFont(12);
        const QFontMetrics descriptionMetrics(descriptionFont);
        painter->setFont(descriptionFont);
        painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
        painter->drawText(
            QRect(text.left(), y, text.width(), descriptionMetrics.height()),
            Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
            descriptionMetrics.elidedText(voice.description, Qt::ElideRight, text.width()));
        y += descriptionMetrics.height() + 3;

        const QFont badgeFont = QuenlaDesign::systemFont(10, QFont::DemiBold);
        const QFont chipFont = QuenlaDesign::systemFont(10, QFont::Medium);
        const QFont countFont = QuenlaDesign::systemFont(10);
        const QColor quaternary = QuenlaDesign::foreground(Foreground::quaternary, palette);
        const QColor accent = palette.color(QPalette::Highlight);
        qreal cx = text.left();
        // The counts sit at the right end of the line; the chips stop short of them.
        const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette);
        const QFontMetrics countMetrics(countFont);
        const QString usage = voice.formattedUsage();
        const QString likes = voice.formattedLikes();
        // Each count is 12 px for its icon plus its text, with 6 px between the two. The loop
        // below advances by the same amounts, so a change here has to be made there too.
        const int countsWidth = 12 + countMetrics.horizontalAdvance(usage) + 6 + 12 +
                                countMetrics.horizontalAdvance(likes);
        const int countsLeft = text.right() - countsWidth;
        auto chip = [&](const QString &label, const QFont &font, const QColor &color,
                        const QColor &fill) {
            // A chip that would come closer than 6 px to the counts is left out and does not move
            // cx, so a narrower one after it may still fit. With countsLeft at 300 and cx at 250,
            // a chip of 50 is dropped and one of 40 is drawn.
            if (cx + CommunityVoiceArt::chipWidth(label, font) > countsLeft - 6)
                return;
            cx += CommunityVoiceArt::paintChip(*painter, QPointF(cx, y), label, font, color, fill,
                                               4) +
                  6;
        };
        if (facts.selected)
            chip(QStringLiteral("Temporary"), badgeFont, accent,
                 QuenlaDesign::withOpacity(accent, 0.12));
        if (!facts.hasSample)
            chip(QStringLiteral("No sample"), badgeFont, secondary, quaternary);
        for (int i = 0; i < std::min<qsizetype>(3, voice.tags.size()); ++i)
            chip(voice.tags[i], chipFont, QuenlaDesign::foreground(Foreground::primary, palette),
                 quaternary);
        // The number is that of the tags past the third: five tags give "+2".
        if (voice.tags.size() > 3) {
            painter->setFont(countFont);
            painter->setPen(QuenlaDesign::foreground(Foreground::tertiary, palette));
            painter->drawText(QRectF(cx, y, 40, countMetrics.height() + 4), Qt::AlignVCenter,
                              QStringLiteral("+%1").arg(voice.tags.size() - 3));
        }
        int kx = countsLeft;
        // Icons are rendered at the screen's pixel ratio so that they stay sharp on high density
        // displays.
        const qreal ratio = painter->device()->devicePixelRatioF();
        for (const auto &[symbol, value] : {std::pair{QStringLiteral("bolt.fill"), usage},
                                            std::pair{QStringLiteral("heart"), likes}}) {
            // Centres the 10 px icon on the line: with metrics 12 high the line is 16, and the
            // icon starts 3 px down.
            painter->drawPixmap(QPointF(kx, y + (countMetrics.height() + 4 - 10) / 2.0),
                                QuenlaIcons::pixmap(symbol, secondary, 10, ratio));
            kx += 12;
            painter->setFont(countFont);
            painter->setPen(secondary);
            painter->drawText(
                QRect(kx, y, countMetrics.horizontalAdvance(value) + 1, countMetrics.height() + 4),
                Qt::AlignVCenter, value);
            kx += countMetrics.horizontalAdvance(value) + 6;
        }

        CommunityVoiceArt::paintStar(*painter, parts.star, facts.favorite, palette);

        // The Use button.
        painter->save();
        // Dims the button when it can't be used, but not on the row being downloaded, whose
        // spinner keeps its full strength. The inner save and restore keep the opacity to the
        // button.
        if (!facts.useEnabled && !facts.downloadingThis)
            painter->setOpacity(0.5);
        if (facts.downloadingThis) {
            const QRectF box(parts.use.center().x() - 7, parts.use.center().y() - 7, 14, 14);
            paintSpinnerSpokes(*painter, box, secondary, 0);
        } else {
            QPainterPath shape;
            shape.addRoundedRect(QRectF(parts.use), 6, 6);
            // Colour, fill, icon and label follow one order: selected first, then whether there is
            // a sample.
            const QColor foreground = facts.selected ? accent
                                      : facts.hasSample
                                          ? QuenlaDesign::foreground(Foreground::primary, palette)
                                          : secondary;
            painter->fillPath(shape, facts.selected ? QuenlaDesign::withOpacity(accent, 0.12)
                                                    : quaternary);
            const QString symbol = facts.selected    ? QStringLiteral("checkmark.circle.fill")
                                   : facts.hasSample ? QStringLiteral("waveform")
                                                     : QStringLiteral("speaker.slash.fill");
            // Matches the width in communityRowParts: 14 px of padding at each end, the icon, then
            // the label 28 px from the button's left edge, which leaves the label 2 px to spare.
            const QRect inner = parts.use.adjusted(14, 0, -14, 0);
            painter->drawPixmap(QPointF(inner.left(), parts.use.center().y() - 5),
                                QuenlaIcons::pixmap(symbol, foreground, 10, ratio));
            painter->setFont(useFont());
            painter->setPen(foreground);
            painter->drawText(inner.adjusted(14, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
                              useLabel(facts));
        }
        painter->restore();
        painter->restore();
    }

private:
    std::function<CommunityRowFacts(const CommunityVoice &)> m_facts;
    std::function<const CommunityVoice &(int)> m_voice;
    CommunityAvatars *m_avatars;
};

} // namespace

CommunityRowParts communityRowParts(const QRect &rect, const CommunityRowFacts &facts)
{
    // Works inward from both edges, and the text takes what remains. In a row from 0 to 599 with a
    // button 80 wide, the button covers 496 to 575, the star 460 to 483 and the text 80 to 447.
    CommunityRowParts parts;
    const int mid = rect.center().y();
    parts.avatar = QRect(rect.left() + kInset, mid - kAvatar / 2, kAvatar, kAvatar);
    const QFontMetrics metrics(useFont());
    // While downloading, the button holds a spinner instead of a label and has a fixed width.
    // Since the star and the text are placed from the button, a change of its label moves them as
    // well.
    const int width =
        facts.downloadingThis ? 60 : 14 + 12 + 4 + metrics.horizontalAdvance(useLabel(facts)) + 14;
    const int height = metrics.height() + 14;
    // QRect::right() is the last pixel inside the rectangle, hence the + 1.
    parts.use = QRect(rect.right() - kInset - width + 1, mid - height / 2, width, height);
    parts.star = QRect(parts.use.left() - kGap - kStar, mid - kStar / 2, kStar, kStar);
    const int left = parts.avatar.right() + 1 + kGap;
    parts.text = QRect(left, rect.top() + 10, parts.star.left() - kGap - left, rect.height() - 20);
    return parts;
}

int CommunityVoiceRows::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(voices.size());
}

QVariant CommunityVoiceRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(voices.size()))
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return voices[size_t(index.row())].name;
    return {};
}

void CommunityVoiceRows::replace(std::vector<CommunityVoice> next)
{
    // Handles a list that just lost rows. One that both lost and gained rows fits neither this
    // branch nor the next and is reset.
    if (next.size() < voices.size() && isWithin(next, voices)) {
        const std::vector<std::pair<int, int>> gone = runsMissing(next, voices);
        // From the last run back, so that the earlier runs keep their rows.
        for (const auto &[first, last] : gone | std::views::reverse) {
            beginRemoveRows({}, first, last);
            // `last` is part of the run, while erase stops before its end iterator.
            voices.erase(voices.begin() + first, voices.begin() + last + 1);
            endRemoveRows();
        }
    } else if (next.size() > voices.size() && isWithin(voices, next)) {
        for (const auto &[first, last] : runsMissing(voices, next)) {
            // Runs are numbered by their rows in `next`, so going front to back each `first` is
            // already right: B D becoming A B C D inserts A at 0, then C at 2. The voices are
            // copied because `next` is still needed below.
            beginInsertRows({}, first, last);
            voices.insert(voices.begin() + first, next.begin() + first, next.begin() + last + 1);
            endInsertRows();
        }
    } else if (!std::ranges::equal(next, voices, sameVoice)) {
        beginResetModel();
        voices = std::move(next);
        endResetModel();
        // The reset already makes the view read each row again, so no dataChanged is needed.
        return;
    }
    // By now both lists hold the same voices in the same order, so this swaps in fresh fields
    // without changing the number of rows.
    voices = std::move(next);
    // An empty list has no first or last index to announce.
    if (!voices.empty())
        emit dataChanged(index(0), index(int(voices.size()) - 1));
}

QStyledItemDelegate *
makeCommunityRowDelegate(std::function<CommunityRowFacts(const CommunityVoice &)> facts,
                         std::function<const CommunityVoice &(int)> voice,
                         CommunityAvatars *avatars, QObject *parent)
{
    // The parent owns the delegate. `voice` has to return a reference to a voice that outlives the
    // call, since paint keeps it until the row is drawn.
    return new CommunityRowDelegate(std::move(facts), std::move(voice), avatars, parent);
}

} // namespace quenla
