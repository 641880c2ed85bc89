#include "HostHarness.h"

#include "support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <regex>

#include <sys/stat.h>
#include <utime.h>

using namespace quenla::test;

namespace {

const std::string kNotOpen = "Quenla is not open.";

QString root()
{
    return currentEnvironment().root() + QStringLiteral("/app");
}

QString readAloudFolder()
{
    return automationRoot() + QStringLiteral("/read-aloud");
}

// The log also has entries for terminations, which carry no "argv". Without them, index i is the
// client started as number i, counted from 0.
std::vector<Json> runs(const HostLayout &layout)
{
    std::vector<Json> started;
    for (const Json &entry : layout.clientLog())
        if (entry.contains("argv"))
            started.push_back(entry);
    return started;
}

bool wasTerminated(const HostLayout &layout)
{
    const std::vector<Json> log = layout.clientLog();
    // An entry for a start has no "event"; the default of an empty string lets it be passed over
    // instead of throwing.
    return std::any_of(log.begin(), log.end(),
                       [](const Json &entry) { return entry.value("event", "") == "terminated"; });
}

// The id is a Json value because a reply repeats it in its own type, number or string. Comparing
// with the complete object also catches fields that should not be there.
Json failureReply(const Json &id, const std::string &reason, const std::string &error)
{
    return Json{{"id", id}, {"ok", false}, {"reason", reason}, {"error", error}};
}

// What the host leaves of its requests in the read-aloud folder.
QStringList requestFiles()
{
    // Hidden and special files are included, so a leftover pipe or dot file is found as well.
    return QDir(readAloudFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(ReadAloudHostNotInstalled, answersEveryRequestThatQuenlaIsNotInstalled)
{
    const HostLayout layout = HostLayout::make(root(), false, false);
    HostProcess host(layout.host);
    host.send({{"id", 7}, {"cmd", "status"}});
    // A request without an id is answered under the id 0.
    host.send(Json::object());
    host.send({{"id", "abc"}, {"cmd", "speak"}, {"text", "Hello"}});
    const std::vector<Json> replies = host.waitForReplies(3);
    const std::string sentence = "Quenla is not installed on this computer.";
    ASSERT_EQ(replies.size(), 3u);
    // Compared without sorting: in this mode the replies come in the order of the requests.
    EXPECT_EQ(replies[0], failureReply(7, "not_installed", sentence));
    EXPECT_EQ(replies[1], failureReply(0, "not_installed", sentence));
    EXPECT_EQ(replies[2], failureReply("abc", "not_installed", sentence));

    // A body that is no JSON object ends this mode.
    host.sendBody("[1, 2]");
    // The input is still open here, so it is the bad body that ends the host. With the application
    // installed such a body is dropped and the host goes on, as a later test shows.
    EXPECT_EQ(host.waitForExit(), 0);
    EXPECT_TRUE(host.onlyFrames());
    EXPECT_EQ(host.standardError(), "");
}

TEST(ReadAloudHostNotInstalled, endsWhenTheInputEnds)
{
    const HostLayout layout = HostLayout::make(root(), false, false);
    HostProcess host(layout.host);
    // Inside a header.
    host.sendBytes(std::string("\x05\x00", 2));
    // Two of the four header bytes have arrived, so there is no request to answer. The end of the
    // input still counts as a normal end with status 0.
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
    EXPECT_TRUE(host.replies().empty());
}

TEST(ReadAloudHost, endsAtOnceOnALengthOutOfBoundsWithoutTakingItsMemory)
{
    struct Case {
        bool installed;
        std::string header;
    };
    // Three lengths, each without and with the application: the largest possible one,
    // 4,294,967,295; 0x007A1200, which is 8,000,000; and 0. The strings are given their size
    // because they contain zero bytes.
    const Case cases[] = {
        {false, std::string("\xFF\xFF\xFF\xFF", 4)}, {true, std::string("\xFF\xFF\xFF\xFF", 4)},
        {false, std::string("\x00\x12\x7A\x00", 4)}, // 8,000,000
        {true, std::string("\x00\x12\x7A\x00", 4)},  {false, std::string("\x00\x00\x00\x00", 4)},
        {true, std::string("\x00\x00\x00\x00", 4)},
    };
    for (const Case &c : cases) {
        // The third header byte is enough to tell the cases apart: 255, 122 or 0.
        SCOPED_TRACE(testing::Message() << "installed " << c.installed << ", header "
                                        << int(std::uint8_t(c.header[2])));
        // The two modes have separate roots. A layout is not emptied between cases, so in a shared
        // root the application left by one case would make the next one count as installed.
        const HostLayout layout = HostLayout::make(
            root() + (c.installed ? QStringLiteral("-installed") : QStringLiteral("-alone")),
            c.installed, c.installed);
        HostOptions measured;
        measured.measurePeakMemory = true;
        HostProcess host(layout.host, measured);
        // The input stays open: the length alone must end the program.
        host.sendBytes(c.header);
        EXPECT_EQ(host.waitForExit(5s), 0);
        // Shows that the measurement worked; a missing result is 0 and would satisfy the upper
        // bound by itself.
        EXPECT_GT(host.peakResidentKilobytes(), 0);
        // The bound is 10 MiB in kilobytes. A filled buffer of 8,000,000 bytes would add about
        // 7,800 to what the host needs anyway.
        EXPECT_LT(host.peakResidentKilobytes(), 10 * 1024);
        EXPECT_EQ(host.standardError(), "");
    }
}

TEST(ReadAloudHost, saysQuenlaIsNotOpenBeforeItLooksAtTheCommand)
{
    // Application and client are there, but nobody holds the service lock, which is what makes the
    // program count as not open.
    const HostLayout layout = HostLayout::make(root(), true, true);
    HostProcess host(layout.host);
    host.send({{"id", 1}, {"cmd", "status"}});
    host.send({{"id", 2}, {"cmd", "voices"}});
    host.send({{"id", 3}, {"cmd", "speak"}, {"text", "Hello"}});
    // An unknown command gets the same answer as the others, so the lock is checked before the
    // command.
    host.send({{"id", 4}, {"cmd", "bogus"}});
    std::vector<Json> replies = host.waitForReplies(4);
    ASSERT_EQ(replies.size(), 4u);
    // Requests are handled side by side, so the replies are put in the order of their ids first.
    std::sort(replies.begin(), replies.end(),
              [](const Json &a, const Json &b) { return a["id"] < b["id"]; });
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(replies[i], failureReply(i + 1, "not_running", kNotOpen));
    // The lock alone settled the answer: no client was started to find out.
    EXPECT_TRUE(runs(layout).empty());
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
    EXPECT_EQ(host.standardError(), "");
}

TEST(ReadAloudHost, refusesAnUnknownCommandAndABlankTextWithoutRunningTheClient)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    // Declared before the host and so destroyed after it: the lock is held for as long as the host
    // runs.
    const ServiceLockHolder running;
    HostProcess host(layout.host);
    host.send(Json::object());
    // A missing command is treated as an empty one, which leaves the gap before the full stop.
    // at() throws after a timeout instead of reading past the list.
    EXPECT_EQ(host.waitForReplies(1).at(0), failureReply(0, "error", "Unknown command ."));
    // The text mixes ASCII blanks with the ideographic space U+3000, so a check for ASCII blanks
    // alone would let it through.
    host.send({{"id", "s"}, {"cmd", "speak"}, {"text", "  \n \t\u3000"}});
    EXPECT_EQ(host.waitForReplies(2).at(1), failureReply("s", "error", "No text to read."));
    EXPECT_TRUE(runs(layout).empty());
}

TEST(ReadAloudHost, runsTheClientWithTheArgumentsOfTheRequest)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    struct Case {
        Json request;
        std::string voice; // empty: no --voice
        std::string speed;
    };
    // The text loses its outer blanks. The speed is held between 0.50 and 2.00 and written with
    // two decimals: 3 becomes 2.00, 0.1 becomes 0.50 and 1.234 becomes 1.23. Values of the wrong
    // type count as absent, so "fast" gives 1.00 and the voice 5 gives no --voice; an empty voice
    // is left out too.
    const Case cases[] = {
        {{{"text", " T "}, {"voice", "V"}}, "V", "1.00"},
        {{{"text", "T"}, {"speed", 3}}, "", "2.00"},
        {{{"text", "T"}, {"speed", 0.1}}, "", "0.50"},
        {{{"text", "T"}, {"speed", 1.234}}, "", "1.23"},
        {{{"text", "T"}, {"speed", "fast"}, {"voice", ""}}, "", "1.00"},
        {{{"text", "T"}, {"voice", 5}}, "", "1.00"},
    };
    HostProcess host(layout.host);
    // The name is an upper-case version 4 UUID: its third group starts with 4 and its fourth with
    // 8, 9, A or B.
    const std::regex outputPath(
        automationRoot().toStdString() +
        "/read-aloud/[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
        "[0-9A-F]{12}\\.m4a");
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].request.dump());
        Json request = cases[i].request;
        request["id"] = i;
        request["cmd"] = "speak";
        host.send(request);
        const Json reply = host.waitForReplies(i + 1).at(i);
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump();
        const std::vector<Json> started = runs(layout);
        // One request starts exactly one client, so the count grows with the cases and the newest
        // run is at index i.
        ASSERT_EQ(started.size(), i + 1);
        const auto argv = started[i]["argv"].get<std::vector<std::string>>();
        // The output path differs for every request. It is taken from the actual arguments here,
        // and its form is checked on its own below.
        std::vector<std::string> expected{"generate", "--text", "T", "--output", argv.at(4)};
        if (!cases[i].voice.empty())
            expected.insert(expected.end(), {"--voice", cases[i].voice});
        expected.insert(expected.end(), {"--speed", cases[i].speed, "--force", "--json"});
        EXPECT_EQ(argv, expected);
        EXPECT_TRUE(std::regex_match(argv.at(4), outputPath)) << argv.at(4);
    }
    struct stat info {};
    ASSERT_EQ(::lstat(readAloudFolder().toUtf8().constData(), &info), 0);
    // Text and audio of the user pass through this folder, so it is open to its owner alone.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_TRUE(requestFiles().isEmpty()) << requestFiles().join(u' ').toStdString();
}

