/*
 * Runs the client against the real program and follows a command from its arguments to the audio
 * file on disk, checking the messages, exit codes and files a user would see. The fixture holds
 * the program for the length of a test, while clients are separate processes working in one
 * folder. A command that only needs its result goes through run(), which waits for the end;
 * startClient() returns at once, so that a test can step in while a job is running or still
 * waiting. Files are then read back relative to that same folder.
 */
#include "HandRunSpool.h"
#include "RunningProgram.h"

#include "support/TestEnvironment.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

// The client as a user runs it from the workspace W, against the real program.
class CommandLineProgramFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(currentEnvironment().root() + QStringLiteral("/W")));
        // The folder has to exist first, as canonicalPath() returns an empty string for a missing
        // one. It also resolves symbolic links, so the path matches the one in the program's
        // messages even if the test root lies behind a link.
        workspace = QDir(currentEnvironment().root() + QStringLiteral("/W")).canonicalPath();
    }

    struct Run {
        int status = -1;
        QByteArray output;
        QByteArray error;
    };

    // Each call has its own QProcess, so it can be used while a client from startClient() is still
    // going. After a timeout the status stays at -1, and destroying the QProcess kills the client.
    Run run(const QStringList &arguments)
    {
        QProcess client;
        client.setWorkingDirectory(workspace);
        client.start(clientProgram(), arguments);
        Run ended;
        if (!client.waitForFinished(60000))
            return ended;
        ended.status = client.exitCode();
        ended.output = client.readAllStandardOutput();
        ended.error = client.readAllStandardError();
        return ended;
    }

    // The caller owns the process and has to keep it for as long as the client should run, since
    // destroying a QProcess ends its child.
    void startClient(QProcess &client, const QStringList &arguments)
    {
        client.setWorkingDirectory(workspace);
        client.start(clientProgram(), arguments);
        ASSERT_TRUE(client.waitForStarted(10000));
    }

    // A file that cannot be opened gives the same empty result as an empty one, so check that the
    // run which wrote it succeeded before comparing contents.
    QByteArray bytes(const QString &relative)
    {
        QFile file(workspace + u'/' + relative);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QStringList temporaries(const QString &folder)
    {
        // Hidden files have to be asked for, or names that begin with a dot would be passed over.
        // The filter finds ".tmp" anywhere in a name, and an empty folder argument means the
        // workspace itself.
        return QDir(workspace + u'/' + folder)
            .entryList(QDir::Hidden | QDir::Files)
            .filter(QStringLiteral(".tmp"));
    }

    // Text and output are separate arguments and no shell is involved, so spaces in them arrive as
    // they are.
    static QStringList generate(const QString &text, const QString &output,
                                const QStringList &more = {})
    {
        return QStringList{QStringLiteral("generate"), QStringLiteral("--text"), text,
                           QStringLiteral("--output"), output} +
               more;
    }

    RunningProgram program;
    QString workspace;
};

} // namespace

