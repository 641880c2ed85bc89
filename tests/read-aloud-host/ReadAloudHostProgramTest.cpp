#include "HostHarness.h"

#include "support/ServiceLockProbe.h"
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quenla::test;

namespace {

const QString kBuild = QStringLiteral(QUENLA_TEST_BINARY_DIR);
// Starts with a slash, as it is appended to a browser's own configuration folder.
const QString kManifest = QStringLiteral("/NativeMessagingHosts/com.quenla.readaloud.json");

// The real program in the test's private profile, with set-up done.
class Program {
public:
    explicit Program(bool automationEnabled, const QString &binary = kBuild + "/bin/quenla")
    {
        // The settings go to the file that the new process reads at its start, so they must be
        // complete before it is launched.
        const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
        QSettings defaults(config + QStringLiteral("/Quenla/Quenla.conf"), QSettings::IniFormat);
        defaults.setValue(QStringLiteral("com.quenla.setupComplete"), true);
        // The value is JSON kept as a string: with `false` it reads
        // {"automationEnabled":false,"defaultModelID":"kokoro"}.
        defaults.setValue(
            QStringLiteral("com.quenla.settings"),
            QString::fromLatin1(R"({"automationEnabled":%1,"defaultModelID":"kokoro"})")
                .arg(automationEnabled ? "true" : "false"));
        // Writes the file now. Otherwise the settings might reach the disk only when `defaults` is
        // destroyed, after the launch.
        defaults.sync();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets the window program run where there is no display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_process.setProcessEnvironment(environment);
        // Errors show up among the test's own output, while standard output is thrown away so that
        // nobody has to read it.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.start(binary, {});
    }
    ~Program()
    {
        // The program is asked to end and has 15 s for it before it is killed. Each test that
        // launches it again relies on the earlier one being gone.
        m_process.terminate();
        if (!m_process.waitForFinished(15000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    bool serving()
    {
        // Launching returns long before the service is ready, so the lock is polled for up to 30
        // s; false means that it was not taken in that time.
        return waitUntil([] { return serviceLockHeld(); }, 30s);
    }

private:
    QProcess m_process;
};

std::string hostPath()
{
    return (kBuild + QStringLiteral("/libexec/quenla/quenla-read-aloud-host")).toStdString();
}

// `index` is the place of the reply among all replies of this host, so calls must come one after
// another with 0, 1, 2 and so on. On a timeout the result is a null value, which makes the
// caller's expectations fail instead of reading past the list.
Json ask(HostProcess &host, const Json &request, std::size_t index)
{
    host.send(request);
    const std::vector<Json> replies = host.waitForReplies(index + 1, 90s);
    return replies.size() > index ? replies[index] : Json();
}

// A missing file gives empty bytes, so this can be polled before the file exists.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ReadAloudHostProgram, readsAloudThroughTheRunningProgram)
{
    Program program(true);
    ASSERT_TRUE(program.serving());
    HostProcess host(hostPath());

    const Json status = ask(host, {{"id", "s"}, {"cmd", "status"}}, 0);
    // The whole object is compared, so an additional field would fail as well.
    EXPECT_EQ(status, Json({{"id", "s"},
                            {"ok", true},
                            {"reason", "ok"},
                            {"version", "0.1.0"},
                            {"defaultModel", "kokoro"}}));

    const Json voices = ask(host, {{"id", "v"}, {"cmd", "voices"}}, 1);
    ASSERT_EQ(voices.value("ok", false), true) << voices.dump();
    ASSERT_FALSE(voices["voices"].empty());
    for (const Json &voice : voices["voices"]) {
        // Five fields in total and five names checked below: a voice has these and no others.
        EXPECT_EQ(voice.size(), 5u);
        for (const char *field : {"id", "name", "language", "gender", "kind"})
            EXPECT_TRUE(voice[field].is_string()) << voice.dump();
    }

    // A number serves as the id here, where the requests before used strings. The speed of 3 is
    // above the 2.00 that the host's own tests expect to be handed on, so the real client is tried
    // with a limited value.
    const Json spoken =
        ask(host, {{"id", 1}, {"cmd", "speak"}, {"text", "Hello there"}, {"speed", 3}}, 2);
    ASSERT_EQ(spoken.value("ok", false), true) << spoken.dump().substr(0, 400);
    EXPECT_EQ(spoken["mime"], "audio/mp4");
    EXPECT_GT(spoken["duration"].get<double>(), 0);
    // Audio short enough for a single reply carries no slice number.
    EXPECT_FALSE(spoken.contains("part"));
    // The audio goes through a file because ffprobe is given a path. It checks independently that
    // the bytes are what "mime" claims.
    const QString audioPath = currentEnvironment().root() + QStringLiteral("/spoken.m4a");
    QFile audio(audioPath);
    ASSERT_TRUE(audio.open(QIODevice::WriteOnly));
    audio.write(QByteArray::fromStdString(base64Decode(spoken["audio"])));
    audio.close();
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("stream=codec_name:format=format_name"), QStringLiteral("-of"),
                 QStringLiteral("json"), audioPath});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QJsonObject described = QJsonDocument::fromJson(probe.readAllStandardOutput()).object();
    EXPECT_EQ(described.value("streams")[0]["codec_name"].toString(), QStringLiteral("aac"));
    // ffprobe names several related formats in one text separated by commas, hence a search and no
    // comparison.
    EXPECT_TRUE(described.value("format")["format_name"].toString().contains("mp4"));

    const QString folder = automationRoot() + QStringLiteral("/read-aloud");
    struct stat info {};
    // lstat looks at the entry itself, so a link to a private folder elsewhere would not pass. The
    // mask 07777 drops the file type and leaves the permission bits.
    ASSERT_EQ(::lstat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    // The audio has been sent, so nothing of the request may remain; hidden and special files
    // count too.
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty());

    host.closeInput();
    // The exit is awaited before the checks below, so that they cover the complete output.
    EXPECT_EQ(host.waitForExit(), 0);
    EXPECT_TRUE(host.onlyFrames());
    EXPECT_EQ(host.standardError(), "");
}

TEST(ReadAloudHostProgram, saysWhenAutomationIsSwitchedOff)
{
    Program program(false);
    // The service takes its lock even with automation off. The refusal thus comes from the
    // program's answer and not from a host that finds nothing running.
    ASSERT_TRUE(program.serving());
    HostProcess host(hostPath());
    const Json status = ask(host, {{"id", 1}, {"cmd", "status"}}, 0);
    EXPECT_EQ(status["ok"], false);
    EXPECT_EQ(status["reason"], "automation_disabled");
    // A status tells its state by "reason" alone; the refused speak request below also carries a
    // sentence for the user.
    EXPECT_FALSE(status.contains("error"));
    const Json spoken = ask(host, {{"id", 2}, {"cmd", "speak"}, {"text", "Hello"}}, 1);
    EXPECT_EQ(
        spoken,
        Json({{"id", 2},
              {"ok", false},
              {"reason", "automation_disabled"},
              {"error", "Automation is disabled. Enable it in Quenla Settings > Automation."}}));
}

TEST(ReadAloudHostProgram, registersTheHostWithTheBrowsersAtLaunch)
{
    const QString home = QDir::homePath();
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The folders stand for installed browsers and must exist before the launch. The one for
    // microsoft-edge is left out until the second launch.
    QDir().mkpath(config + QStringLiteral("/chromium"));
    QDir().mkpath(home + QStringLiteral("/.mozilla"));
    const QString chrome = config + QStringLiteral("/google-chrome") + kManifest;
    const QString chromium = config + QStringLiteral("/chromium") + kManifest;
    const QString edge = config + QStringLiteral("/microsoft-edge") + kManifest;
    const QString firefox =
        home + QStringLiteral("/.mozilla/native-messaging-hosts/com.quenla.readaloud.json");
    const QString host =
        QDir::cleanPath(kBuild + QStringLiteral("/libexec/quenla/quenla-read-aloud-host"));
    {
        // Just the Firefox manifest is waited for; the others are read when the block has ended
        // the program, so they must be in place by then.
        Program program(true);
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(firefox); }, 30s));
    }
    const QByteArray written = contents(chrome);
    EXPECT_EQ(contents(chromium), written);
    EXPECT_TRUE(written.endsWith("}\n") && !written.endsWith("\n\n"));
    const QJsonObject manifest = QJsonDocument::fromJson(written).object();
    EXPECT_EQ(manifest.value("path").toString(), host);
    // The order of the keys is checked in the raw bytes, because a parsed QJsonObject no longer
    // shows it.
    EXPECT_TRUE(written.indexOf("\"allowed_origins\"") < written.indexOf("\"description\"") &&
                written.indexOf("\"name\"") < written.indexOf("\"path\"") &&
                written.indexOf("\"path\"") < written.indexOf("\"type\""));
    // Also on raw bytes: a path written with escaped slashes would parse to the same value but
    // fail here.
    EXPECT_TRUE(written.contains(QFile::encodeName(host)));
    const QJsonObject mozilla = QJsonDocument::fromJson(contents(firefox)).object();
    // Firefox names its permitted callers under another key than the "allowed_origins" of the
    // Chromium family.
    EXPECT_TRUE(mozilla.contains("allowed_extensions"));
    EXPECT_EQ(mozilla.value("path").toString(), host);

    // Launched again, with a browser more: only the new one is written.
    const QDateTime chromeWritten = QFileInfo(chrome).lastModified();
    // Times are noted between the launches; a rewrite with equal content would still change them.
    const QDateTime firefoxWritten = QFileInfo(firefox).lastModified();
    QDir().mkpath(config + QStringLiteral("/microsoft-edge"));
    {
        Program program(true);
        // The new manifest shows that this launch did its registration, so the unchanged times
        // below mean something.
        ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(edge); }, 30s));
    }
    EXPECT_EQ(QFileInfo(chrome).lastModified(), chromeWritten);
    EXPECT_EQ(QFileInfo(firefox).lastModified(), firefoxWritten);

    // A copy of the program in another folder takes the browsers with it.
    const QString copy = currentEnvironment().root() + QStringLiteral("/copy");
    QDir().mkpath(copy + QStringLiteral("/bin"));
    QDir().mkpath(copy + QStringLiteral("/libexec/quenla"));
    // Links to the same files where the file system allows, else copies: /proc/self/exe names
    // the copy either way.
    for (const char *file :
         {"/bin/quenla", "/libexec/quenla/quenla-read-aloud-host", "/libexec/quenla/quenla"})
        ASSERT_TRUE(::link(QFile::encodeName(kBuild + QLatin1String(file)).constData(),
                           QFile::encodeName(copy + QLatin1String(file)).constData()) == 0 ||
                    QFile::copy(kBuild + QLatin1String(file), copy + QLatin1String(file)))
            << file;
    // These folders are linked as a whole; the copied program finds them beside its own bin
    // folder.
    for (const char *folder : {"/share", "/lib"})
        ASSERT_TRUE(QFile::link(kBuild + QLatin1String(folder), copy + QLatin1String(folder)));
    {
        Program program(true, copy + QStringLiteral("/bin/quenla"));
        // The manifest exists from before, so the wait is for the new path in its content. This
        // also covers Firefox, which the loop below leaves out.
        ASSERT_TRUE(waitUntil(
            [&] { return contents(firefox).contains(QFile::encodeName(copy + "/libexec")); }, 30s));
    }
    for (const QString &path : {chrome, chromium, edge})
        EXPECT_EQ(QJsonDocument::fromJson(contents(path)).object().value("path").toString(),
                  copy + QStringLiteral("/libexec/quenla/quenla-read-aloud-host"));
}
