/*
 * Checks how pythonExecutable fetches uv from a local HTTP server, verifies it and uses it to
 * install an interpreter. The fixture builds the release directories, serves them and passes the
 * expected digest through the settings; serve() then picks the variant to download. The tests
 * compare the returned path or error with the files under the runtime root and with the install
 * count in the uv log.
 */
#include "BridgeTestSupport.h"

#include "bridges/ManagedPythonRuntime.h"
#include "foundation/QuenlaError.h"

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The uv release server stand-in: the right archive, other bytes, and nothing at all.
struct ReleaseFixture {
    // The order counts: the script has to finish before its digest can be read.
    ReleaseFixture()
        : tempRoot(currentEnvironment().tempDir())
        , settings(QDir(tempRoot).filePath(QStringLiteral("settings.conf")),
                   QDir(tempRoot).filePath(QStringLiteral("no-policy.conf")))
    {
        const QString releases = QDir(tempRoot).filePath(QStringLiteral("releases"));
        QProcess make;
        make.start(standin(QStringLiteral("make_uv_release.sh")), {releases});
        EXPECT_TRUE(make.waitForFinished(30000));
        digest = QString::fromLatin1(make.readAllStandardOutput().split('\n').first().trimmed());
        // Port 0 lets the system choose a free port, which serve() later asks for. The -u flag
        // turns off Python's output buffering, so what the server prints arrives at once.
        server = std::make_unique<StandIn>(
            kPython,
            QStringList{QStringLiteral("-u"), QStringLiteral("-m"), QStringLiteral("http.server"),
                        QStringLiteral("--bind"), QStringLiteral("127.0.0.1"), QStringLiteral("0"),
                        QStringLiteral("--directory"), releases});
        uvLog = QDir(tempRoot).filePath(QStringLiteral("uv.log"));
        qputenv("QUENLA_FAKE_UV_LOG", QFile::encodeName(uvLog));
        settings.setValue(QString::fromLatin1(kUVDigestSetting), digest);
        runtime = std::make_unique<ManagedPythonRuntime>(
            QDir(tempRoot).filePath(QStringLiteral("ManagedRuntime")), settings);
    }
    void serve(const char *variant)
    {
        settings.setValue(QString::fromLatin1(kUVReleaseBaseSetting),
                          QStringLiteral("http://127.0.0.1:%1/%2")
                              .arg(server->port())
                              .arg(QLatin1String(variant)));
    }
    QString root() const { return runtime->runtimeRoot(); }
    int installs() const { return int(readFile(uvLog).count("python install 3.12")); }
    QStringList staging() const
    {
        return QDir(root()).entryList({QStringLiteral("uv-staging-*")}, QDir::Dirs | QDir::Hidden);
    }

    QString tempRoot;
    // Must stay declared after tempRoot: members are initialised in declaration order, and both
    // settings paths are built from tempRoot.
    DefaultsStore settings;
    QString digest;
    QString uvLog;
    std::unique_ptr<StandIn> server;
    // Declared last, so it is destroyed first, while the server and settings it was set up with
    // still exist.
    std::unique_ptr<ManagedPythonRuntime> runtime;
};

TEST(ManagedPythonRuntime, theRightArchiveInstallsUvAndTwoCallersShareOneInterpreterInstall)
{
    ReleaseFixture f;
    f.serve("good");
    QStringList texts;
    std::optional<QString> first, second;
    // The result is written through a reference, so first and second have to outlive the
    // coroutine. An empty optional means that the request is still pending.
    auto ask = [&](std::optional<QString> &into) -> QCoro::Task<void> {
        auto request = f.runtime->pythonExecutable(12, [&](const QString &t) { texts.append(t); });
        into = co_await std::move(request);
    };
    auto a = ask(first);
    auto b = ask(second);
    ASSERT_TRUE(waitFor([&] { return first && second; }, 30000));
    EXPECT_EQ(first, second);
    // Both requests were started before either was waited for, yet the log shows a single install
    // and both got the same path.
    EXPECT_EQ(f.installs(), 1);
    EXPECT_TRUE(
        first->endsWith(QStringLiteral("python/cpython-3.12-linux-x86_64-gnu/bin/python3.12")));

    struct stat uv;
    ASSERT_EQ(
        ::stat(QFile::encodeName(QDir(f.root()).filePath(QStringLiteral("bin/uv"))).constData(),
               &uv),
        0);
    EXPECT_EQ(uv.st_mode & 07777, 0755u);
    const QByteArray marker = readFile(QDir(f.root()).filePath(QStringLiteral("uv.marker")));
    EXPECT_EQ(marker, "uv@0.12.5|sha256:" + f.digest.toLatin1());
    EXPECT_EQ(marker.size(), 81);
    EXPECT_TRUE(f.staging().isEmpty());
    // Only the first text is checked, since both callers append to the same list.
    EXPECT_EQ(texts.first(), QStringLiteral("Preparing Quenla's private Python runtime\u2026"));

    // Installed: found at once, without uv.
    texts.clear();
    EXPECT_EQ(awaitTask(f.runtime->pythonExecutable(12)), f.runtime->installedPythonExecutable(12));
    EXPECT_EQ(f.installs(), 1);
}

TEST(ManagedPythonRuntime, aWrongOrMissingArchiveInstallsNothing)
{
    struct Case {
        const char *variant;
        int code;
        QString description;
    };
    const Case cases[] = {
        {"bad", 5,
         QStringLiteral("Quenla rejected the private Python runtime download because its security "
                        "checksum did not match.")},
        {"missing", 4,
         QStringLiteral(
             "Quenla's private Python runtime download returned an invalid server response.")},
    };
    for (const Case &c : cases) {
        // A new fixture for each case gives it its own runtime and server.
        ReleaseFixture f;
        f.serve(c.variant);
        try {
            awaitTask(f.runtime->pythonExecutable(12));
            // ADD_FAILURE records the failure without leaving the function, so the remaining case
            // still runs.
            ADD_FAILURE() << c.variant << " installed";
        } catch (const QuenlaError &error) {
            EXPECT_EQ(error.domain(), QStringLiteral("ManagedPythonRuntime"));
            EXPECT_EQ(error.code(), c.code) << c.variant;
            EXPECT_EQ(error.description(), c.description);
        }
        // After either failure there is no uv binary, no staging directory and no logged install,
        // so uv was never run to fetch an interpreter.
        EXPECT_FALSE(QFileInfo::exists(QDir(f.root()).filePath(QStringLiteral("bin/uv"))));
        EXPECT_TRUE(f.staging().isEmpty());
        EXPECT_EQ(f.installs(), 0);
    }
    ReleaseFixture f;
    // Version 11 ends in a QuenlaError; only the type is checked, not the code or text.
    EXPECT_THROW(awaitTask(f.runtime->pythonExecutable(11)), QuenlaError);
}

} // namespace
