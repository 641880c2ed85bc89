/*
 * Drives the "quenla mcp serve" process over its standard streams and checks the JSON-RPC replies
 * as well as the request files it leaves in a spool. AgentSession plays the agent on one side.
 * HandRunSpool plays the application on the other: a test waits for a request, may claim it, then
 * answers it. Tests that need the application present must open the spool first, and a forwarded
 * call gets its reply only after the test has answered its request or closed the spool. Silence is
 * shown by sending a ping and finding its reply next in line.
 */
#include "AgentSession.h"
#include "HandRunSpool.h"

#include "support/TestEnvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <csignal>

using namespace quenla;
using namespace quenla::test;

namespace {

using State = QuenlaAutomationJobState;

// "quenla mcp serve" started in a workspace reached through a link, against a spool that the test
// serves by hand.
class AgentModeFixture : public ::testing::Test {
protected:
    // Builds a real directory and a link to it, so that the path the server is started in differs
    // from the path it must report. The fatal assertions stop a test early, since without the link
    // the later path checks would mean nothing.
    void SetUp() override
    {
        realWorkspace = currentEnvironment().root() + QStringLiteral("/real/W");
        ASSERT_TRUE(QDir().mkpath(realWorkspace));
        workspace = currentEnvironment().root() + QStringLiteral("/W");
        ASSERT_TRUE(QFile::link(realWorkspace, workspace));
    }

    // Gives an empty object when the reply holds a result instead of an error. A check of the code
    // then sees 0 and fails, so callers need not test for the error's presence first.
    static QJsonObject errorOf(const QJsonObject &reply)
    {
        return reply.value(QStringLiteral("error")).toObject();
    }

    // Stands closed until a test calls open(), which is how the tests tell a running application
    // from an absent one. It is built anew with the fixture for each test, so requests are not
    // carried over in this object.
    HandRunSpool spool;
    // The link's target. Requests must name this path as their clientRootPath, while the sessions
    // are started through the other one.
    QString realWorkspace;
    QString workspace;
};

// Used on both sides of the server's nesting limit: 64 levels are read, 65 are a parse error.
QByteArray nested(int depth)
{
    // A ping whose params hold objects `depth` levels deep, the message itself included.
    QByteArray inner = "{}";
    // Starts at 2 because the innermost "{}" is one level and the message around it another. For a
    // depth of 4 the loop runs twice, giving three nested objects in params and four levels with
    // the message.
    for (int i = 2; i < depth; ++i)
        inner = "{\"a\":" + inner + "}";
    return R"({"jsonrpc":"2.0","id":7,"method":"ping","params":)" + inner + "}";
}

} // namespace

