#pragma once

#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QUrl;
class QPushButton;

namespace quenla {

class SettingsViewModel;
class SwitchToggle;

// The Automation tab: the switch that allows local automation, the install of the command-line
// client, the example command, the agents' MCP registrations with their copy buttons, and the
// link to the automation documentation.
class AutomationPane : public QWidget {
    Q_OBJECT

public:
    // Opens an address in the desktop's browser; tests record it instead.
    using OpenURL = std::function<void(const QUrl &)>;

    AutomationPane(SettingsViewModel &model, OpenURL openURL, QWidget *parent = nullptr);

    SwitchToggle *automationSwitch() const { return m_automation; }
    // Why automation cannot run, shown only while it cannot.
    QLabel *refusal() const { return m_refusal; }
    QWidget *cliRow() const { return m_cliRow; }
    QPushButton *cliButton() const { return m_cliButton; }
    struct CommandRow {
        QString command;
        QLabel *text = nullptr;
        QPushButton *copy = nullptr;
    };
    // "Try it", then Codex, Claude Code and Cursor.
    const std::vector<CommandRow> &commandRows() const { return m_commands; }
    QPushButton *documentationLink() const { return m_documentation; }

private:
    void refresh();
    QWidget *commandRow(const QString &title, const QString &command, QWidget *parent);

    SettingsViewModel &m_model;
    OpenURL m_openURL;
    SwitchToggle *m_automation;
    QLabel *m_refusal;
    QWidget *m_cliRow;
    QPushButton *m_cliButton;
    std::vector<CommandRow> m_commands;
    QPushButton *m_documentation = nullptr;
};

} // namespace quenla
