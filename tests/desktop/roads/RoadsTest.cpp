// The main roads through the real program, with real input and by keyboard alone where the road
// allows: what a user does from the first key to the file on disk or the sound on the speakers.
#include "desktop/ProjectSteps.h"
#include "support/DesktopTest.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

using quenla::test::AccessibleObject;
using quenla::test::AccessibleState;
using quenla::test::TestDesktop;

namespace {

class RoadsTest : public quenla::test::DesktopTest {
protected:
    void TearDown() override
    {
        desktop().stopRecording();
        endProgram(QStringLiteral("road"));
    }

    void start(bool fresh = false)
    {
        TestDesktop::Launch launch;
        launch.freshProfile = fresh;
        ASSERT_TRUE(desktop().startProgram(launch)) << desktop().failure().toStdString();
    }

    // The format, the codec and the chapters of an audio file, as ffprobe reads them.
    static QJsonObject probe(const QString &path)
    {
        QProcess ffprobe;
        ffprobe.start(QStringLiteral("ffprobe"),
                      {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-of"),
                       QStringLiteral("json"), QStringLiteral("-show_format"),
                       QStringLiteral("-show_streams"), QStringLiteral("-show_chapters"), path});
        ffprobe.waitForFinished(30000);
        return QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    }
};

TEST_F(RoadsTest, createSpeechIsTypedHeardAndExportedAsM4A)
{
    start();
    ASSERT_TRUE(desktop().startRecording());
    // The composer's text has the focus when the studio opens.
    const AccessibleObject text = desktop().focused();
    ASSERT_EQ(text.role, QStringLiteral("text")) << text.describe().toStdString();
    desktop().type(QStringLiteral("The real desktop speaks this line."));
    const qsizetype silence = desktop().recordedSamples();
    desktop().key(QStringLiteral("Ctrl+Return"));
    ASSERT_TRUE(desktop().awaitLog("Generated total", 60000)) << desktop().log().constData();
    // Auto-play is on by default: the line is heard on the sink.
    EXPECT_TRUE(desktop().awaitSound(silence, 30000, 0.01f, 300));

    const AccessibleObject exportButton = tabTo(QStringLiteral("Export audio"));
    ASSERT_EQ(exportButton.name, QStringLiteral("Export audio"));
    desktop().key(QStringLiteral("space"));
    const QString path =
        desktop().profileFolder(QStringLiteral("home")) + QStringLiteral("/real desktop line.m4a");
    saveThroughDialog(QStringLiteral("Export Audio"), path);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(path).size() > 0; }, 60000))
        << desktop().log().right(3000).constData();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QJsonObject read = probe(path);
            return read.value("format").toObject().value("duration").toString().toDouble() > 1;
        },
        30000));
    const QJsonObject read = probe(path);
    EXPECT_TRUE(read.value("format").toObject().value("format_name").toString().contains("mp4"))
        << QJsonDocument(read).toJson().constData();
    EXPECT_EQ(read.value("streams").toArray().at(0).toObject().value("codec_name").toString(),
              QStringLiteral("aac"));
}

TEST_F(RoadsTest, aFreshProfileWalksTheFirstRunIntoCreateSpeech)
{
    start(true);
    ASSERT_TRUE(desktop().awaitLog("showing the first-run flow", 10000));
    const QString config = desktop().profileFolder(QStringLiteral("config/Quenla/Quenla.conf"));
    auto setupComplete = [&] {
        return QSettings(config, QSettings::IniFormat)
            .value(QStringLiteral("com.quenla.setupComplete"))
            .toBool();
    };
    // Return is every step's primary button; the last one waits for the voice engine.
    for (int press = 0; press < 30 && !setupComplete(); ++press) {
        const int before = desktop().focusSerial();
        desktop().key(QStringLiteral("Return"));
        (void)desktop().awaitFocusChange(before, 2000);
    }
    ASSERT_TRUE(setupComplete()) << desktop().log().right(3000).constData();
    // The studio opens on Create Speech with the line the flow handed over.
    ASSERT_TRUE(
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Generate")).isValid());
    // The composer holds the line spoken in the flow.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            for (const AccessibleObject &object : desktop().tree())
                if (object.role == QLatin1String("text") && object.extents.height() > 200 &&
                    !desktop().text(object).trimmed().isEmpty())
                    return true;
            return false;
        },
        10000));
}

TEST_F(RoadsTest, everySettingsPaneOpensByKeyboard)
{
    start();
    // File ▸ Settings… by its shortcut.
    desktop().key(QStringLiteral("Ctrl+,"));
    const AccessibleObject general =
        desktop().awaitObject(QStringLiteral("check box"), QStringLiteral("General"));
    ASSERT_TRUE(general.isValid()) << "Settings did not open";
    // The sections are one group: arrows walk it, Space opens the section under the focus.
    AccessibleObject at = tabTo(QStringLiteral("General"), 20);
    ASSERT_EQ(at.name, QStringLiteral("General"));
    QStringList seen;
    for (const char *pane : {"Models", "Automation", "Storage", "Updates"}) {
        at = desktop().pressForFocus(QStringLiteral("Down"), at);
        ASSERT_EQ(at.name, QLatin1String(pane));
        desktop().key(QStringLiteral("space"));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return desktop().refresh(at).has(AccessibleState::checked); }, 5000))
            << pane;
        // The pane shows its own controls.
        QStringList names;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                names.clear();
                for (const AccessibleObject &object : desktop().tree())
                    if (object.extents.left() > at.extents.right() && !object.name.isEmpty())
                        names << object.name;
                return !names.isEmpty() && names.join(u'|') != seen.value(seen.size() - 1);
            },
            5000))
            << pane;
        seen << names.join(u'|');
    }
}

