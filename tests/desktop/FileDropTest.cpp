// Files dropped on the studio's Clone voice step and on a project timeline's media lane from
// another X client, through the desktop's own drag and drop (XDND) with real pointer input: the
// drop target answers the source with a copy even when the source proposes a move, so that no
// source deletes the user's file after the drop; a source that offers only a move is refused. The
// source is a small program of its own (probe/ DragSource.cpp), as a file manager is. And files
// given by a path typed into the studio's file panels, as a keyboard user gives them.
#include "support/DesktopTest.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using quenla::test::AccessibleObject;

namespace {

class FileDropTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override
    {
        m_source.kill();
        m_source.waitForFinished(5000);
        saveScreenshotOfFailure(QStringLiteral("files"));
        desktop().stopProgram();
    }

    // Starts the drag source beside the studio's window, offering `file`; its centre on the
    // screen.
    QPoint startSource(const QString &file, bool moveOnly)
    {
        const QRect window = desktop().windowGeometry();
        const QSize size(160, 100);
        QPoint corner(window.right() + 20, window.top() + 40);
        if (corner.x() + size.width() > 1600)
            corner = QPoint(window.left() + 40, window.bottom() + 20);
        QStringList arguments{file, QString::number(corner.x()), QString::number(corner.y())};
        if (moveOnly)
            arguments << QStringLiteral("--move-only");
        m_source.setProcessEnvironment(desktop().environment());
        m_source.setProcessChannelMode(QProcess::MergedChannels);
        m_source.start(QStringLiteral(QUENLA_DRAG_SOURCE), arguments);
        EXPECT_TRUE(awaitSource("drag source shown")) << m_sourceOutput.constData();
        return QRect(corner, size).center();
    }

    bool awaitSource(const QByteArray &line, int timeoutMs = 20000)
    {
        return QTest::qWaitFor(
            [&] {
                m_sourceOutput += m_source.readAll();
                return m_sourceOutput.contains(line);
            },
            timeoutMs);
    }

    // A tone of `seconds` in the test's own folder, the user's file that the drops offer; empty
    // when it could not be made.
    // The program started, and a new project open in its editor, as a user makes one.
    void startInANewProject()
    {
        ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString();
        const AccessibleObject projects =
            desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Projects"));
        ASSERT_TRUE(projects.isValid()) << described();
        desktop().click(projects.extents.center());
        const AccessibleObject create =
            desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("New Project"));
        ASSERT_TRUE(create.isValid()) << described();
        desktop().click(create.extents.center());
    }

    QString tone(const QString &name, int seconds)
    {
        const QString path = m_files.filePath(name);
        const int made =
            QProcess::execute(QStringLiteral("sox"), {"-n", "-r", "24000", "-c", "1", path, "synth",
                                                      QString::number(seconds), "sine", "440"});
        return m_files.isValid() && made == 0 ? path : QString();
    }

    QTemporaryDir m_files;
    QProcess m_source;
    QByteArray m_sourceOutput;
};

TEST_F(FileDropTest, aRecordingDroppedOnCloneVoiceIsTakenAsACopy)
{
    struct Case {
        const char *name;
        bool moveOnly;
        const char *answer;
    };
    const Case cases[] = {{"a move proposed, a copy offered", false, "drop answered with copy"},
                          {"only a move offered", true, "drop answered with nothing"}};
    const QString file = tone(QStringLiteral("my-voice.wav"), 4);
    ASSERT_FALSE(file.isEmpty());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_sourceOutput.clear();
        ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString();
        const AccessibleObject clone =
            desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Clone voice"));
        ASSERT_TRUE(clone.isValid()) << described();
        desktop().click(clone.extents.center());
        const AccessibleObject heading = desktop().awaitObject(
            QStringLiteral("label"), QStringLiteral("Add your source recording"));
        ASSERT_TRUE(heading.isValid()) << described();

        const QPoint source = startSource(file, c.moveOnly);
        desktop().drag(source, heading.extents.center(), 40);
        ASSERT_TRUE(awaitSource("drop answered with")) << m_sourceOutput.constData();
        EXPECT_TRUE(m_sourceOutput.contains(c.answer)) << m_sourceOutput.constData();
        EXPECT_TRUE(QFileInfo::exists(file));
        if (!c.moveOnly) {
            // The copy was taken in: the recording's card and the step's button show.
            EXPECT_TRUE(
                desktop()
                    .awaitObject(QStringLiteral("push button"), QStringLiteral("Continue"), 20000)
                    .isValid());
        }
        desktop().saveScreenshot(
            QStringLiteral("file-drop-clone-") +
            (c.moveOnly ? QStringLiteral("refused") : QStringLiteral("copied")));
        m_source.kill();
        m_source.waitForFinished(5000);
        desktop().stopProgram();
    }
}

