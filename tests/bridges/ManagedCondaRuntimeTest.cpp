/*
 * Drives the conda runtime's createEnvironment against a local release server and a fake
 * micromamba that logs its runs. The fixture supplies a small lockfile and settings; the tests
 * then judge the outcome from the log, the files left on disk, the progress texts and the error
 * text. They cover falling back from a mirror, rejecting a wrong archive, running creations one at
 * a time and rewriting lockfile lines for a mirror. Settings and environment variables are put in
 * place before the creation they should affect.
 */
#include "TorchBridgeFixture.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

struct CondaFixture : TorchBridgeFixture {
    CondaFixture()
        : TorchBridgeFixture(TorchBridgeProfile::chatterbox())
    {
        startReleaseServer();
        lockfile = QDir(tempRoot).filePath(QStringLiteral("torch-linux-64.conda.lock"));
        // The package URL starts with the public host set below, so a configured mirror has a line
        // to rewrite. Without that match the mirrored and shipped lockfiles would hold the same
        // URLs.
        writeFile(
            lockfile,
            "@EXPLICIT\nhttps://conda.example/conda-forge/linux-64/python-3.12.16.conda#abc\n");
        settings.setValue(QString::fromLatin1(kCondaPublicHostSetting),
                          QStringLiteral("https://conda.example"));
    }
    QString prefix(const QString &name) const { return QDir(tempRoot).filePath(name); }
    // The create runs the fake logged: (start, end, arguments).
    std::vector<std::tuple<double, double, QString>> creates() const
    {
        std::vector<std::tuple<double, double, QString>> found;
        for (const QString &line : lines(micromambaLog)) {
            // A log line holds start, end and then the arguments, split by single spaces. For
            // example, "1.0 1.6 create --yes" becomes (1.0, 1.6, "create --yes"). The size check
            // keeps parts[2] in range for short or empty lines, and runs of other commands, such
            // as clean, are skipped.
            const QStringList parts = line.split(u' ');
            if (parts.size() > 2 && parts[2] == QLatin1String("create"))
                found.emplace_back(parts[0].toDouble(), parts[1].toDouble(),
                                   parts.mid(2).join(u' '));
        }
        return found;
    }
    QString lockfile;
};

void expectNoLeftovers(const QString &root)
{
    // Hidden is needed because entryList would otherwise leave out the ".download-" names, which
    // start with a dot. Only the top level of root is searched.
    const QStringList left =
        QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString &entry : left) {
        EXPECT_FALSE(entry.startsWith(QStringLiteral("micromamba-staging-")))
            << entry.toStdString();
        EXPECT_FALSE(entry.startsWith(QStringLiteral("mirrored-"))) << entry.toStdString();
        EXPECT_FALSE(entry.startsWith(QStringLiteral(".download-"))) << entry.toStdString();
    }
}

