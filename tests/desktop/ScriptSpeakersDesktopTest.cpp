// The script editor and its speakers as a screen reader and a pair of hands meet them on the
// test desktop: what the script's text reads as, the statistics under it at the window's default
// and smallest sizes, and the voice picker a speaker's row opens.
#include "support/DesktopTest.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using quenla::test::AccessibleObject;
using quenla::test::TestDesktop;

namespace {

class ScriptSpeakersDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override { endProgram(QStringLiteral("script-speakers")); }

    // The program at `size` (the smallest its hints allow when empty), the podcast template's
    // project open in the editor; the script's text.
    AccessibleObject openPodcast(QSize size = QSize(1220, 760))
    {
        if (!desktop().startProgram())
            return {};
        if (size.isEmpty())
            size = desktop().windowMinimumSize();
        if (desktop().windowGeometry().size() != size && !desktop().resizeWindow(size))
            return {};
        // The pointer rests outside the window: no hover changes what is drawn.
        desktop().moveTo(QPoint(2, 2));
        const QRect window = desktop().windowGeometry();
        const AccessibleObject projects =
            desktop().awaitObject([&](const AccessibleObject &object) {
                return object.role == QLatin1String("push button") &&
                       object.name == QLatin1String("Projects") &&
                       object.extents.left() < window.left() + 260;
            });
        if (!projects.isValid())
            return {};
        desktop().click(projects.extents.center());
        // The page slides in: the card is clicked where it comes to rest.
        AccessibleObject podcast;
        QRect last;
        (void)QTest::qWaitFor([&] {
            podcast = desktop().awaitObject([](const AccessibleObject &object) {
                return object.role == QLatin1String("list item") &&
                       object.name.startsWith(QLatin1String("Podcast")) &&
                       !object.extents.isEmpty();
            });
            const bool resting = podcast.isValid() && podcast.extents == last;
            last = podcast.extents;
            return resting;
        });
        if (!podcast.isValid())
            return {};
        desktop().click(podcast.extents.center());
        return desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 20000);
    }

    // The showing objects below `parent` (its index in `objects`).
    static QList<AccessibleObject> descendants(const QList<AccessibleObject> &objects, int parent)
    {
        QList<AccessibleObject> found;
        for (int i = parent + 1; i < objects.size(); ++i) {
            int up = objects[i].parent;
            while (up > parent)
                up = objects[up].parent;
            if (up == parent)
                found << objects[i];
        }
        return found;
    }

    // Opens the voice picker of `speaker`'s row with a click on its Assign capsule.
    AccessibleObject openPicker(const QString &speaker)
    {
        const AccessibleObject row = desktop().awaitObject(
            QStringLiteral("list item"), speaker + QStringLiteral(", voice assignment"));
        if (!row.isValid())
            return {};
        desktop().click(QPoint(row.extents.right() - 30, row.extents.top() + 15));
        return desktop().awaitObject(QStringLiteral("dialog"),
                                     QStringLiteral("Voice for ") + speaker);
    }

    // Whether ink as tall as a letter's (not an ellipsis's dots) stands in the last columns of
    // `rect` on the screen.
    bool letterAtTrailingEdge(const QRect &rect) const
    {
        const QImage shown = desktop().screenshot(rect);
        if (shown.width() < 4 || shown.height() < 4)
            return false;
        QHash<QRgb, int> counts;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x)
                ++counts[shown.pixel(x, y)];
        QRgb background = 0;
        int most = -1;
        for (auto count = counts.cbegin(); count != counts.cend(); ++count)
            if (count.value() > most)
                std::tie(most, background) = std::pair(count.value(), count.key());
        int top = shown.height();
        int bottom = -1;
        int inkTop = shown.height();
        int inkBottom = -1;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                if (std::abs(qGray(shown.pixel(x, y)) - qGray(background)) <= 40)
                    continue;
                std::tie(top, bottom) = std::pair(std::min(top, y), std::max(bottom, y));
                if (x >= shown.width() - 3)
                    std::tie(inkTop, inkBottom) =
                        std::pair(std::min(inkTop, y), std::max(inkBottom, y));
            }
        return inkBottom >= 0 && inkBottom - inkTop + 1 >= 0.4 * (bottom - top + 1);
    }

    // Clicks the first showing object named `name`.
    bool press(const QString &name)
    {
        const AccessibleObject target = desktop().awaitObject([&](const AccessibleObject &object) {
            return object.name == name && !object.extents.isEmpty();
        });
        if (target.isValid())
            desktop().click(target.extents.center());
        return target.isValid();
    }

    // The first object inside the picker named each of `names`: its extents.
    QHash<QString, QRect> pickerRows(const QStringList &names)
    {
        QHash<QString, QRect> rows;
        for (const AccessibleObject &object : desktop().tree())
            if (object.role != QLatin1String("dialog") && names.contains(object.name) &&
                !rows.contains(object.name))
                rows.insert(object.name, object.extents);
        return rows;
    }
};