TEST_F(CommandLineProgramFixture, speaksIntoWavOrM4aAndNeverReplacesAFileUnasked)
{
    // The folder out is not made by the test, so the program has to create it.
    const Run made = run(generate(QStringLiteral("  Hello world "), QStringLiteral("out/hello.wav"),
                                  {QStringLiteral("--json")}));
    ASSERT_EQ(made.status, 0) << made.error.toStdString();
    const QJsonObject snapshot = QJsonDocument::fromJson(made.output).object();
    EXPECT_EQ(snapshot.value(QStringLiteral("state")).toString(), QStringLiteral("succeeded"));
    EXPECT_EQ(snapshot.value(QStringLiteral("message")).toString(),
              QStringLiteral("Audio created."));
    const QJsonArray artifacts = snapshot.value(QStringLiteral("artifacts")).toArray();
    ASSERT_EQ(artifacts.size(), 1);
    const QJsonObject artifact = artifacts.at(0).toObject();
    EXPECT_EQ(artifact.value(QStringLiteral("path")).toString(),
              workspace + QStringLiteral("/out/hello.wav"));
    EXPECT_FALSE(artifact.contains(QStringLiteral("itemID")));

    const QByteArray audio = bytes(QStringLiteral("out/hello.wav"));
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the start
    // of the data chunk. The fatal assertion also keeps the fixed offsets below within the array.
    ASSERT_GT(audio.size(), 44);
    EXPECT_EQ(audio.left(4), QByteArray("RIFF"));
    EXPECT_EQ(audio.mid(8, 8), QByteArray("WAVEfmt "));
    EXPECT_EQ(qFromLittleEndian<quint32>(audio.constData() + 16), 16u);
    EXPECT_EQ(qFromLittleEndian<quint16>(audio.constData() + 20), 1);  // PCM
    EXPECT_EQ(qFromLittleEndian<quint16>(audio.constData() + 22), 1);  // mono
    EXPECT_EQ(qFromLittleEndian<quint16>(audio.constData() + 34), 16); // bits
    EXPECT_EQ(audio.mid(36, 4), QByteArray("data"));
    const quint32 rate = qFromLittleEndian<quint32>(audio.constData() + 24);
    // Offset 40 holds the length of the samples in bytes. Mono with 16 bits makes 2 bytes a frame,
    // so 48000 bytes would be 24000 frames.
    const quint32 frames = qFromLittleEndian<quint32>(audio.constData() + 40) / 2;
    // Header and samples have to account for the whole file, which rules out a stale length or a
    // trailing chunk.
    EXPECT_EQ(qsizetype(frames) * 2 + 44, audio.size());
    // The reported duration may be off by one frame at most.
    EXPECT_NEAR(artifact.value(QStringLiteral("durationSeconds")).toDouble(), double(frames) / rate,
                1.0 / rate);
    EXPECT_TRUE(temporaries(QStringLiteral("out")).isEmpty());

    // The same again is refused and leaves the file; with --force it is replaced.
    const Run again =
        run(generate(QStringLiteral("  Hello world "), QStringLiteral("out/hello.wav")));
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.error, "Error: Output already exists at " + workspace.toUtf8() +
                               "/out/hello.wav. Pass --force to replace it.\n");
    EXPECT_EQ(bytes(QStringLiteral("out/hello.wav")), audio);
    // Other words are spoken this time so that the replacement shows in the bytes.
    EXPECT_EQ(run(generate(QStringLiteral("Something else entirely."),
                           QStringLiteral("out/hello.wav"), {QStringLiteral("--force")}))
                  .status,
              0);
    EXPECT_NE(bytes(QStringLiteral("out/hello.wav")), audio);

    const Run mp3 = run(generate(QStringLiteral("Hi"), QStringLiteral("other/take.mp3")));
    EXPECT_EQ(mp3.status, 1);
    EXPECT_EQ(mp3.error, QByteArray("Error: Output must end in .wav or .m4a.\n"));
    // The refusal still leaves the folder behind, so the output's folder is made before its ending
    // is turned down.
    EXPECT_TRUE(QFileInfo(workspace + QStringLiteral("/other")).isDir());

    // The ending is recognised in capitals too, and the file keeps the name as typed.
    const Run m4a = run(generate(QStringLiteral("Hello world"), QStringLiteral("out/Take.M4A")));
    ASSERT_EQ(m4a.status, 0) << m4a.error.toStdString();
    QProcess probe;
    // This needs ffprobe from FFmpeg on the PATH. It reads container and codec out of the file, so
    // more than the name is checked.
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=format_name:stream=codec_name"), QStringLiteral("-of"),
                 QStringLiteral("default=noprint_wrappers=1"),
                 workspace + QStringLiteral("/out/Take.M4A")});
    ASSERT_TRUE(probe.waitForFinished(30000));
    const QByteArray probed = probe.readAllStandardOutput();
    EXPECT_TRUE(probed.contains("codec_name=aac")) << probed.toStdString();
    // ffprobe names this container by a list of related formats, so the test looks for one of them
    // within the output.
    EXPECT_TRUE(probed.contains("mp4")) << probed.toStdString();
    EXPECT_TRUE(temporaries(QStringLiteral("out")).isEmpty());
}

