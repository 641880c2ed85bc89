/*
 * Checks the parts around the Kokoro engine that need no engine: cleaning text, splitting it into
 * sentences, spotting an error tone, fading out samples and queueing for a semaphore. The text and
 * audio tests call pure functions with made-up input, mostly as tables of input and expected
 * output. The semaphore test depends on real time and has to run the Qt event loop itself, since
 * the waiters resume from there.
 */
#include "engine/kokoro/AsyncSemaphore.h"
#include "engine/kokoro/KokoroText.h"

#include "engine/EngineTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;
using namespace std::chrono_literals;

namespace {

// A pure sine at 24000 samples a second, so 4800 samples last 0.2 s and 12000 last 0.5 s.
std::vector<float> tone(size_t count, double frequency, float amplitude)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = amplitude * std::sin(2 * M_PI * frequency * i / 24000.0);
    return samples;
}

std::vector<float> noise(size_t count)
{
    std::vector<float> samples(count);
    unsigned state = 12345;
    for (float &sample : samples) {
        state = state * 1103515245u + 12345u;
        sample = ((state >> 16) % 2000) / 1000.0f - 1.0f;
        sample *= 0.3f;
    }
    return samples;
}

} // namespace

TEST(KokoroText, cleansQuotesDashesLinesAndFormatCharacters)
{
    struct Case {
        QString input, expected;
    };
    // One line break becomes a space, while several in a row, or a paragraph separator, become a
    // single line break. The zero-width space vanishes without leaving a gap, and a letter with a
    // combining accent becomes one character.
    const std::vector<Case> cases = {
        {QStringLiteral("He said \u201Chello\u201D\u2026"), QStringLiteral("He said \"hello\"...")},
        {QStringLiteral("one\ntwo"), QStringLiteral("one two")},
        {QStringLiteral("one\n\n\ntwo"), QStringLiteral("one\ntwo")},
        {QStringLiteral("a\tb\u200Bc"), QStringLiteral("a bc")},
        {QStringLiteral("  x  \r\n  y   z "), QStringLiteral("x y z")},
        {QStringLiteral("\uFB01ne \u2014 it\u2019s"), QStringLiteral("fine - it's")},
        {QStringLiteral("e\u0301"), QStringLiteral("\u00E9")},
        {QStringLiteral("p1\u2029p2"), QStringLiteral("p1\np2")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KokoroText::preprocessTextForTTS(c.input), c.expected) << c.input.toStdString();
}

TEST(KokoroText, splitsSentencesAtRealSentenceEnds)
{
    struct Case {
        QString input;
        QStringList expected;
    };
    // Closing quotes and brackets stay with the sentence they end. "Dr." does not end a sentence
    // but "e.g." before a space does. The Japanese full stop needs no space after it, and empty
    // input gives one empty sentence.
    const std::vector<Case> cases = {
        {QStringLiteral("Dr. Smith arrived. He sat."), {"Dr. Smith arrived.", "He sat."}},
        {QStringLiteral("He asked (really?!) and left."), {"He asked (really?!)", "and left."}},
        // Points inside numbers and abbreviations written without spaces stay put.
        {QStringLiteral("It costs 3.5 dollars. Fine."), {"It costs 3.5 dollars.", "Fine."}},
        {QStringLiteral("Use e.g. this one."), {"Use e.g.", "this one."}},
        {QStringLiteral("She said \"Go!\" Then left."), {"She said \"Go!\"", "Then left."}},
        {QStringLiteral("one\n\ntwo"), {"one", "two"}},
        {QStringLiteral("No ender at all"), {"No ender at all"}},
        {QStringLiteral("\u3053\u3093\u306B\u3061\u306F\u3002\u3042\u308A\u304C\u3068\u3046\u3002"),
         {"\u3053\u3093\u306B\u3061\u306F\u3002", "\u3042\u308A\u304C\u3068\u3046\u3002"}},
        {QStringLiteral("\u0928\u092E\u0938\u094D\u0924\u0947\u0964 \u0920\u0940\u0915\u0964"),
         {"\u0928\u092E\u0938\u094D\u0924\u0947\u0964", "\u0920\u0940\u0915\u0964"}},
        {QString(), {""}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(KokoroText::splitIntoSentences(c.input), c.expected) << c.input.toStdString();
}

TEST(KokoroText, cutsLongSentencesAtThePreferredBreak)
{
    const QString noBreaks(201, u'x');
    EXPECT_EQ(KokoroText::splitLongSentence(noBreaks, 200),
              (QStringList{QString(200, u'x'), QStringLiteral("x")}));
    // A point early in the window beats a comma late in it.
    const QString text = QString(19, u'a') + u'.' + QString(169, u'b') + u',' + QString(30, u'c');
    // The point is character 20 and the comma character 190, both within the window of 200.
    // Cutting at the point leaves 169 + 1 + 30 = 200 characters, which just fit, hence two pieces.
    const QStringList pieces = KokoroText::splitLongSentence(text, 200);
    ASSERT_EQ(pieces.size(), 2);
    EXPECT_EQ(pieces[0], QString(19, u'a') + u'.');
    EXPECT_EQ(KokoroText::splitLongSentence(QStringLiteral("short"), 200),
              QStringList{QStringLiteral("short")});
    // Splitting into sentences applies the length limit by itself, even to text with no place to
    // break.
    for (const QString &sentence : KokoroText::splitIntoSentences(QString(450, u'w')))
        EXPECT_LE(sentence.size(), 200);
    // Clusters count as one character: 150 flags are 150 characters, not 600 code units.
    QString flags;
    for (int i = 0; i < 150; ++i)
        flags += QStringLiteral("\U0001F1E9\U0001F1EA");
    EXPECT_EQ(KokoroText::splitIntoSentences(flags).size(), 1);
}

TEST(KokoroText, errorToneNeedsTheTonalTestWhateverItsLength)
{
    EXPECT_TRUE(KokoroText::containsErrorTone(tone(4800, 880, 0.5f), 3));
    EXPECT_TRUE(KokoroText::containsErrorTone(tone(12000, 880, 0.5f), 3));
    // Real speech of exactly 0.2 s is kept.
    EXPECT_FALSE(KokoroText::containsErrorTone(noise(4800), 3));
    // Each of these differs from the accepted 880 Hz tone in one respect: pitch, too loud, too
    // quiet, too short.
    EXPECT_FALSE(KokoroText::containsErrorTone(tone(12000, 440, 0.5f), 3));
    EXPECT_FALSE(KokoroText::containsErrorTone(tone(12000, 880, 0.99f), 3));
    EXPECT_FALSE(KokoroText::containsErrorTone(tone(12000, 880, 0.01f), 3));
    EXPECT_FALSE(KokoroText::containsErrorTone(tone(1000, 880, 0.5f), 3));
}

TEST(KokoroText, fadeOutScalesTheTailLinearlyOnce)
{
    const std::vector<float> ones(48000, 1.0f);
    // Half a second is 12000 samples, so the fade starts at 48000 - 12000 = 36000, still at full
    // level, and falls by 1/12000 a sample. The last one keeps 1/12000 and does not reach zero.
    const std::vector<float> faded = KokoroText::applyFadeOut(ones, 0.5f, 24000);
    EXPECT_EQ(faded[35999], 1.0f);
    EXPECT_EQ(faded[36000], 1.0f);
    EXPECT_FLOAT_EQ(faded[47999], 1.0f / 12000);
    EXPECT_EQ(KokoroText::applyFadeOut(ones, 0, 24000), ones);
    // 0.00001 s is 0.24 of a sample, less than one, so nothing is faded.
    EXPECT_EQ(KokoroText::applyFadeOut(ones, 0.00001f, 24000), ones);
    // A fade of 5 s is longer than the ten samples, so it shrinks to fit them and ends at 1/10.
    const std::vector<float> whole =
        KokoroText::applyFadeOut(std::vector<float>(10, 1.0f), 5, 24000);
    EXPECT_EQ(whole.front(), 1.0f);
    EXPECT_FLOAT_EQ(whole.back(), 0.1f);
}

TEST(AsyncSemaphore, servesWaitersInOrderWithTheirOwnDeadlines)
{
    AsyncSemaphore semaphore(1);
    // Takes the only permit, so both waiters below have to queue.
    EXPECT_TRUE(test::awaitTask(semaphore.acquire(10ms)));
    std::vector<QString> events;
    // The name is passed by value because the coroutine goes on using it after the caller's
    // temporary is gone. The captures live in this lambda, which must outlast both tasks.
    auto waiter = [&](QString name, std::chrono::milliseconds timeout) -> QCoro::Task<> {
        const bool got = co_await semaphore.acquire(timeout);
        events.push_back(name + (got ? u'+' : u'-'));
    };
    auto first = waiter(QStringLiteral("a"), 100ms);
    auto second = waiter(QStringLiteral("b"), 150ms);
    // "a" gives up after 100 ms; "b" only starts waiting then, so it is still in line at 180 ms.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 180)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Were the deadline of "b" counted from its call, it would have given up at 150 ms and "b-"
    // would be here too. Counted from its turn it runs until about 250 ms.
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("a-")}));
    semaphore.release();
    // The 2 s cap turns a lost wake-up into a failed check instead of an endless loop.
    while (events.size() < 2 && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(events, (std::vector<QString>{QStringLiteral("a-"), QStringLiteral("b+")}));
    semaphore.release();
    // One permit again: the waiter that gave up neither used one nor added one.
    EXPECT_EQ(semaphore.available(), 1);
}