TEST_F(FileDropTest, aFileDroppedOnTheMediaLaneIsTakenAsACopy)
{
    const QString file = tone(QStringLiteral("music.wav"), 2);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startInANewProject());
    // The media lane is the row of the lanes beside its header's "Add Media" button.
    const AccessibleObject lanes =
        desktop().awaitObject(QStringLiteral("panel"), QStringLiteral("Timeline lanes"));
    ASSERT_TRUE(lanes.isValid()) << described();
    AccessibleObject laneHeader;
    for (const AccessibleObject &object : desktop().tree())
        if (object.role == u"push button" && object.name == u"Add Media" &&
            object.extents.right() < lanes.extents.left() &&
            lanes.extents.contains(QPoint(lanes.extents.left(), object.extents.center().y())))
            laneHeader = object;
    ASSERT_TRUE(laneHeader.isValid()) << described();
    const QPoint mediaLane(lanes.extents.center().x(), laneHeader.extents.center().y());

    const QPoint source = startSource(file, false);
    desktop().drag(source, mediaLane, 40);
    ASSERT_TRUE(awaitSource("drop answered with")) << m_sourceOutput.constData();
    EXPECT_TRUE(m_sourceOutput.contains("drop answered with copy")) << m_sourceOutput.constData();
    EXPECT_TRUE(QFileInfo::exists(file));
    // The copy lands in the project's audio folder.
    const QString projectsFolder =
        desktop().profileFolder(QStringLiteral("data")) + QStringLiteral("/Quenla/Projects");
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString &project :
                 QDir(projectsFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                if (!QDir(projectsFolder + u'/' + project + QStringLiteral("/audio"))
                         .entryList(QDir::Files)
                         .isEmpty())
                    return true;
            return false;
        },
        20000));
    EXPECT_TRUE(desktop()
                    .awaitObject(QStringLiteral("push button"),
                                 QStringLiteral("Imported media clip"), 20000)
                    .isValid());
    desktop().saveScreenshot(QStringLiteral("file-drop-media-lane"));
}

// The same lane by its panel, as a keyboard user takes a file in: Add Media, the path typed,
// Return. The window is then the user's again, and a screen reader is told where the focus is.
TEST_F(FileDropTest, aFileTypedIntoAddMediasPanelLeavesTheFocusToldInTheWindow)
{
    const QString file = tone(QStringLiteral("typed music.wav"), 2);
    ASSERT_FALSE(file.isEmpty());
    ASSERT_NO_FATAL_FAILURE(startInANewProject());
    const AccessibleObject add =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Add Media"));
    ASSERT_TRUE(add.isValid()) << described();
    desktop().click(add.extents.center());
    ASSERT_NO_FATAL_FAILURE(saveThroughDialog(QStringLiteral("Add Media"), file));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("push button"),
                                 QStringLiteral("Imported media clip"), 20000)
                    .isValid())
        << described();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !desktop()
                        .find(QStringLiteral("dialog"), QStringLiteral("Add Media"), 200)
                        .isValid();
        },
        10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().focused().isValid(); }, 5000))
        << "no object reports the focus after the panel closed\n"
        << described();
    desktop().stopProgram();
}

