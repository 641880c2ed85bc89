/*
 * Turns a fresh list of speaker rows into the narrowest change signals it can recognise, so views
 * keep their state for rows that stayed. setRows compares ids first: equal ids update in place,
 * rows added at the end or one row gone become an insert or a remove, and anything else is a
 * reset. data serves the held rows by role. rowOf and occurrenceOf convert between a row and an id
 * with its count, since an id may appear twice.
 */
#include "ui/speakers/SpeakerListModel.h"

#include <algorithm>

namespace quenla {

namespace {

bool sameIDs(const std::vector<SpeakersPanelModel::Row> &a,
             const std::vector<SpeakersPanelModel::Row> &b, size_t aFrom, size_t bFrom,
             size_t count)
{
    // The caller keeps both ranges inside their vectors; a count of 0 is true, which lets an empty
    // list grow by insertion.
    for (size_t i = 0; i < count; ++i) {
        if (a[aFrom + i].speaker.id != b[bFrom + i].speaker.id)
            return false;
    }
    return true;
}

} // namespace

void SpeakerListModel::setRows(const std::vector<SpeakersPanelModel::Row> &rows)
{
    const size_t before = m_rows.size();
    const size_t after = rows.size();
    if (after == before && sameIDs(m_rows, rows, 0, 0, after)) {
        for (size_t i = 0; i < after; ++i) {
            if (m_rows[i] == rows[i])
                continue;
            m_rows[i] = rows[i];
            emit dataChanged(index(int(i)), index(int(i)));
        }
        return;
    }
    if (after > before && sameIDs(m_rows, rows, 0, 0, before)) {
        beginInsertRows({}, int(before), int(after) - 1);
        m_rows.insert(m_rows.end(), rows.begin() + qsizetype(before), rows.end());
        endInsertRows();
        // The ids now agree, so this second pass takes the first branch and signals older rows
        // whose content changed as well.
        setRows(rows);
        return;
    }
    // A sum, because before - 1 would wrap round for an empty list. From A B C to A C, gone stops
    // at 1 and the old index 2 is compared with the new index 1.
    if (after + 1 == before) {
        // One speaker left: the first row from which the lists differ.
        size_t gone = 0;
        while (gone < after && m_rows[gone].speaker.id == rows[gone].speaker.id)
            ++gone;
        if (sameIDs(m_rows, rows, gone + 1, gone, after - gone)) {
            beginRemoveRows({}, int(gone), int(gone));
            m_rows.erase(m_rows.begin() + qsizetype(gone));
            endRemoveRows();
            setRows(rows);
            return;
        }
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int SpeakerListModel::rowOf(const QUuid &id, int occurrence) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // The count drops only on a matching id, because && skips its right side otherwise.
        if (m_rows[i].speaker.id == id && occurrence-- == 0)
            return int(i);
    }
    return -1;
}

// The inverse of rowOf: with ids A B A, row 2 gives 1, and rowOf(A, 1) gives 2 again.
int SpeakerListModel::occurrenceOf(int row) const
{
    if (row < 0 || row >= rowCount())
        return -1;
    const QUuid &id = m_rows[size_t(row)].speaker.id;
    return int(std::count_if(m_rows.begin(), m_rows.begin() + row,
                             [&](const SpeakersPanelModel::Row &r) { return r.speaker.id == id; }));
}

int SpeakerListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SpeakerListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const SpeakersPanelModel::Row &row = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
        return row.speaker.name;
    case Qt::ToolTipRole:
        // A tooltip reads markup; the name is shown as typed.
        return QStringLiteral("<p style=\"white-space:pre\">%1</p>")
            .arg(row.speaker.name.toHtmlEscaped());
    case Qt::AccessibleTextRole:
        return row.speaker.name + QStringLiteral(", voice assignment");
    case Qt::AccessibleDescriptionRole:
        // The voice, then what pressing the row does.
        return row.voiceLine() + QStringLiteral(". Press to choose a voice");
    case IDRole:
        return row.speaker.id;
    case ColorRole:
        return row.speaker.colorHex;
    case LabelRole:
        // The invalid variant is a signal: the row delegate tests isValid() to draw the warning
        // instead.
        return row.assignmentLabel ? QVariant(*row.assignmentLabel) : QVariant();
    case WarningRole:
        return row.voiceWarningText();
    case ActionTitleRole:
        return row.actionTitle();
    default:
        return {};
    }
}

} // namespace quenla