TEST_F(CommandLineProgramFixture, refusesWhatItCannotSpeakAndHonoursSpeedAndLanguage)
{
    QFile spaces(workspace + QStringLiteral("/spaces.txt"));
    ASSERT_TRUE(spaces.open(QIODevice::WriteOnly));
    spaces.write("  \n\t  ");
    spaces.close();
    QFile latin1(workspace + QStringLiteral("/latin1.txt"));
    ASSERT_TRUE(latin1.open(QIODevice::WriteOnly));
    // In Latin-1 the byte e9 is é. In UTF-8 it opens a sequence of three bytes, and here the text
    // ends right after it, so it cannot be decoded.
    latin1.write("caf\xe9");
    latin1.close();
    QFile big(workspace + QStringLiteral("/big.txt"));
    ASSERT_TRUE(big.open(QIODevice::WriteOnly));
    // One MiB over the limit, and plain ASCII, so its size is the only ground for refusing it.
    big.write(QByteArray(17 * 1024 * 1024, 'a'));
    big.close();
    const auto input = [](const char *file) {
        return QStringList{QStringLiteral("generate"), QStringLiteral("--input"),
                           QString::fromLatin1(file), QStringLiteral("--output"),
                           QStringLiteral("x.wav")};
    };
    struct Case {
        QStringList arguments;
        QByteArray error;
    };
    // These command lines are well formed and are refused with status 1, not 2. The unknown
    // language is quoted without the spaces typed around it, while "german" is recognised and then
    // turned down for the model.
    const Case cases[] = {
        {generate(QStringLiteral("   "), QStringLiteral("x.wav")),
         "Error: Provide text or an input file.\n"},
        {input("spaces.txt"), "Error: The input text is empty.\n"},
        {input("latin1.txt"),
         "Error: The input file " + workspace.toUtf8() + "/latin1.txt is not UTF-8 text.\n"},
        {input("big.txt"),
         "Error: The input file " + workspace.toUtf8() + "/big.txt is larger than 16 MiB.\n"},
        {generate(QStringLiteral("Hi"), QStringLiteral("x.wav"),
                  {QStringLiteral("--language"), QStringLiteral(" Klingon ")}),
         "Error: Unknown language 'Klingon'.\n"},
        {generate(QStringLiteral("Hi"), QStringLiteral("x.wav"),
                  {QStringLiteral("--language"), QStringLiteral("german")}),
         "Error: Kokoro does not support German.\n"},
        {generate(QStringLiteral("Hi"), QStringLiteral("x.wav"),
                  {QStringLiteral("--model"), QStringLiteral("nope")}),
         "Error: Unknown model 'nope'. Run 'quenla models' to list model IDs.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Run refused = run(c.arguments);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.error, c.error);
    }
    // All the cases name the same output, so one look is enough to show that none of them wrote
    // it.
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/x.wav")));

    // Speeds outside 0.5 to 2 are held to the nearest end of it.
    const QString text = QStringLiteral("Speed makes a difference to this sentence.");
    // 3 should be held to 2 and 0.2 to 0.5, so those pairs have to give the same audio. Each speed
    // has its own file, so none of the runs needs --force.
    for (const char *speed : {"3", "2", "0.2", "0.5", "1"})
        ASSERT_EQ(run(generate(text, QStringLiteral("speed-%1.wav").arg(QLatin1String(speed)),
                               {QStringLiteral("--speed"), QString::fromLatin1(speed)}))
                      .status,
                  0)
            << speed;
    EXPECT_EQ(bytes(QStringLiteral("speed-3.wav")), bytes(QStringLiteral("speed-2.wav")));
    EXPECT_EQ(bytes(QStringLiteral("speed-0.2.wav")), bytes(QStringLiteral("speed-0.5.wav")));
    // Without these two checks, a program that ignored the speed would pass the comparisons above.
    EXPECT_NE(bytes(QStringLiteral("speed-1.wav")), bytes(QStringLiteral("speed-2.wav")));
    EXPECT_NE(bytes(QStringLiteral("speed-1.wav")), bytes(QStringLiteral("speed-0.5.wav")));
    // The three spellings show that names, codes and letter case are handled loosely. They share
    // one output file, hence --force.
    for (const char *language : {"en-us", "english (us)", "AMERICAN"})
        EXPECT_EQ(run(generate(QStringLiteral("Hello."), QStringLiteral("language.wav"),
                               {QStringLiteral("--language"), QString::fromLatin1(language),
                                QStringLiteral("--force")}))
                      .status,
                  0)
            << language;
}

TEST_F(CommandLineProgramFixture, aFifoAsInputFailsWithoutHoldingUpTheProgram)
{
    // Nothing ever writes to this FIFO, so a plain blocking open for reading would hang.
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace + QStringLiteral("/fifo")).constData(), 0600),
              0);
    QProcess reader;
    startClient(reader,
                {QStringLiteral("generate"), QStringLiteral("--input"), QStringLiteral("fifo"),
                 QStringLiteral("--output"), QStringLiteral("fifo.wav")});
    // Sent while the first client may still be waiting; a program stuck on the FIFO could not
    // answer it.
    const Run status = run({QStringLiteral("status")});
    EXPECT_EQ(status.status, 0) << status.error.toStdString();
    ASSERT_TRUE(reader.waitForFinished(2000));
    EXPECT_EQ(reader.exitCode(), 1);
    EXPECT_EQ(reader.readAllStandardError(),
              "Error: The input " + workspace.toUtf8() + "/fifo is not a regular file.\n");
}

