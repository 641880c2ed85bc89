#pragma once

#include "workspace/speakers/SpeakersPanelModel.h"

#include <QAbstractListModel>

#include <vector>

namespace quenla {

// The rows of the speakers list: one per member of the cast, in its order, each what the panel
// model says of that speaker. A rename or a new voice redraws only its row; a speaker added at the
// end or one taken out moves only the rows it touches, so an open rename field stays where it is.
class SpeakerListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        IDRole = Qt::UserRole + 1,
        ColorRole,
        // The voice's name, or nothing when the model cannot use the speaker's voice.
        LabelRole,
        WarningRole,
        ActionTitleRole,
    };

    using QAbstractListModel::QAbstractListModel;

    void setRows(const std::vector<SpeakersPanelModel::Row> &rows);
    const SpeakersPanelModel::Row &row(int row) const { return m_rows[size_t(row)]; }
    // The row of the `occurrence`-th speaker (from 0) with `id`; -1 when there is none.
    int rowOf(const QUuid &id, int occurrence = 0) const;
    // How many rows before `row` carry the same id.
    int occurrenceOf(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<SpeakersPanelModel::Row> m_rows;
};

} // namespace quenla
