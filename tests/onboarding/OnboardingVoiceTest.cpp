/*
 * Pins the built-in onboarding voices to a table and checks the asset files that go with them. The
 * voice tests compare each field and the equality operator. The asset tests look files up by name
 * and extension, then decode the clips and load the icons, so a file that is present but unusable
 * fails too. The two halves are joined by the voice id, since a voice's clip is named "voice-"
 * followed by that id.
 */
#include "onboarding/OnboardingAssets.h"
#include "onboarding/OnboardingVoice.h"

#include "audio/AudioDecoder.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace quenla;

TEST(OnboardingVoice, listsTheEightVoicesInOrder)
{
    struct Row {
        const char *id;
        QString name;
        const char *tagline;
        QString language;
        const char *first;
        const char *second;
    };
    const Row table[] = {
        {"bf322df2", "Adrian", "Steady, trusted narrator", "🇺🇸 English", "#3a7bd5", "#3a6073"},
        {"93356312", "Sarah", "Warm and conversational", "🇺🇸 English", "#f2709c", "#ff9472"},
        {"536d3a5e", "Ethan", "A curious explainer", "🇺🇸 English", "#11998e", "#38ef7d"},
        {"beb44e5f", "Historian", "Calm British storyteller", "🇬🇧 English", "#614385", "#516395"},
        {"ef9c79b6", "Horror", "Deep and suspenseful", "🇺🇸 English", "#232526", "#414345"},
        {"faccba1a", "温柔动听", "Gentle and warm", "🇨🇳 中文", "#ff758c", "#ff7eb3"},
        {"a288bdc7", "Clémence", "Deep storyteller", "🇫🇷 Français", "#4568dc", "#b06ab3"},
        {"5161d414", "元気な女性", "Bright and friendly", "🇯🇵 日本語", "#f7971e", "#ffd200"},
    };
    const auto &voices = OnboardingVoice::all();
    // Has to be fatal: the loop below runs to voices.size() and indexes the table with the same
    // number.
    ASSERT_EQ(voices.size(), std::size(table));
    QSet<QString> ids;
    for (size_t i = 0; i < voices.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(voices[i].id, QLatin1String(table[i].id));
        EXPECT_EQ(voices[i].name, table[i].name);
        EXPECT_EQ(voices[i].tagline, QLatin1String(table[i].tagline));
        EXPECT_EQ(voices[i].language, table[i].language);
        // Stops here on a wrong count, because the next checks index both colours.
        ASSERT_EQ(voices[i].colors.size(), 2u);
        // QColor::name() gives lower-case "#rrggbb" without the alpha, which is why the table is
        // in lower case and the alpha is checked separately.
        EXPECT_EQ(voices[i].colors[0].name(), QLatin1String(table[i].first));
        EXPECT_EQ(voices[i].colors[1].name(), QLatin1String(table[i].second));
        EXPECT_EQ(voices[i].colors[0].alpha(), 255);
        ids.insert(voices[i].id);
    }
    // The set folds duplicates together, so 8 means that no two voices share an id.
    EXPECT_EQ(ids.size(), 8);
}

TEST(OnboardingVoice, isEqualOnlyWhenAllFiveFieldsAre)
{
    const OnboardingVoice sarah = OnboardingVoice::all()[1];
    EXPECT_EQ(sarah, OnboardingVoice::all()[1]);
    // Each change touches a single field, so an equality that forgot one field fails on exactly
    // that entry. A new field in OnboardingVoice needs its own entry here.
    const std::vector<std::function<void(OnboardingVoice &)>> changes = {
        [](OnboardingVoice &v) { v.id = QStringLiteral("00000000"); },
        [](OnboardingVoice &v) { v.name = QStringLiteral("Sara"); },
        [](OnboardingVoice &v) { v.tagline.clear(); },
        [](OnboardingVoice &v) { v.language = QStringLiteral("English"); },
        [](OnboardingVoice &v) { v.colors.pop_back(); },
    };
    for (const auto &change : changes) {
        // Starts from a fresh copy each time; otherwise an earlier change would hide a field that
        // is not compared.
        OnboardingVoice other = sarah;
        change(other);
        EXPECT_FALSE(other == sarah);
    }
}

TEST(OnboardingAssets, shipsAClipOfTwoToTenSecondsForEveryVoice)
{
    for (const OnboardingVoice &voice : OnboardingVoice::all()) {
        SCOPED_TRACE(voice.id.toStdString());
        const auto clip =
            OnboardingAssets::url(QStringLiteral("voice-") + voice.id, QStringLiteral("mp3"));
        ASSERT_TRUE(clip.has_value());
        const DecodedAudio audio = decodeAudioFile(*clip);
        // Guards the division below against a rate of zero.
        ASSERT_GT(audio.sampleRate, 0);
        // Counts one sample per instant: 48000 samples at 24000 per second make 2.0 s, the lowest
        // length accepted.
        const double seconds = double(audio.samples.size()) / audio.sampleRate;
        EXPECT_GE(seconds, 2.0);
        EXPECT_LE(seconds, 10.0);
    }
}

TEST(OnboardingAssets, shipsTheFourFloatingIcons)
{
    for (const char *name : {"icon-wave", "icon-lock", "icon-mic", "icon-spark"}) {
        SCOPED_TRACE(name);
        const auto image = OnboardingAssets::image(QLatin1String(name), QStringLiteral("png"));
        // The image is dereferenced below, so a missing icon has to end the test here.
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->size(), QSize(256, 256));
        // Drawn, not empty: the middle of the picture is opaque.
        EXPECT_EQ(image->pixelColor(128, 128).alpha(), 255);
    }
}

TEST(OnboardingAssets, looksUpPlainNamesInsideTheFolderOnly)
{
    struct Case {
        const char *name;
        const char *ext;
    };
    // The first entry leads back to a real icon if it is simply joined to the folder's path, so it
    // passes only when the name itself is refused. The others cover separators and dots in either
    // part, a different letter case, empty parts and a space. The last is a well-formed name with
    // no file behind it.
    const Case refused[] = {
        {"../Onboarding/icon-wave", "png"},
        {"Onboarding/icon-wave", "png"},
        {"..", "png"},
        {"icon-wave", "PNG"},
        {"icon-wave", "p/ng"},
        {"icon-wave", "."},
        {"", "png"},
        {"icon-wave", ""},
        {"icon wave", "png"},
        {"icon-nothing", "png"},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(std::string(c.name) + "." + c.ext);
        // Both lookups are checked, so image() cannot accept a name that url() turns down.
        EXPECT_FALSE(OnboardingAssets::url(QLatin1String(c.name), QLatin1String(c.ext)));
        EXPECT_FALSE(OnboardingAssets::image(QLatin1String(c.name), QLatin1String(c.ext)));
    }
    // An existing file that is no picture gives no image.
    EXPECT_TRUE(OnboardingAssets::url(QStringLiteral("voice-93356312"), QStringLiteral("mp3")));
    EXPECT_FALSE(OnboardingAssets::image(QStringLiteral("voice-93356312"), QStringLiteral("mp3")));
}