TEST_F(ScriptSpeakersDesktopTest, aScreenReaderHearsWhoSpeaksAndTheCaretWhereTheKeysPutIt)
{
    const AccessibleObject script = openPodcast();
    ASSERT_TRUE(script.isValid()) << desktop().log().right(3000).constData();
    const QString text = desktop().text(script);
    EXPECT_FALSE(text.contains(QChar::ObjectReplacementCharacter)) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Host Before we get into"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\nGuest [chuckle] And most"))) << text.toStdString();

    // The caret the keys move is where the reader's text says it is.
    desktop().click(script.extents.center());
    ASSERT_TRUE(desktop().awaitFocusOn(script));
    desktop().key(QStringLiteral("Ctrl+End"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().caretOffset(script) == text.size(); }))
        << desktop().caretOffset(script) << " of " << text.size();
    desktop().key(QStringLiteral("Ctrl+Home"));
    desktop().key(QStringLiteral("Right"));
    desktop().key(QStringLiteral("Right"));
    // Past the pill and its space: "Before".
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().caretOffset(script) == 5; }))
        << desktop().caretOffset(script);
    EXPECT_TRUE(text.mid(desktop().caretOffset(script)).startsWith(QStringLiteral("Before")));

    // The speaker's row says what pressing it does.
    const AccessibleObject row = desktop().awaitObject(QStringLiteral("list item"),
                                                       QStringLiteral("Host, voice assignment"));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.description, QStringLiteral("No voice assigned. Press to choose a voice"));
}

TEST_F(ScriptSpeakersDesktopTest, theStatisticsUnderTheScriptShowEveryMemberWholeOrElided)
{
    for (const QSize size : {QSize(1220, 760), QSize()}) {
        SCOPED_TRACE(size.isEmpty() ? std::string("smallest size") : std::string("1220x760"));
        ASSERT_TRUE(openPodcast(size).isValid()) << desktop().log().right(3000).constData();
        const QRect window = desktop().windowGeometry();
        QList<AccessibleObject> objects;
        int footer = -1;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            objects = desktop().tree();
            for (int i = 0; i < objects.size() && footer < 0; ++i)
                if (objects[i].name == QLatin1String("Script statistics"))
                    footer = i;
            return footer >= 0;
        }));
        const QRect strip = objects[footer].extents;
        EXPECT_TRUE(window.contains(strip)) << objects[footer].describe().toStdString();
        const QList<AccessibleObject> members = descendants(objects, footer);
        QFont smallest;
        smallest.setPixelSize(9);
        const QFontMetrics lowerBound(smallest);
        QSet<QString> counted;
        bool overflow = false;
        QRegularExpression number(QStringLiteral("^\\d+$"));
        for (int i = 0; i < members.size(); ++i) {
            const AccessibleObject &member = members[i];
            if (member.role != QLatin1String("label") || member.name.trimmed().isEmpty())
                continue;
            SCOPED_TRACE(member.describe().toStdString());
            // Inside the strip, over no other member.
            EXPECT_TRUE(strip.contains(member.extents));
            for (int j = i + 1; j < members.size(); ++j) {
                if (members[j].role == QLatin1String("label") && !members[j].name.isEmpty()) {
                    EXPECT_FALSE(member.extents.intersects(members[j].extents))
                        << members[j].describe().toStdString();
                }
            }
            // Text fits when it is as wide as its text even at the smallest size the design
            // sets. A speaker's name and the warning may be shortened, with an ellipsis, never
            // cut: no letter stands at the trailing edge of one that does not fit. Any other
            // text fits.
            const bool name =
                i + 1 < members.size() && number.match(members[i + 1].name).hasMatch();
            const bool fits =
                member.extents.width() + 1 >= lowerBound.horizontalAdvance(member.name);
            if (name || member.name.startsWith(QLatin1String("Tags only render")))
                EXPECT_TRUE(fits || !letterAtTrailingEdge(member.extents));
            else
                EXPECT_TRUE(fits);
            // A count stands right after its speaker's name.
            if (number.match(member.name).hasMatch() && i > 0) {
                EXPECT_LE(members[i - 1].extents.right(), member.extents.left());
                counted << members[i - 1].name;
            }
            if (member.name.endsWith(QLatin1String(" more"))) {
                overflow = true;
                for (const QString &rest : member.description.split(QStringLiteral(", ")))
                    counted << rest.section(u' ', 0, -2);
            }
        }
        // No speaker's count goes unsaid.
        EXPECT_EQ(counted, (QSet<QString>{QStringLiteral("Host"), QStringLiteral("Guest")}))
            << (overflow ? "with +N more" : "");
        desktop().saveScreenshot(
            QStringLiteral("script-statistics-%1x%2").arg(window.width()).arg(window.height()));
        desktop().stopProgram();
    }
}

