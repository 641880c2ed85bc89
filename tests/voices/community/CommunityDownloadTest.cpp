/*
 * Downloads voice samples and avatars from a loopback catalogue and checks what reaches the wire,
 * the disk and the caller. Two tests look only at how an identifier becomes a file name or an
 * address. The others drive the client: a sample is received in a hidden staging file beside its
 * final place, and the tests compare the folder's entries and the catalogue's request log with
 * what should be there. Faults set on the catalogue produce missing and oversized bodies. Creating
 * a client also starts a background sweep of partial files, and a download has to come after it.
 */
#include "CatalogueFixture.h"

#include "foundation/NetworkReplyError.h"
#include "support/PoolHold.h"
#include "voices/ReferenceAudioValidator.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <optional>

#include <sys/stat.h>

using namespace quenla;
using namespace quenla::test;

namespace {

using SampleDownload = CatalogueTest;

// Works out the expected name independently of the service: "voice-", the 64 hex digits of the
// identifier's SHA-256, then ".mp3".
QString digestName(const QString &id)
{
    return QStringLiteral("voice-") +
           QString::fromLatin1(
               QCryptographicHash::hash(id.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".mp3");
}

// Every entry of the folder, hidden ones included.
QStringList folderEntries(const QString &folder)
{
    // Staging files begin with a dot, so without the Hidden flag a leftover would go unnoticed. A
    // folder that doesn't exist gives an empty list, which lets the tests ask before anything has
    // been downloaded.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Returns the description of the expected error type. Success or another exception is recorded as
// a test failure and gives an empty string, so the caller's comparison with a sentence fails as
// well.
template <class Error> QString failureOf(VoiceExplorerService &service, const CommunityVoice &voice)
{
    try {
        awaitTask(service.downloadAudio(voice));
    } catch (const Error &error) {
        return error.description();
    } catch (const std::exception &error) {
        ADD_FAILURE() << "another error: " << error.what();
        return {};
    }
    ADD_FAILURE() << "the download succeeded";
    return {};
}

} // namespace

TEST(CommunitySampleNames, cleanIdentifiersNameTheirFileAndOthersTheirDigest)
{
    // The limit counts UTF-8 bytes, not characters: 64 of these letters make 128 bytes and still
    // pass, while 129 ASCII letters are one byte too many.
    const QString allowed128 = QString(64, QChar(0xE9)); // "é" is two UTF-8 bytes
    const QString allowed129 = QString(129, u'a');
    struct Case {
        QString id;
        bool keepsItsName;
    };
    // Letters of any script shown here pass, and so do an underscore and a hyphen inside the name.
    // An underscore at either end, a dot, a space, a slash or an empty identifier leads to the
    // digest, so the component is never empty.
    const Case cases[] = {
        {"voice_1-a", true},
        {QString::fromUtf8("élan"), true},
        {QString::fromUtf8("日本語の声"), true},
        {allowed128, true},
        {"a b", false},
        {"a/b", false},
        {"_abc", false},
        {"abc_", false},
        {"", false},
        {".", false},
        {"..", false},
        {"a.b", false},
        {allowed129, false},
    };
    for (const Case &c : cases) {
        const QString component = VoiceExplorerService::sanitizedFilenameComponent(c.id);
        // The component carries no extension, so the four characters of ".mp3" are cut from the
        // digest name.
        const QString expected = c.keepsItsName ? c.id : digestName(c.id).chopped(4);
        EXPECT_EQ(component, expected) << c.id.toStdString();
        EXPECT_FALSE(component.contains(u'/'));
    }
}

TEST(CommunitySampleNames, resourceAddressesKeepTheIdentifierOneSegment)
{
    const QUrl base("https://catalogue.example/api");
    struct Case {
        QString id;
        std::optional<QByteArray> encoded;
    };
    // The slash in "../x" is escaped, which leaves "..%2Fx" as one harmless segment. "." and ".."
    // have nothing to escape and would be resolved as path steps, so they get no address, just
    // like the empty identifier.
    const Case cases[] = {
        {"voice_1-a", "https://catalogue.example/api/voices/voice_1-a/audio"},
        {"a b", "https://catalogue.example/api/voices/a%20b/audio"},
        {"a/b", "https://catalogue.example/api/voices/a%2Fb/audio"},
        {"a?b#c", "https://catalogue.example/api/voices/a%3Fb%23c/audio"},
        {"../x", "https://catalogue.example/api/voices/..%2Fx/audio"},
        {"a+b%", "https://catalogue.example/api/voices/a%2Bb%25/audio"},
        {QString::fromUtf8("é"), "https://catalogue.example/api/voices/%C3%A9/audio"},
        {"", std::nullopt},
        {".", std::nullopt},
        {"..", std::nullopt},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> url =
            VoiceExplorerService::resourceURL(base, c.id, QStringLiteral("audio"));
        // The encoded bytes are compared because QUrl's readable form may show some escapes
        // decoded.
        EXPECT_EQ(url ? std::optional<QByteArray>(url->toEncoded()) : std::nullopt, c.encoded)
            << c.id.toStdString();
    }
}

TEST_F(SampleDownload, downloadsOnceAndReusesTheCheckedCopy)
{
    const CommunityVoice voice = voiceWithId("voice_1-a");
    const QString path = awaitTask(service->downloadAudio(voice));
    EXPECT_EQ(path, QDir(folder).filePath("voice_1-a.mp3"));
    EXPECT_EQ(path, service->cachedAudioURL(voice));
    EXPECT_NO_THROW(
        ReferenceAudioValidator::inspectNow(path, ReferenceAudioValidator::kMaximumFileSize));
    EXPECT_EQ(folderEntries(folder), QStringList{"voice_1-a.mp3"});

    // Another client on the same folder finds the copy too, even without its sample field.
    VoiceExplorerService other(folder, nullptr, *defaults);
    CommunityVoice withoutSample = voice;
    // The blank sample field would be refused if the client had to download, so the copy on disk
    // must be looked up before that field is checked.
    withoutSample.audioFile = QStringLiteral("  ");
    EXPECT_EQ(awaitTask(other.downloadAudio(withoutSample)), path);
    // A single request for both clients shows that reuse rests on the file in the folder and not
    // on one client's memory.
    EXPECT_EQ(catalogue.requests(), QStringList{"/voices/voice_1-a/audio"});
}

TEST_F(SampleDownload, aCachedCopyThatFailsTheCheckIsReplaced)
{
    const CommunityVoice voice = voiceWithId("voice_2-a");
    const QString path = service->cachedAudioURL(voice);
    ASSERT_TRUE(QDir().mkpath(folder));
    // An empty file and a file of plain text both sit under the right name, so finding the name is
    // not enough: the content must pass the check before a copy is reused.
    for (const QByteArray &broken : {QByteArray(), QByteArray("not audio at all")}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(broken);
        file.close();
        EXPECT_EQ(awaitTask(service->downloadAudio(voice)), path);
        EXPECT_NO_THROW(
            ReferenceAudioValidator::inspectNow(path, ReferenceAudioValidator::kMaximumFileSize));
    }
    // One request for each broken copy.
    EXPECT_EQ(catalogue.requests().size(), 2);
    EXPECT_EQ(folderEntries(folder), QStringList{"voice_2-a.mp3"});
}

TEST_F(SampleDownload, unusualIdentifiersAreEscapedOnTheWireAndHashedOnDisk)
{
    const QString spaced = awaitTask(service->downloadAudio(voiceWithId("a b")));
    EXPECT_EQ(QFileInfo(spaced).fileName(), digestName("a b"));
    awaitTask(service->downloadAudio(voiceWithId("a/b")));
    EXPECT_EQ(catalogue.requests(), (QStringList{"/voices/a%20b/audio", "/voices/a%2Fb/audio"}));
    EXPECT_TRUE(QFileInfo::exists(QDir(folder).filePath(digestName("a/b"))));
}

TEST_F(SampleDownload, voicesWithoutASampleAskForNothing)
{
    CommunityVoice blank = voiceWithId("voice_3-a", "Blank");
    blank.audioFile = QStringLiteral(" \n");
    CommunityVoice absent = voiceWithId("voice_4-a", "Absent");
    absent.audioFile.reset();
    // The dot identifiers do have a sample field but no usable address, and they end in the same
    // sentence as a blank or absent field. The sentence uses the voice's name, not its identifier.
    const std::pair<CommunityVoice, QString> cases[] = {
        {voiceWithId(".", "Dot"), "Dot doesn't have a sample available right now."},
        {voiceWithId("..", "Dots"), "Dots doesn't have a sample available right now."},
        {blank, "Blank doesn't have a sample available right now."},
        {absent, "Absent doesn't have a sample available right now."},
    };
    for (const auto &[voice, sentence] : cases)
        EXPECT_EQ(failureOf<VoiceExplorerError>(*service, voice), sentence);
    EXPECT_TRUE(catalogue.requests().isEmpty());
}

TEST_F(SampleDownload, aMissingSampleLeavesNoFile)
{
    catalogue.setFault("audio_404", "*");
    try {
        awaitTask(service->downloadAudio(voiceWithId("voice_5-a")));
        ADD_FAILURE() << "a 404 was taken for a sample";
    } catch (const NetworkReplyError &error) {
        // A refusal by the server must remain distinguishable from a cancelled request.
        EXPECT_FALSE(isCancellation(error));
    }
    EXPECT_TRUE(folderEntries(folder).isEmpty());
}

TEST_F(SampleDownload, oversizedBodiesAreRefusedWhileStreaming)
{
    // A declared length can be refused from the headers, but a chunked body announces no total, so
    // its bytes have to be counted as they arrive.
    for (const char *form : {"length", "chunked"}) {
        catalogue.setFault("big_audio", form);
        const qsizetype before = catalogue.logLines().size();
        EXPECT_EQ(failureOf<ReferenceAudioValidationError>(
                      *service, voiceWithId(QStringLiteral("big-") + form)),
                  "The selected voice sample is larger than 32MB.")
            << form;
        EXPECT_TRUE(folderEntries(folder).isEmpty()) << form;
        // The catalogue logs this when the client hangs up before the body is complete, which
        // shows that the rest was not fetched first. The line may come slightly after the client's
        // error, hence the wait.
        EXPECT_TRUE(catalogue.awaitLogLine(QStringLiteral("INCOMPLETE /voices/big-") + form))
            << form;
        EXPECT_GT(catalogue.logLines().size(), before);
    }
}

TEST_F(SampleDownload, theStagingFileIsHiddenPrivateAndGoneWhenCancelled)
{
    // The large body keeps the transfer going long enough for the poll to see the staging file,
    // and without a declared length it can't be refused at the start.
    catalogue.setFault("big_audio", "chunked");
    CancellationToken token;
    QString staged;
    mode_t mode = 0;
    QTimer poll;
    // Runs inside the event loop that awaitTask spins. The mode has to be read before the cancel,
    // since cancelling removes the file, and the check on staged makes this happen once.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (const QString &name : folderEntries(folder)) {
            if (name.startsWith(u'.') && staged.isEmpty()) {
                staged = name;
                struct stat info {};
                if (::stat(QFile::encodeName(QDir(folder).filePath(name)).constData(), &info) == 0)
                    mode = info.st_mode & 0777;
                token.cancel();
            }
        }
    });
    poll.start(1);
    EXPECT_THROW(awaitTask(service->downloadAudio(voiceWithId("voice_6-a"), token)),
                 CancellationError);
    poll.stop();
    // If the poll never saw a staging file, the checks on its name and mode below would mean
    // nothing.
    ASSERT_FALSE(staged.isEmpty());
    EXPECT_TRUE(staged.startsWith(".voice_6-a.mp3.")) << staged.toStdString();
    EXPECT_EQ(mode, 0600u);
    EXPECT_TRUE(folderEntries(folder).isEmpty());
}

