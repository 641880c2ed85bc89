/*
 * Talks to the built program in its agent mode the way an MCP client does, over its standard input
 * and output, and compares the replies with the files and job records left on disk. The fixture
 * lays out a workspace with links leading out of it, starts a session there and completes the
 * handshake, after which each test calls tools. Calls that may block go through call(), which
 * waits for the reply; a generation meant to be interrupted is sent without waiting and followed
 * through its job record instead.
 */
#include "AgentSession.h"
#include "RunningProgram.h"

#include "support/TestEnvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

using namespace quenla;
using namespace quenla::test;

namespace {

// The same answer is expected whether the path that leaves the workspace is read or written, alone
// or within a batch.
const QString kConfined = QStringLiteral("MCP file access is limited to its current workspace.");

// The agent mode against the real program, started in the workspace W with a way out through a
// link beside it.
class AgentModeProgramFixture : public ::testing::Test {
protected:
    // The order matters: folders, links and the long text exist before the program starts, and the
    // initialize reply is read before the initialized notification is sent, as the protocol asks.
    // A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        workspace = currentEnvironment().root() + QStringLiteral("/W");
        outside = currentEnvironment().root() + QStringLiteral("/outside");
        ASSERT_TRUE(QDir().mkpath(workspace));
        ASSERT_TRUE(QDir().mkpath(outside));
        // A path through this link looks as if it lay inside the workspace, though its target does
        // not. The host.txt link does the same for a file to be read.
        ASSERT_TRUE(QFile::link(outside, workspace + QStringLiteral("/link")));
        ASSERT_TRUE(
            QFile::link(QStringLiteral("/etc/hostname"), workspace + QStringLiteral("/host.txt")));
        writeLongText(workspace + QStringLiteral("/long.txt"));
        agent = std::make_unique<AgentSession>(workspace);
        agent->request(1, QStringLiteral("initialize"),
                       {{QStringLiteral("protocolVersion"), QStringLiteral("2025-06-18")}});
        ASSERT_TRUE(agent->nextMessage().contains(QStringLiteral("result")));
        agent->notify(QStringLiteral("notifications/initialized"));
    }

    // Takes the next message as the reply, so it only works while no other call is pending; the ID
    // check reveals a mix-up. The long wait leaves time for speech to be generated.
    QJsonObject call(int id, const QString &tool, const QJsonObject &arguments)
    {
        agent->callTool(id, tool, arguments);
        const QJsonObject reply = agent->nextMessage(60000);
        EXPECT_EQ(reply.value(QStringLiteral("id")).toInt(), id);
        return reply;
    }

    // Members are destroyed in reverse order, so declaring this before the agent lets it outlive
    // the session.
    RunningProgram program;
    QString workspace;
    QString outside;
    std::unique_ptr<AgentSession> agent;
};

} // namespace

