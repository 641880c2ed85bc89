#include "CatalogueFixture.h"

#include "voices/community/CommunityVoicePage.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTest>

#include <optional>

using namespace quenla;
using namespace quenla::test;

namespace {

// The page as the client read it before it had its own reader: Qt's JSON reader, then the
// record rules. The reader must accept, refuse and give exactly what this does.
std::optional<CommunityVoiceResponse> throughQtJson(const QByteArray &body)
{
    try {
        return decodeJsonData<CommunityVoiceResponse>(body);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

std::optional<CommunityVoiceResponse> throughReader(const QByteArray &body)
{
    try {
        return readCommunityVoicePage(body);
    } catch (const JsonDecodeError &) {
        return std::nullopt;
    }
}

const QByteArray kVoice = R"({"id":"v1","name":"Ada","author":"Lin","description":"Warm",)"
                          R"("tags":["calm"],"language":"en","usage":"1.2K","likes":"3",)"
                          R"("fishUrl":"https://example.invalid/1","audioFile":"a.mp3"})";

QByteArray pageOf(const QByteArray &voices, const QByteArray &tail = {})
{
    return R"({"voices":[)" + voices + R"(],"total":1,"page":1,"pageSize":50,"totalPages":1)" +
           tail + "}";
}

// The page with the first `from` in its text replaced by `to`.
QByteArray edited(const QByteArray &from, const QByteArray &to)
{
    QByteArray page = pageOf(kVoice);
    const qsizetype at = page.indexOf(from);
    EXPECT_GE(at, 0) << from.constData();
    return page.replace(at, from.size(), to);
}

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

enum class Outcome { Accepted, Refused };

class PageReaderAgainstQtJson : public CatalogueTest {
protected:
    QByteArray get(const QString &target)
    {
        QNetworkAccessManager manager;
        std::unique_ptr<QNetworkReply> reply(
            manager.get(QNetworkRequest(QUrl(catalogue.baseURL() + target))));
        EXPECT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, 10000))
            << target.toStdString();
        return reply->readAll();
    }
};

} // namespace

TEST_F(PageReaderAgainstQtJson, readsEveryPageOfTheCatalogueAsBefore)
{
    struct Case {
        const char *fault;
        QString target;
        std::optional<std::size_t> voices; // none: the page is refused
    };
    const Case cases[] = {
        {"", "/voices?page=1&limit=50&sort=popular", 50},
        {"", "/voices?page=3&limit=50&sort=popular", 20},
        {"", "/voices?page=1&limit=50&sort=name&q=voice%201&tags=calm", 2},
        {"", "/voices?page=9&limit=50&sort=popular", 0},
        {"repeat_page=2", "/voices?page=2&limit=50&sort=popular", 51},
        {"wrong_echo_page=1", "/voices?page=1&limit=50&sort=popular", 50},
        {"numeric_usage_page=1", "/voices?page=1&limit=50&sort=popular", std::nullopt},
        {"broken_json_page=1", "/voices?page=1&limit=50&sort=popular", std::nullopt},
        {"fail_page=1", "/voices?page=1&limit=50&sort=popular", std::nullopt},
    };
    for (const Case &c : cases) {
        catalogue.clearFaults();
        if (*c.fault) {
            const QString fault = QString::fromLatin1(c.fault);
            catalogue.setFault(fault.section(u'=', 0, 0), fault.section(u'=', 1));
        }
        const QByteArray body = get(c.target);
        const auto expected = throughQtJson(body);
        EXPECT_EQ(throughReader(body), expected) << c.fault << " " << c.target.toStdString();
        ASSERT_EQ(expected.has_value(), c.voices.has_value())
            << c.fault << " " << c.target.toStdString();
        if (expected) {
            EXPECT_EQ(expected->voices.size(), *c.voices) << c.target.toStdString();
        }
    }
}