TEST(SampleDownloadStartup, partialDownloadsOfACrashAreRemovedAtTheNextStart)
{
    const QString folder = QDir(currentEnvironment().dataHome()).filePath("Quenla/CommunityVoices");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A staging name is a dot, the final file name, a UUID and ".incomplete".
    const QString partial =
        QDir(folder).filePath(".voice_1-a.mp3.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.incomplete");
    const QString kept = QDir(folder).filePath("voice_1-a.mp3");
    // Both files hold the same single byte, so the sweep can only tell them apart by name; it
    // doesn't remove a finished copy for having bad content.
    for (const QString &path : {partial, kept}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
    }
    DefaultsStore defaults(QDir(currentEnvironment().root()).filePath("u.conf"),
                           QDir(currentEnvironment().root()).filePath("p.conf"));
    VoiceExplorerService service(folder, nullptr, defaults);
    // The sweep runs in the background, so its result can be checked only once that work is done.
    ASSERT_TRUE(finishBackgroundWork());
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_TRUE(QFileInfo::exists(kept));
}

// The start's sweep runs off the GUI thread; a download that comes before it has run waits for it,
// or the sweep would take the download's own partial file for a crash's.
TEST_F(SampleDownload, aDownloadBeforeTheStartsSweepWaitsForIt)
{
    // The fixture's own client has already started a sweep of its folder, so this test needs a
    // separate one whose sweep is still to come.
    const QString fresh = QDir(currentEnvironment().dataHome()).filePath("Quenla/OtherVoices");
    ASSERT_TRUE(QDir().mkpath(fresh));
    const QString leftover =
        QStringLiteral(".voice_1-a.mp3.0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0.incomplete");
    QFile file(QDir(fresh).filePath(leftover));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // Declared outside the block so that both outlive the hold, with the download destroyed before
    // the client it runs on.
    std::optional<VoiceExplorerService> client;
    std::optional<QCoro::Task<QString>> download;
    {
        // The sweep waits in the pool's queue while the download starts.
        PoolHold hold;
        client.emplace(fresh, nullptr, *defaults);
        // A QCoro task starts running when it is called, so the download gets as far as it can
        // here while the sweep is still queued.
        download.emplace(client->downloadAudio(voiceWithId("voice_1-a")));
        QCoreApplication::processEvents();
        EXPECT_EQ(folderEntries(fresh), QStringList{leftover})
            << "the download wrote before the sweep";
    }
    // With the hold gone the sweep can run and the download can follow it: the leftover disappears
    // and the download's own file, staged under the same kind of name, survives.
    const QString path = awaitTask(std::move(*download));
    EXPECT_EQ(path, QDir(fresh).filePath("voice_1-a.mp3"));
    EXPECT_EQ(folderEntries(fresh), QStringList{"voice_1-a.mp3"});
}

TEST_F(SampleDownload, avatarsComeFromTheirAddressWithinTheirCap)
{
    CommunityVoice voice = voiceWithId("a b");
    EXPECT_FALSE(service->avatarURL(voice));
    voice.avatarFile = QStringLiteral(" ");
    EXPECT_FALSE(service->avatarURL(voice));
    voice.avatarFile = QStringLiteral("a.png");
    // The avatar field only decides whether there is an address; the address is built from the
    // identifier, and "a.png" doesn't appear in it.
    EXPECT_EQ(service->avatarURL(voice)->toEncoded(),
              (catalogue.baseURL() + "/voices/a%20b/avatar").toUtf8());

    const QByteArray png = awaitTask(service->fetchAvatar(voice));
    EXPECT_TRUE(png.startsWith("\x89PNG"));
    catalogue.setFault("huge_avatar", "1");
    EXPECT_THROW(awaitTask(service->fetchAvatar(voice)), NetworkReplyError);
    // The transfer was cut off at the cap instead of being read to the end and then rejected.
    EXPECT_TRUE(catalogue.awaitLogLine("INCOMPLETE /voices/a%20b/avatar"));
}