TEST(ReadAloudHost, handsALongTextOrOneWithANulCharacterOverInAPrivateFile)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    HostProcess host(layout.host);
    // 149,998 letters and a character of two bytes make 150,000 bytes. Linux limits a single
    // argument to 131,072 bytes, so this text cannot be passed as one, while the 100,000 bytes of
    // the third text can.
    const std::string longText = std::string(149'998, 'a') + "\xC3\xA9";
    // An argument ends at its first zero byte, so this short text needs a file as well. The size
    // of 7 keeps the string from ending there already.
    const std::string withNul = std::string("one\0two", 7);
    const std::string texts[] = {longText, withNul, std::string(100'000, 'b')};
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        // The added line break and blank must be gone from the file too: its size is compared with
        // the bare text further down.
        host.send({{"id", i}, {"cmd", "speak"}, {"text", "\n" + texts[i] + " "}});
        const Json reply = host.waitForReplies(i + 1).at(i);
        EXPECT_EQ(reply.value("ok", false), true) << reply.dump().substr(0, 300);
        const Json run = runs(layout).at(i);
        const auto argv = run["argv"].get<std::vector<std::string>>();
        if (i == 2) {
            // Short enough for an argument.
            EXPECT_EQ(argv.at(1), "--text");
            EXPECT_EQ(argv.at(2), texts[i]);
            continue;
        }
        ASSERT_EQ(argv.at(1), "--input");
        // The last four characters, ".m4a", are replaced: the text file and the audio of a request
        // share one name.
        EXPECT_EQ(argv.at(2), argv.at(4).substr(0, argv.at(4).size() - 4) + ".txt");
        EXPECT_EQ(run["inputSize"], texts[i].size());
        // Both sides are plain numbers; 0600 means that the owner alone may read and write.
        EXPECT_EQ(run["inputMode"], 0600);
        // The text file is gone by the time the reply has arrived.
        EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(argv.at(2))));
    }
    EXPECT_TRUE(requestFiles().isEmpty());
}

