// The script editor of a project in real hands: pills double-clicked, speakers made over a
// selection and deleted from the panel, the focus a project opens with, and Ctrl+Return, each
// driven with real keys and mouse on the test desktop and checked in what the project stores.
#include "desktop/ProjectSteps.h"
#include "support/DesktopTest.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::TestDesktop;

namespace {

class ScriptEditorDesktopTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override { endProgram(QStringLiteral("script-editor")); }

    void start() { ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString(); }

    // The first showing object of some size that `accept` approves (given the whole tree
    // too), once there is one; an invalid one after `timeoutMs`.
    AccessibleObject awaitFirst(const std::function<bool(const QList<AccessibleObject> &,
                                                         const AccessibleObject &)> &accept,
                                int timeoutMs = 10000)
    {
        AccessibleObject found;
        (void)QTest::qWaitFor(
            [&] {
                const QList<AccessibleObject> objects = desktop().tree();
                for (const AccessibleObject &object : objects)
                    if (!object.extents.isEmpty() && accept(objects, object)) {
                        found = object;
                        return true;
                    }
                return false;
            },
            timeoutMs);
        return found;
    }

    // Projects, by a click on its place in the sidebar; the projects page once it shows.
    void openProjectsHome()
    {
        const AccessibleObject sidebar =
            desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Projects"));
        ASSERT_TRUE(sidebar.isValid()) << "no Projects in the sidebar";
        desktop().click(sidebar.extents.center());
        ASSERT_TRUE(desktop()
                        .awaitObject(QStringLiteral("push button"), QStringLiteral("New Project"))
                        .isValid())
            << "the projects page did not show";
    }

    // The script text of the open project's editor, once it shows.
    AccessibleObject awaitScript()
    {
        return desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 20000);
    }

    // A project from the podcast template (Host and Guest, the first script opening with
    // Host's pill), by a click on its card; its script text.
    AccessibleObject openTemplateProject()
    {
        openProjectsHome();
        const AccessibleObject card = awaitFirst([](const auto &, const AccessibleObject &object) {
            return object.role == QLatin1String("list item") &&
                   object.name.startsWith(QStringLiteral("Podcast"));
        });
        EXPECT_TRUE(card.isValid()) << "no Podcast template card";
        desktop().click(card.extents.center());
        return awaitScript();
    }

    // A new blank project; its script text.
    AccessibleObject openNewProject()
    {
        openProjectsHome();
        const AccessibleObject button =
            desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("New Project"));
        EXPECT_TRUE(button.isValid());
        desktop().click(button.extents.center());
        return awaitScript();
    }

    // The one project the profile holds, as it is stored.
    QJsonObject storedProject()
    {
        const QDir projects(desktop().profileFolder(QStringLiteral("data/Quenla/Projects")));
        for (const QString &folder : projects.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QFile file(projects.filePath(folder + QStringLiteral("/project.json")));
            if (file.open(QIODevice::ReadOnly))
                return QJsonDocument::fromJson(file.readAll()).object();
        }
        return {};
    }
    // The stored script whose cast has a speaker of this name (the first that does).
    QJsonObject storedScriptWith(const QString &speaker)
    {
        for (const QJsonValue script : storedProject().value("scripts").toArray())
            if (!speakerNamed(script.toObject(), speaker).isEmpty())
                return script.toObject();
        return {};
    }
    static QJsonObject speakerNamed(const QJsonObject &script, const QString &name)
    {
        for (const QJsonValue speaker : script.value("speakers").toArray())
            if (speaker.toObject().value("name").toString() == name)
                return speaker.toObject();
        return {};
    }
    static QString pillOf(const QJsonObject &speaker)
    {
        return QStringLiteral("<<speaker:") + speaker.value("id").toString().toUpper() +
               QStringLiteral(">>");
    }
    QString storedBodyWith(const QString &speaker)
    {
        return storedScriptWith(speaker).value("bodyMarkup").toString();
    }

    // "/", the name, Return: the speaker command popover makes or picks the speaker.
    void insertSpeaker(const QString &name)
    {
        const int windows = int(desktop().programWindows().size());
        desktop().type(QStringLiteral("/"));
        ASSERT_TRUE(desktop().awaitWindow(
            [&](const QList<QRect> &all) { return all.size() > windows; }, 10000))
            << "no speaker popover for " << name.toStdString();
        desktop().type(name);
        desktop().key(QStringLiteral("Return"));
        ASSERT_TRUE(desktop().awaitWindow(
            [&](const QList<QRect> &all) { return all.size() == windows; }, 10000))
            << "the speaker popover stayed for " << name.toStdString();
    }

    // The footer's word count ("12 words"), -1 while none shows.
    int footerWords()
    {
        static const QRegularExpression words(QStringLiteral("^(\\d+) words?$"));
        for (const AccessibleObject &object : desktop().tree()) {
            const QRegularExpressionMatch match = words.match(object.name);
            if (match.hasMatch())
                return match.captured(1).toInt();
        }
        return -1;
    }
};