// One session runs through the whole conversation in order, so each step also shows that the
// server survived the one before it. The spool stays closed throughout: the handshake, the tool
// list, pings and malformed lines must be handled without the application.
TEST_F(AgentModeFixture, answersTheHandshakeTheToolListAndMalformedMessages)
{
    AgentSession agent(workspace);
    agent.request(1, QStringLiteral("initialize"),
                  {{QStringLiteral("protocolVersion"), QStringLiteral("2025-06-18")}});
    const QJsonObject hello = agent.nextMessage();
    EXPECT_EQ(hello.value(QStringLiteral("id")).toInt(), 1);
    const QJsonObject result = hello.value(QStringLiteral("result")).toObject();
    EXPECT_EQ(result.value(QStringLiteral("protocolVersion")).toString(),
              QStringLiteral("2025-06-18"));
    // Compares the whole object, so a capability added to the server fails here until the
    // expectation is changed with it.
    EXPECT_EQ(result.value(QStringLiteral("capabilities")).toObject(),
              QJsonObject({{QStringLiteral("tools"),
                            QJsonObject{{QStringLiteral("listChanged"), false}}}}));
    const QJsonObject server = result.value(QStringLiteral("serverInfo")).toObject();
    EXPECT_EQ(server.value(QStringLiteral("name")).toString(), QStringLiteral("quenla"));
    // Asks the same program for its version on the command line, so the expected value follows the
    // build and need not be edited here. The output is trimmed because a line break at its end is
    // no part of the version.
    QProcess version;
    version.start(clientProgram(), {QStringLiteral("--version")});
    ASSERT_TRUE(version.waitForFinished(10000));
    EXPECT_EQ(server.value(QStringLiteral("version")).toString(),
              QString::fromUtf8(version.readAllStandardOutput().trimmed()));
    // Known protocol versions are echoed and an unknown one is answered with 2025-06-18: asking
    // for 2024-11-05 returns 2024-11-05, asking for 1999-01-01 returns 2025-06-18. Repeating
    // initialize in one session is accepted, and the id 2 can be used again because each reply is
    // read before the next request is sent.
    for (const char *asked : {"2024-11-05", "2025-03-26", "1999-01-01"}) {
        agent.request(2, QStringLiteral("initialize"),
                      {{QStringLiteral("protocolVersion"), QString::fromLatin1(asked)}});
        const QString answered = agent.nextMessage()
                                     .value(QStringLiteral("result"))
                                     .toObject()
                                     .value(QStringLiteral("protocolVersion"))
                                     .toString();
        EXPECT_EQ(answered, qstrcmp(asked, "1999-01-01") == 0 ? QStringLiteral("2025-06-18")
                                                              : QString::fromLatin1(asked));
    }

    // A notification has no id and must get no reply. If the server did answer it, that answer
    // would be read in place of the pong and the id check would fail.
    agent.notify(QStringLiteral("notifications/initialized"));
    const QJsonObject pong = agent.nextMessageBeforePing(3);
    EXPECT_EQ(pong.value(QStringLiteral("id")).toInt(), 3);
    EXPECT_EQ(pong.value(QStringLiteral("result")).toObject(), QJsonObject());

    agent.request(4, QStringLiteral("tools/list"));
    const QJsonArray tools =
        agent.nextMessage().value(QStringLiteral("result")).toObject().value("tools").toArray();
    QStringList names;
    // Keeps each tool's input schema under its name, so the checks after the loop can look at
    // single tools without depending on their place in the array.
    QHash<QString, QJsonObject> schemas;
    for (const QJsonValue &tool : tools) {
        const QJsonObject entry = tool.toObject();
        names << entry.value(QStringLiteral("name")).toString();
        const QString description = entry.value(QStringLiteral("description")).toString();
        EXPECT_FALSE(description.isEmpty());
        // Descriptions must be a single line, so a wrapped text in the server's tool table would
        // fail here.
        EXPECT_FALSE(description.contains(u'\n'));
        const QJsonObject schema = entry.value(QStringLiteral("inputSchema")).toObject();
        EXPECT_EQ(schema.value(QStringLiteral("type")).toString(), QStringLiteral("object"));
        EXPECT_TRUE(schema.value(QStringLiteral("properties")).isObject());
        EXPECT_TRUE(schema.value(QStringLiteral("required")).isArray());
        // Compared as a JSON value and not through toBool(), because a missing key would also read
        // as false. The key must really be there, since it tells the agent that unknown arguments
        // are refused.
        EXPECT_EQ(schema.value(QStringLiteral("additionalProperties")), QJsonValue(false));
        schemas.insert(names.last(), schema);
    }
    // Both the order and the number of tools are held, so a new tool must be added here at the
    // position in which the server lists it.
    EXPECT_EQ(names, QStringList({"quenla_status", "quenla_list_models", "quenla_list_voices",
                                  "quenla_generate", "quenla_batch", "quenla_install_model",
                                  "quenla_remove_model", "quenla_set_default_model"}));
    // Flattens a tool's required array to a string list, keeping its order. Tools without required
    // arguments give an empty list, as quenla_list_voices does below.
    const auto required = [&](const QString &tool) {
        QStringList list;
        for (const QJsonValue &name : schemas[tool].value(QStringLiteral("required")).toArray())
            list << name.toString();
        return list;
    };
    EXPECT_EQ(required(QStringLiteral("quenla_generate")), QStringList{"output_path"});
    EXPECT_EQ(required(QStringLiteral("quenla_batch")), QStringList{"items"});
    EXPECT_EQ(required(QStringLiteral("quenla_remove_model")), QStringList{"model_id"});
    EXPECT_EQ(required(QStringLiteral("quenla_list_voices")), QStringList());
    // Walks down to the schema of the batch's items argument. The key "items" comes up twice in a
    // row with different meanings: first the tool's argument of that name, then the JSON Schema
    // keyword that describes one element of the array.
    const QJsonObject items = schemas[QStringLiteral("quenla_batch")]
                                  .value(QStringLiteral("properties"))
                                  .toObject()
                                  .value(QStringLiteral("items"))
                                  .toObject();
    EXPECT_EQ(items.value(QStringLiteral("type")).toString(), QStringLiteral("array"));
    const QJsonObject item = items.value(QStringLiteral("items")).toObject();
    EXPECT_EQ(item.value(QStringLiteral("required")).toArray(), QJsonArray{"output_path"});
    EXPECT_TRUE(item.value(QStringLiteral("properties")).toObject().contains("id"));
    // The expected names are in alphabetical order because QJsonObject returns its keys sorted,
    // whatever order the server wrote them in. A new argument has to be put in its sorted place.
    EXPECT_EQ(schemas[QStringLiteral("quenla_generate")]
                  .value(QStringLiteral("properties"))
                  .toObject()
                  .keys(),
              QStringList({"force", "input_path", "language", "model_id", "output_path",
                           "reference_profile_id", "speed", "style_instruction", "text",
                           "voice_design_prompt", "voice_id"}));

    // Each malformed message gets its error, and the server goes on.
    struct Case {
        QByteArray line;
        int code;
        // Holds an explicit JSON null where the id could not be used. A reply that leaves the id
        // out would give an undefined value, which is not equal to null, so the key has to be
        // present.
        QJsonValue id;
    };
    // The codes separate three stages. Text that cannot be decoded, or is nested too deep, is
    // -32700; decoded JSON that is no valid request is -32600; a valid request for an unknown
    // method is -32601. Only the last has a usable id to send back, here 5. An object as id is
    // itself a fault, so it is answered with null and not echoed.
    const Case cases[] = {
        {R"({"jsonrpc":"2.0","id":5,"method":"nope"})", -32601, 5},
        {"hello", -32700, QJsonValue::Null},
        {R"({"jsonrpc":"2.0","id":6,"method":)", -32700, QJsonValue::Null},
        {nested(65), -32700, QJsonValue::Null},
        {"[1,2]", -32600, QJsonValue::Null},
        {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", -32600, QJsonValue::Null},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.left(60).toStdString());
        agent.sendLine(c.line);
        const QJsonObject reply = agent.nextMessage();
        EXPECT_EQ(errorOf(reply).value(QStringLiteral("code")).toInt(), c.code);
        EXPECT_EQ(reply.value(QStringLiteral("id")), c.id);
    }
    // The deepest message still accepted. Together with the 65 levels above it pins the limit
    // exactly, so a change by one in either direction fails.
    agent.sendLine(nested(64));
    EXPECT_EQ(agent.nextMessage().value(QStringLiteral("result")).toObject(), QJsonObject());

    // A line past 16 MiB is refused as it streams in, and the next line is read as usual.
    agent.sendLine(R"({"jsonrpc":"2.0","id":8,"method":"ping","params":{"pad":")" +
                   QByteArray(17 * 1024 * 1024, 'x') + "\"}}");
    // The id is null although the line carried 8, as a refused line is never decoded. Only one
    // error may come for it: were the rest of the 17 MiB treated as further lines, more errors
    // would arrive ahead of the reply to ping 9.
    const QJsonObject overlong = agent.nextMessage();
    EXPECT_EQ(errorOf(overlong).value(QStringLiteral("code")).toInt(), -32700);
    EXPECT_EQ(overlong.value(QStringLiteral("id")), QJsonValue::Null);
    EXPECT_EQ(agent.nextMessageBeforePing(9).value(QStringLiteral("id")).toInt(), 9);
    // Waits for the process to end, so the standard error read afterwards is complete.
    EXPECT_EQ(agent.closeInput(), 0);
    // Nothing is logged, not even of the faults.
    EXPECT_EQ(agent.process().readAllStandardError(), QByteArray());
}

