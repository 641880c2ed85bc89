#include "voices/community/CommunityVoice.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <clocale>
#include <limits>

using namespace quenla;

namespace {

QJsonObject voiceObject()
{
    return QJsonDocument::fromJson(R"({"id": "voice_1-a", "name": "Ada", "author": "Lin",
        "description": "Warm", "tags": ["calm", "story"], "language": "en", "usage": "1.2K",
        "likes": "950", "fishUrl": "https://example.invalid/1", "audioFile": "a.mp3",
        "avatarFile": null, "extra": 5})")
        .object();
}

QJsonObject pageWith(const QJsonValue &voice)
{
    return QJsonObject{{"voices", QJsonArray{voiceObject(), voice}},
                       {"total", 2},
                       {"page", 1},
                       {"pageSize", 50},
                       {"totalPages", 1}};
}

} // namespace

TEST(CommunityVoice, decodesTheCatalogueFormAndWritesItBack)
{
    const CommunityVoice voice = fromJson<CommunityVoice>(voiceObject());
    EXPECT_EQ(voice.modelId, "voice_1-a");
    EXPECT_EQ(voice.tags, (QStringList{"calm", "story"}));
    EXPECT_EQ(voice.audioFile, QString("a.mp3"));
    EXPECT_FALSE(voice.avatarFile); // null reads as absent
    EXPECT_FALSE(voice.transcript); // absent

    const QJsonObject written = toJson(voice).toObject();
    EXPECT_EQ(written.value("id").toString(), "voice_1-a");
    EXPECT_FALSE(written.contains("modelId"));
    EXPECT_FALSE(written.contains("transcript"));
    EXPECT_FALSE(written.contains("avatarFile"));
    EXPECT_FALSE(written.contains("extra"));
    EXPECT_EQ(fromJson<CommunityVoice>(written), voice);
}

TEST(CommunityVoice, oneFaultyVoiceFailsItsWholePage)
{
    struct Case {
        const char *what;
        const char *key;
        QJsonValue value; // undefined: the key is removed
    };
    const Case cases[] = {
        {"numeric usage", "usage", 1200},
        {"numeric likes", "likes", 3},
        {"no fishUrl", "fishUrl", QJsonValue(QJsonValue::Undefined)},
        {"no tags", "tags", QJsonValue(QJsonValue::Undefined)},
        {"a number among the tags", "tags", QJsonArray{"calm", 4}},
        {"null name", "name", QJsonValue(QJsonValue::Null)},
        {"numeric id", "id", 7},
        {"numeric transcript", "transcript", 1},
    };
    for (const Case &c : cases) {
        QJsonObject broken = voiceObject();
        if (c.value.isUndefined())
            broken.remove(c.key);
        else
            broken.insert(c.key, c.value);
        EXPECT_THROW(fromJson<CommunityVoice>(broken), JsonDecodeError) << c.what;
        EXPECT_THROW(fromJson<CommunityVoiceResponse>(pageWith(broken)), JsonDecodeError) << c.what;
    }
    QJsonObject page = pageWith(voiceObject());
    EXPECT_EQ(fromJson<CommunityVoiceResponse>(page).voices.size(), 2u);
    page.remove("pageSize");
    EXPECT_THROW(fromJson<CommunityVoiceResponse>(page), JsonDecodeError);

    const QJsonObject tags = QJsonDocument::fromJson(R"({"tags": [{"name": "calm", "count": 3},
        {"name": "deep", "count": "4"}]})")
                                 .object();
    EXPECT_THROW(fromJson<VoiceTagsResponse>(tags), JsonDecodeError);
}

TEST(CommunityVoice, aBlankSampleOrAvatarCountsAsNone)
{
    for (const char *blank : {"", "   ", " \n\t"}) {
        QJsonObject object = voiceObject();
        object.insert("audioFile", blank);
        object.insert("avatarFile", blank);
        const CommunityVoice voice = fromJson<CommunityVoice>(object);
        EXPECT_TRUE(voice.audioFile) << "present, but blank";
        EXPECT_FALSE(voice.hasAudio());
        EXPECT_FALSE(voice.hasAvatar());
    }
    QJsonObject object = voiceObject();
    object.insert("avatarFile", "a.png");
    EXPECT_TRUE(fromJson<CommunityVoice>(object).hasAudio());
    EXPECT_TRUE(fromJson<CommunityVoice>(object).hasAvatar());
}

TEST(CommunityVoice, countsReadAndFormatByOneRule)
{
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    struct Case {
        QString text;
        qint64 count;
        QString shown;
    };
    const Case cases[] = {
        {"1.2k", 1200, "1.2K"},
        {"  1.5 M\t", 1'500'000, "1.5M"},
        {"2.5B", 2'500'000'000, "2500.0M"},
        {"999999", 999'999, "1000.0K"},
        {"999950", 999'950, "1000.0K"},
        {"1234", 1234, "1.2K"},
        {"950", 950, "950"},
        {"5.", 5, "5"},
        {".5K", 500, "500"},
        {"1,234", 1234, "1.2K"},
        {"1.5K+", 15, "15"},
        {"12 345", 12345, "12.3K"},
        {"", 0, "0"},
        {"abc", 0, "0"},
        {".", 0, "0"},
        {"1.2.3K", 0, "0"},
        // A vulgar fraction is numeric but not an ASCII digit: the fallback gives up.
        {QString::fromUtf8("3½"), 0, "0"},
        // Digits of another script match the pattern but do not read as a number.
        {QString::fromUtf8("١٢K"), 0, "0"},
        // Beyond the 64-bit range: clamped, never undefined.
        {"99999999999B", max, QString::asprintf("%.1fM", static_cast<double>(max) / 1e6)},
        {"123456789012345678901234567890", max,
         QString::asprintf("%.1fM", static_cast<double>(max) / 1e6)},
        {"99999999999999999999 apples", 0, "0"},
        {"0.0000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "000000000000000000000000000000000000000000000000000000000000000000000000000000000000001K",
         0, "0"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(CommunityVoice::parseCount(c.text), c.count) << c.text.toStdString();
        CommunityVoice voice;
        voice.usage = c.text;
        voice.likes = c.text;
        EXPECT_EQ(voice.formattedUsage(), c.shown) << c.text.toStdString();
        EXPECT_EQ(voice.formattedLikes(), c.shown) << c.text.toStdString();
    }
}

TEST(CommunityVoice, countsIgnoreTheUsersLocale)
{
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8") && !std::setlocale(LC_ALL, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no locale with a decimal comma on this machine";
    EXPECT_EQ(CommunityVoice::parseCount("1.5K"), 1500);
    EXPECT_EQ(CommunityVoice::formatCount(1500), "1.5K");
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(CommunityVoice, aNewerCountIsAnotherValueOfTheSameVoice)
{
    const CommunityVoice first = fromJson<CommunityVoice>(voiceObject());
    CommunityVoice newer = first;
    newer.likes = "951";
    EXPECT_NE(first, newer);
    EXPECT_EQ(first.modelId, newer.modelId);
    EXPECT_EQ(qHash(first), qHash(CommunityVoice(first)));
}
