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

private:
    static inline TestDesktop *s_desktop = nullptr;
};

} // namespace quenla::test