TEST(ReadAloudHost, turnsTheClientsFailuresIntoReplies)
{
    struct Case {
        const char *command;
        Json config;
        std::string reason;
        std::string error; // a prefix for the parser's own text
    };
    // The client can fail by unreadable output, by output of the wrong shape, by its exit status
    // or by a job that did not succeed. A message on standard error loses its leading "Error: "
    // and also decides the reason: disabled automation and unfinished set-up are recognised by
    // their wording, the latter here in capitals. A failure without any message gets a general
    // sentence. In the last case the byte FF is not valid UTF-8, which JSON requires, so it is
    // replaced by U+FFFD.
    const Case cases[] = {
        {"status", {{"stdout", "not json"}}, "error", "[json.exception.parse_error.101]"},
        {"voices", {{"stdout", "[1, 2]"}}, "error", "Quenla sent an unreadable reply."},
        {"status", {{"exit", 2}}, "error", "Quenla could not complete the request."},
        {"status",
         {{"exit", 1}, {"stderr", "Error: Automation is disabled. Enable it in Settings.\n"}},
         "automation_disabled",
         "Automation is disabled. Enable it in Settings."},
        {"speak",
         {{"exit", 1}, {"stderr", "Error: FINISH QUENLA SETUP first.\n"}},
         "setup_incomplete",
         "FINISH QUENLA SETUP first."},
        {"speak",
         {{"stdout", R"({"state":"failed","error":"The engine stopped."})"}},
         "error",
         "The engine stopped."},
        {"speak",
         {{"stdout", R"({"state":"cancelled"})"}},
         "error",
         "Quenla could not complete the request."},
        {"status", {{"stdout", R"({"state":"succeeded"})"}}, "error", "Quenla sent no status."},
        // Written with escapes in the reply.
        {"status",
         {{"exit", 1}, {"stderr", "Error: a \"quoted\"\tC:\\ path\n"}},
         "error",
         "a \"quoted\"\tC:\\ path"},
        {"status",
         {{"exit", 3}, {"stderrHex", "4572726f723a2062616420ff2062797465"}},
         "error",
         "bad \xEF\xBF\xBD byte"},
    };
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    // One host serves the whole list, so a failed client must not disturb the requests after it.
    HostProcess host(layout.host);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.config.dump());
        // The client's word for a speak request is "generate"; the other commands keep their
        // names. The configuration is looked up by the client's word.
        const std::string word = c.command == std::string("speak") ? "generate" : c.command;
        layout.configureClient({{word, c.config}});
        host.send({{"id", i}, {"cmd", c.command}, {"text", "Hi"}});
        const Json reply = host.waitForReplies(i + 1).at(i);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["reason"], c.reason);
        EXPECT_EQ(reply["id"], i);
        // Just the beginning is compared, because the rest of a parser message belongs to the JSON
        // library. The other sentences are given in full.
        EXPECT_EQ(reply["error"].get<std::string>().substr(0, c.error.size()), c.error);
        // The id, "ok", "reason" and "error", and nothing else.
        EXPECT_EQ(reply.size(), 4u) << reply.dump();
    }
    EXPECT_TRUE(requestFiles().isEmpty());
}

