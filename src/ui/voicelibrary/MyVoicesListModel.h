#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include <QAbstractListModel>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

// The My Voices list as one flat model: each shown section is a header line followed by the rows
// of its card. A row knows where it sits in its card, so that the delegate draws the card's
// rounded ends and the dividers between rows.
class MyVoicesListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum class Kind { header, sample, legacy };
    enum class Section { designed, cloned };

    struct Item {
        Kind kind = Kind::header;
        Section section = Section::designed;
        // Headers.
        qsizetype count = 0;
        bool firstHeader = false;
        // Rows.
        ReferenceVoiceProfile profile;
        SavedDesignedVoice legacy;
        bool designed = false;
        bool selected = false;
        std::optional<QString> audioPath;
        bool firstInCard = false;
        bool lastInCard = false;
        bool dividerAfter = false;

        bool operator==(const Item &) const = default;
    };

    enum Roles { itemRole = Qt::UserRole + 1 };

    using AudioPathResolver = std::function<std::optional<QString>(const ReferenceVoiceProfile &)>;
    // What the avatar of the row at this index does when pressed now.
    using AvatarAction = std::function<QString(const QModelIndex &)>;

    explicit MyVoicesListModel(QObject *parent = nullptr);

    void setContents(const MyVoicesLibrary::Contents &contents,
                     std::optional<QUuid> activeReferenceProfileID,
                     const AudioPathResolver &audioPath);

    // Rows are painted, so their avatar and actions button reach assistive technologies through
    // the row's accessible description.
    void setAvatarAction(AvatarAction action) { m_avatarAction = std::move(action); }

    // What a line stands for, whatever its contents: a section's header, or a voice in a section.
    static QString identity(const Item &item);

    int rowCount(const QModelIndex &parent = {}) const override;
    // Headers are neither current nor selectable, so that the keyboard moves from row to row.
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const Item &item(int row) const { return m_items[size_t(row)]; }
    // The row of the sample or prompt with this id; -1 when it is not shown.
    int rowOf(const QUuid &id) const;

private:
    // Moves the model to `items` by removing, inserting and changing rows, so that a view keeps
    // its selection, focus and scroll position; only a change of order resets it.
    void apply(std::vector<Item> items);
    QString accessibleDescription(const QModelIndex &index, const Item &entry) const;

    std::vector<Item> m_items;
    AvatarAction m_avatarAction;
};

} // namespace quenla

Q_DECLARE_METATYPE(const quenla::MyVoicesListModel::Item *)