TEST_F(RoadsTest, theQueueGeneratesThreeTextsAndPlaysThemAll)
{
    start();
    ASSERT_TRUE(desktop().startRecording());
    const AccessibleObject sidebar = tabTo(QStringLiteral("Queue"), 40, true);
    ASSERT_EQ(sidebar.name, QStringLiteral("Queue"));
    desktop().key(QStringLiteral("space"));
    const AccessibleObject field = desktop().awaitObject(
        QStringLiteral("text"), QStringLiteral("Type text to add to queue..."));
    ASSERT_TRUE(field.isValid());
    AccessibleObject at = tabTo(field.name, 20);
    ASSERT_TRUE(at.sameObject(field)) << at.describe().toStdString();
    for (const char *line : {"The first queued line.", "A second one.", "And the third."}) {
        desktop().type(QLatin1String(line));
        desktop().key(QStringLiteral("Return"));
        ASSERT_TRUE(desktop().awaitObject({}, QLatin1String(line), 5000).isValid() ||
                    desktop().awaitLog(line, 100))
            << line;
    }
    const AccessibleObject generateAll = tabTo(QStringLiteral("Generate All"));
    ASSERT_EQ(generateAll.name, QStringLiteral("Generate All"));
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return desktop().log().count("Generated total") >= 3; }, 120000))
        << desktop().log().right(3000).constData();
    const AccessibleObject playAll =
        desktop().awaitObject(QStringLiteral("push button"), QStringLiteral("Play All"), 20000);
    ASSERT_TRUE(playAll.isValid());
    at = tabTo(QStringLiteral("Play All"));
    ASSERT_EQ(at.name, QStringLiteral("Play All"));
    const qsizetype before = desktop().recordedSamples();
    desktop().key(QStringLiteral("space"));
    EXPECT_TRUE(desktop().awaitSound(before, 30000, 0.01f, 300));
}

// The Podcast template's script names its two speakers with pills already; each gets a voice
// from the picker its row opens, the script is generated, M marks a chapter and the project is
// exported as a chaptered M4A.
TEST_F(RoadsTest, aPodcastProjectIsVoicedGeneratedAndExportedWithChapters)
{
    start();
    AccessibleObject at = tabTo(QStringLiteral("Projects"), 40, true);
    ASSERT_EQ(at.name, QStringLiteral("Projects"));
    desktop().key(QStringLiteral("space"));
    at = tabTo(QStringLiteral("Start from template"), 40);
    ASSERT_EQ(at.name, QStringLiteral("Start from template")) << at.describe().toStdString();
    desktop().key(QStringLiteral("Return"));
    ASSERT_TRUE(
        desktop().awaitObject(QStringLiteral("text"), QStringLiteral("Script"), 20000).isValid());
    // Each speaker's voice from the picker its row opens (a popup of its own window).
    for (const char *speaker : {"Host", "Guest"})
        ASSERT_TRUE(quenla::test::assignVoiceFromItsRow(
            desktop(), QLatin1String(speaker), QStringLiteral("Bella"),
            QStringLiteral("road-project-voice-") + QLatin1String(speaker)));
    at = tabTo(QStringLiteral("Generate Script"), 60);
    ASSERT_EQ(at.name, QStringLiteral("Generate Script")) << at.describe().toStdString();
    const qsizetype before = desktop().log().count("Generated total");
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return desktop().log().count("Generated total") >= before + 2; }, 120000))
        << desktop().log().right(2000).constData();
    // M at the playhead, the playhead at the end: Tab reaches the lanes, whose keys they are.
    const AccessibleObject lanes = tabTo(QStringLiteral("Timeline lanes"), 80);
    ASSERT_EQ(lanes.name, QStringLiteral("Timeline lanes")) << lanes.describe().toStdString();
    desktop().key(QStringLiteral("End"));
    desktop().key(QStringLiteral("M"));
    at = tabTo(QStringLiteral("Export"), 80);
    ASSERT_EQ(at.name, QStringLiteral("Export")) << at.describe().toStdString();
    desktop().key(QStringLiteral("space"));
    ASSERT_TRUE(desktop()
                    .awaitObject(QStringLiteral("radio button"), QStringLiteral("WAV (lossless)"))
                    .isValid());
    at = tabTo(QStringLiteral("WAV (lossless)"), 10);
    at = desktop().pressForFocus(QStringLiteral("Down"), at);
    ASSERT_EQ(at.name, QStringLiteral("M4A (AAC)"));
    at = tabTo(QStringLiteral("Export\u2026"), 10);
    ASSERT_EQ(at.name, QStringLiteral("Export\u2026"));
    desktop().key(QStringLiteral("space"));
    const QString path =
        desktop().profileFolder(QStringLiteral("home")) + QStringLiteral("/podcast.m4a");
    saveThroughDialog({}, path);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return probe(path).value("format").toObject().value("duration").toString().toDouble() >
                   1;
        },
        60000))
        << desktop().log().right(3000).constData();
    const QJsonObject read = probe(path);
    EXPECT_EQ(read.value("streams").toArray().at(0).toObject().value("codec_name").toString(),
              QStringLiteral("aac"));
    // The marker's chapter, after the one that leads up to it.
    const QJsonArray chapters = read.value("chapters").toArray();
    ASSERT_GE(chapters.size(), 2) << QJsonDocument(read).toJson().constData();
    auto title = [&](int index) {
        return chapters.at(index).toObject().value("tags").toObject().value("title").toString();
    };
    for (int index = 0; index < chapters.size(); ++index)
        EXPECT_FALSE(title(index).isEmpty()) << QJsonDocument(read).toJson().constData();
}

} // namespace
