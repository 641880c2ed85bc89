#pragma once

#include <QString>

#include <vector>

namespace quenla::AutomationCommands {

// One ready-to-copy command of the Automation pane.
struct Command {
    QString title;
    QString command;
    bool operator==(const Command &) const = default;
};

// The example the "Try it" row shows.
QString tryItCommand();

// `path` as one shell word: as it is when it holds only [A-Za-z0-9/._+-], else in single quotes
// with each single quote written as '\''.
QString shellWord(const QString &path);
// `text` as a JSON string literal, quotes included.
QString jsonString(const QString &text);

// The registrations of the client as the MCP server "quenla" ("<tool> mcp serve") for Codex,
// Claude Code and Cursor, in that order. A plain path is inserted as it is; any other is quoted
// for the shell in the two command lines and escaped in the Cursor snippet, so that a path with
// a space or a quote still registers this program and the snippet stays valid JSON.
std::vector<Command> agentCommands(const QString &toolPath);

} // namespace quenla::AutomationCommands
