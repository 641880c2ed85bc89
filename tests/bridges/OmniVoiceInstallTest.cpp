/*
 * Runs installs through the engine manager and compares what the caller is told with what is left
 * on disk. The first test goes the whole way with a real venv: it follows the progress records,
 * then the files and their permissions, then the launched process, and at last stops the server
 * and generates to show that the runtime is used again. The other two take the fake interpreter
 * and restart the hub with a fault before the manager is made. There the install has to fail with
 * a QuenlaError instead of returning.
 */
#include "OmniVoiceBridgeFixture.h"

#include <QRegularExpression>

using namespace quenla;
using namespace quenla::test;

namespace {

// The expected messages end in this single character, not in three dots, so a comparison with
// "..." would fail.
const QString kEllipsis = QStringLiteral("\u2026");

TEST(OmniVoiceInstall, firstInstallBuildsTheRuntimeDownloadsAndRecordsTheModel)
{
    OmniVoiceBridgeFixture f(OmniVoiceBridgeFixture::Interpreter::real);
    // The user's own pip settings are there and are never read.
    const UserPipSettings userPip;
    // Under the usual umask, nothing of the engine is readable by other users.
    const mode_t previousUmask = ::umask(022);
    SpeechEngineManager &manager = f.makeManager();
    // Read before the install starts, because the three preparation records have to carry this
    // same total although no byte has arrived yet.
    const std::optional<qint64> estimate =
        manager.descriptor(QStringLiteral("omnivoice"))
            ->estimatedDownloadBytes(f.settings, SpeechModelDescriptor::systemMemoryGB());

    std::vector<BridgeInstallProgress> records;
    awaitTask(manager.install(QStringLiteral("omnivoice"),
                              [&](const BridgeInstallProgress &p) { records.push_back(p); }));

    const QStringList preparation{
        QStringLiteral("Creating local Python environment for OmniVoice") + kEllipsis,
        QStringLiteral("Updating Python packaging tools") + kEllipsis,
        QStringLiteral("Installing OmniVoice backend (this downloads PyTorch, one-time)") +
            kEllipsis};
    // Six is the least that the checks below need: three preparation records, two downloading ones
    // and the final one. It is an ASSERT because the loop indexes records without looking at its
    // size.
    ASSERT_GE(records.size(), 6u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].status, QStringLiteral("starting"));
        EXPECT_EQ(records[i].message, preparation[i]);
        EXPECT_EQ(records[i].downloadedBytes, 0);
        EXPECT_EQ(records[i].totalBytes, estimate);
    }
    int downloading = 0;
    for (const BridgeInstallProgress &record : records) {
        if (record.status != QLatin1String("downloading"))
            continue;
        ++downloading;
        // A running download stops at 99; 100 is kept for the complete record, so a caller never
        // sees a full bar before the install is done.
        EXPECT_LE(record.percent, 99);
    }
    EXPECT_GE(downloading, 2);
    EXPECT_EQ(records.back().status, QStringLiteral("complete"));
    EXPECT_EQ(records.back().percent, 100);

    EXPECT_EQ(readFile(QDir(f.root()).filePath(QStringLiteral("installed_models.json"))),
              QByteArray("[\"omnivoice\"]"));
    EXPECT_EQ(readFile(QDir(f.root()).filePath(QStringLiteral("runtime.marker"))),
              f.bridge->description().runtime.runtimeIdentifier.toUtf8());
    // The identifier spells out each pinned package version, so a changed pin has to be changed
    // here too. The marker file compared above holds exactly this text.
    EXPECT_EQ(f.bridge->description().runtime.runtimeIdentifier,
              QStringLiteral("omnivoice-tts@0.1.4|torch==2.8.0|torchaudio==2.8.0|soundfile==0.13.1|"
                             "librosa==0.11.0|fastapi==0.116.1|uvicorn==0.35.0|pydantic==2.11.7|"
                             "huggingface_hub==0.34.4|tts:omnivoice"));
    static const QRegularExpression requested(QStringLiteral(
        "\\[\\w+ \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\\] Install requested modelID=omnivoice "
        "repoID=k2-fsa/OmniVoice\n"));
    // The request is logged before the launch rotates the log, so it sits in the earlier one.
    EXPECT_TRUE(requested.match(f.logs()).hasMatch()) << f.logs().toStdString();
    // One match over both logs shows that the runtime was set up a single time during the install.
    EXPECT_EQ(f.countInLogs(QStringLiteral("Installing OmniVoice runtime")), 1);
    userPip.expectUnread(f.logs());
    // Looks at the whole container folder, and only now, when the venv, the model, the logs and
    // the token have been written under the umask 022.
    const QStringList exposed = readableByOthers(SpeechStorage::omniVoiceContainerDirectory());
    EXPECT_TRUE(exposed.isEmpty()) << exposed.join(u'\n').toStdString();
    ::umask(previousUmask);
    EXPECT_EQ(manager.installState(QStringLiteral("omnivoice")),
              SpeechModelInstallState::installed);

    // The server was launched exactly as the bridge says, on the namespace's port.
    const std::optional<qint64> pid = f.bridge->serverProcessId();
    ASSERT_TRUE(pid);
    EXPECT_EQ(commandLine(*pid),
              (QStringList{QDir(f.root()).filePath(QStringLiteral("venv/bin/python")),
                           QDir(f.root()).filePath(QStringLiteral("quenla_omnivoice_bridge.py")),
                           QStringLiteral("--port"), QString::number(f.port())}));
    EXPECT_EQ(f.root(),
              QDir(currentEnvironment().dataHome())
                  .filePath(QStringLiteral("Quenla/OmniVoiceBridge/") + f.bridgeNamespace));
    // The token sits beside the server, readable by this user only, never on its command line.
    const QFileInfo token(QDir(f.root()).filePath(QStringLiteral("server.token")));
    EXPECT_EQ(token.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
    // The size counts every byte, so a newline at the end of the token would make it 65.
    EXPECT_EQ(readFile(token.filePath()).size(), 64);
    EXPECT_FALSE(
        commandLine(*pid).join(u' ').contains(QString::fromLatin1(readFile(token.filePath()))));

    // Later starts find the runtime ready: no second install, but the program file is rewritten.
    QFile::remove(QDir(f.root()).filePath(QStringLiteral("quenla_omnivoice_bridge.py")));
    // With the server stopped, the generation below cannot reuse it and has to pass through a full
    // start, the step that writes the program file.
    f.bridge->stopServer(false);
    SpeechGenerationResult result = awaitTask(f.generate(f.request()));
    // The log of that start (now the earlier one) and the current one hold no new install.
    EXPECT_EQ(f.countInLogs(QStringLiteral("Installing OmniVoice runtime")), 0);
    EXPECT_TRUE(
        QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("quenla_omnivoice_bridge.py"))));
    EXPECT_EQ(result.sampleRate, 24000);
    EXPECT_EQ(result.modelName, QStringLiteral("OmniVoice"));
    EXPECT_EQ(result.voiceLabel, QStringLiteral("Default"));
    EXPECT_FALSE(result.samples.empty());
}

