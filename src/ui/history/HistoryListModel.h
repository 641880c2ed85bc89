#pragma once

#include "domain/GenerationRecord.h"

#include <QAbstractListModel>

#include <vector>

namespace quenla {

// The cards of the history browser: one row per shown recording, in the shown order.
class HistoryListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { RecordIdRole = Qt::UserRole + 1 };

    explicit HistoryListModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void setRecords(std::vector<GenerationRecord> records);
    const std::vector<GenerationRecord> &records() const { return m_records; }
    const GenerationRecord *recordAt(const QModelIndex &index) const;

private:
    std::vector<GenerationRecord> m_records;
};

} // namespace quenla