TEST(ReadAloudHost, readsTheStatusAndTheVoicesThatTheClientPrints)
{
    struct Case {
        Json status;
        Json expected;
    };
    // Fields are taken only in their proper type. A missing "setupComplete" and the string "true"
    // both count as not set up, and the version 2, a number, becomes an empty string. The version
    // is still reported when "ok" is false.
    const Case cases[] = {
        {{{"setupComplete", true},
          {"automationEnabled", true},
          {"appVersion", "0.1.0"},
          {"defaultModelID", "kokoro"}},
         {{"ok", true}, {"reason", "ok"}, {"version", "0.1.0"}, {"defaultModel", "kokoro"}}},
        {{{"automationEnabled", true}, {"appVersion", "0.1.0"}},
         {{"ok", false},
          {"reason", "setup_incomplete"},
          {"version", "0.1.0"},
          {"defaultModel", ""}}},
        {{{"setupComplete", true}, {"automationEnabled", false}, {"appVersion", 2}},
         {{"ok", false}, {"reason", "automation_disabled"}, {"version", ""}, {"defaultModel", ""}}},
        {{{"setupComplete", "true"}, {"automationEnabled", true}},
         {{"ok", false}, {"reason", "setup_incomplete"}, {"version", ""}, {"defaultModel", ""}}},
    };
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    HostProcess host(layout.host);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        layout.configureClient(
            {{"status", {{"output", {{"state", "succeeded"}, {"status", cases[i].status}}}}}});
        host.send({{"id", i}, {"cmd", "status"}});
        // A copy, since the id differs for each case while the list is constant.
        Json expected = cases[i].expected;
        expected["id"] = i;
        EXPECT_EQ(host.waitForReplies(i + 1).at(i), expected);
    }
    EXPECT_EQ(runs(layout).at(0)["argv"], Json({"status", "--json"}));

    // Three entries for three rules: an unknown field is dropped, an entry that is no object is
    // skipped, and a field that is missing or of the wrong type becomes an empty string.
    layout.configureClient({{"voices",
                             {{"output",
                               {{"voices",
                                 {{{"id", "af_heart"},
                                   {"name", "Heart"},
                                   {"language", "English (US)"},
                                   {"kind", "preset"},
                                   {"extra", 1}},
                                  "not a voice",
                                  {{"id", "x"}, {"gender", "male"}, {"name", 3}}}}}}}}});
    host.send({{"id", "v"}, {"cmd", "voices"}});
    // The status replies from above are still in the list: four of them and this one make five,
    // and the newest is the last.
    const Json voices = host.waitForReplies(std::size(cases) + 1).back();
    EXPECT_EQ(
        voices,
        Json(
            {{"id", "v"},
             {"ok", true},
             {"reason", "ok"},
             {"voices",
              {{{"id", "af_heart"},
                {"name", "Heart"},
                {"language", "English (US)"},
                {"gender", ""},
                {"kind", "preset"}},
               {{"id", "x"}, {"name", ""}, {"language", ""}, {"gender", "male"}, {"kind", ""}}}}}));
    EXPECT_EQ(runs(layout).back()["argv"], Json({"voices", "--json"}));
}

