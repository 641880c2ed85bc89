/*
 * Puts the screenshot helper through one picture that is saved and two that cannot be, each with
 * its own folder in the environment variable. Failures the helper raises are caught in an array,
 * so the test can inspect them without failing itself. The variable gets its earlier state back
 * after the loop.
 */
#include "support/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QWidget>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The screenshot helper of every widget test: a picture that is not saved fails the test that
// asked for it, instead of handing back a path to nothing.
TEST(Screenshots, aPictureThatIsNotSavedFailsTheTest)
{
    // A regular file cannot hold a folder, so making a path that runs through this one fails.
    const QString blocker = QDir(test::currentEnvironment().tempDir()).filePath("not-a-folder");
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    const QByteArray savedFolder = qgetenv("QUENLA_SCREENSHOT_DIR");

    struct Case {
        const char *name;
        QString folder;
        QSize size;
        const char *reason; // empty: saved
    } cases[] = {
        {"saved", test::currentEnvironment().tempDir() + "/shots", {40, 30}, ""},
        {"folder under a file", blocker + "/shots", {40, 30}, "cannot make the folder"},
        {"nothing to grab",
         test::currentEnvironment().tempDir() + "/shots",
         {0, 0},
         "nothing to grab"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        qputenv("QUENLA_SCREENSHOT_DIR", QFile::encodeName(c.folder));
        QWidget widget;
        widget.resize(c.size);
        testing::TestPartResultArray failures;
        QString path;
        {
            // Failures go to the array only while this reporter lives. Its block ends before the
            // checks below, so that their own failures count against this test.
            testing::ScopedFakeTestPartResultReporter reporter(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                &failures);
            path = test::saveScreenshot(&widget, QStringLiteral("probe"));
        }
        if (QByteArray(c.reason).isEmpty()) {
            EXPECT_EQ(failures.size(), 0);
            EXPECT_TRUE(QFile::exists(path)) << path.toStdString();
        } else {
            ASSERT_EQ(failures.size(), 1);
            EXPECT_TRUE(failures.GetTestPartResult(0).nonfatally_failed());
            EXPECT_NE(std::string(failures.GetTestPartResult(0).message()).find(c.reason),
                      std::string::npos)
                << failures.GetTestPartResult(0).message();
            // Reported at the caller's line, not inside the helper.
            EXPECT_STREQ(failures.GetTestPartResult(0).file_name(), __FILE__);
            EXPECT_TRUE(path.isEmpty());
        }
    }
    // An unset variable reads as a null array, so it is removed again here rather than left set to
    // an empty value.
    if (savedFolder.isNull())
        qunsetenv("QUENLA_SCREENSHOT_DIR");
    else
        qputenv("QUENLA_SCREENSHOT_DIR", savedFolder);
}

} // namespace
