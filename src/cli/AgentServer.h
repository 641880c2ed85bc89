#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace quenla {

struct QuenlaAutomationRequest;

// The agent mode, "quenla mcp serve": an MCP server on standard input and output, one JSON-RPC
// 2.0 message a line, that offers the automation spool's commands as tools. Each tool call writes
// one request as client "mcp" whose root is the folder the server was started in, so that the
// application keeps the agent's files inside that workspace; no argument can change either.
// Calls run side by side and are answered as they finish. Nothing but replies reaches standard
// output, and nothing is logged.
class AgentServer {
public:
    // `workspace` is the real path of the start folder; without one, tool calls are refused.
    AgentServer(QString version, std::optional<QString> workspace);
    ~AgentServer();
    AgentServer(const AgentServer &) = delete;
    AgentServer &operator=(const AgentServer &) = delete;

    // Serves until standard input ends (0) or a stop signal arrives (128 + the signal); either
    // way every running call is cancelled first.
    int run();

private:
    struct Call {
        QJsonValue id;
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread thread;
    };

    void handleLine(const QByteArray &line);
    void handleRequest(const QJsonValue &id, const QString &method, const QJsonValue &params);
    void handleToolCall(const QJsonValue &id, const QJsonValue &params);
    void handleCancellation(const QJsonValue &params);
    void startCall(const QJsonValue &id, const QuenlaAutomationRequest &request);
    void answerCall(const QJsonValue &id, const QString &text, bool isError);
    void reapFinishedCalls();
    void stopAllCalls();

    void sendResult(const QJsonValue &id, const QJsonValue &result);
    void sendError(const QJsonValue &id, int code, const QString &message,
                   const QJsonValue &data = QJsonValue::Undefined);
    void send(const QJsonObject &message);

    QString m_version;
    std::optional<QString> m_workspace;
    std::mutex m_writeLock;
    // Touched only by the thread that reads standard input.
    std::list<std::unique_ptr<Call>> m_calls;
};

} // namespace quenla
