#include "ProjectTestSupport.h"

#include "projects/ProjectNamePolicy.h"

#include <gtest/gtest.h>

using namespace quenla;
using namespace quenla::test;

namespace {

TEST(ProjectNamePolicy, placeholders)
{
    struct Row {
        QString name;
        bool placeholder;
    };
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
    const QString twenty = words.join(' ');
    const QString eighteen = words.mid(0, 18).join(' ');
    const QString pill = pillText(fixedUuid(1));
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, twenty)})),
              eighteen + "...");
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, eighteen)})),
              eighteen);
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, pill + "[sigh]"),
                                                           makeScript("T", {}, "Second\n\nbody")})),
              "Second body");
    EXPECT_EQ(ProjectNamePolicy::preview(makeProject("P", {makeScript("S", {}, pill)})),
              std::nullopt);
}

} // namespace