TEST(ReadAloudHost, sendsTheAudioWholeOrInSlicesAndLeavesNoFileBehind)
{
    struct Case {
        std::size_t bytes;
        std::vector<std::size_t> slices;
    };
    // Base64 turns 3 bytes into 4 characters, and a slice holds up to 700,000 characters. 525,000
    // bytes fill one slice exactly; 3 more bytes need a second slice of 4 characters. 2,000,000
    // bytes give 2,666,668 characters: three full slices and 566,668. Empty audio is still
    // answered, with one empty slice.
    const Case cases[] = {
        {525'000, {700'000}},
        {525'003, {700'000, 4}},
        {2'000'000, {700'000, 700'000, 700'000, 566'668}},
        {0, {0}},
    };
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    HostProcess host(layout.host);
    // The number of replies to earlier cases. A case can have several, so the case number does not
    // give the place of its first reply.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.bytes);
        layout.configureClient({{"generate", {{"audioBytes", c.bytes}}}});
        host.send({{"id", i}, {"cmd", "speak"}, {"text", "Hello"}});
        const std::vector<Json> all = host.waitForReplies(seen + c.slices.size());
        ASSERT_EQ(all.size(), seen + c.slices.size());
        std::string audio;
        for (std::size_t part = 0; part < c.slices.size(); ++part) {
            const Json &reply = all[seen + part];
            EXPECT_EQ(reply["id"], i);
            EXPECT_EQ(reply["ok"], true);
            EXPECT_EQ(reply["reason"], "ok");
            EXPECT_EQ(reply["mime"], "audio/mp4");
            EXPECT_EQ(reply["duration"], 1.25);
            EXPECT_EQ(reply["audio"].get<std::string>().size(), c.slices[part]);
            // The slice fields appear only with more than one slice; "part" counts from 0, while
            // "parts" is the total.
            if (c.slices.size() == 1) {
                EXPECT_FALSE(reply.contains("part"));
                EXPECT_FALSE(reply.contains("parts"));
            } else {
                EXPECT_EQ(reply["part"], part);
                EXPECT_EQ(reply["parts"], c.slices.size());
            }
            // The slices are pieces of a single Base64 text, so they are joined first and decoded
            // once.
            audio += reply["audio"].get<std::string>();
        }
        seen += c.slices.size();
        // Checked separately because the decoder below would skip a line break without a
        // complaint.
        EXPECT_EQ(audio.find('\n'), std::string::npos);
        // EXPECT_TRUE instead of EXPECT_EQ, so that a failure does not print megabytes of audio.
        EXPECT_TRUE(base64Decode(audio) == standInAudio(c.bytes));
        EXPECT_TRUE(requestFiles().isEmpty());
    }
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
    EXPECT_TRUE(host.onlyFrames());
    EXPECT_EQ(host.standardError(), "");
}

