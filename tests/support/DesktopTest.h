#pragma once

#include "support/TestDesktop.h"

#include <gtest/gtest.h>

namespace quenla::test {

// A GoogleTest fixture whose cases share one test desktop: it starts before the suite's first
// case and ends after its last, and a case fails at once when it did not start.
class DesktopTest : public testing::Test {
protected:
    static void SetUpTestSuite() { s_desktop = new TestDesktop; }
    static void TearDownTestSuite()
    {
        delete s_desktop;
        s_desktop = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(desktop().ready()) << desktop().failure().toStdString(); }

    static TestDesktop &desktop() { return *s_desktop; }

    // Tab (at most `limit` times) until the focus is on `name`; the object then focused.
    static AccessibleObject tabTo(const QString &name, int limit = 90, bool backwards = false)
    {
        return desktop().tabTo(name, limit, backwards);
    }

    // The showing objects, for a failure message.
    static std::string described() { return desktop().describedTree().toStdString(); }

    // Saves through the program's file dialog (`title`, when given), by its file name field,
    // which has the focus when it opens.
    static void saveThroughDialog(const QString &title, const QString &path)
    {
        if (!title.isEmpty()) {
            const AccessibleObject dialog = desktop().awaitObject(QStringLiteral("dialog"), title);
            ASSERT_TRUE(dialog.isValid()) << "no dialog " << title.toStdString();
        }
        const AccessibleObject field =
            desktop().awaitObject(QStringLiteral("text"), QStringLiteral("File name:"));
        ASSERT_TRUE(field.isValid());
        ASSERT_TRUE(desktop().awaitFocusOn(field));
        desktop().key(QStringLiteral("Ctrl+A"));
        desktop().type(path);
        desktop().key(QStringLiteral("Return"));
    }

    // Types `line` into Create Speech's text, which has the focus when the studio opens, and
    // generates it with Ctrl+Return; returns once it is stored and in the player bar, when the
    // composer takes the next command.
    static void speakInTheComposer(const QString &line)
    {
        ASSERT_EQ(desktop().focused().role, QStringLiteral("text")) << described();
        desktop().type(line);
        desktop().key(QStringLiteral("Ctrl+Return"));
        ASSERT_TRUE(desktop().awaitObject(QStringLiteral("label"), line, 60000).isValid())
            << described();
    }

    // A failed case leaves a screenshot named `prefix` and the case's name.
    void saveScreenshotOfFailure(const QString &prefix)
    {
        if (HasFailure())
            desktop().saveScreenshot(
                QStringLiteral("%1-%2-failed")
                    .arg(prefix,
                         QString::fromLatin1(
                             testing::UnitTest::GetInstance()->current_test_info()->name())));
    }

    // Ends the program of a case, which must exit cleanly; a failed case leaves a screenshot
    // named `prefix` and the case's name.
    void endProgram(const QString &prefix)
    {
        saveScreenshotOfFailure(prefix);
        EXPECT_EQ(desktop().stopProgram(), 0) << desktop().log().right(3000).constData();
    }

private:
    static inline TestDesktop *s_desktop = nullptr;
};

} // namespace quenla::test