// The first press opens the quick switch; the second, on the same pill within the double-click
// interval, must open the pill's editor, whose swatch recolours the speaker in the project.
TEST_F(ScriptEditorDesktopTest, aDoubleClickOnAPillOpensItsEditorAndANewColourIsStored)
{
    start();
    const AccessibleObject script = openTemplateProject();
    ASSERT_TRUE(script.isValid());
    auto hostColour = [&] {
        return speakerNamed(storedScriptWith(QStringLiteral("Host")), QStringLiteral("Host"))
            .value("colorHex")
            .toString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hostColour().isEmpty(); }, 10000));
    const QString before = hostColour();
    // The script opens with Host's pill.
    const QRect pill = quenla::test::chipExtents(desktop(), script, 0);
    ASSERT_FALSE(pill.isEmpty()) << "no extents for the first pill";
    desktop().doubleClick(pill.center());
    // The pill editor is a popup of its own, which a screen reader meets through the focus: its
    // name field has the keys, and a swatch of another colour is a few Tabs on.
    AccessibleObject at;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            at = desktop().focused();
            return at.role == QLatin1String("text") && desktop().text(at) == QLatin1String("Host");
        },
        5000))
        << "the double click opened no pill editor; the focus is on "
        << at.describe().toStdString();
    const QString current = QStringLiteral("Colour ") + before;
    auto otherSwatch = [&] {
        return at.name.startsWith(QStringLiteral("Colour ")) &&
               at.name.compare(current, Qt::CaseInsensitive) != 0;
    };
    for (int step = 0; step < 12 && !otherSwatch(); ++step)
        at = desktop().tab(at);
    ASSERT_TRUE(otherSwatch()) << "no other swatch in the pill editor: "
                               << at.describe().toStdString();
    const AccessibleObject swatch = at;
    const QString chosen = swatch.name.mid(QStringLiteral("Colour ").size());
    desktop().click(swatch.extents.center());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return hostColour().compare(chosen, Qt::CaseInsensitive) == 0; }, 10000))
        << "stored " << hostColour().toStdString() << ", chosen " << chosen.toStdString();
    desktop().key(QStringLiteral("Escape"));
}

// Ctrl+Return is Speech > Generate, which in a project is its Generate Script: from the script
// text it generates; from the speakers list it asks before replacing what was generated, and
// opens no voice picker.
TEST_F(ScriptEditorDesktopTest, ctrlReturnGeneratesTheScriptFromTheTextAndTheSpeakersList)
{
    start();
    const AccessibleObject script = openTemplateProject();
    ASSERT_TRUE(script.isValid());
    for (const QString &speaker : {QStringLiteral("Host"), QStringLiteral("Guest")})
        ASSERT_TRUE(
            quenla::test::assignVoiceFromItsRow(desktop(), speaker, QStringLiteral("Bella")));
    // The caret in the script, by a click on its text.
    const QRect text = desktop().refresh(script).extents;
    desktop().click(QPoint(text.center().x(), text.top() + 40));
    ASSERT_TRUE(desktop().awaitFocusOn(script));
    const qsizetype before = desktop().log().count("Generated total");
    desktop().key(QStringLiteral("Ctrl+Return"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return desktop().log().count("Generated total") >= before + 2; }, 120000))
        << desktop().log().right(2000).constData();
    // The speakers list, its first row current: the keys reach it by Tab.
    const AccessibleObject list = tabTo(QStringLiteral("Speakers"), 60);
    ASSERT_EQ(list.name, QStringLiteral("Speakers")) << list.describe().toStdString();
    const int windows = int(desktop().programWindows().size());
    desktop().key(QStringLiteral("Ctrl+Return"));
    const AccessibleObject replace = desktop().awaitObject(
        QStringLiteral("push button"), QStringLiteral("Replace Dialogue"), 10000);
    EXPECT_TRUE(replace.isValid()) << "Ctrl+Return in the speakers list did not ask to replace";
    const AccessibleObject cancel =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Cancel"), 5000);
    ASSERT_TRUE(cancel.isValid());
    desktop().click(cancel.extents.center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !desktop()
                        .find(QStringLiteral("push button"), QStringLiteral("Replace Dialogue"),
                              500)
                        .isValid();
        },
        10000));
    // No voice picker opened on the way: the window count is what it was.
    EXPECT_LE(desktop().programWindows().size(), windows);
}