TEST(ReadAloudHost, readsAndRemovesANamedArtifactOnlyInsideItsFolder)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    HostProcess host(layout.host);
    const QString outside = currentEnvironment().root() + QStringLiteral("/outside.m4a");
    const QString inside = readAloudFolder() + QStringLiteral("/other.m4a");
    // Made by the test because the link below has to be placed before the host has handled any
    // request.
    QDir().mkpath(readAloudFolder());
    const QString throughLink = readAloudFolder() + QStringLiteral("/link.m4a");
    // The link lies inside the folder but leads out of it, so comparing the path's beginning would
    // not be enough. Its target need not exist yet.
    ASSERT_TRUE(QFile::link(outside, throughLink));
    struct Case {
        QString named;
        bool read; // the named file is read and removed, else the output path is read
    };
    // The client names a path outside the folder, a link inside that leads outside, and a plain
    // file inside. Just the last one may be used.
    const Case cases[] = {{outside, false}, {throughLink, false}, {inside, true}};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].named.toStdString());
        layout.configureClient(
            {{"generate", {{"artifactPath", cases[i].named.toStdString()}, {"audioBytes", 30}}}});
        host.send({{"id", i}, {"cmd", "speak"}, {"text", "Hello"}});
        const Json reply = host.waitForReplies(i + 1).at(i);
        ASSERT_EQ(reply.value("ok", false), true) << reply.dump();
        const std::string audio = base64Decode(reply["audio"]);
        if (cases[i].read) {
            // The named file holds this text and the output path holds the generated bytes, so the
            // content tells which of the two was read.
            EXPECT_EQ(audio, "not the audio");
            EXPECT_FALSE(QFileInfo::exists(cases[i].named));
        } else {
            EXPECT_EQ(audio, standInAudio(30));
            // The outside file was neither sent nor removed.
            EXPECT_TRUE(QFileInfo::exists(outside));
        }
    }
    // The link is the test's own and would otherwise be listed as a leftover.
    QFile::remove(throughLink);
    EXPECT_TRUE(requestFiles().isEmpty()) << requestFiles().join(u' ').toStdString();
}

TEST(ReadAloudHost, removesFilesThatEarlierRequestsLeftBehind)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    QDir().mkpath(readAloudFolder());
    // The names tell whose file it is: upper-case UUIDs with .m4a or .txt are the host's. The
    // lower-case one and the notes are as old as the removed files, so it is their names that save
    // them.
    const QStringList names = {
        QStringLiteral("0F1E2D3C-4B5A-4697-8899-AABBCCDDEEFF.m4a"), // old: removed
        QStringLiteral("0F1E2D3C-4B5A-4697-8899-AABBCCDDEEF0.txt"), // old: removed
        QStringLiteral("0F1E2D3C-4B5A-4697-8899-AABBCCDDEEF1.m4a"), // new: stays
        QStringLiteral("0f1e2d3c-4b5a-4697-8899-aabbccddeef2.m4a"), // not ours: stays
        QStringLiteral("notes.txt"),                                // not ours: stays
    };
    for (int i = 0; i < names.size(); ++i) {
        const QString path = readAloudFolder() + u'/' + names[i];
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.close();
        // Every file but the third is set back by 11 minutes, or 660 seconds, which is past the
        // age at which the host removes its leftovers.
        if (i != 2) {
            const utimbuf old{std::time(nullptr) - 11 * 60, std::time(nullptr) - 11 * 60};
            ::utime(path.toUtf8().constData(), &old);
        }
    }
    HostProcess host(layout.host);
    // The old files are cleared in the course of a speak request. Its own files must be gone as
    // well, as the list below has no room for them.
    host.send({{"id", 1}, {"cmd", "speak"}, {"text", "Hello"}});
    EXPECT_EQ(host.waitForReplies(1).at(0).value("ok", false), true);
    QStringList left = requestFiles();
    left.sort();
    QStringList kept{names[2], names[3], names[4]};
    kept.sort();
    EXPECT_EQ(left, kept);
}

