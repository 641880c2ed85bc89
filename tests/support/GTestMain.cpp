#include "support/TestEnvironment.h"
#include "ui/design/DesignAnimation.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Every test gets its own private folders, made before the test body and removed after it.
class IsolationListener : public testing::EmptyTestEventListener {
public:
    void OnTestStart(const testing::TestInfo &) override
    {
        m_environment = std::make_unique<quenla::test::IsolatedEnvironment>();
    }
    void OnTestEnd(const testing::TestInfo &) override { m_environment.reset(); }

private:
    std::unique_ptr<quenla::test::IsolatedEnvironment> m_environment;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    testing::InitGoogleTest(&argc, argv);
    // Created before any test so that widgets, timers and event loops work everywhere.
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Quenla"));
    QApplication::setOrganizationName(QStringLiteral("Quenla"));
    // Transitions end at once: a test waits for states, never for motion.
    quenla::DesignAnimation::setMotionEnabled(false);
    testing::UnitTest::GetInstance()->listeners().Append(new IsolationListener);
    return RUN_ALL_TESTS();
}