// "/" over a selection for a speaker the script does not have yet: the new speaker's pill
// replaces the selected word.
TEST_F(ScriptEditorDesktopTest, slashOverASelectionForANewSpeakerReplacesTheSelection)
{
    start();
    const AccessibleObject script = openNewProject();
    ASSERT_TRUE(script.isValid());
    ASSERT_TRUE(desktop().awaitFocusOn(script));
    insertSpeaker(QStringLiteral("Solo"));
    desktop().type(QStringLiteral("one two three"));
    // The caret before "three", then "two" selected, as the keyboard does it.
    desktop().key(QStringLiteral("Ctrl+Left"));
    desktop().key(QStringLiteral("Left"));
    desktop().key(QStringLiteral("Ctrl+Shift+Left"));
    insertSpeaker(QStringLiteral("Duo"));
    QString body;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            body = storedBodyWith(QStringLiteral("Duo"));
            return !body.isEmpty() && body.contains(QStringLiteral("three"));
        },
        10000))
        << "nothing stored with Duo: " << body.toStdString();
    const QJsonObject stored = storedScriptWith(QStringLiteral("Duo"));
    const QString solo = pillOf(speakerNamed(stored, QStringLiteral("Solo")));
    const QString duo = pillOf(speakerNamed(stored, QStringLiteral("Duo")));
    EXPECT_FALSE(body.contains(QStringLiteral("two")))
        << body.toStdString() << " | " << desktop().text(desktop().refresh(script)).toStdString();
    EXPECT_TRUE(QRegularExpression(QRegularExpression::escape(solo) + QStringLiteral("one\\s*") +
                                   QRegularExpression::escape(duo) + QStringLiteral("\\s*three"))
                    .match(body)
                    .hasMatch())
        << body.toStdString();
}

// An existing project opens with the keys on its script: a Space typed goes into the text and
// does not press the header's back button.
TEST_F(ScriptEditorDesktopTest, anOpenedProjectTakesTheFirstSpaceIntoItsScript)
{
    start();
    AccessibleObject script = openTemplateProject();
    ASSERT_TRUE(script.isValid());
    // Back to the projects, and the project opened again from its card.
    const AccessibleObject back =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Projects"));
    ASSERT_TRUE(back.isValid());
    desktop().click(back.extents.center());
    const AccessibleObject grid =
        desktop().awaitObject(QStringLiteral("list"), QStringLiteral("Projects"), 10000);
    ASSERT_TRUE(grid.isValid()) << "the projects grid did not show";
    const AccessibleObject card =
        awaitFirst([&](const QList<AccessibleObject> &objects, const AccessibleObject &object) {
            return object.parent >= 0 && objects.at(object.parent).sameObject(grid);
        });
    ASSERT_TRUE(card.isValid()) << "no project card";
    desktop().click(card.extents.center());
    script = awaitScript();
    ASSERT_TRUE(script.isValid()) << "the project did not open";
    ASSERT_TRUE(desktop().awaitFocusOn(script)) << desktop().focused().describe().toStdString();
    const QString text = desktop().text(script);
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return desktop().text(desktop().refresh(script)).size() == text.size() + 1; }, 5000))
        << "the Space did not reach the script";
    EXPECT_EQ(desktop().text(script).count(u' '), text.count(u' ') + 1);
    EXPECT_TRUE(awaitScript().isValid()) << "the project was left";
}

