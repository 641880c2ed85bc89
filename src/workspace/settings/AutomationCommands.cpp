/*
 * Builds the command texts for running the program's tool and registering it with coding agents.
 * agentCommands puts the tool's path into two shell lines through shellWord and into one JSON
 * snippet through jsonString. The two forms of quoting are not interchangeable, so each text takes
 * its own. Everything is computed from the arguments, and nothing is run here.
 */
#include "workspace/settings/AutomationCommands.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace quenla::AutomationCommands {

namespace {

bool isPlainShellCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
           u == u'/' || u == u'.' || u == u'_' || u == u'+' || u == u'-';
}

} // namespace

QString tryItCommand()
{
    return QStringLiteral("quenla generate --text \"Hello from Quenla\" --output hello.wav");
}

QString shellWord(const QString &path)
{
    // An empty path fails this test on purpose: it becomes '' and remains one word, where nothing
    // at all would drop the argument.
    if (!path.isEmpty() && std::all_of(path.begin(), path.end(), isPlainShellCharacter))
        return path;
    QString quoted = path;
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

QString jsonString(const QString &text)
{
    // The one-element array's text less its brackets: the string exactly as JSON writes it.
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

std::vector<Command> agentCommands(const QString &toolPath)
{
    // Used in the two shell lines alone. The Cursor entry takes the raw toolPath, because shell
    // quotes inside JSON would become part of the path.
    const QString tool = shellWord(toolPath);
    return {
        {QStringLiteral("Codex"),
         QStringLiteral("codex mcp add quenla -- ") + tool + QStringLiteral(" mcp serve")},
        {QStringLiteral("Claude Code"),
         QStringLiteral("claude mcp add --transport stdio --scope user quenla -- ") + tool +
             QStringLiteral(" mcp serve")},
        {QStringLiteral("Cursor (.cursor/mcp.json)"),
         QStringLiteral("{\"mcpServers\":{\"quenla\":{\"command\":") + jsonString(toolPath) +
             QStringLiteral(",\"args\":[\"mcp\",\"serve\"]}}}")},
    };
}

} // namespace quenla::AutomationCommands
