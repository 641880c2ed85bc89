/*
 * Checks how a project is recognised as unnamed, how a name is suggested from its scripts and how
 * its short preview is made. Tables pin the single rules first. After them stands a second, plain
 * form of the same rules: wholeBodyText turns a full body into clean text, and wholePreview and
 * wholeSuggestion build their answers on it. The last two tests compare ProjectNamePolicy with
 * these helpers on awkward and random bodies, so a changed rule has to be changed in the helpers
 * as well.
 */
#include "ProjectTestSupport.h"

#include "foundation/Text.h"
#include "projects/ProjectNamePolicy.h"
#include "projects/ScriptMarkupCodec.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <random>

using namespace quenla;
using namespace quenla::test;

namespace {

TEST(ProjectNamePolicy, placeholders)
{
    struct Row {
        QString name;
        bool placeholder;
    };
    // White space around the name is ignored, but inside it counts: "Script  3" with two spaces is
    // a real name. Letter case must match, and after "Script " only digits may follow. Digits of
    // other scripts count, as the Arabic-Indic three shows.
    const Row rows[] = {
        {"Untitled Project", true},  {"  Untitled Project\n", true},
        {"New Video Script", true},  {"Untitled Game Dialogue", true},
        {"Script 12", true},         {"Script \u0663", true},
        {"untitled project", false}, {"Untitled project", false},
        {"Script", false},           {"Script 1a", false},
        {"script 3", false},         {"Script  3", false},
        {"My Script 3", false},      {"", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProjectNamePolicy::isPlaceholder(row.name), row.placeholder)
            << row.name.toStdString();
}

// Builds a project from pairs of script name and body. The scripts have no speakers, so pills in
// the bodies refer to ids that no script lists.
std::optional<QString> suggestion(const std::vector<std::pair<QString, QString>> &scripts)
{
    std::vector<Script> list;
    for (const auto &[name, body] : scripts)
        list.push_back(makeScript(name, {}, body));
    return ProjectNamePolicy::suggestedName(makeProject("Untitled Project", list));
}

TEST(ProjectNamePolicy, suggestedName)
{
    const QString pill = pillText(fixedUuid(1));
    const QString twenty =
        "one two three four five six seven eight nine ten eleven twelve thirteen fourteen "
        "fifteen sixteen seventeen eighteen nineteen twenty";
    struct Row {
        const char *name;
        std::vector<std::pair<QString, QString>> scripts;
        std::optional<QString> suggested;
    };
    // Sentence ends are looked for after bracketed words are dropped, so the dot in "[a.b]" cuts
    // nothing. Eight words are the limit, with no dots added when words are left off; dots appear
    // only when the name is over 58 characters. A body that starts with a full stop has an empty
    // first sentence, and the next script is tried instead of the next sentence. Script names
    // count only after every body has failed, and there a blank name ends the search, since it is
    // no placeholder.
    const std::vector<Row> rows = {
        {"first sentence",
         {{"Untitled Script", pill + "[laugh] Hello there! How are you"}},
         "Hello there"},
        {"eight words", {{"S", twenty}}, "one two three four five six seven eight"},
        {"trailing comma",
         {{"S", "One two three four five six seven eight, nine ten."}},
         "One two three four five six seven eight"},
        // The first 55 characters end in a comma, which goes before "..." is added.
        {"long words",
         {{"S", "Extraordinarily lengthy introductory words accompanies, everything here today"}},
         "Extraordinarily lengthy introductory words accompanies..."},
        {"58 characters stay whole",
         {{"S", "Extraordinarily lengthy introductory words accompany it ok"}},
         "Extraordinarily lengthy introductory words accompany it ok"},
        {"hint display", {{"S", "I say ((tomato|tuh-may-toh)) today. Yes"}}, "I say tomato today"},
        {"bracketed words dropped", {{"S", "[a.b] Good [x y] morning?"}}, "Good morning"},
        {"empty sentence tries the next script",
         {{"S", ". Hidden"}, {"T", "Second body"}},
         "Second body"},
        {"names when bodies are empty",
         {{"Untitled Script", ""}, {"Chapter One", ""}},
         "Chapter One"},
        {"blank first name ends the search", {{" ", ""}, {"Chapter One", ""}}, std::nullopt},
        {"only placeholders", {{"Untitled Script", ""}, {"Script 2", pill}}, std::nullopt},
        {"no scripts", {}, std::nullopt},
        {"dashes and colons trimmed", {{"S", "-- Part one: --"}}, "Part one"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(suggestion(row.scripts), row.suggested) << row.name;
}

TEST(ProjectNamePolicy, preview)
{
    QStringList words;
    for (int i = 1; i <= 20; ++i)
        words << QStringLiteral("w%1").arg(i);
    // Twenty words are over the preview's limit of 18 and get dots; exactly 18 must come back
    // without them.
    const QString twenty = words.join(' ');
    const QString eighteen = words.mid(0, 18).join(' ');
    const QString pill = pillText(fixedUuid(1));
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, twenty)})),
              eighteen + "...");
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, eighteen)})),
              eighteen);
    // A pill and a tag show no words, so the first script is passed over. The blank line in the
    // second becomes a single space.
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, pill + "[sigh]"),
                                                           makeScript("T", {}, "Second\n\nbody")})),
              "Second body");
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, pill)})),
              std::nullopt);
}

