#pragma once

#include "projects/Script.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QToolButton;

namespace quenla {

class QuenlaAlert;
class ScriptListModel;
class ScriptRowDelegate;

// The upper part of the editor's left column: "SCRIPTS" with their count and "New script", then
// one row per script of the project. A click chooses a script, a double click or "Rename" opens
// the row's name for editing, and "Delete" (with more than one script) asks first. It keeps only
// which row is being renamed, the draft and the script waiting for the confirmation; every change
// is the editor's, through the actions, and the list shows whatever the editor hands it next.
class ScriptListColumn : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const QUuid &scriptID)> onSelect;
        std::function<void()> onAdd;
        // With the draft trimmed of spaces and tabs, never empty.
        std::function<void(const QUuid &scriptID, const QString &name)> onRename;
        std::function<void(const QUuid &scriptID)> onDelete;
    };

    explicit ScriptListColumn(Actions actions, QWidget *parent = nullptr);

    void setScripts(const std::vector<Script> &scripts, const QUuid &selectedID);

    QListView *listView() const { return m_list; }
    ScriptListModel *rows() const { return m_rows; }
    QLabel *countBadge() const { return m_count; }
    QToolButton *addButton() const { return m_add; }
    const std::optional<QUuid> &renamingScriptID() const { return m_renamingID; }
    // The open rename field; none while no row is renaming.
    QLineEdit *renameField() const;
    // The row's menu while it is open, and the delete confirmation while it asks.
    QMenu *rowMenu() const;
    QuenlaAlert *deleteAlert() const;

    void beginRename(int row);
    void commitRename();
    void cancelRename();
    void openRowMenu(int row, const QPoint &globalPosition);
    void requestDelete(int row);

    static QString deletionMessage(const std::optional<QString> &scriptName);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncSelection();
    void closeRenameField();

    Actions m_actions;
    QListView *m_list;
    ScriptListModel *m_rows;
    ScriptRowDelegate *m_delegate;
    QLabel *m_count;
    QToolButton *m_add;
    std::optional<QUuid> m_renamingID;
    QString m_renameDraft;
    QPointer<QMenu> m_menu;
    QPointer<QuenlaAlert> m_alert;
    bool m_syncing = false;
};

} // namespace quenla