// The spool is open, so a call that slipped past the argument check would leave a request file
// behind and would not merely fail for want of the application.
TEST_F(AgentModeFixture, refusesArgumentsOutsideTheToolSchemaWithoutWritingARequest)
{
    spool.open();
    AgentSession agent(workspace);
    struct Case {
        QString tool;
        QJsonObject arguments;
        // The path of the faulty argument as the error must name it. Elements of a batch are
        // counted from zero, so a fault in the second item reads "items[1].output_path".
        QString argument;
    };
    // Covers missing, wrongly typed, out-of-range and unknown arguments. 0.49 and 2.01 lie just
    // outside the speed's range. client and clientRootPath are fields the server fills in itself,
    // so an agent must not be able to set them. An unknown tool is reported against "name", the
    // parameter that holds it. The batch with no items is refused for its speed, which shows that
    // the outer arguments are checked even when there is nothing to loop over.
    const Case cases[] = {
        {"quenla_generate", {{"text", "Hello"}}, "output_path"},
        {"quenla_nope", {}, "name"},
        {"quenla_generate", {{"output_path", "a.wav"}, {"speed", "fast"}}, "speed"},
        {"quenla_generate", {{"output_path", 3}}, "output_path"},
        {"quenla_generate", {{"output_path", "a.wav"}, {"speed", 9}}, "speed"},
        {"quenla_generate", {{"output_path", "a.wav"}, {"speed", 0.49}}, "speed"},
        {"quenla_batch", {{"items", QJsonArray{}}, {"speed", 2.01}}, "speed"},
        {"quenla_batch",
         {{"items", QJsonArray{QJsonObject{{"output_path", "a.wav"}, {"speed", 0}}}}},
         "items[0].speed"},
        {"quenla_generate", {{"output_path", "a.wav"}, {"force", "yes"}}, "force"},
        {"quenla_generate", {{"output_path", "a.wav"}, {"client", "cli"}}, "client"},
        {"quenla_generate", {{"output_path", "a.wav"}, {"clientRootPath", "/"}}, "clientRootPath"},
        {"quenla_generate",
         {{"output_path", "a.wav"}, {"reference_profile_id", "af_heart"}},
         "reference_profile_id"},
        {"quenla_status", {{"model_id", "kokoro"}}, "model_id"},
        {"quenla_install_model", {}, "model_id"},
        {"quenla_remove_model", {{"model_id", "kokoro"}, {"confirm", 1}}, "confirm"},
        {"quenla_batch", {{"items", "a.wav"}}, "items"},
        {"quenla_batch",
         {{"items", QJsonArray{QJsonObject{{"output_path", "a.wav"}}, QJsonObject{{"text", "b"}}}}},
         "items[1].output_path"},
        {"quenla_batch",
         {{"items", QJsonArray{QJsonObject{{"output_path", "a.wav"}, {"confirm", true}}}}},
         "items[0].confirm"},
    };
    int id = 10;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        // The id is raised before each call, so a late or doubled reply to an earlier case shows
        // up as a wrong id in the next one.
        agent.callTool(++id, c.tool, c.arguments);
        const QJsonObject reply = agent.nextMessage();
        EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(), id);
        const QJsonObject error = errorOf(reply);
        EXPECT_EQ(error.value(QStringLiteral("code")).toInt(), -32602);
        // The readable sentence is the message, and the data keeps it beside the argument.
        const QJsonObject data = error.value(QStringLiteral("data")).toObject();
        EXPECT_EQ(error.value(QStringLiteral("message")).toString(),
                  data.value(QStringLiteral("detail")).toString());
        EXPECT_TRUE(error.value(QStringLiteral("message")).toString().endsWith(u'.'));
        EXPECT_EQ(data.value(QStringLiteral("argument")).toString(), c.argument);
    }
    // Here the arguments are a string and not an object, so there is no single argument to blame
    // and only the code is checked.
    agent.request(++id, QStringLiteral("tools/call"),
                  {{QStringLiteral("name"), QStringLiteral("quenla_status")},
                   {QStringLiteral("arguments"), QStringLiteral("x")}});
    EXPECT_EQ(errorOf(agent.nextMessage()).value(QStringLiteral("code")).toInt(), -32602);
    // Checked once after all the cases, since one leftover file is enough to fail. The file names
    // are printed to show which request got through.
    EXPECT_TRUE(spool.requestFiles().isEmpty()) << spool.requestFiles().join(' ').toStdString();
}