TEST_F(CommandLineProgramFixture, aMarkerOrAQuittingProgramEndsARunningGeneration)
{
    // The text has to be long enough for the job to be still running when the test steps in.
    writeLongText(workspace + QStringLiteral("/long.txt"));
    const QStringList longGeneration{QStringLiteral("generate"), QStringLiteral("--input"),
                                     QStringLiteral("long.txt"), QStringLiteral("--output"),
                                     QStringLiteral("long.wav"), QStringLiteral("--json")};

    // A marker made by hand stops the job as the client's own would.
    QProcess marked;
    startClient(marked, longGeneration);
    const QString job = RunningProgram::awaitRunningJob("Generating with");
    // The job's ID is its file name without the suffix, and the marker carries that bare ID as its
    // name.
    const QString id = QFileInfo(job).completeBaseName();
    const QString marker = QuenlaAutomationProtocol::cancellationsDirectory() + u'/' + id;
    // Opening for writing creates an empty file, and the temporary object closes it at once. The
    // marker works by being there; it needs no content.
    QFile(marker).open(QIODevice::WriteOnly);
    ASSERT_TRUE(marked.waitForFinished(5000));
    EXPECT_EQ(marked.exitCode(), 1);
    EXPECT_EQ(marked.readAllStandardError(), QByteArray("Error: The operation was cancelled.\n"));
    const QJsonObject cancelled = QJsonDocument::fromJson(marked.readAllStandardOutput()).object();
    EXPECT_EQ(cancelled.value(QStringLiteral("state")).toString(), QStringLiteral("cancelled"));
    EXPECT_FALSE(cancelled.contains(QStringLiteral("error")));
    // A cancelled job has to clear up fully: no marker, no finished audio and no temporary file
    // may be left.
    EXPECT_FALSE(QFileInfo::exists(marker));
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/long.wav")));
    EXPECT_TRUE(temporaries(QString()).isEmpty());
    // The program itself has to outlive the cancelled job and go on answering.
    EXPECT_EQ(run({QStringLiteral("status")}).status, 0);

    // The program quits with one job running and another waiting behind it.
    QProcess running;
    startClient(running, longGeneration);
    // Waiting until the first job runs makes sure that the second client is the one left in the
    // queue.
    RunningProgram::awaitRunningJob("Generating with");
    QProcess waiting;
    startClient(waiting,
                {QStringLiteral("generate"), QStringLiteral("--input"), QStringLiteral("long.txt"),
                 QStringLiteral("--output"), QStringLiteral("second.wav")});
    const QString requests = QuenlaAutomationProtocol::requestsDirectory();
    // A request file that is present while the first job runs has not been taken yet, so it
    // belongs to the waiting client.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !QDir(requests).entryList({QStringLiteral("*.json")}).isEmpty(); }, 10000));
    QElapsedTimer quitting;
    quitting.start();
    // On Unix this sends SIGTERM, which asks the program to quit and gives it the chance to settle
    // its jobs.
    program.process().terminate();
    ASSERT_TRUE(running.waitForFinished(2000));
    EXPECT_EQ(running.exitCode(), 1);
    // Both clients share one allowance of two seconds: if the first took 500 ms, 1500 are left for
    // the second. The lower bound of 1 matters because waitForFinished() takes -1 as no limit,
    // which is what 2001 ms elapsed would give.
    ASSERT_TRUE(waiting.waitForFinished(std::max<qint64>(1, 2000 - quitting.elapsed())));
    EXPECT_EQ(waiting.exitCode(), 1);
    EXPECT_EQ(waiting.readAllStandardError(),
              QByteArray("Error: Quenla quit before it took the request.\n"));
    // The request that was never taken has to be gone as well, and the interrupted job may not
    // leave a finished file.
    EXPECT_TRUE(QDir(requests).entryList({QStringLiteral("*.json")}).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(workspace + QStringLiteral("/long.wav")));
}
