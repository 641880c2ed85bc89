/*
 * Checks the small parts of the onboarding screens on their own: chip selection, the wrapping
 * layout, glass group spacing, entrance effects and symbol names. The layout cases place
 * fixed-size boxes and compare positions worked out by hand. The entrance case depends on order,
 * since an item is prepared before its parent is shown and inspected while its effect comes and
 * goes. The last case reads the source folders, so a dotted symbol name added there is tested
 * without a change here.
 */
#include "ui/onboarding/Entrance.h"
#include "ui/onboarding/OBChip.h"
#include "ui/onboarding/OBFlowLayout.h"
#include "ui/onboarding/OBGlassGroup.h"

#include "ui/design/DesignAnimation.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/ReduceMotion.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace quenla;

namespace {

// The parent owns the box and frees it with the host, so the tests keep bare pointers. A fixed
// size stops the layout from stretching it, which keeps the expected coordinates exact.
QWidget *box(QWidget *parent, int width, int height)
{
    auto *widget = new QWidget(parent);
    widget->setFixedSize(width, height);
    return widget;
}

} // namespace

TEST(OBChip, reportsClicksAndLeavesTheSelectionToItsCaller)
{
    OBChip chip(QStringLiteral("Audiobooks"));
    chip.show();
    QSignalSpy clicks(&chip, &QAbstractButton::clicked);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 1);
    // The chip does not toggle itself: it stays unselected until setSelected is called, and a
    // click on a selected chip does not clear it. A caller that wants a toggle handles the click.
    EXPECT_FALSE(chip.isSelected());
    chip.setSelected(true);
    QTest::mouseClick(&chip, Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_TRUE(chip.isSelected());
    QAccessibleInterface *element = QAccessible::queryAccessibleInterface(&chip);
    ASSERT_NE(element, nullptr);
    EXPECT_TRUE(element->state().checked);
    EXPECT_EQ(element->text(QAccessible::Name), QStringLiteral("Audiobooks"));
    const QFontMetrics metrics(QuenlaDesign::systemFont(13, QFont::Medium));
    EXPECT_EQ(chip.sizeHint(), QSize(metrics.horizontalAdvance(QStringLiteral("Audiobooks")) + 26,
                                     metrics.height() + 14));
}

TEST(OBFlowLayout, wrapsByTheRowsItMakes)
{
    {
        QWidget host;
        auto *flow = new OBFlowLayout(10, &host);
        EXPECT_EQ(flow->sizeHint(), QSize(0, 0));
    }
    {
        // Ten items of 100: five fit in the open width of 600 (540), the sixth starts a row.
        QWidget host;
        auto *flow = new OBFlowLayout(10, &host);
        for (int i = 0; i < 10; ++i)
            flow->addWidget(box(&host, 100, 30));
        EXPECT_EQ(flow->sizeHint(), QSize(540, 70));
        // Three items need 3 * 100 + 2 * 10 = 320 and a fourth would need 430, so a width of 330
        // gives rows of 3, 3, 3 and 1.
        EXPECT_EQ(flow->heightForWidth(330), 4 * 30 + 3 * 10);
    }
    {
        // Wider than the width: alone at the start of the first row, no empty row before it.
        QWidget host;
        auto *flow = new OBFlowLayout(8, &host);
        QWidget *wide = box(&host, 500, 20);
        QWidget *next = box(&host, 50, 20);
        flow->addWidget(wide);
        flow->addWidget(next);
        flow->setGeometry(QRect(0, 0, 300, 100));
        EXPECT_EQ(wide->geometry().topLeft(), QPoint(0, 0));
        EXPECT_EQ(next->geometry().topLeft(), QPoint(0, 28));
    }
    {
        // Mixed heights sit at the top of their row; the next row starts below the tallest.
        QWidget host;
        auto *flow = new OBFlowLayout(6, &host);
        QWidget *low = box(&host, 60, 20);
        QWidget *tall = box(&host, 60, 44);
        QWidget *below = box(&host, 60, 20);
        flow->addWidget(low);
        flow->addWidget(tall);
        flow->addWidget(below);
        // Two boxes take 60 + 6 + 60 = 126 of the 130, so the third wraps; its top is the tall
        // box's 44 plus the spacing of 6.
        flow->setGeometry(QRect(0, 0, 130, 100));
        EXPECT_EQ(low->geometry().top(), 0);
        EXPECT_EQ(tall->geometry().topLeft(), QPoint(66, 0));
        EXPECT_EQ(below->geometry().topLeft(), QPoint(0, 50));
    }
}