TEST(ReadAloudHost, dropsABodyThatIsNoObjectOrNestedTooDeepAndGoesOn)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    HostProcess host(layout.host);
    // 100,000 arrays inside each other: well-formed JSON that a recursive parser might follow
    // until its stack runs out.
    std::string deep = R"({"cmd":"status","id":)";
    deep += std::string(100'000, '[') + std::string(100'000, ']') + "}";
    // The object and 63 arrays make 64 levels. The string in the middle holds more brackets and an
    // escaped quote, so counting must skip strings and must not take that quote for the end of
    // one.
    std::string deepest = R"({"cmd":"status","id":)";
    deepest += std::string(63, '[') + R"("[[[{\"")" + std::string(63, ']') + "}";
    for (const std::string &body :
         {std::string("not json"), std::string("[1]"), std::string("\"text\""), deep}) {
        host.sendBody(body);
        // A good request follows each dropped body and has the body's length as its id, so the
        // reply shows which body the host got past.
        host.send({{"id", body.size()}, {"cmd", "status"}});
    }
    host.sendBody(deepest);
    // Four good requests from the loop and the deeply nested one; the dropped bodies get no reply.
    const std::vector<Json> replies = host.waitForReplies(5);
    ASSERT_EQ(replies.size(), 5u);
    std::vector<Json> ids;
    for (const Json &reply : replies) {
        EXPECT_EQ(reply["ok"], true);
        ids.push_back(reply["id"]);
    }
    // The lengths of the bodies in the loop: "not json" has 8 characters, "[1]" has 3 and the
    // quoted word 6. For the nested request, the 21 characters before the id and the closing brace
    // are cut off, which leaves the id itself.
    std::vector<Json> expected{Json(8), Json(3), Json(6), Json(deep.size())};
    // Nested as deep as a request may be, and brackets in a string do not count.
    expected.push_back(Json::parse(deepest.substr(21, deepest.size() - 22)));
    std::sort(ids.begin(), ids.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
    host.closeInput();
    EXPECT_EQ(host.waitForExit(), 0);
}

TEST(ReadAloudHost, answersAStatusWhileASpeakStillRuns)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    // The speak request takes five seconds in the client, while a status has no delay.
    layout.configureClient({{"generate", {{"sleep", 5}}}});
    HostProcess host(layout.host);
    host.send({{"id", "speak"}, {"cmd", "speak"}, {"text", "Hello"}});
    host.send({{"id", "status"}, {"cmd", "status"}});
    const std::vector<Json> replies = host.waitForReplies(2);
    ASSERT_EQ(replies.size(), 2u);
    // The order of arrival is the point here, so it is not sorted: the status was sent second and
    // is answered first.
    EXPECT_EQ(replies[0]["id"], "status");
    EXPECT_EQ(replies[1]["id"], "speak");
}

TEST(ReadAloudHost, letsRunningRequestsFinishForFiveSecondsAfterTheInputEnds)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    // One client finishes within the five seconds and one does not.
    for (const int seconds : {3, 9}) {
        SCOPED_TRACE(seconds);
        layout.configureClient({{"status", {{"sleep", seconds}}}});
        HostProcess host(layout.host);
        host.send({{"id", seconds}, {"cmd", "status"}});
        // The client runs before the input ends.
        ASSERT_TRUE(waitUntil([&] { return !runs(layout).empty(); }));
        // Measured from the closing of the input; what the client has slept before that is not
        // counted.
        const auto closed = std::chrono::steady_clock::now();
        host.closeInput();
        EXPECT_EQ(host.waitForExit(15s), 0);
        const auto took = std::chrono::steady_clock::now() - closed;
        if (seconds == 3) {
            // An ASSERT, since the next line reads the first element.
            ASSERT_EQ(host.replies().size(), 1u);
            EXPECT_EQ(host.replies()[0]["reason"], "ok");
        } else {
            EXPECT_TRUE(host.replies().empty());
            // The lower bound leaves half a second for the time already spent; the upper one shows
            // that the host did not wait for the client's nine seconds.
            EXPECT_GE(took, 4500ms);
            EXPECT_LT(took, 8s);
            // The abandoned client was told to stop, so that it cancels its job. The host does not
            // wait for it to go, so its log may be written after the host has ended.
            EXPECT_TRUE(waitUntil([&] { return wasTerminated(layout); }));
        }
        // Both rounds share the layout. With the old log in place, the next wait would see the
        // earlier run and close the input too soon.
        QFile::remove(layout.helpers + QStringLiteral("/fake-quenla.log"));
    }
}

TEST(ReadAloudHost, givesUpOnAClientThatTakesTooLongAndEndsIt)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    // A client that does not stop when asked is killed 2 s later.
    layout.configureClient({{"status", {{"sleep", 60}, {"ignoreTerminate", true}}}});
    HostProcess host(layout.host);
    const auto sent = std::chrono::steady_clock::now();
    host.send({{"id", 1}, {"cmd", "status"}});
    // The wait is longer than the upper bound checked below, so a late reply fails on its time and
    // not by being absent.
    const std::vector<Json> replies = host.waitForReplies(1, 25s);
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0], failureReply(1, "error", "Quenla took too long to answer."));
    // The client would sleep for 60 s, so the reply is due to the host's own limit. It comes after
    // the client has been dealt with, which includes the 2 s before the kill.
    EXPECT_GE(took, 17s);
    EXPECT_LT(took, 20s);
    EXPECT_TRUE(wasTerminated(layout));
    // Killed and reaped: the pid names no process, not even a zombie.
    const pid_t client = runs(layout).at(0)["pid"].get<pid_t>();
    // Signal 0 is not delivered; it merely tests whether the process id is in use.
    EXPECT_NE(::kill(client, 0), 0);
}