TEST(OmniVoiceInstall, aStreamThatStopsBeforeCompletionRecordsNothing)
{
    OmniVoiceBridgeFixture f(OmniVoiceBridgeFixture::Interpreter::fake);
    // The model file has 6000000 bytes and the hub cuts at 1500000, a quarter of the way, so
    // progress is reported before the failure. The restart comes before the manager is made, and
    // startHub() moves the setting to the new port.
    f.startHub({QStringLiteral("--cut-at"), QStringLiteral("1500000")});
    SpeechEngineManager &manager = f.makeManager();
    std::vector<BridgeInstallProgress> records;
    try {
        awaitTask(manager.install(QStringLiteral("omnivoice"),
                                  [&](const BridgeInstallProgress &p) { records.push_back(p); }));
        // FAIL() returns from the test, so the checks after the catch run only when the install
        // did throw.
        FAIL() << "the install succeeded";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 5);
        EXPECT_FALSE(records.empty());
        std::cerr << error.description().toStdString() << "\n";
    }
    EXPECT_FALSE(
        QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("installed_models.json"))));
    // Only the installed state is ruled out; which other state a partly fetched model leaves is
    // not fixed here.
    EXPECT_NE(manager.installState(QStringLiteral("omnivoice")),
              SpeechModelInstallState::installed);
}

TEST(OmniVoiceInstall, aRefusingHubFailsWithItsMessageAlone)
{
    OmniVoiceBridgeFixture f(OmniVoiceBridgeFixture::Interpreter::fake);
    // The hub refuses with the status from the start, so unlike the cut download this failure does
    // not depend on any bytes having come.
    f.startHub({QStringLiteral("--status"), QStringLiteral("401")});
    SpeechEngineManager &manager = f.makeManager();
    try {
        awaitTask(manager.install(QStringLiteral("omnivoice")));
        FAIL() << "the install succeeded";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 5);
        // Matching from the start shows that the bridge puts no words of its own before the hub's
        // message; the rest of the text is left open.
        EXPECT_TRUE(error.description().startsWith(QStringLiteral("401 Client Error")))
            << error.description().toStdString();
    }
    // The repository is named in the log, where the failure is written once, and not in front of
    // the message the user gets.
    EXPECT_EQ(f.countInLogs(QStringLiteral("Install stream threw error repoID=k2-fsa/OmniVoice")),
              1);
}

} // namespace