TEST(ManagedCondaRuntime, aMirrorThatFailsFallsBackToTheReleaseAndTheShippedLockfile)
{
    CondaFixture f;
    // The mirror has no archive (a 404) and its rewritten lockfile fails to build.
    f.settings.setValue(QString::fromLatin1(kCondaMirrorSetting),
                        f.releaseURL(QStringLiteral("missing/quenla-fail")));
    // Order matters here: the mirror is tried first and the release base second. The mirror's URL
    // has an extra "micromamba" path segment before the version; the release base is followed by
    // the version directly.
    EXPECT_EQ(f.conda->micromambaArchiveURLs(),
              (QStringList{f.releaseURL(QStringLiteral("missing/quenla-fail")) +
                               "/micromamba/2.10.0-0/micromamba-linux-64.tar.bz2",
                           f.releaseURL(QStringLiteral("good")) +
                               "/2.10.0-0/micromamba-linux-64.tar.bz2"}));
    std::vector<QString> progress;
    awaitTask(f.conda->createEnvironment(f.prefix(QStringLiteral("env")), f.lockfile,
                                         [&](const QString &text) { progress.push_back(text); }));

    const QString micromamba =
        QDir(f.conda->runtimeRoot()).filePath(QStringLiteral("bin/micromamba"));
    EXPECT_TRUE(QFileInfo(micromamba).isExecutable());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(micromamba).constData(), &info), 0);
    // The mask 07777 keeps the setuid, setgid and sticky bits as well as the permissions, so this
    // demands exactly 0755 with none of those bits set.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(readFile(QDir(f.conda->runtimeRoot()).filePath(QStringLiteral("micromamba.marker"))),
              ("micromamba@2.10.0|sha256:" + f.micromambaDigest).toUtf8());
    const auto creates = f.creates();
    // One createEnvironment call leads to two create runs: the first with the rewritten lockfile,
    // which fails, the second with the shipped one.
    ASSERT_EQ(creates.size(), 2u);
    // The temporary lockfile's name has 36 uppercase hex digits or hyphens before the original
    // file name. The final $ also requires --file and its path to be the last arguments.
    static const QRegularExpression mirrored(
        QStringLiteral("--file .*/mirrored-[0-9A-F-]{36}-torch-linux-64\\.conda\\.lock$"));
    EXPECT_TRUE(mirrored.match(std::get<2>(creates[0])).hasMatch())
        << std::get<2>(creates[0]).toStdString();
    EXPECT_EQ(std::get<2>(creates[1]), QStringLiteral("create --yes --no-rc --prefix %1 --file %2")
                                           .arg(f.prefix(QStringLiteral("env")), f.lockfile));
    // The tarball cleanup has to be the last logged run, so it comes after the create that
    // succeeded.
    EXPECT_TRUE(TorchBridgeFixture::lines(f.micromambaLog)
                    .last()
                    .endsWith(QStringLiteral("clean --tarballs --yes --no-rc")));
    EXPECT_TRUE(QFileInfo::exists(QDir(f.prefix(QStringLiteral("env")))
                                      .filePath(QStringLiteral(".quenla-environment-complete"))));
    // Each text is reported once, although two archive URLs and two create runs were needed.
    EXPECT_EQ(progress, (std::vector<QString>{
                            QStringLiteral("Preparing Quenla's private PyTorch runtime\u2026"),
                            QStringLiteral("Downloading PyTorch (one-time)\u2026")}));
    expectNoLeftovers(f.conda->runtimeRoot());
}

TEST(ManagedCondaRuntime, aWrongArchiveIsRejectedAndNothingIsUnpacked)
{
    CondaFixture f;
    // No mirror is set in this test, so there is no other source to fall back from, and the
    // checksum error itself reaches the caller.
    f.settings.setValue(QString::fromLatin1(kMicromambaReleaseBaseSetting),
                        f.releaseURL(QStringLiteral("bad")));
    try {
        awaitTask(f.conda->createEnvironment(f.prefix(QStringLiteral("env")), f.lockfile));
        FAIL() << "a wrong archive was accepted";
    } catch (const QuenlaError &error) {
        EXPECT_EQ(error.code(), 5);
        EXPECT_EQ(error.description(),
                  QStringLiteral("Quenla rejected the private PyTorch runtime download "
                                 "because its security checksum did not match."));
    }
    EXPECT_FALSE(
        QFileInfo::exists(QDir(f.conda->runtimeRoot()).filePath(QStringLiteral("bin/micromamba"))));
    expectNoLeftovers(f.conda->runtimeRoot());
}

