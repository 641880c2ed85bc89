#include "ui/shell/FirstFrameWatch.h"

#include <QPaintEvent>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// Content that paints all of itself, as the studio's pages do.
class OpaqueContent : public QWidget {
public:
    OpaqueContent()
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAutoFillBackground(true);
    }
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

// A window whose content covers it whole is never sent a paint of its own; its first frame is
// still told, once, and only after the content has painted.
TEST(FirstFrameWatch, toldOnceAfterTheContentOfAWindowItCoversWholeHasPainted)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new OpaqueContent;
    layout->addWidget(content);
    window.resize(400, 300);
    window.show();
    int told = 0;
    int paintsWhenTold = -1;
    new FirstFrameWatch(window, [&] {
        ++told;
        paintsWhenTold = content->paints;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return told > 0; }, 10000));
    EXPECT_GT(paintsWhenTold, 0);

    // Later frames are not first frames.
    window.hide();
    window.show();
    content->update();
    ASSERT_TRUE(QTest::qWaitFor([&] { return content->paints > paintsWhenTold; }, 10000));
    QTest::qWait(0);
    EXPECT_EQ(told, 1);
}