TEST(PageReader, acceptsAndRefusesWhatQtJsonDoes)
{
    using enum Outcome;
    struct Case {
        const char *what;
        QByteArray body;
        Outcome outcome;
    };
    const QByteArray fullVoice =
        R"({"id":"v2","name":"B","author":"C","description":"","tags":[],"language":"pt-BR",)"
        R"("usage":"0","likes":"0","fishUrl":"","audioFile":"","avatarFile":"b.png",)"
        R"("transcript":"Hi","extra":{"a":[1,true,null,"x"]}})";
    const Case cases[] = {
        {"a plain page", pageOf(kVoice), Accepted},
        {"two voices, every field", pageOf(kVoice + "," + fullVoice), Accepted},
        {"no voices", pageOf(""), Accepted},
        {"white space everywhere",
         " \r\n\t{ \"voices\" : [ ] ,\"total\":1,\"page\" :1,"
         "\"pageSize\": 50 , \"totalPages\":1 } \n",
         Accepted},
        {"a byte-order mark", "\xef\xbb\xbf" + pageOf(kVoice), Accepted},
        {"a form feed is no white space", "\f" + pageOf(kVoice), Refused},
        {"garbage after the page", pageOf(kVoice) + "x", Refused},
        {"a second page after the first", pageOf(kVoice) + pageOf(kVoice), Refused},
        {"the page in an array", "[" + pageOf(kVoice) + "]", Refused},
        {"a number alone", "5", Refused},
        {"nothing", "", Refused},
        {"a byte-order mark alone", "\xef\xbb\xbf", Refused},
        {"cut short", pageOf(kVoice).chopped(1), Refused},
        {"a comma before the brace", pageOf(kVoice, ","), Refused},
        {"a comma before the bracket", edited("}]", "},]"), Refused},
        {"no colon", edited(R"("name":)", R"("name" )"), Refused},
        {"no comma", edited(R"(,"author")", R"( "author")"), Refused},
        {"a key without quotes", edited(R"("name")", "name"), Refused},

        {"a numeric usage", edited(R"("usage":"1.2K")", R"("usage":1200)"), Refused},
        {"a null usage", edited(R"("usage":"1.2K")", R"("usage":null)"), Refused},
        {"no fishUrl", edited(R"(,"fishUrl":"https://example.invalid/1")", ""), Refused},
        {"a number among the tags", edited(R"(["calm"])", R"(["calm",4])"), Refused},
        {"null tags", edited(R"(["calm"])", "null"), Refused},
        {"an object for the tags", edited(R"(["calm"])", R"({"a":"b"})"), Refused},
        {"a null sample", edited(R"("a.mp3")", "null"), Accepted},
        {"a numeric sample", edited(R"("a.mp3")", "7"), Refused},
        {"a voice that is a number", pageOf(kVoice + ",5"), Refused},
        {"a voice that is null", pageOf("null"), Refused},
        {"an object for the voices", edited(R"([{)", R"({"x":{)").replace("}],", "}},"), Refused},
        {"no total", edited(R"("total":1,)", ""), Refused},
        {"a null page", edited(R"("page":1)", R"("page":null)"), Refused},
        {"a text page", edited(R"("page":1)", R"("page":"1")"), Refused},

        {"the later copy of a key wins", edited(R"("usage":"1.2K")", R"("usage":5,"usage":"9")"),
         Accepted},
        {"also when it is wrong", edited(R"("usage":"1.2K")", R"("usage":"9","usage":5)"), Refused},
        {"also when it is null", edited(R"("a.mp3")", R"("x","audioFile":null)"), Accepted},
        {"a later list of voices replaces a faulty one",
         pageOf("5", R"(,"voices":[)" + kVoice + "]"), Accepted},
        {"a later faulty list of voices replaces a good one", pageOf(kVoice, R"(,"voices":7)"),
         Refused},
        {"a later count replaces an earlier one", pageOf(kVoice, R"(,"total":"x","total":9)"),
         Accepted},
        {"an escaped key", edited(R"("id")", R"("i\u0064")"), Accepted},
        {"a voice's key behind a byte-order mark", edited(R"("likes")", "\"\xef\xbb\xbflikes\""),
         Accepted},
        {"the mark escaped", edited(R"("likes")", R"("\ufefflikes")"), Refused},
        {"a page's key behind a byte-order mark", edited(R"("total")", "\"\xef\xbb\xbftotal\""),
         Refused},
        {"a key with a nul after it is another key", edited(R"("id")", R"("id\u0000")"), Refused},

        {"escapes", edited("Ada", R"(A\"d\\a\/\b\f\n\r\t)"), Accepted},
        {"an unknown escape stands for its letter", edited("Ada", R"(\x\q\')"), Accepted},
        {"raw control characters", edited("Ada", QByteArray("A\x01\td\x7f", 5)), Accepted},
        {"a raw nul in a text", edited("Ada", QByteArray("A\0a", 3)), Accepted},
        {"a raw nul between values", edited(R"(,"author")", QByteArray(",\0\"author\"", 10)),
         Refused},
        {"a lone surrogate escape", edited("Ada", R"(\ud800)"), Accepted},
        {"an escaped surrogate pair", edited("Ada", R"(\ud83d\ude00 \u00e9)"), Accepted},
        {"a short unicode escape", edited(R"("Ada")", R"("\u12")"), Refused},
        {"a unicode escape that is no hex", edited("Ada", R"(\u12G4)"), Refused},
        {"a backslash at the end", edited(R"("Ada")", R"("\)"), Refused},
        {"UTF-8 of every length", edited("Ada", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xef\xbf\xbf"),
         Accepted},
        {"a byte-order mark inside a text",
         edited("Ada", "\xef\xbb\xbf"
                       "Ada"),
         Accepted},
        {"an escaped high byte", edited("Ada", "\\\xc3\xc3\xa9"), Accepted},
        {"an escaped lead byte cuts its character", edited("Ada", "\\\xc3\xa9"), Refused},
        {"an overlong form", edited("Ada", "\xc0\x80"), Refused},
        {"an overlong three-byte form", edited("Ada", "\xe0\x9f\xbf"), Refused},
        {"an encoded surrogate", edited("Ada", "\xed\xa0\x80"), Refused},
        {"beyond U+10FFFF", edited("Ada", "\xf4\x90\x80\x80"), Refused},
        {"a lead byte beyond F4", edited("Ada", "\xf5\x80\x80\x80"), Refused},
        {"a lone continuation byte", edited("Ada", "\x80"), Refused},
        {"a character cut short", edited("Ada", "\xe2\x82"), Refused},
        {"invalid UTF-8 in an unknown key", pageOf(kVoice, ",\"\xff\":1"), Refused},

        {"an integral decimal count", edited(R"("total":1)", R"("total":1.000)"), Accepted},
        {"an exponent count", edited(R"("total":1)", R"("total":1e2)"), Accepted},
        {"a negative zero count", edited(R"("total":1)", R"("total":-0.0)"), Accepted},
        {"a fractional count", edited(R"("total":1)", R"("total":1.5)"), Refused},
        {"the largest count", edited(R"("total":1)", R"("total":9223372036854775807)"), Accepted},
        {"beyond the largest count", edited(R"("total":1)", R"("total":9223372036854775808)"),
         Refused},
        {"a count beyond a double", edited(R"("total":1)", R"("total":1e400)"), Refused},
        {"a leading zero", edited(R"("total":1)", R"("total":01)"), Refused},
        {"a leading plus", edited(R"("total":1)", R"("total":+1)"), Refused},
        {"a hexadecimal count", edited(R"("total":1)", R"("total":0x1)"), Refused},
        {"a point without digits after it", pageOf(kVoice, R"(,"x":1.)"), Accepted},
        {"a point without digits before it", pageOf(kVoice, R"(,"x":-.5)"), Accepted},
        {"a lone minus", pageOf(kVoice, R"(,"x":-)"), Refused},
        {"an exponent without digits", pageOf(kVoice, R"(,"x":1e+)"), Refused},
        {"a lone point", pageOf(kVoice, R"(,"x":.)"), Refused},
        {"no value", pageOf(kVoice, R"(,"x":)"), Refused},
        {"literals", pageOf(kVoice, R"(,"x":[true,false,null])"), Accepted},
        {"a literal cut short", pageOf(kVoice, R"(,"x":nul)"), Refused},
        {"a literal misspelt", pageOf(kVoice, R"(,"x":ture)"), Refused},
        {"a literal run on", pageOf(kVoice, R"(,"x":nullx)"), Refused},
        {"nesting to the limit", pageOf(kVoice, ",\"x\":" + nested(1023)), Accepted},
        {"nesting past the limit", pageOf(kVoice, ",\"x\":" + nested(1024)), Refused},
        {"nesting to the limit in a voice",
         edited(R"("language")", "\"x\":" + nested(1021) + R"(,"language")"), Accepted},
        {"nesting past the limit in a voice",
         edited(R"("language")", "\"x\":" + nested(1022) + R"(,"language")"), Refused},
    };
    for (const Case &c : cases) {
        const auto expected = throughQtJson(c.body);
        EXPECT_EQ(expected.has_value(), c.outcome == Accepted) << c.what;
        EXPECT_EQ(throughReader(c.body), expected) << c.what;
    }
}