// Follows each tool from the agent's snake_case arguments to the request's fields, then back from
// the job's snapshot to the reply's text. A renamed field on either side breaks the table below.
TEST_F(AgentModeFixture, everyToolWritesItsRequestAsTheAgentOfItsWorkspace)
{
    spool.open();
    AgentSession agent(workspace);
    // Given in lower case on purpose: the request must carry it in upper case, like the request's
    // own id.
    const QString profile = QStringLiteral("9e8d7c6b-5a49-4382-9170-6f5e4d3c2b1a");
    struct Case {
        QString tool;
        QJsonObject arguments;
        QString command;
        // The expected request fields under their spool names, for instance modelID for model_id
        // and confirmation for confirm.
        QJsonObject fields;
    };
    // Values are passed on, not judged or completed. A model_id of one blank goes through as it
    // is, an item without an id gets none, and relative output paths stay relative. In the batch,
    // the second item keeps its own speed 2 and force false beside the batch's 0.75 and true: the
    // server forwards both levels without merging them.
    const Case cases[] = {
        {"quenla_status", {}, "status", {}},
        {"quenla_list_models", {}, "models", {}},
        {"quenla_list_voices", {{"model_id", "kokoro"}}, "voices", {{"modelID", "kokoro"}}},
        {"quenla_generate",
         {{"output_path", "clips/a.wav"},
          {"text", "Hello"},
          {"input_path", "in.txt"},
          {"model_id", "kokoro"},
          {"voice_id", "af_heart"},
          {"reference_profile_id", profile},
          {"language", "fr"},
          {"style_instruction", "calm"},
          {"voice_design_prompt", "deep"},
          {"speed", 1.5},
          {"force", true}},
         "generate",
         {{"outputPath", "clips/a.wav"},
          {"text", "Hello"},
          {"inputPath", "in.txt"},
          {"modelID", "kokoro"},
          {"voiceID", "af_heart"},
          {"referenceProfileID", profile.toUpper()},
          {"language", "fr"},
          {"styleInstruction", "calm"},
          {"voiceDesignPrompt", "deep"},
          {"speed", 1.5},
          {"force", true}}},
        {"quenla_batch",
         {{"items",
           QJsonArray{QJsonObject{{"id", "a"}, {"output_path", "a.wav"}, {"text", "A"}},
                      QJsonObject{{"output_path", "b.m4a"}, {"speed", 2}, {"force", false}}}},
          {"model_id", "kokoro"},
          {"voice_id", "af_bella"},
          {"language", "en-us"},
          {"speed", 0.75},
          {"force", true}},
         "batch",
         {{"batchItems",
           QJsonArray{QJsonObject{{"id", "a"}, {"outputPath", "a.wav"}, {"text", "A"}},
                      QJsonObject{{"outputPath", "b.m4a"}, {"speed", 2}, {"force", false}}}},
          {"modelID", "kokoro"},
          {"voiceID", "af_bella"},
          {"language", "en-us"},
          {"speed", 0.75},
          {"force", true}}},
        {"quenla_install_model", {{"model_id", " "}}, "installModel", {{"modelID", " "}}},
        {"quenla_remove_model",
         {{"model_id", "kokoro"}, {"confirm", true}},
         "removeModel",
         {{"modelID", "kokoro"}, {"confirmation", true}}},
        {"quenla_set_default_model",
         {{"model_id", "kokoro"}},
         "setDefaultModel",
         {{"modelID", "kokoro"}}},
    };
    int id = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tool.toStdString());
        agent.callTool(++id, c.tool, c.arguments);
        // Must come before the claim and the answer, which both work on the request read here. The
        // agent's reply is not read yet, because the server is still waiting for the job to
        // finish.
        const QJsonObject request = spool.awaitRequest();
        EXPECT_EQ(request.value(QStringLiteral("client")).toString(), QStringLiteral("mcp"));
        // The server was started through the link, so this holds only if it sends the resolved
        // directory.
        EXPECT_EQ(request.value(QStringLiteral("clientRootPath")).toString(), realWorkspace);
        EXPECT_EQ(request.value(QStringLiteral("command")).toString(), c.command);
        EXPECT_EQ(request.value(QStringLiteral("schemaVersion")).toInt(), 1);
        const QString requestID = request.value(QStringLiteral("id")).toString();
        EXPECT_EQ(requestID, requestID.toUpper());
        EXPECT_TRUE(request.value(QStringLiteral("createdAt")).toString().endsWith(u'Z'));
        expectCommandFields(request, c.fields);

        spool.claim(request);
        // Keeps the snapshot that was answered, artifact included, so the reply can be compared
        // with what the application side really wrote and not with a second hand-made copy.
        const QuenlaAutomationJobSnapshot answered =
            spool.answer(request, State::succeeded, [&](QuenlaAutomationJobSnapshot &snapshot) {
                QuenlaAutomationArtifact artifact;
                artifact.path = realWorkspace + QStringLiteral("/clips/a.wav");
                artifact.durationSeconds = 1.25;
                snapshot.artifacts.push_back(artifact);
            });
        const QJsonObject reply = agent.nextMessage();
        EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(), id);
        const auto [text, isError] = AgentSession::toolOutcome(reply);
        EXPECT_FALSE(isError);
        // The snapshot must be on one line inside the text. The comparison after it decodes both
        // sides, so key order and spacing do not matter there.
        EXPECT_FALSE(text.contains(u'\n'));
        EXPECT_EQ(QJsonDocument::fromJson(text.toUtf8()).object(),
                  QJsonDocument::fromJson(quenlaAutomation(answered)).object());
    }

    // Failed and cancelled jobs are answered as errors, with their snapshot all the same.
    for (const State state : {State::failed, State::cancelled}) {
        // The blank model_id passes the schema, so the refusal has to come from the application's
        // side. These jobs are answered without a claim, which the server must accept too.
        agent.callTool(++id, QStringLiteral("quenla_install_model"), {{"model_id", " "}});
        const QJsonObject request = spool.awaitRequest();
        spool.answer(request, state, [](QuenlaAutomationJobSnapshot &snapshot) {
            snapshot.error = QStringLiteral("A model_id is required. Call quenla_list_models to "
                                            "see valid IDs.");
        });
        const QJsonObject snapshot = AgentSession::toolSnapshot(agent.nextMessage());
        EXPECT_EQ(snapshot.value(QStringLiteral("state")).toString(), rawValue(state));
        EXPECT_EQ(snapshot.value(QStringLiteral("error")).toString(),
                  QStringLiteral("A model_id is required. Call quenla_list_models to see valid "
                                 "IDs."));
    }
}