TEST_F(AgentModeProgramFixture, speaksIntoTheWorkspaceAndNowhereElse)
{
    // The output path is relative to the workspace, and its clips folder does not exist yet, so
    // the program has to create it. The reply gives the absolute path.
    const QJsonObject made = call(2, QStringLiteral("quenla_generate"),
                                  {{"text", "Hello"}, {"output_path", "clips/a.wav"}});
    EXPECT_FALSE(AgentSession::toolOutcome(made).second)
        << AgentSession::toolOutcome(made).first.toStdString();
    const QJsonObject snapshot = AgentSession::toolSnapshot(made);
    EXPECT_EQ(snapshot.value(QStringLiteral("message")).toString(),
              QStringLiteral("Audio created."));
    const QString path = workspace + QStringLiteral("/clips/a.wav");
    EXPECT_EQ(snapshot.value(QStringLiteral("artifacts")).toArray().at(0).toObject().value("path"),
              path);
    QFile audio(path);
    ASSERT_TRUE(audio.open(QIODevice::ReadOnly));
    // A plain PCM header takes 44 bytes: 12 for RIFF, size and WAVE, 24 for the format chunk and 8
    // for the start of the data chunk. Finding "data" at 36 therefore shows that no other chunk
    // comes between.
    const QByteArray header = audio.read(44);
    ASSERT_EQ(header.size(), 44);
    EXPECT_TRUE(header.startsWith("RIFF"));
    EXPECT_EQ(header.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 20), 1);  // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 22), 1);  // mono
    EXPECT_EQ(qFromLittleEndian<quint16>(header.constData() + 34), 16); // bits
    EXPECT_EQ(header.mid(36, 4), QByteArray("data"));

    struct Escape {
        QJsonObject arguments;
    };
    // Four outputs leave by the parent folder, by an absolute path and twice through the link. In
    // link/new/y.wav even the folder is missing, so the check cannot rely on the target existing.
    // In the last case the output is fine and the input is what leads out.
    const Escape escapes[] = {
        {{{"text", "Hi"}, {"output_path", "../b.wav"}}},
        {{{"text", "Hi"}, {"output_path", outside + QStringLiteral("/c.wav")}}},
        {{{"text", "Hi"}, {"output_path", "link/x.wav"}}},
        {{{"text", "Hi"}, {"output_path", "link/new/y.wav"}}},
        {{{"input_path", "host.txt"}, {"output_path", "d.wav"}}},
    };
    // Each call gets an ID of its own, so a late reply cannot pass for the current one.
    int id = 10;
    for (const Escape &escape : escapes) {
        SCOPED_TRACE(QJsonDocument(escape.arguments).toJson(QJsonDocument::Compact).toStdString());
        const QJsonObject reply = call(++id, QStringLiteral("quenla_generate"), escape.arguments);
        EXPECT_TRUE(AgentSession::toolOutcome(reply).second);
        EXPECT_EQ(AgentSession::toolSnapshot(reply).value(QStringLiteral("error")).toString(),
                  kConfined);
    }
    // The refusal has to come before anything is created, including the new folder behind the
    // link.
    EXPECT_TRUE(QDir(outside).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(currentEnvironment().root() + QStringLiteral("/b.wav")));
    // This output path was allowed, but the input was refused, so no file may appear.
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/d.wav")));

    // The confirm argument is missing, and the answer says what to add instead of deleting
    // anything.
    const QJsonObject removal =
        call(++id, QStringLiteral("quenla_remove_model"), {{"model_id", "kokoro"}});
    EXPECT_EQ(AgentSession::toolSnapshot(removal).value(QStringLiteral("error")).toString(),
              QStringLiteral("Removing a model deletes its downloaded files. Call again with "
                             "confirm set to true."));
    // A blank ID counts as a missing one and is not looked up as a model.
    const QJsonObject install =
        call(++id, QStringLiteral("quenla_install_model"), {{"model_id", " "}});
    EXPECT_EQ(AgentSession::toolSnapshot(install).value(QStringLiteral("error")).toString(),
              QStringLiteral("A model_id is required. Call quenla_list_models to see valid IDs."));
    const QJsonObject models = call(++id, QStringLiteral("quenla_list_models"), {});
    EXPECT_EQ(AgentSession::toolSnapshot(models)
                  .value(QStringLiteral("models"))
                  .toArray()
                  .at(0)
                  .toObject()
                  .value(QStringLiteral("id"))
                  .toString(),
              QStringLiteral("kokoro"));
}

TEST_F(AgentModeProgramFixture, aLongGenerationLetsOtherCallsPassAndIsCancelledByTheAgent)
{
    // Sent without waiting: the reply comes only when the generation ends, and call() would block
    // until then.
    agent->callTool(2, QStringLiteral("quenla_generate"),
                    {{"input_path", "long.txt"}, {"output_path", "long.wav"}});
    // Cancelling makes sense only once the job is really running, so its record is awaited first;
    // the returned ID finds the same job again later.
    const QString job = RunningProgram::awaitRunningJob("Generating with");
    agent->callTool(3, QStringLiteral("quenla_status"), {});
    const QJsonObject status = agent->nextMessage();
    // Reply 3 arrives while call 2 is still running, so one long call does not hold up the others.
    // The state in it belongs to the status call itself, not to the generation.
    EXPECT_EQ(status.value(QStringLiteral("id")).toInt(), 3);
    EXPECT_EQ(AgentSession::toolSnapshot(status).value(QStringLiteral("state")).toString(),
              QStringLiteral("succeeded"));

    // The requestId is the ID the generation was called with, not the ID of its job.
    agent->notify(QStringLiteral("notifications/cancelled"), {{QStringLiteral("requestId"), 2}});
    const QJsonObject cancelled = RunningProgram::awaitFinalJob(job);
    EXPECT_EQ(cancelled.value(QStringLiteral("state")).toString(), QStringLiteral("cancelled"));
    EXPECT_EQ(cancelled.value(QStringLiteral("message")).toString(),
              QStringLiteral("The operation was cancelled."));
    // A cancel is an outcome of its own: the record has a message but no error, and no audio file
    // stays behind.
    EXPECT_FALSE(cancelled.contains(QStringLiteral("error")));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/long.wav")));
    // The request to cancel must be cleared away once it has been acted on.
    EXPECT_TRUE(QDir(qEnvironmentVariable("XDG_DATA_HOME") +
                     QStringLiteral("/Quenla/Automation/cancellations"))
                    .isEmpty());

    // The end of the agent's input cancels what it left running.
    agent->callTool(4, QStringLiteral("quenla_generate"),
                    {{"input_path", "long.txt"}, {"output_path", "again.wav"}});
    const QString again = RunningProgram::awaitRunningJob("Generating with");
    // The program still exits with 0, although it had to cancel a running job on its way out.
    EXPECT_EQ(agent->closeInput(), 0);
    EXPECT_EQ(RunningProgram::awaitFinalJob(again).value(QStringLiteral("state")).toString(),
              QStringLiteral("cancelled"));
    // Names with a leading dot are listed only with QDir::Hidden. Both outputs were bound for the
    // top of the workspace, so the listing need not go into subfolders.
    EXPECT_EQ(QDir(workspace).entryList(QDir::Hidden | QDir::Files).filter(".tmp"), QStringList());
}

