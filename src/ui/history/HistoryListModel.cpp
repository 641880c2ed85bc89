#include "ui/history/HistoryListModel.h"

namespace quenla {

namespace {

// A tooltip or a spoken description of a text of megabytes would be laid out whole, for seconds,
// on the GUI thread; they hold its beginning, which is all that a tooltip can show anyway.
constexpr qsizetype kLongTextLimit = 4000;

QString beginningOf(const QString &text)
{
    if (text.size() <= kLongTextLimit)
        return text;
    qsizetype cut = kLongTextLimit;
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QStringLiteral("\u2026");
}

} // namespace

HistoryListModel::HistoryListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

int HistoryListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_records.size());
}

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    const GenerationRecord *record = recordAt(index);
    if (!record)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return record->text;
    case Qt::ToolTipRole:
        return beginningOf(record->text);
    case Qt::AccessibleTextRole:
        return beginningOf(record->text) + QStringLiteral(", ") + record->modelName +
               QStringLiteral(", ") + record->voiceLabel;
    case RecordIdRole:
        return record->id;
    default:
        return {};
    }
}

void HistoryListModel::setRecords(std::vector<GenerationRecord> records)
{
    // The same rows in the same order only need a repaint (a store change that touched none of
    // them); anything else is a new list.
    const bool sameRows = records.size() == m_records.size() &&
                          std::equal(records.begin(), records.end(), m_records.begin(),
                                     [](const GenerationRecord &a, const GenerationRecord &b) {
                                         return a.id == b.id;
                                     });
    if (sameRows) {
        m_records = std::move(records);
        if (!m_records.empty())
            emit dataChanged(index(0), index(int(m_records.size()) - 1));
        return;
    }
    beginResetModel();
    m_records = std::move(records);
    endResetModel();
}

const GenerationRecord *HistoryListModel::recordAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || index.row() < 0 ||
        index.row() >= int(m_records.size()))
        return nullptr;
    return &m_records[size_t(index.row())];
}

} // namespace quenla