// The first call is claimed and left open while a second is sent, taken up and answered. A server
// that handled one call at a time would never write the second request, and the wait for it would
// fail.
TEST_F(AgentModeFixture, callsRunSideBySideAndAreAnsweredAsTheyFinish)
{
    spool.open();
    AgentSession agent(workspace);
    agent.callTool(1, QStringLiteral("quenla_generate"),
                   {{"text", "A long text."}, {"output_path", "long.wav"}});
    const QJsonObject generate = spool.awaitRequest();
    spool.claim(generate);
    agent.callTool(2, QStringLiteral("quenla_status"), {});
    const QJsonObject status = spool.awaitRequest();
    spool.answer(status, State::succeeded);
    // Replies are matched by id, not by order: 2 arrives while 1 is still running, and 1 only
    // after its own job has been answered.
    EXPECT_EQ(agent.nextMessage().value(QStringLiteral("id")).toInt(), 2);
    // Other messages are answered while the call waits.
    EXPECT_EQ(agent.nextMessageBeforePing(3).value(QStringLiteral("id")).toInt(), 3);
    spool.answer(generate, State::succeeded);
    EXPECT_EQ(agent.nextMessage().value(QStringLiteral("id")).toInt(), 1);
}

// What a cancellation does depends on how far the call has come. An unclaimed request is deleted,
// while a claimed one stays with the application and gets a marker file beside it.
TEST_F(AgentModeFixture, aCancelledCallIsTakenBackOrMarkedAndNotAnswered)
{
    spool.open();
    AgentSession agent(workspace);
    // Not yet taken up: the request goes.
    agent.callTool(1, QStringLiteral("quenla_status"), {});
    const QJsonObject waiting = spool.awaitRequest();
    agent.notify(
        QStringLiteral("notifications/cancelled"),
        {{QStringLiteral("requestId"), 1}, {QStringLiteral("reason"), QStringLiteral("x")}});
    // A notification brings no reply to wait for, so the vanished file is the only sign that it
    // was handled. The marker is looked for only after that, when it would already have been
    // wrongly written.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !QFileInfo::exists(HandRunSpool::requestPath(waiting)); }, 5000));
    EXPECT_FALSE(QFileInfo::exists(HandRunSpool::markerPath(waiting)));

    // Taken up: the application is asked to stop it.
    agent.callTool(2, QStringLiteral("quenla_generate"),
                   {{"text", "Hello"}, {"output_path", "a.wav"}});
    const QJsonObject running = spool.awaitRequest();
    spool.claim(running);
    // A cancellation of another call changes nothing.
    agent.notify(QStringLiteral("notifications/cancelled"), {{QStringLiteral("requestId"), 99}});
    // Sent on the same stream right after the one for 99, so the server reads them in that order
    // and must still know call 2 when it gets here.
    agent.notify(QStringLiteral("notifications/cancelled"), {{QStringLiteral("requestId"), 2}});
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(HandRunSpool::markerPath(running)); }, 5000));
    // The application still finishes the job it was asked to stop. The server must drop this
    // result, or it would turn up in place of the pong.
    spool.answer(running, State::cancelled);
    // Neither call was answered.
    EXPECT_EQ(agent.nextMessageBeforePing(3).value(QStringLiteral("id")).toInt(), 3);
}