TEST_F(AgentModeProgramFixture, speaksABatchInOrderAndKeepsWhatWasMadeBeforeAFailure)
{
    const QJsonObject made = call(
        2, QStringLiteral("quenla_batch"),
        {{"items",
          QJsonArray{QJsonObject{{"id", "a"}, {"text", "First."}, {"output_path", "b/a.wav"}},
                     QJsonObject{{"id", "b"}, {"text", "Second."}, {"output_path", "b/b.wav"}},
                     QJsonObject{{"id", "c"}, {"text", "Third."}, {"output_path", "b/c.m4a"}}}}});
    EXPECT_FALSE(AgentSession::toolOutcome(made).second);
    const QJsonObject snapshot = AgentSession::toolSnapshot(made);
    EXPECT_EQ(snapshot.value(QStringLiteral("message")).toString(),
              QStringLiteral("Created 3 audio files."));
    const QJsonArray artifacts = snapshot.value(QStringLiteral("artifacts")).toArray();
    ASSERT_EQ(artifacts.size(), 3);
    QStringList order;
    // The artifacts come in the order of the request, and itemID ties each one to the item that
    // asked for it.
    for (const QJsonValue &artifact : artifacts)
        order << artifact.toObject().value(QStringLiteral("itemID")).toString();
    EXPECT_EQ(order, QStringList({"a", "b", "c"}));
    EXPECT_EQ(artifacts.at(2).toObject().value(QStringLiteral("path")).toString(),
              workspace + QStringLiteral("/b/c.m4a"));

    // The bad path stands in the middle on purpose. Item d is made before it is met, stays on disk
    // and is reported next to the error; item f after it is never begun.
    const QJsonObject failing = call(
        3, QStringLiteral("quenla_batch"),
        {{"items",
          QJsonArray{QJsonObject{{"id", "d"}, {"text", "Fourth."}, {"output_path", "b/d.wav"}},
                     QJsonObject{{"id", "e"}, {"text", "Fifth."}, {"output_path", "../e.wav"}},
                     QJsonObject{{"id", "f"}, {"text", "Sixth."}, {"output_path", "b/f.wav"}}}}});
    EXPECT_TRUE(AgentSession::toolOutcome(failing).second);
    const QJsonObject stopped = AgentSession::toolSnapshot(failing);
    EXPECT_EQ(stopped.value(QStringLiteral("error")).toString(), kConfined);
    const QJsonArray kept = stopped.value(QStringLiteral("artifacts")).toArray();
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(kept.at(0).toObject().value(QStringLiteral("itemID")).toString(),
              QStringLiteral("d"));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/b/f.wav")));

    // An empty batch is an error, not a success with nothing made.
    const QJsonObject empty = call(4, QStringLiteral("quenla_batch"), {{"items", QJsonArray{}}});
    EXPECT_EQ(AgentSession::toolSnapshot(empty).value(QStringLiteral("error")).toString(),
              QStringLiteral("The batch contains no items."));
}

TEST_F(AgentModeProgramFixture, theWindowProgramHandsTheAgentModeOnWithoutADisplay)
{
    // Without these variables there is no display to connect to and no substitute platform chosen,
    // so the window program can only answer if it hands over before it opens a graphical session.
    QProcessEnvironment headless = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        headless.remove(QLatin1String(name));
    // A session of its own, apart from the fixture's, running the window program. It needs its own
    // handshake, here with an earlier protocol version.
    AgentSession handedOn(workspace, QStringLiteral(QUENLA_TEST_BINARY_DIR "/bin/quenla"),
                          headless);
    handedOn.request(1, QStringLiteral("initialize"),
                     {{QStringLiteral("protocolVersion"), QStringLiteral("2025-03-26")}});
    const QJsonObject hello = handedOn.nextMessage();
    EXPECT_EQ(hello.value(QStringLiteral("result"))
                  .toObject()
                  .value(QStringLiteral("serverInfo"))
                  .toObject()
                  .value(QStringLiteral("name"))
                  .toString(),
              QStringLiteral("quenla"));
    // No initialized notification was sent in this session, and the tool call is answered all the
    // same.
    handedOn.callTool(2, QStringLiteral("quenla_status"), {});
    EXPECT_EQ(AgentSession::toolSnapshot(handedOn.nextMessage())
                  .value(QStringLiteral("state"))
                  .toString(),
              QStringLiteral("succeeded"));
    // The exit code has to come through the handover as well, so closing the input ends this
    // program just as it ends the agent program.
    EXPECT_EQ(handedOn.closeInput(), 0);
}
