/*
 * Holds a flat copy of script ids and names plus the selected id, and serves them to a list view.
 * An update keeps the rows and reports single changes where it can, and resets the model
 * otherwise.
 */
#include "ui/projects/editor/ScriptListModel.h"

namespace quenla {

ScriptListModel::ScriptListModel(QObject *parent)
    : QAbstractListModel(parent)
{
}

void ScriptListModel::setScripts(const std::vector<Script> &scripts, const QUuid &selectedID)
{
    // The same ids in the same order count as the same rows; names may differ. The sizes are
    // compared first, so std::equal cannot run past m_rows.
    const bool sameRows = scripts.size() == m_rows.size() &&
                          std::equal(scripts.begin(), scripts.end(), m_rows.begin(),
                                     [](const Script &a, const Row &b) { return a.id == b.id; });
    // A reset makes views drop their open editors, so it is kept for scripts added, removed or
    // reordered.
    if (!sameRows) {
        beginResetModel();
        m_rows.clear();
        for (const Script &script : scripts)
            m_rows.push_back({script.id, script.name});
        m_selectedID = selectedID;
        endResetModel();
        return;
    }
    const QUuid previousSelection = m_selectedID;
    m_selectedID = selectedID;
    for (size_t row = 0; row < scripts.size(); ++row) {
        const bool renamed = scripts[row].name != m_rows[row].name;
        m_rows[row].name = scripts[row].name;
        // Moving the selection from row 0 to row 2 reports those two rows; an unchanged selection
        // reports renamed rows only.
        const bool selection = m_rows[row].id == selectedID || m_rows[row].id == previousSelection;
        if (renamed || (selection && previousSelection != selectedID))
            emit dataChanged(index(int(row)), index(int(row)));
    }
}

// Gives -1 for an id in no row, which callers must test.
int ScriptListModel::rowOf(const QUuid &id) const
{
    for (size_t row = 0; row < m_rows.size(); ++row) {
        if (m_rows[row].id == id)
            return int(row);
    }
    return -1;
}

int ScriptListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: rows have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ScriptListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const Row &script = m_rows[size_t(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return script.name;
    case Qt::ToolTipRole:
        // A tooltip reads markup; the name is shown as typed.
        return QStringLiteral("<p style=\"white-space:pre\">%1</p>")
            .arg(script.name.toHtmlEscaped());
    case IDRole:
        return script.id;
    case SelectedRole:
        return script.id == m_selectedID;
    default:
        return {};
    }
}

} // namespace quenla