TEST(OBGlassGroup, rowsItsControlsWithTheSpacing)
{
    OBGlassGroup group(24);
    EXPECT_EQ(group.row()->spacing(), 24);
}

TEST(Entrance, showsAtOnceWithReduceMotionAndRunsOncePerWidget)
{
    DesignAnimation::setMotionEnabled(true);
    // The guard runs on each way out of the test, a failed assertion included, so motion does not
    // stay on for tests that follow.
    const auto motionOff = qScopeGuard([] { DesignAnimation::setMotionEnabled(false); });
    ReduceMotion motion;
    {
        motion.setOn(true);
        QWidget item;
        entrance(motion, &item, 3);
        EXPECT_TRUE(entranceShown(&item));
        EXPECT_EQ(item.graphicsEffect(), nullptr);
    }
    motion.setOn(false);
    QWidget parent;
    auto *item = new QWidget(&parent);
    item->resize(50, 50);
    entrance(motion, item, 0, 0.0, 0.0);
    EXPECT_FALSE(entranceShown(item));
    EXPECT_NE(item->graphicsEffect(), nullptr);
    // The next check runs without a turn of the event loop, so the state has to flip during show()
    // itself, not when the animation ends.
    parent.show();
    EXPECT_TRUE(entranceShown(item));
    // Once in place, the item draws without the effect again.
    QTRY_VERIFY_WITH_TIMEOUT(item->graphicsEffect() == nullptr, 5000);
    item->hide();
    item->show();
    entrance(motion, item, 0, 0.0, 0.0);
    EXPECT_EQ(item->graphicsEffect(), nullptr);
    EXPECT_TRUE(entranceShown(item));
}

TEST(OnboardingSymbols, everyNamedSymbolShipsUnderItsOwnName)
{
    // The pattern needs at least one dot: "play.fill" is found in the sources but "hourglass" is
    // not, so one-word names are listed by hand. The raw string has its own delimiter because the
    // pattern contains a closing bracket followed by a quote, which would end a plain one.
    static const QRegularExpression literal(
        QStringLiteral(R"re(QStringLiteral\("([a-z][a-z0-9]*(?:\.[a-z0-9]+)+)"\))re"));
    QStringList names = {QStringLiteral("waveform"), QStringLiteral("keyboard"),
                         QStringLiteral("hourglass"), QStringLiteral("terminal")};
    for (const char *folder : {"ui/onboarding", "ui/settings", "onboarding"}) {
        // Without a subdirectory flag the iterator reads just the files directly in each folder.
        QDirIterator files(QStringLiteral(QUENLA_SOURCE_DIR "/") + QLatin1String(folder),
                           {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            for (const auto &match : literal.globalMatch(text))
                names.append(match.captured(1));
        }
    }
    for (const char *named :
         {"hourglass", "waveform.circle.fill", "play.rectangle.fill", "mic.fill", "book.fill",
          "graduationcap.fill", "gamecontroller.fill", "arrow.triangle.2.circlepath", "lock.shield",
          "lock.shield.fill", "arrow.up.doc", "terminal", "doc.on.doc", "arrow.up.right.square",
          "app.badge", "checkmark.seal", "hand.raised"})
        names.append(QLatin1String(named));
    names.removeDuplicates();
    for (const QString &name : names) {
        // File names and extensions are not symbols.
        if (name.endsWith(QLatin1String(".png")) || name.endsWith(QLatin1String(".mp3")) ||
            name.startsWith(QLatin1String("org.")) || name.startsWith(QLatin1String("com.")) ||
            name.startsWith(QLatin1String("quenla.")))
            continue;
        EXPECT_EQ(QuenlaIcons::resolvedSymbol(name), name);
    }
}