// The name and preview read as the rules say, over the whole body at once: decode every run,
// join the texts and hint displays, drop bracketed words, squeeze white space, then cut.
std::optional<QString> wholeBodyText(const QString &markup, std::optional<qsizetype> maxWords)
{
    // The space before each run keeps words on two sides of a pill or tag apart; the extra ones
    // are squeezed out below. Pills and other runs without words add nothing.
    QString text;
    for (const ScriptDocument::Run &run : ScriptMarkupCodec::decode(markup).runs) {
        if (const auto *plain = run.asText())
            text += u' ' + plain->text;
        else if (const auto *hint = run.asPronunciationHint())
            text += u' ' + hint->display;
    }
    // Done on the joined text, so a bracket may open in one run and close in another. The pattern
    // needs at least one character inside and a closing bracket, so "[]" and an unclosed "[" stay
    // as text. This must come before the squeezing, because each match leaves a space behind.
    text.replace(QRegularExpression(QStringLiteral("\\[[^\\]]+\\]"),
                                    QRegularExpression::UseUnicodePropertiesOption),
                 QStringLiteral(" "));
    // The Unicode option makes \s match the no-break space and the line separator as well, both of
    // which occur in the bodies below.
    text.replace(
        QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
        QStringLiteral(" "));
    text = trimmedWhitespaceAndNewlines(text);
    if (text.isEmpty())
        return std::nullopt;
    // Without a limit the full text is returned, because a suggested name needs it to find the end
    // of the sentence.
    if (!maxWords)
        return text;
    // The dots depend on the number of words, not on the length: 20 words with a limit of 18 give
    // 18 and "...", while 18 words are returned as they are.
    const QStringList pieces = text.split(u' ', Qt::SkipEmptyParts);
    QString result = pieces.mid(0, *maxWords).join(u' ');
    if (pieces.size() > *maxWords)
        result += QStringLiteral("...");
    return result;
}

std::optional<QString> wholePreview(const Project &project)
{
    // The first script with any text decides; scripts of only pills, tags or white space are
    // passed over.
    for (const Script &script : project.scripts) {
        if (auto text = wholeBodyText(script.bodyMarkup, 18))
            return text;
    }
    return std::nullopt;
}