TEST(ReadAloudHost, refusesAudioThatIsNoRegularFileWithoutWaitingOnIt)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    layout.configureClient({{"generate", {{"outputFifo", true}}}});
    HostProcess host(layout.host);
    host.send({{"id", 1}, {"cmd", "speak"}, {"text", "Hello"}});
    const std::vector<Json> replies = host.waitForReplies(1, 10s);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["ok"], false);
    EXPECT_EQ(replies[0]["reason"], "error");
    // The named pipe has to be removed too; the listing includes such special files.
    EXPECT_TRUE(requestFiles().isEmpty());
}

TEST(ReadAloudHost, answersManyRequestsAtOnceWithAtMostSixteenClients)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    // Half a second is long enough for the clients to overlap. With 16 at a time, 40 requests take
    // three rounds, about 1.5 s.
    layout.configureClient({{"status", {{"sleep", 0.5}}}});
    HostProcess host(layout.host);
    for (int i = 0; i < 40; ++i)
        host.send({{"id", i}, {"cmd", "status"}});
    const std::vector<Json> replies = host.waitForReplies(40, 60s);
    ASSERT_EQ(replies.size(), 40u);
    std::vector<int> ids;
    for (const Json &reply : replies) {
        EXPECT_EQ(reply["ok"], true);
        ids.push_back(reply["id"]);
    }
    // After sorting, the ids must be 0 to 39 without a gap or a repetition: no request is lost or
    // answered twice.
    std::sort(ids.begin(), ids.end());
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(ids[i], i);
    int most = 0;
    for (const Json &run : runs(layout))
        most = std::max(most, run["alive"].get<int>());
    EXPECT_LE(most, 16);
    // The lower bound keeps a host that runs its clients one by one from passing.
    EXPECT_GE(most, 8);
}

TEST(ReadAloudHost, endsQuietlyWhenTheBrowserHangsUpMidReply)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    // This makes over 2.6 million characters of reply, far more than a pipe buffers, so the host
    // is still writing when the reader closes its end after 1000 bytes.
    layout.configureClient({{"generate", {{"audioBytes", 2'000'000}}}});
    HostOptions hangingUp;
    hangingUp.closeOutputAfter = 1000;
    HostProcess host(layout.host, hangingUp);
    host.send({{"id", 1}, {"cmd", "speak"}, {"text", "Hello"}});
    // The input stays open: the failed write alone ends the host.
    EXPECT_EQ(host.waitForExit(15s), 0);
    EXPECT_EQ(host.standardError(), "");
}

TEST(ReadAloudHost, passesTerminationOnToItsClientsAndKeepsItsDescriptorsFromThem)
{
    const HostLayout layout = HostLayout::make(root(), true, true);
    const ServiceLockHolder running;
    layout.configureClient({{"generate", {{"sleep", 60}}}});
    HostOptions leaky;
    // The host starts with a pipe open as number 40, which it did not ask for and would pass on
    // unless it takes care.
    leaky.extraDescriptors = {40};
    HostProcess host(layout.host, leaky);
    host.send({{"id", 1}, {"cmd", "speak"}, {"text", "Hello"}});
    ASSERT_TRUE(waitUntil([&] { return !runs(layout).empty(); }));
    const Json run = runs(layout).at(0);
    // The client reports its open descriptors: the three standard ones and nothing else, so
    // neither 40 nor a pipe of the host's own got through.
    EXPECT_EQ(run["fds"], Json({0, 1, 2}));
    ::kill(host.pid(), SIGTERM);
    // The client would sleep for 60 s, so ending within 5 s shows that the signal cut the request
    // short. Status 0 means a regular exit: death by SIGTERM would be reported as 128 + 15 = 143.
    EXPECT_EQ(host.waitForExit(5s), 0);
    // Polled, because the client may still be writing its log when the host has already ended.
    EXPECT_TRUE(waitUntil([&] { return wasTerminated(layout) && layout.clientsAlive() == 0; }));
    EXPECT_TRUE(host.replies().empty());
}