TEST_F(ScriptSpeakersDesktopTest, theVoicePickerKeepsItsRowsAndStaysOnTheScreen)
{
    ASSERT_TRUE(openPodcast().isValid()) << desktop().log().right(3000).constData();
    // A voice chosen once makes the Recently Used tab.
    ASSERT_TRUE(openPicker(QStringLiteral("Host")).isValid());
    desktop().type(QStringLiteral("Bella"));
    desktop().key(QStringLiteral("Down"));
    desktop().key(QStringLiteral("Return"));
    const int windows = 1;
    ASSERT_TRUE(desktop().awaitWindow(
        [&](const QList<QRect> &all) { return all.size() == windows; }, 10000));

    const AccessibleObject picker = openPicker(QStringLiteral("Guest"));
    ASSERT_TRUE(picker.isValid()) << desktop().log().right(3000).constData();
    const QStringList rowNames = {QStringLiteral("Voice for Guest"),
                                  QStringLiteral("Recently Used"), QStringLiteral("Presets"),
                                  QStringLiteral("Search voices")};
    // From the long list of presets to the short one of recent voices and back: the rows above
    // the list keep their heights.
    ASSERT_TRUE(press(QStringLiteral("Presets")));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("list item"), QStringLiteral("Bella"), 10000)
                    .isValid());
    const QHash<QString, QRect> presets = pickerRows(rowNames);
    ASSERT_EQ(presets.size(), rowNames.size())
        << QStringList(presets.keys()).join(u',').toStdString();
    for (const QString &tab : {QStringLiteral("Recently Used"), QStringLiteral("Presets")}) {
        ASSERT_TRUE(press(tab));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return desktop().find(QStringLiteral("list item"), QStringLiteral("Heart")).isValid() ==
                   (tab == QLatin1String("Presets"));
        })) << tab.toStdString();
        const QHash<QString, QRect> now = pickerRows(rowNames);
        for (const QString &name : rowNames)
            EXPECT_EQ(now.value(name).height(), presets.value(name).height())
                << name.toStdString() << " on " << tab.toStdString();
    }
    desktop().saveScreenshot(QStringLiteral("script-speakers-picker-presets"));
    desktop().key(QStringLiteral("Escape"));
    ASSERT_TRUE(desktop().awaitWindow(
        [&](const QList<QRect> &all) { return all.size() == windows; }, 10000));

    // The window as large as the screen: the picker of the lowest row is on the screen whole.
    const QRect screen(0, 0, 1600, 1000);
    ASSERT_TRUE(desktop().resizeWindow(screen.size()));
    ASSERT_TRUE(openPicker(QStringLiteral("Guest")).isValid());
    ASSERT_TRUE(press(QStringLiteral("Presets")));
    ASSERT_TRUE(
        desktop().awaitObject(QStringLiteral("list item"), QStringLiteral("Heart")).isValid());
    QRect popup;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        for (const QRect &shown : desktop().programWindows())
            if (shown != desktop().windowGeometry())
                popup = shown;
        return popup.isValid();
    }));
    desktop().saveScreenshot(QStringLiteral("script-speakers-picker-large-window"));
    EXPECT_TRUE(screen.contains(popup))
        << popup.x() << "," << popup.y() << " " << popup.width() << "x" << popup.height();
}

} // namespace