// A path typed into each of the studio's other file panels and taken with Return while the
// panel's completion list shows: once the panel has closed, the window has the keyboard again
// (Tab moves the focus) and a screen reader is told where the focus is.
TEST_F(FileDropTest, aPathTypedIntoEachFilePanelGivesTheKeyboardBackToTheWindow)
{
    ASSERT_TRUE(desktop().startProgram()) << desktop().failure().toStdString();
    const QDir home(desktop().profileFolder(QStringLiteral("home")));
    // What the completion lists offer for the typed paths.
    QFile unreadable(home.filePath(QStringLiteral("unreadable.pdf")));
    ASSERT_TRUE(unreadable.open(QIODevice::WriteOnly));
    unreadable.write("not a PDF");
    unreadable.close();
    ASSERT_TRUE(home.mkpath(QStringLiteral("Exports")));
    QFile earlier(home.filePath(QStringLiteral("take-one.wav")));
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    // A line in the player, for its export.
    ASSERT_NO_FATAL_FAILURE(speakInTheComposer(QStringLiteral("A line to export.")));

    auto clickOn = [](const QString &role, const QString &name) {
        const AccessibleObject object = desktop().awaitObject(role, name);
        ASSERT_TRUE(object.isValid()) << name.toStdString() << "\n" << described();
        desktop().click(object.extents.center());
    };
    struct Panel {
        const char *name;
        std::function<void()> open;
        QString typed;
        std::function<bool()> taken; // what the program did with the typed path
    };
    const Panel panels[] = {
        {"Open Document, an unreadable document", [] { desktop().key(QStringLiteral("Ctrl+O")); },
         home.filePath(QStringLiteral("unreadable.pdf")),
         [] {
             for (const AccessibleObject &object : desktop().tree())
                 if (object.role == u"label" && object.name.startsWith(u"Text extraction failed"))
                     return true;
             return false;
         }},
        {"the player's Export audio, a new name",
         [&] { clickOn(QStringLiteral("push button"), QStringLiteral("Export audio")); },
         home.filePath(QStringLiteral("take")),
         [&] { return QFileInfo(home.filePath(QStringLiteral("take.wav"))).size() > 44; }},
        {"Settings' save location, a folder",
         [&] {
             const QRect window = desktop().windowGeometry();
             AccessibleObject entry;
             for (const AccessibleObject &object : desktop().tree())
                 if (object.role == u"push button" && object.name == u"Settings" &&
                     object.extents.left() < window.left() + 260)
                     entry = object;
             ASSERT_TRUE(entry.isValid()) << described();
             desktop().click(entry.extents.center());
             clickOn(QStringLiteral("check box"), QStringLiteral("Storage"));
             clickOn(QStringLiteral("push button"), QStringLiteral("Choose save location"));
         },
         home.filePath(QStringLiteral("Exports")),
         [&] {
             return desktop()
                 .find(QStringLiteral("label"), home.filePath(QStringLiteral("Exports")), 200)
                 .isValid();
         }},
    };
    // Once the keyboard is lost a click into the window does not bring it back, so the panels
    // after the first are opened with the mouse: one panel's fault does not hide the next one's.
    for (const Panel &panel : panels) {
        SCOPED_TRACE(panel.name);
        ASSERT_NO_FATAL_FAILURE(panel.open());
        auto isField = [](const AccessibleObject &object) {
            return object.role == u"text" &&
                   (object.name == u"File name:" || object.name == u"Directory:");
        };
        const AccessibleObject field = desktop().awaitObject(isField, 20000);
        ASSERT_TRUE(field.isValid()) << "the panel did not open\n" << described();
        ASSERT_TRUE(desktop().awaitFocusOn(field));
        desktop().key(QStringLiteral("Ctrl+A"));
        desktop().type(panel.typed);
        // The fault lies in Return taken while the completion list is up: a window of the
        // field's width just under it.
        ASSERT_TRUE(desktop().awaitWindow([&](const QList<QRect> &windows) {
            const QRect at = field.extents;
            return std::any_of(windows.begin(), windows.end(), [&](const QRect &window) {
                return window.left() == at.left() && window.width() == at.width() &&
                       qAbs(window.top() - (at.top() + at.height())) <= 6;
            });
        })) << "no completion list for "
            << panel.typed.toStdString();
        desktop().key(QStringLiteral("Return"));
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return !desktop().awaitObject(isField, 200).isValid(); }, 20000))
            << "the panel stayed open\n"
            << described();
        ASSERT_TRUE(QTest::qWaitFor(panel.taken, 20000)) << described();
        EXPECT_TRUE(QTest::qWaitFor([&] { return desktop().focused().isValid(); }, 5000))
            << "no object reports the focus after the panel closed\n"
            << described();
        const AccessibleObject before = desktop().focused();
        EXPECT_FALSE(desktop().tab(before).sameObject(before))
            << "Tab did not move the focus from " << before.describe().toStdString();
    }
    desktop().stopProgram();
}

} // namespace