// Has one claimed and one unclaimed call open at once, so that closing the input has to handle
// both kinds. The claimed job is never answered: the server must leave its marker and exit with 0
// without waiting for the application.
TEST_F(AgentModeFixture, theEndOfInputCancelsEveryRunningCall)
{
    spool.open();
    AgentSession agent(workspace);
    agent.callTool(1, QStringLiteral("quenla_generate"),
                   {{"text", "Hello"}, {"output_path", "a.wav"}});
    const QJsonObject claimed = spool.awaitRequest();
    spool.claim(claimed);
    agent.callTool(2, QStringLiteral("quenla_status"), {});
    const QJsonObject unclaimed = spool.awaitRequest();
    EXPECT_EQ(agent.closeInput(), 0);
    EXPECT_TRUE(QFileInfo::exists(HandRunSpool::markerPath(claimed)));
    EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(unclaimed)));
    // No reply was read during this test, so whatever the server wrote would still be found here.
    EXPECT_TRUE(agent.process().readAllStandardOutput().isEmpty());
}

// Ending by signal must clean up as the end of input does, but with a different exit status.
TEST_F(AgentModeFixture, aSignalEndsTheServerAndItsCalls)
{
    spool.open();
    AgentSession agent(workspace);
    agent.callTool(1, QStringLiteral("quenla_status"), {});
    const QJsonObject unclaimed = spool.awaitRequest();
    agent.process().terminate();
    // Fatal, because the exit code has no meaning while the process is still running.
    ASSERT_TRUE(agent.process().waitForFinished(5000));
    // The shell's convention for a process ended by a signal, 143 where SIGTERM is 15. The server
    // has to catch the signal and exit by itself to report this, which is also what gives it the
    // time to delete its request.
    EXPECT_EQ(agent.process().exitCode(), 128 + SIGTERM);
    EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(unclaimed)));
}

