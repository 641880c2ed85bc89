#pragma once

#include "projects/Script.h"

#include <QAbstractListModel>
#include <QUuid>

#include <vector>

namespace quenla {

// The rows of the script list: each script's id and name, in the project's order. A change of
// names redraws only the rows it touches; rows come and go only when the scripts do, so an edit
// of a script's text leaves the list as it is.
class ScriptListModel : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role { IDRole = Qt::UserRole + 1, SelectedRole };

    explicit ScriptListModel(QObject *parent = nullptr);

    // What a row shows of its script.
    struct Row {
        QUuid id;
        QString name;
        bool operator==(const Row &) const = default;
    };

    void setScripts(const std::vector<Script> &scripts, const QUuid &selectedID);
    const Row &row(int row) const { return m_rows[size_t(row)]; }
    int rowOf(const QUuid &id) const;
    const QUuid &selectedID() const { return m_selectedID; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Row> m_rows;
    QUuid m_selectedID;
};

} // namespace quenla