// A speaker deleted in the panel takes its pills, not the space between the words they stood
// between: the words stay apart and the word count stays.
TEST_F(ScriptEditorDesktopTest, aSpeakerDeletedInThePanelKeepsTheWordsApart)
{
    start();
    const AccessibleObject script = openNewProject();
    ASSERT_TRUE(script.isValid());
    ASSERT_TRUE(desktop().awaitFocusOn(script));
    insertSpeaker(QStringLiteral("Robert"));
    desktop().type(QStringLiteral("First line by Robert."));
    insertSpeaker(QStringLiteral("Cleo"));
    // The pill comes with a space after it; the next words follow the pill directly.
    const QString typed = desktop().text(desktop().refresh(script));
    if (typed.endsWith(u' ')) {
        desktop().key(QStringLiteral("BackSpace"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return !desktop().text(desktop().refresh(script)).endsWith(u' '); }, 5000));
    }
    desktop().type(QStringLiteral("Hi, I am Cleo"));
    QJsonObject stored;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            stored = storedScriptWith(QStringLiteral("Cleo"));
            return stored.value("bodyMarkup").toString().endsWith(QStringLiteral("am Cleo"));
        },
        10000));
    const QString cleo = pillOf(speakerNamed(stored, QStringLiteral("Cleo")));
    ASSERT_TRUE(stored.value("bodyMarkup")
                    .toString()
                    .contains(QStringLiteral("Robert.") + cleo + QStringLiteral("Hi")))
        << stored.value("bodyMarkup").toString().toStdString();
    int words = -1;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (words = footerWords()) == 8; }, 5000))
        << "footer words " << words;

    // Cleo's row: its menu (a right click), Delete Speaker by the keys the menu takes (a menu
    // is a popup, met through the focus), and Delete in the question.
    const AccessibleObject row = desktop().awaitObject(QStringLiteral("list item"),
                                                       QStringLiteral("Cleo, voice assignment"));
    ASSERT_TRUE(row.isValid());
    const int serial = desktop().focusSerial();
    desktop().click(QPoint(row.extents.left() + 40, row.extents.center().y()), 3);
    ASSERT_TRUE(desktop().awaitFocusChange(serial, 5000)) << "no menu on the row";
    AccessibleObject item = desktop().focused();
    for (int step = 0; step < 6 && item.name != QLatin1String("Delete Speaker"); ++step)
        item = desktop().pressForFocus(QStringLiteral("Down"), item);
    ASSERT_EQ(item.name, QStringLiteral("Delete Speaker")) << item.describe().toStdString();
    desktop().key(QStringLiteral("Return"));
    const AccessibleObject confirm =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Delete"), 5000);
    ASSERT_TRUE(confirm.isValid()) << "no question before the delete";
    desktop().click(confirm.extents.center());

    QString body;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            body = storedBodyWith(QStringLiteral("Robert"));
            return !body.contains(cleo) && body.endsWith(QStringLiteral("am Cleo"));
        },
        10000))
        << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("Robert. Hi"))) << body.toStdString();
    EXPECT_TRUE(desktop().text(desktop().refresh(script)).contains(QStringLiteral("Robert. Hi")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return footerWords() == 8; }, 5000))
        << "footer words " << footerWords();
}

// The autosave makes an edited project clean moments after the edit. The Save button the
// keyboard is on keeps the focus through that: the next key is still the button's, not Export's.
TEST_F(ScriptEditorDesktopTest, theSaveButtonKeepsTheFocusWhenTheAutosaveCleansTheProject)
{
    start();
    ASSERT_TRUE(openTemplateProject().isValid());
    const AccessibleObject name =
        desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Project name"));
    ASSERT_TRUE(name.isValid());
    // An edit of the name, then Tab to Save while the project is unsaved; a turn slower than
    // the autosave finds Save disabled and out of the Tab order, and edits again.
    AccessibleObject at;
    for (int attempt = 0; attempt < 5 && at.name != QLatin1String("Save project"); ++attempt) {
        desktop().click(desktop().refresh(name).extents.center());
        ASSERT_TRUE(desktop().awaitFocusOn(name));
        desktop().key(QStringLiteral("End"));
        desktop().type(QStringLiteral("x"));
        at = tabTo(QStringLiteral("Save project"), 2);
    }
    ASSERT_EQ(at.name, QStringLiteral("Save project")) << at.describe().toStdString();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !desktop().find(QStringLiteral("label"), QStringLiteral("Unsaved")).isValid();
        },
        10000))
        << "the project was not saved";
    EXPECT_TRUE(desktop().refresh(at).has(AccessibleState::focused))
        << desktop().focused().describe().toStdString();
}

} // namespace