// The fault comes back as a tool result with isError set, not as a JSON-RPC error, so the agent
// can read the sentence. One session spans both halves: the server looks for the application at
// each call, so opening it later is enough.
TEST_F(AgentModeFixture, withoutTheApplicationEveryCallIsAnErrorToTheAgent)
{
    AgentSession agent(workspace);
    agent.callTool(1, QStringLiteral("quenla_status"), {});
    const auto [text, isError] = AgentSession::toolOutcome(agent.nextMessage());
    EXPECT_EQ(text, QStringLiteral("Quenla is not open. Open Quenla and try again."));
    EXPECT_TRUE(isError);
    EXPECT_TRUE(spool.requestFiles().isEmpty());

    // The application quits before it takes the request: the agent hears so, and the request
    // goes.
    spool.open();
    agent.callTool(2, QStringLiteral("quenla_status"), {});
    const QJsonObject request = spool.awaitRequest();
    // Closing only after the request has been seen puts the quit between writing and claiming.
    // Earlier, the call would end with the first message instead.
    spool.close();
    const auto [quit, quitIsError] = AgentSession::toolOutcome(agent.nextMessage(5000));
    EXPECT_EQ(quit, QStringLiteral("Quenla quit before it took the request."));
    EXPECT_TRUE(quitIsError);
    EXPECT_FALSE(QFileInfo::exists(HandRunSpool::requestPath(request)));
}