std::optional<QString> wholeNameCap(const QString &text)
{
    auto trimmedEnds = [](QString name) {
        const auto trimmed = [](QChar c) {
            return c == u' ' || c == u',' || c == u':' || c == u';' || c == u'-';
        };
        while (!name.isEmpty() && trimmed(name.front()))
            name.remove(0, 1);
        while (!name.isEmpty() && trimmed(name.back()))
            name.chop(1);
        return name;
    };
    // Script names reach this function without going through wholeBodyText, so the squeezing is
    // repeated here.
    QString squeezed = text;
    squeezed.replace(
        QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption),
        QStringLiteral(" "));
    squeezed = trimmedWhitespaceAndNewlines(squeezed);
    // The ends are trimmed after the cut to eight words, so a comma behind the eighth word goes
    // too. A text made only of these marks leaves nothing and gives no name.
    const QString name = trimmedEnds(squeezed.split(u' ', Qt::SkipEmptyParts).mid(0, 8).join(u' '));
    if (name.isEmpty())
        return std::nullopt;
    // Lengths are counted in graphemes, so an emoji made of two UTF-16 units counts as one and is
    // never split.
    if (graphemeCount(name) <= 58)
        return name;
    // 55 characters and three dots make 58, the same limit as for an uncut name. Trimming again
    // keeps a comma or space from standing right before the dots.
    const QString cut = trimmedEnds(graphemePrefix(name, 55));
    if (cut.isEmpty())
        return std::nullopt;
    return cut + QStringLiteral("...");
}

std::optional<QString> wholeSuggestion(const Project &project)
{
    for (const Script &script : project.scripts) {
        if (const auto text = wholeBodyText(script.bodyMarkup, std::nullopt)) {
            // Without a stop mark the whole text counts as the first sentence.
            qsizetype end = text->size();
            // Takes the earliest of the three marks, wherever it stands: "3.5 litres" is cut to
            // "3".
            for (QChar stop : {u'.', u'?', u'!'}) {
                const qsizetype at = text->indexOf(stop);
                if (at >= 0)
                    end = std::min(end, at);
            }
            // An empty result moves on to the next script, as with a body that begins with a full
            // stop.
            if (auto name = wholeNameCap(text->left(end)))
                return name;
        }
    }
    // Reached only when no body gave a name. The first name that is no placeholder is final even
    // if nothing is left of it after trimming, so later names are not tried.
    for (const Script &script : project.scripts) {
        if (!ProjectNamePolicy::isPlaceholder(script.name))
            return wholeNameCap(script.name);
    }
    return std::nullopt;
}

// Bodies whose start alone could mislead a reader that stops early: a bracket opened near the
// start and closed (or never closed) far on, a hint whose closer is far on, a sentence end after
// a few long words, white space and surrogate pairs where a reading might stop.
TEST(ProjectNamePolicy, readsOnlyTheStartOfABodyYetAnswersAsTheWholeBody)
{
    // Ten words in 49 characters with the space at the end, so sixty copies make 600 words and
    // 2940 characters.
    const QString line = QStringLiteral("one two three four five six seven eight nine ten ");
    const QString many = line.repeated(60);
    const QString longWord = QString(u'w').repeated(300);
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // Some lengths are chosen with care. After 254 letters the first emoji fills units 254 and
    // 255, so a cut after 255 units would split it. The first 87 characters of the doubled line
    // end in "eigh", and adding "word" completes an eighteenth word, which is just the preview's
    // limit and must bring no dots.
    const QString bodies[] = {
        QStringLiteral("[") + many + QStringLiteral("] Then the rest speaks."),
        QStringLiteral("Start [") + many,
        QStringLiteral("Start [") + many + QStringLiteral("]"),
        QStringLiteral("((") + many + QStringLiteral("|phonetic)) after the hint."),
        QStringLiteral("((") + many,
        QStringLiteral("[]") + many,
        longWord + QStringLiteral(" ") + longWord + QStringLiteral(". Next sentence."),
        longWord + QStringLiteral(" ") + longWord + QStringLiteral(" ") + longWord,
        QString(u' ').repeated(255) + QStringLiteral("late start. of the body"),
        QString(u'\t').repeated(250) + QStringLiteral("\u00A0\u2028") + many,
        QString(u'x').repeated(254) + emoji + emoji + QStringLiteral(" ") + many,
        emoji.repeated(200) + QStringLiteral(" ") + many,
        QStringLiteral("[soft laugh] [a tag") + QString(u' ').repeated(300) +
            QStringLiteral("] words after. More"),
        line.repeated(2).left(87) + QStringLiteral("word"),
        QStringLiteral("- , ; : ") + QString(u'-').repeated(400) + QStringLiteral(" end."),
        QStringLiteral(".") + many,
        many + QStringLiteral("]"),
        QStringLiteral("No end and fewer than nine words here"),
        {},
    };
    for (const QString &body : bodies) {
        // The first script has a placeholder name and the second a plain body, so where the first
        // body yields nothing both sides must move on to the same "Second body".
        const Project project = makeProject(
            "Untitled Project", {makeScript("Untitled Script", {}, body),
                                 makeScript("Second", {}, QStringLiteral("Second body."))});
        EXPECT_EQ(ProjectNamePolicy::preview(project), wholePreview(project))
            << body.left(80).toStdString();
        EXPECT_EQ(ProjectNamePolicy::suggestedName(project), wholeSuggestion(project))
            << body.left(80).toStdString();
    }
}

