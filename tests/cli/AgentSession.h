#pragma once

#include "HandRunSpool.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace quenla::test {

// An agent's side of "quenla mcp serve": the server runs as a child in `workspace`, and the test
// writes JSON-RPC lines to its standard input and reads its replies one line at a time.
class AgentSession {
public:
    explicit AgentSession(
        const QString &workspace, const QString &program = clientProgram(),
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment())
    {
        m_server.setWorkingDirectory(workspace);
        m_server.setProcessEnvironment(environment);
        m_server.start(program, {QStringLiteral("mcp"), QStringLiteral("serve")});
        EXPECT_TRUE(m_server.waitForStarted(10000));
    }

    ~AgentSession()
    {
        if (m_server.state() != QProcess::NotRunning) {
            m_server.kill();
            m_server.waitForFinished(5000);
        }
    }

    QProcess &process() { return m_server; }

    void sendLine(const QByteArray &line) { m_server.write(line + '\n'); }

    void notify(const QString &method, const QJsonObject &params = {})
    {
        QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("method"), method}};
        if (!params.isEmpty())
            message.insert(QStringLiteral("params"), params);
        sendLine(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }

    void request(int id, const QString &method, const QJsonObject &params = {})
    {
        QJsonObject message{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                            {QStringLiteral("id"), id},
                            {QStringLiteral("method"), method}};
        if (!params.isEmpty())
            message.insert(QStringLiteral("params"), params);
        sendLine(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }

    void callTool(int id, const QString &name, const QJsonObject &arguments)
    {
        request(id, QStringLiteral("tools/call"),
                {{QStringLiteral("name"), name}, {QStringLiteral("arguments"), arguments}});
    }

    // The next line the server writes, decoded; every line must be one JSON object.
    QJsonObject nextMessage(int timeoutMs = 30000)
    {
        (void)QTest::qWaitFor(
            [&] {
                m_buffer += m_server.readAllStandardOutput();
                return m_buffer.contains('\n') || m_server.state() == QProcess::NotRunning;
            },
            timeoutMs);
        m_buffer += m_server.readAllStandardOutput();
        const qsizetype end = m_buffer.indexOf('\n');
        if (end < 0) {
            ADD_FAILURE() << "no reply from the agent server";
            return {};
        }
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        EXPECT_TRUE(document.isObject()) << line.toStdString();
        const QJsonObject message = document.object();
        EXPECT_EQ(message.value(QStringLiteral("jsonrpc")).toString(), QStringLiteral("2.0"));
        return message;
    }

    // The reply to a ping sent now: proves that nothing else was answered before it.
    QJsonObject nextMessageBeforePing(int pingID)
    {
        request(pingID, QStringLiteral("ping"));
        return nextMessage();
    }

    // The text and error flag of a tool call's reply.
    static std::pair<QString, bool> toolOutcome(const QJsonObject &reply)
    {
        const QJsonObject result = reply.value(QStringLiteral("result")).toObject();
        const QJsonArray content = result.value(QStringLiteral("content")).toArray();
        EXPECT_EQ(content.size(), 1);
        const QJsonObject text = content.at(0).toObject();
        EXPECT_EQ(text.value(QStringLiteral("type")).toString(), QStringLiteral("text"));
        return {text.value(QStringLiteral("text")).toString(),
                result.value(QStringLiteral("isError")).toBool()};
    }

    // A tool call's final snapshot, decoded from the reply's text.
    static QJsonObject toolSnapshot(const QJsonObject &reply)
    {
        return QJsonDocument::fromJson(toolOutcome(reply).first.toUtf8()).object();
    }

    // Closes the server's input and returns its exit status once it has ended; -1 if it did not.
    int closeInput()
    {
        m_server.closeWriteChannel();
        if (!m_server.waitForFinished(10000) || m_server.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_server.exitCode();
    }

private:
    QProcess m_server;
    QByteArray m_buffer;
};

} // namespace quenla::test