// The protocol's last points, as raw lines: a JSON value that is no object is an invalid request,
// not a parse error; the speed's range is in the schema and held to; an argument's fault is said
// in the message.
TEST_F(AgentModeFixture, readsEveryJsonValueAndHoldsTheSpeedToItsRange)
{
    spool.open();
    AgentSession agent(workspace);
    // An array is refused as a whole even when empty, so batches of messages are not supported.
    // The blanks around "[]" show that surrounding space does not turn valid JSON into a parse
    // error.
    for (const QByteArray &line : {QByteArray(R"("hello")"), QByteArray("42"), QByteArray("true"),
                                   QByteArray("null"), QByteArray(" [] ")}) {
        SCOPED_TRACE(line.toStdString());
        agent.sendLine(line);
        const QJsonObject reply = agent.nextMessage();
        EXPECT_EQ(errorOf(reply).value(QStringLiteral("code")).toInt(), -32600);
        EXPECT_EQ(errorOf(reply).value(QStringLiteral("message")).toString(),
                  QStringLiteral("Invalid Request"));
        EXPECT_EQ(reply.value(QStringLiteral("id")), QJsonValue::Null);
    }
    // The first line is a string that never closes. The second starts with a valid value but has
    // more text after it, so a parser that stopped at the 1 would wrongly answer -32600.
    for (const QByteArray &line : {QByteArray(R"("hello)"), QByteArray("1,2")}) {
        SCOPED_TRACE(line.toStdString());
        agent.sendLine(line);
        EXPECT_EQ(errorOf(agent.nextMessage()).value(QStringLiteral("code")).toInt(), -32700);
    }

    agent.request(1, QStringLiteral("tools/list"), {});
    const QJsonArray tools =
        agent.nextMessage().value(QStringLiteral("result")).toObject().value("tools").toArray();
    // Counts the speed schemas that were checked. Without it the loop would pass just as well if
    // no tool offered a speed at all.
    int ranged = 0;
    for (const QJsonValue &tool : tools) {
        const QJsonObject properties =
            tool.toObject().value("inputSchema").toObject().value("properties").toObject();
        // Tools without an items argument give an empty object at each step of this chain, so the
        // inner loop skips them and needs no case for the batch tool.
        const QJsonObject items = properties.value("items").toObject().value("items").toObject();
        for (const QJsonObject &schema :
             {properties, items.value(QStringLiteral("properties")).toObject()}) {
            if (!schema.contains(QStringLiteral("speed")))
                continue;
            const QJsonObject speed = schema.value(QStringLiteral("speed")).toObject();
            EXPECT_EQ(speed.value(QStringLiteral("minimum")).toDouble(), 0.5);
            EXPECT_EQ(speed.value(QStringLiteral("maximum")).toDouble(), 2.0);
            ++ranged;
        }
    }
    // quenla_generate, quenla_batch and its items.
    EXPECT_EQ(ranged, 3);

    // 9 is the right type but out of range, so the message must state the range and not the type.
    // The data object is compared whole and may hold nothing beyond the argument and the detail.
    agent.callTool(2, QStringLiteral("quenla_generate"),
                   {{QStringLiteral("output_path"), QStringLiteral("a.wav")},
                    {QStringLiteral("text"), QStringLiteral("Hi")},
                    {QStringLiteral("speed"), 9}});
    const QJsonObject refused = errorOf(agent.nextMessage());
    EXPECT_EQ(refused.value(QStringLiteral("code")).toInt(), -32602);
    EXPECT_EQ(refused.value(QStringLiteral("message")).toString(),
              QStringLiteral("speed must be from 0.5 to 2.0."));
    EXPECT_EQ(refused.value(QStringLiteral("data")).toObject(),
              QJsonObject({{"argument", "speed"}, {"detail", "speed must be from 0.5 to 2.0."}}));
    // Looked at before the valid calls below, which do write requests.
    EXPECT_TRUE(spool.requestFiles().isEmpty());

    // Both ends of the range are speeds.
    for (const double speed : {0.5, 2.0}) {
        // The id 3 serves both rounds, as the first call is answered and its reply read before the
        // second is sent.
        agent.callTool(3, QStringLiteral("quenla_generate"),
                       {{QStringLiteral("output_path"), QStringLiteral("a.wav")},
                        {QStringLiteral("text"), QStringLiteral("Hi")},
                        {QStringLiteral("speed"), speed}});
        const QJsonObject request = spool.awaitRequest();
        EXPECT_EQ(request.value(QStringLiteral("speed")).toDouble(), speed);
        HandRunSpool::answer(request, QuenlaAutomationJobState::succeeded);
        EXPECT_EQ(agent.nextMessage().value(QStringLiteral("id")).toInt(), 3);
    }
}