// Random bodies of the pieces that matter, many of them longer than a first reading.
TEST(ProjectNamePolicy, answersAsTheWholeBodyForRandomBodies)
{
    const QString pill = QStringLiteral("<<speaker:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D>>");
    // The first three entries must stay two words and a space: three draws out of four choose
    // among them alone, and the rest choose from the whole list. The single brackets and hint
    // marks can then meet by chance as whole, broken or nested pieces.
    const QStringList pieces = {
        QStringLiteral("word"),
        QStringLiteral("longerword"),
        QStringLiteral(" "),
        QStringLiteral("  "),
        QStringLiteral("\n"),
        QStringLiteral("\t"),
        QStringLiteral("["),
        QStringLiteral("]"),
        QStringLiteral("[pause]"),
        QStringLiteral("."),
        QStringLiteral("!"),
        QStringLiteral("?"),
        QStringLiteral("(("),
        QStringLiteral("|"),
        QStringLiteral("))"),
        QStringLiteral("-"),
        QStringLiteral(","),
        QStringLiteral("\u00A0"),
        QStringLiteral("\u00E9"),
        QString::fromUtf8("\xF0\x9F\x98\x80"),
        pill,
        QString(u'a').repeated(70),
    };
    // The fixed seed makes each run build the same bodies. The remainder is taken directly because
    // the C++ standard fixes this engine's numbers but not the results of its distributions.
    std::mt19937 random(76);
    for (int round = 0; round < 3000; ++round) {
        std::vector<Script> scripts;
        for (int s = 0; s < 2; ++s) {
            QString body;
            // From 0 to 399 pieces, so empty bodies occur as well.
            const int length = int(random() % 400);
            for (int i = 0; i < length; ++i) {
                // Words and spaces most of the time, so that bodies hold sentences.
                const size_t pick =
                    random() % 4 == 0 ? random() % size_t(pieces.size()) : random() % 3;
                body += pieces[qsizetype(pick)];
            }
            // The names have the form of placeholders, so a suggestion has to come from the
            // bodies.
            scripts.push_back(makeScript(QStringLiteral("Script %1").arg(s), {}, body));
        }
        const Project project = makeProject("Untitled Project", scripts);
        // ASSERT stops at the first difference instead of reporting thousands, and the printed
        // round tells which bodies to build again.
        ASSERT_EQ(ProjectNamePolicy::preview(project), wholePreview(project)) << round;
        ASSERT_EQ(ProjectNamePolicy::suggestedName(project), wholeSuggestion(project)) << round;
    }
}

} // namespace