TEST(ManagedCondaRuntime, creationsRunOneAfterAnotherAndAFailureQuotesTheEndOfItsOutput)
{
    CondaFixture f;
    // The delay stretches each run, so that two overlapping creations would show up in the logged
    // times.
    qputenv("QUENLA_FAKE_MICROMAMBA_DELAY", "0.6");
    // 5000 characters is well above the 2000 that the error text may quote, which forces the
    // output to be cut.
    qputenv("QUENLA_FAKE_MICROMAMBA_OUTPUT_CHARS", "5000");
    const QString failing = QDir(f.tempRoot).filePath(QStringLiteral("failing.lock"));
    writeFile(failing, "#fail\n");
    std::optional<QString> firstError;
    bool secondDone = false;
    // The lambda is a named local because a coroutine lambda reads its captures through the
    // closure object, which must still exist when the coroutine resumes. The error is caught
    // inside, so the wait below can see it in firstError.
    auto first = [&]() -> QCoro::Task<void> {
        try {
            auto create = f.conda->createEnvironment(f.prefix(QStringLiteral("one")), failing);
            co_await std::move(create);
        } catch (const QuenlaError &error) {
            firstError = error.description();
        }
    };
    auto second = [&]() -> QCoro::Task<void> {
        auto create = f.conda->createEnvironment(f.prefix(QStringLiteral("two")), f.lockfile);
        co_await std::move(create);
        secondDone = true;
    };
    // A QCoro task starts running when it is called, so both creations are under way before the
    // wait begins.
    auto a = first();
    auto b = second();
    ASSERT_TRUE(waitFor([&] { return firstError && secondDone; }, 60000));
    const auto creates = f.creates();
    ASSERT_EQ(creates.size(), 2u);
    // The first run must end no later than the second starts. Runs at (1.0, 1.6) and (1.6, 2.2)
    // pass, while a second start at 1.2 fails.
    EXPECT_LE(std::get<1>(creates[0]), std::get<0>(creates[1]));
    const QString prefix = QStringLiteral("Quenla could not set up PyTorch for this computer.\n\n");
    ASSERT_TRUE(firstError->startsWith(prefix));
    // Of the 5000 characters only the last 2000 are kept, not counting the fixed prefix. The "END"
    // check below proves that the tail was kept and not the beginning.
    EXPECT_EQ(firstError->size() - prefix.size(), 2000);
    EXPECT_TRUE(firstError->endsWith(QStringLiteral("END")));
    // The failed creation leaves no prefix directory behind, and its failure does not stop the
    // second one from completing.
    EXPECT_FALSE(QFileInfo::exists(f.prefix(QStringLiteral("one"))));
    EXPECT_TRUE(QFileInfo::exists(QDir(f.prefix(QStringLiteral("two")))
                                      .filePath(QStringLiteral(".quenla-environment-complete"))));
}

// A URL is rewritten only when the host stands at the very start of a line, so the comment line,
// the indented line and the other host stay as they are. The host is given with a trailing slash
// and the mirror without one, yet the result has a single slash between mirror and path. The "#1"
// suffix and the missing final newline are preserved.
TEST(ManagedCondaRuntime, onlyLinesOfThePublicHostMoveToTheMirror)
{
    const QString text =
        QStringLiteral("# https://conda.example/keep\n@EXPLICIT\n"
                       "https://conda.example/conda-forge/linux-64/numpy.conda#1\n"
                       "  https://conda.example/indented\nhttps://other.example/x.conda");
    EXPECT_EQ(
        ManagedCondaRuntime::mirroredLockfile(
            text, QStringLiteral("https://mirror.example/intel-runtime"),
            QStringLiteral("https://conda.example/")),
        QStringLiteral("# https://conda.example/keep\n@EXPLICIT\n"
                       "https://mirror.example/intel-runtime/conda-forge/linux-64/numpy.conda#1\n"
                       "  https://conda.example/indented\nhttps://other.example/x.conda"));
    // Output that is only whitespace counts as empty, so the prefix comes back alone, without the
    // blank line that normally separates it from quoted output.
    EXPECT_EQ(ManagedCondaRuntime::failureDescription(QStringLiteral("P."), QStringLiteral("  \n")),
              QStringLiteral("P."));
}

} // namespace
