#pragma once

#include "ui/community/CommunityVoiceArt.h"
#include "voices/community/CommunityVoice.h"

#include <QAbstractListModel>
#include <QRect>

#include <functional>
#include <vector>

class QStyledItemDelegate;

namespace quenla {

class CommunityAvatars;

// The rows of the voice pickers' community tab: what a row shows, where its avatar, star and Use
// button lie, the list model of the voices shown and the delegate that paints them.

// What a row shows of its voice's state in the picker.
struct CommunityRowFacts {
    bool hasSample = false;
    bool downloadingThis = false;
    bool selected = false;
    bool previewing = false;
    bool favorite = false;
    bool useEnabled = false;
};

struct CommunityRowParts : CommunityVoiceArt::TargetAreas {
    QRect text;
};

// Where a row's parts lie within its rectangle.
CommunityRowParts communityRowParts(const QRect &rect, const CommunityRowFacts &facts);

// The voices the tab shows, one row each, named by the voice's name.
class CommunityVoiceRows : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    std::vector<CommunityVoice> voices;

    int rowCount(const QModelIndex &parent) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    // The rows become `next`. Rows that came (a page appended, the favourites switch turned
    // off) or went (the switch turned on, a star taken away) reach the view as insertions and
    // removals of just those rows, so that the list keeps its place and the rows it laid out;
    // only a list that changed otherwise (a new search, another order) is reset. The rows that
    // stay are redrawn, since their look (selection, preview, star) may have changed.
    void replace(std::vector<CommunityVoice> next);
};

// Paints a row of `voice(row)` as `facts` describe it, its avatar from `avatars`.
QStyledItemDelegate *
makeCommunityRowDelegate(std::function<CommunityRowFacts(const CommunityVoice &)> facts,
                         std::function<const CommunityVoice &(int)> voice,
                         CommunityAvatars *avatars, QObject *parent);

} // namespace quenla
