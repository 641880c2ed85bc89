/*
 * Flattens the designed and cloned voices into one list of headers and rows and serves it to a
 * view. setContents builds a complete new list and hands it to apply, which turns the difference
 * into removals, insertions and changes, or resets the model where that cannot work. Lines are
 * matched by identity, so one can change its contents and still count as the same line. itemRole
 * gives access to the full line, while the text roles serve display and assistive technologies.
 */
#include "ui/voicelibrary/MyVoicesListModel.h"

#include <QSet>
#include <QStringList>

namespace quenla {

MyVoicesListModel::MyVoicesListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void MyVoicesListModel::setContents(const MyVoicesLibrary::Contents &contents,
                                    std::optional<QUuid> activeReferenceProfileID,
                                    const AudioPathResolver &audioPath)
{
    std::vector<Item> items;
    auto addHeader = [&](Section section, qsizetype count) {
        Item header;
        header.kind = Kind::header;
        header.section = section;
        header.count = count;
        // Read before the push, so only the topmost header gets it, whichever section that is.
        header.firstHeader = items.empty();
        items.push_back(std::move(header));
    };
    // moreFollow says that other rows continue the same card. With two designed samples and one
    // legacy prompt, neither sample is last in the card, both get a divider, and the prompt closes
    // the card.
    auto addSamples = [&](Section section, const std::vector<ReferenceVoiceProfile> &profiles,
                          bool moreFollow) {
        for (size_t i = 0; i < profiles.size(); ++i) {
            Item row;
            row.kind = Kind::sample;
            row.section = section;
            row.profile = profiles[i];
            row.designed = MyVoicesLibrary::isDesigned(profiles[i]);
            // Without an active profile no row is selected.
            row.selected = activeReferenceProfileID && *activeReferenceProfileID == profiles[i].id;
            row.audioPath = audioPath ? audioPath(profiles[i]) : std::nullopt;
            row.firstInCard = i == 0;
            const bool last = i + 1 == profiles.size();
            row.lastInCard = last && !moreFollow;
            row.dividerAfter = !row.lastInCard;
            items.push_back(std::move(row));
        }
    };
    // A section shown without voices still gets its header, with a count of 0 and no rows below.
    if (contents.showDesignedSection) {
        addHeader(Section::designed, qsizetype(contents.designedImportedVoices.size() +
                                               contents.legacyDesignedVoices.size()));
        addSamples(Section::designed, contents.designedImportedVoices,
                   !contents.legacyDesignedVoices.empty());
        for (size_t i = 0; i < contents.legacyDesignedVoices.size(); ++i) {
            Item row;
            row.kind = Kind::legacy;
            row.section = Section::designed;
            row.legacy = contents.legacyDesignedVoices[i];
            // A prompt opens the card only when no samples stand above it.
            row.firstInCard = i == 0 && contents.designedImportedVoices.empty();
            row.lastInCard = i + 1 == contents.legacyDesignedVoices.size();
            row.dividerAfter = !row.lastInCard;
            items.push_back(std::move(row));
        }
    }
    if (contents.showClonedSection) {
        addHeader(Section::cloned, qsizetype(contents.clonedImportedVoices.size()));
        addSamples(Section::cloned, contents.clonedImportedVoices, false);
    }
    apply(std::move(items));
}

// Leaves out what may change in place, such as names, selection and card position. The section is
// part of the key, so a voice that moves between sections is removed and inserted anew. Headers
// need no id: the cloned one is "0:1".
QString MyVoicesListModel::identity(const Item &item)
{
    QString key = QString::number(int(item.kind)) + u':' + QString::number(int(item.section));
    if (item.kind == Kind::sample)
        key += u':' + item.profile.id.toString();
    else if (item.kind == Kind::legacy)
        key += u':' + item.legacy.id.toString();
    return key;
}

Qt::ItemFlags MyVoicesListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()) ||
        m_items[size_t(index.row())].kind == Kind::header)
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Removes lines whose keys are gone, checks the order of those kept, inserts the new ones, then
// overwrites changed contents. Going from A B C to A C D removes B, finds A C in order and inserts
// D at row 2. Each step has its own begin and end calls, so views stay in step with m_items.
void MyVoicesListModel::apply(std::vector<Item> items)
{
    QSet<QString> newKeys;
    for (const Item &entry : items)
        newKeys.insert(identity(entry));
    // The set holds each key once, so a smaller size means duplicates, which cannot be matched one
    // to one.
    if (newKeys.size() != qsizetype(items.size())) {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        return;
    }
    // Runs from the bottom up so that a removal does not shift rows still to be checked, and joins
    // neighbouring removals into one signal.
    for (int row = int(m_items.size()) - 1; row >= 0;) {
        if (newKeys.contains(identity(m_items[size_t(row)]))) {
            --row;
            continue;
        }
        int first = row;
        while (first > 0 && !newKeys.contains(identity(m_items[size_t(first - 1)])))
            --first;
        beginRemoveRows({}, first, row);
        m_items.erase(m_items.begin() + first, m_items.begin() + row + 1);
        endRemoveRows();
        row = first - 1;
    }
    QSet<QString> kept;
    QStringList keptOrder;
    for (const Item &entry : m_items) {
        kept.insert(identity(entry));
        keptOrder << identity(entry);
    }
    QStringList newOrderOfKept;
    for (const Item &entry : items) {
        if (kept.contains(identity(entry)))
            newOrderOfKept << identity(entry);
    }
    // Also catches a duplicate left in the old list, since keptOrder then holds its key twice.
    if (keptOrder != newOrderOfKept) {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
        return;
    }
    // The kept lines are in their new order, so every other line of the new list is an insertion.
    for (int row = 0; row < int(items.size());) {
        if (row < int(m_items.size()) &&
            identity(m_items[size_t(row)]) == identity(items[size_t(row)])) {
            ++row;
            continue;
        }
        int last = row;
        while (last + 1 < int(items.size()) && !kept.contains(identity(items[size_t(last + 1)])))
            ++last;
        beginInsertRows({}, row, last);
        // Copies instead of moving, because the last pass still compares against items.
        m_items.insert(m_items.begin() + row, items.begin() + row, items.begin() + last + 1);
        endInsertRows();
        row = last + 1;
    }
    // Both lists now hold the same lines at the same rows. Fresh copies compare equal and are
    // skipped; a former last row that lost its place to a new one differs in lastInCard and is
    // announced.
    for (int row = 0; row < int(items.size()); ++row) {
        if (m_items[size_t(row)] == items[size_t(row)])
            continue;
        m_items[size_t(row)] = std::move(items[size_t(row)]);
        emit dataChanged(index(row), index(row));
    }
}

int MyVoicesListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant MyVoicesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= int(m_items.size()))
        return {};
    const Item &entry = m_items[size_t(index.row())];
    switch (role) {
    case itemRole:
        // Points into m_items, so it holds only until the list next changes; readers must not keep
        // it.
        return QVariant::fromValue(&entry);
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (entry.kind) {
        case Kind::header:
            return entry.section == Section::designed ? QStringLiteral("Designed voices")
                                                      : QStringLiteral("Cloned voices");
        case Kind::sample:
            return MyVoicesLibrary::rowDisplayName(entry.profile);
        case Kind::legacy:
            return entry.legacy.name;
        }
        break;
    case Qt::AccessibleDescriptionRole:
        return accessibleDescription(index, entry);
    default:
        break;
    }
    return {};
}

// The avatar action is asked on each request, so the text follows the current state. An action of
// "Play" gives "Play, avatar button; More actions, menu button".
QString MyVoicesListModel::accessibleDescription(const QModelIndex &index, const Item &entry) const
{
    if (entry.kind == Kind::header)
        return {};
    const QString menu = QStringLiteral("More actions, menu button");
    if (entry.kind == Kind::legacy || !m_avatarAction)
        return menu;
    return m_avatarAction(index) + QStringLiteral(", avatar button; ") + menu;
}

// Compares only the id that belongs to the line's kind, because the other one is a default value.
int MyVoicesListModel::rowOf(const QUuid &id) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        const Item &entry = m_items[i];
        if ((entry.kind == Kind::sample && entry.profile.id == id) ||
            (entry.kind == Kind::legacy && entry.legacy.id == id))
            return int(i);
    }
    return -1;
}

} // namespace quenla
