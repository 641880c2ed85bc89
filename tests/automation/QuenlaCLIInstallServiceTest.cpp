/*
 * Checks how the command line client is linked into the user's command folder, and which existing
 * files the installer may replace. The first test uses the default paths under the test's home;
 * the second passes its own link and tool paths and walks one link path through several states.
 * Those states build on each other, so the steps of the second test must keep their order.
 */
#include "automation/QuenlaCLIInstallService.h"

#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quenla;
namespace cli = quenla::QuenlaCLIInstallService;

namespace {

QString readLink(const QString &path)
{
    return QFile::symLinkTarget(path).isEmpty() ? QString() : QFileInfo(path).symLinkTarget();
}

} // namespace

TEST(QuenlaCLIInstallService, linksTheClientOfThisCopyIntoTheUsersCommandFolder)
{
    ASSERT_EQ(cli::linkPath(), QDir::homePath() + QStringLiteral("/.local/bin/quenla"));
    ASSERT_TRUE(QFileInfo(cli::toolPath()).isExecutable()) << cli::toolPath().toStdString();
    EXPECT_FALSE(cli::isInstalled());
    cli::install();
    EXPECT_TRUE(cli::isInstalled());
    // symLinkTarget gives an absolute path, so the expected side goes through cleanPath to compare
    // the two in the same form.
    EXPECT_EQ(readLink(cli::linkPath()), QDir::cleanPath(cli::toolPath()));
    // Installing again renews the same link.
    cli::install();
    EXPECT_TRUE(cli::isInstalled());
    // Hidden and System are needed to see dot files and broken links, which a plain file listing
    // leaves out.
    EXPECT_TRUE(QDir(QDir::homePath() + QStringLiteral("/.local/bin"))
                    .entryList(QDir::Hidden | QDir::System | QDir::Files)
                    .filter(QStringLiteral(".tmp"))
                    .isEmpty());
}

TEST(QuenlaCLIInstallService, replacesOnlyLinksToAnotherCopysClient)
{
    const QString root = test::currentEnvironment().root();
    const QString tool = root + QStringLiteral("/prefix/libexec/quenla/quenla");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(tool).absolutePath()));
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // An empty file with the owner's execute permission is enough of a client for install to
    // accept.
    ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QString link = root + QStringLiteral("/home/.local/bin/quenla");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(link).absolutePath()));

    // A link left by a copy that is gone counts as ours and is replaced.
    ASSERT_TRUE(QFile::link(QStringLiteral("/opt/removed/libexec/quenla/quenla"), link));
    cli::install(link, tool);
    EXPECT_TRUE(cli::isInstalled(link, tool));

    // A relative link is read from the link's own folder.
    QFile::remove(link);
    // From home/.local/bin the three ".." lead to .local, home and then the root, where prefix
    // lies. symlink stores the text as given, which keeps the link relative.
    ASSERT_EQ(
        ::symlink("../../../prefix/libexec/quenla/quenla", QFile::encodeName(link).constData()), 0);
    EXPECT_TRUE(cli::isInstalled(link, tool));

    // Anything else is the user's and stays.
    QFile::remove(link);
    ASSERT_TRUE(QFile::link(QStringLiteral("/usr/bin/env"), link));
    try {
        cli::install(link, tool);
        ADD_FAILURE() << "a foreign link was replaced";
    } catch (const cli::InstallError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("A different file already exists at %1. Move it before "
                                 "installing the Quenla CLI.")
                      .arg(link));
    }
    // The refusal must also leave the old link untouched, so its target is read again after the
    // exception.
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), QStringLiteral("/usr/bin/env"));
    QFile::remove(link);
    QFile regular(link);
    ASSERT_TRUE(regular.open(QIODevice::WriteOnly));
    regular.write("mine");
    regular.close();
    EXPECT_THROW(cli::install(link, tool), cli::InstallError);
    // Four bytes is the length of "mine": the user's file was neither replaced nor emptied.
    EXPECT_EQ(QFileInfo(link).size(), 4);

    try {
        // The regular file is still at the link path, so this call has two reasons to fail. The
        // kind checked below shows that the missing client is the one reported.
        cli::install(link, root + QStringLiteral("/missing/quenla"));
        ADD_FAILURE() << "installed a missing client";
    } catch (const cli::InstallError &error) {
        EXPECT_EQ(error.kind(), cli::InstallError::Kind::helperMissing);
        EXPECT_EQ(error.description(), QStringLiteral("The Quenla CLI is missing from this app "
                                                      "build. Reinstall Quenla and try again."));
    }
}
