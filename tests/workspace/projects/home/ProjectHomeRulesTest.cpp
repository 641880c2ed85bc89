/*
 * Checks the values behind the projects home: the fixed texts of kinds, scopes and sorts, what a
 * card shows, the search, and the filtered and sorted list. Projects are built in memory by the
 * makeProject helpers and handed to plain functions, whose results are compared with literals.
 * visibleProjects answers with pointers, so namesOf copies the names out while the vector and the
 * cache are both still alive. The cache belongs to the caller: most list checks start from an
 * empty one, and the last test keeps one across an edit to see that stale facts are not used.
 */
#include "projects/ProjectTestSupport.h"

#include "workspace/projects/home/ProjectCardValues.h"
#include "workspace/projects/home/ProjectFactsCache.h"
#include "workspace/projects/home/ProjectFilters.h"
#include "workspace/projects/home/ProjectKindPresentation.h"
#include "workspace/projects/home/ProjectSearch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quenla;
using namespace quenla::test;

namespace {

// A project whose first script's timeline ends at `seconds`.
Project withAudio(Project project, double seconds)
{
    // The helper's clip must have a take and the project a script, as front() on an empty vector
    // is undefined.
    TimelineClip clip = makeClip(QStringLiteral("take.wav"));
    // The clip is placed by its end, not its start: for 75 seconds it starts at 75 minus the
    // length of its first take. A take longer than `seconds` would give a negative start.
    clip.startTime = seconds - clip.takes.front().durationSeconds;
    project.scripts.front().timeline.clips.push_back(clip);
    return project;
}

// Keeps the order of the pointers, since the sorting tests compare whole lists. The pointers must
// still be valid and not null.
QStringList namesOf(const std::vector<const Project *> &projects)
{
    QStringList names;
    for (const Project *project : projects)
        names << project->name;
    return names;
}

// A new cache for each call keeps facts made under one set of filters from helping or hiding a
// result under the next.
QStringList visibleNames(const std::vector<Project> &projects, const ProjectFilters &filters)
{
    ProjectFactsCache cache;
    return namesOf(visibleProjects(projects, filters, cache));
}

} // namespace

// The expected texts are spelled out here instead of being taken from the code under test, so a
// changed title, symbol or colour shows up as a failure.
TEST(ProjectKindPresentation, givesEveryKindItsTitleSymbolAndColour)
{
    struct Row {
        ProjectKind kind;
        const char *title;
        const char *symbol;
        const char *color;
    };
    const Row rows[] = {
        {ProjectKind::podcast, "Podcast", "mic.fill", "8B5CF6"},
        {ProjectKind::audiobook, "Audiobook", "book.fill", "F59E0B"},
        {ProjectKind::videoScript, "Video Script", "play.rectangle.fill", "EF4444"},
        {ProjectKind::training, "Training", "graduationcap.fill", "06B6D4"},
        {ProjectKind::advertising, "Advertising", "megaphone.fill", "10B981"},
        {ProjectKind::gameDialogue, "Game Dialogue", "theatermasks.fill", "EC4899"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(projectKindTitle(row.kind), QString::fromUtf8(row.title));
        EXPECT_EQ(projectKindSymbol(row.kind), QString::fromUtf8(row.symbol));
        EXPECT_EQ(projectKindColorHex(row.kind), QString::fromUtf8(row.color));
    }
}

TEST(ProjectScopeAndSort, readOnlyTheirExactRawValuesAndKeepTheControlsOrder)
{
    // Writing a value and reading it back must give the same value, for whatever the list of
    // scopes holds.
    for (ProjectScopeFilter scope : allProjectScopeFilters())
        EXPECT_EQ(fromRawValue<ProjectScopeFilter>(rawValue(scope)), scope);
    for (ProjectSortOption sort : allProjectSortOptions())
        EXPECT_EQ(fromRawValue<ProjectSortOption>(rawValue(sort)), sort);
    // "Active" and "Name" are the titles shown to the user, as the lists below confirm. A title is
    // not a raw value, so reading one gives nothing instead of a near match.
    EXPECT_EQ(fromRawValue<ProjectScopeFilter>(QStringLiteral("Active")), std::nullopt);
    EXPECT_EQ(fromRawValue<ProjectSortOption>(QStringLiteral("Name")), std::nullopt);
    EXPECT_EQ(fromRawValue<ProjectSortOption>(QString()), std::nullopt);
    // The titles are collected in the order the lists give them, so moving an option fails here as
    // well as renaming it.
    QStringList scopes, sorts;
    for (ProjectScopeFilter scope : allProjectScopeFilters())
        scopes << projectScopeTitle(scope);
    for (ProjectSortOption sort : allProjectSortOptions())
        sorts << projectSortTitle(sort);
    EXPECT_EQ(scopes, QStringList({"Active", "Archived", "All"}));
    EXPECT_EQ(sorts, QStringList({"Recent", "Name", "Duration", "Scripts"}));
}

TEST(ProjectCardValues, formatsDurationsAndSurvivesWhatAFileCanHold)
{
    // Under a minute the seconds are rounded, and the unit is chosen before that: 59.7 gives
    // "60s", not "1m". From a minute up the rest is dropped: 119 is "1m", 3599.4 is "59m", and
    // 3725, which is 1 h 2 min 5 s, is "1h 2m". NaN and both infinities read as zero.
    const std::pair<double, const char *> rows[] = {
        {42.3, "42s"},
        {59.7, "60s"},
        {60, "1m"},
        {119, "1m"},
        {3599.4, "59m"},
        {3600, "1h 0m"},
        {3725, "1h 2m"},
        {0, "0s"},
        {std::numeric_limits<double>::quiet_NaN(), "0s"},
        {std::numeric_limits<double>::infinity(), "0s"},
        {-std::numeric_limits<double>::infinity(), "0s"},
    };
    for (const auto &[seconds, text] : rows)
        EXPECT_EQ(formatCardDuration(seconds), QString::fromUtf8(text)) << seconds;
    // A finite but enormous number of seconds does not fit an integer. The text must show no minus
    // sign from an overflow, and must stay short, where 1e300 written out would take 301 digits.
    const QString huge = formatCardDuration(1e300);
    EXPECT_TRUE(huge.endsWith(u'm')) << huge.toStdString();
    EXPECT_FALSE(huge.contains(QStringLiteral("-"))) << huge.toStdString();
    EXPECT_LT(huge.size(), 40);
}

TEST(ProjectCardValues, choosesTheChipAndTheMetadataFromTheCastAndTheTimelines)
{
    // The voiceless and the voiced Narrator below share this id, so the voice is what sets the two
    // speakers apart.
    const QUuid narrator = QUuid::createUuid();
    const QDateTime now = QDateTime::currentDateTimeUtc();

    // One empty script, no speakers: "Draft", no duration, no speakers count.
    Project draft = makeProject(QStringLiteral("Quiet notes"), {makeScript(QStringLiteral("One"))});
    const ProjectCardValues draftCard = makeProjectCardValues(draft);
    EXPECT_EQ(draftCard.statusChip, QStringLiteral("Draft"));
    EXPECT_TRUE(draftCard.statusColorHex.isEmpty());
    // The script count and one piece that depends on `now` remain; a missing duration or cast
    // leaves no empty piece behind.
    EXPECT_EQ(draftCard.metadataPieces(now).size(), 2);
    EXPECT_EQ(draftCard.metadataPieces(now).front(), QStringLiteral("1 script"));

    // A voiceless speaker wins over generated audio.
    Project unvoiced =
        withAudio(makeProject(QStringLiteral("Story"),
                              {makeScript(QStringLiteral("Chapter one"),
                                          {makeSpeaker(QStringLiteral("Narrator"), narrator)})}),
                  75);
    // The 75 seconds of audio would otherwise earn "Generated", as the next project shows.
    EXPECT_EQ(makeProjectCardValues(unvoiced).statusChip, QStringLiteral("Needs Voice"));
    EXPECT_EQ(makeProjectCardValues(unvoiced).statusColorHex, QStringLiteral("F59E0B"));

    // Voiced, 75 s of audio, the same speaker in two scripts: one speaker, "1m".
    const Speaker voiced = makeSpeaker(QStringLiteral("Narrator"), narrator, QStringLiteral(""));
    // The audio goes on the first script alone, so the card's duration is that timeline's 75
    // seconds, cut to "1m".
    Project generated = withAudio(
        makeProject(QStringLiteral("Story"), {makeScript(QStringLiteral("Chapter one"), {voiced}),
                                              makeScript(QStringLiteral("Chapter two"), {voiced})}),
        75);
    const ProjectCardValues card = makeProjectCardValues(generated);
    EXPECT_EQ(card.statusChip, QStringLiteral("Generated"));
    EXPECT_EQ(card.statusColorHex, QStringLiteral("10B981"));
    EXPECT_EQ(card.speakerCount, 1);
    // The fourth piece depends on the current time, so its text is not compared; its presence is
    // checked through the size.
    const QStringList pieces = card.metadataPieces(now);
    ASSERT_EQ(pieces.size(), 4);
    EXPECT_EQ(pieces.mid(0, 3), QStringList({"2 scripts", "1m", "1 speaker"}));
    EXPECT_EQ(card.kindLabel, QStringLiteral("AUDIOBOOK")); // inferred from "Chapter"
    // The description starts with the kind in title case, although the label on the card is in
    // capitals. It then joins the chip and the metadata pieces with the same separator.
    EXPECT_TRUE(card.accessibleDescription(now).startsWith(
        QStringLiteral("Audiobook · Generated · 2 scripts · 1m · 1 speaker · ")));

    // A cast that lists one id twice counts it once.
    Project twice =
        makeProject(QStringLiteral("Pair"), {makeScript(QStringLiteral("A"))}, {voiced, voiced});
    // Here the cast is the project's own list, the third argument of makeProject, and its script
    // has no speakers. Speakers are counted by id in both places.
    EXPECT_EQ(makeProjectCardValues(twice).speakerCount, 1);
}

TEST(ProjectCardValues, showsSuggestedNamesKindlessLooksAndOnlyPreviewsThatAddSomething)
{
    // A placeholder name reads as its first sentence; a preview equal to it is left out.
    Project placeholder =
        makeProject(QStringLiteral("Untitled Project"),
                    {makeScript(QStringLiteral("Script 1"), {}, QStringLiteral("Morning light"))});
    // The body has no full stop, so the whole text "Morning light" serves as the first sentence.
    // The name then already says what the preview would say.
    const ProjectCardValues named = makeProjectCardValues(placeholder);
    EXPECT_EQ(named.displayName, QStringLiteral("Morning light"));
    EXPECT_EQ(named.preview, std::nullopt);

    Project differs =
        makeProject(QStringLiteral("MORNING LIGHT"),
                    {makeScript(QStringLiteral("Draft"), {}, QStringLiteral("morning light"))});
    // This name is the project's own, not a suggested one, and the comparison with the preview
    // ignores case.
    EXPECT_EQ(makeProjectCardValues(differs).preview, std::nullopt);

    Project longer = makeProject(
        QStringLiteral("Notes"),
        {makeScript(QStringLiteral("Draft"), {}, QStringLiteral("It rained all day."))});
    // Neither "Notes" nor the script suggests a kind. The label is then empty, but the symbol and
    // the accent fall back to fixed values so that the card can still be drawn.
    const ProjectCardValues kindless = makeProjectCardValues(longer);
    EXPECT_EQ(kindless.preview, QStringLiteral("It rained all day."));
    EXPECT_EQ(kindless.kind, std::nullopt);
    EXPECT_TRUE(kindless.kindLabel.isEmpty());
    EXPECT_EQ(kindless.symbol, QStringLiteral("doc.text.fill"));
    EXPECT_EQ(kindless.accentHex, QStringLiteral("8B5CF6"));
}

TEST(ProjectSearch, matchesEveryTermAcrossTheSearchedFields)
{
    Project podcast =
        makeProject(QStringLiteral("Morning show"), {makeScript(QStringLiteral("One"))},
                    {makeSpeaker(QStringLiteral("Anna"), QUuid::createUuid())});
    // The kind is set outright here, while the interview below has none set and is matched by the
    // kind its name suggests.
    podcast.kind = ProjectKind::podcast;
    Project interview =
        makeProject(QStringLiteral("Weekly Interview"), {makeScript(QStringLiteral("Part"))});
    Project placeholder =
        makeProject(QStringLiteral("Untitled Podcast"),
                    {makeScript(QStringLiteral("Intro"), {}, QStringLiteral("Harbour lights."))});

    // Rows point at the projects above, which therefore have to outlive the table.
    struct Row {
        const Project *project;
        const char *query;
        bool matches;
    };
    // A blank query matches. Otherwise the query is split at white space and each term may be
    // found in a different field, even as part of a word: "POD ann" finds "podcast" and "Anna",
    // while "pod bob" fails because one term is missing. The placeholder is found by its stored
    // name, its script's name and its body text.
    const Row rows[] = {
        {&podcast, "   \n ", true},
        {&podcast, "POD ann", true},
        {&podcast, "pod bob", false},
        // The kind's title and the first cast name are joined by a space: "podcast ... anna".
        {&podcast, "show podcast", true},
        {&interview, "podcast", true},
        {&interview, "audiobook", false},
        {&placeholder, "untitled", true},
        {&placeholder, "harbour", true},
        {&placeholder, "intro", true},
        // Lower-casing is the only folding.
        {&placeholder, "harbor", false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(ProjectSearch::matches(*row.project, QString::fromUtf8(row.query)), row.matches)
            << row.query;
}

TEST(VisibleProjects, filtersByStatusTypeAndSearchAndSortsStably)
{
    const QDateTime base = QDateTime::currentDateTimeUtc();
    // Takes the project by value and stamps the copy, so a larger secondsAgo means an older
    // project.
    auto at = [&](Project project, int secondsAgo) {
        project.updatedAt = base.addSecs(-secondsAgo);
        return project;
    };
    // In the store's order, newest first; placeholder script names suggest no other name.
    std::vector<Project> projects = {
        at(makeProject(QStringLiteral("Script 10"), {makeScript(QStringLiteral("Script 1"))}), 1),
        at(makeProject(QStringLiteral("beta"), {makeScript(QStringLiteral("Script 1"))}), 2),
        at(withAudio(makeProject(QStringLiteral("Alpha"), {makeScript(QStringLiteral("Script 1"))}),
                     30),
           3),
        at(makeProject(QStringLiteral("Script 2"), {makeScript(QStringLiteral("Script 1")),
                                                    makeScript(QStringLiteral("Script 2"))}),
           4),
        at(makeProject(QStringLiteral("Weekly Interview"),
                       {makeScript(QStringLiteral("Script 1"))}),
           5),
    };
    // The oldest project is archived, so it must be missing from the lists under the default scope
    // below.
    projects[4].archivedAt = base;

    // Default filters show the active projects, most recent first, which is the order of the
    // vector itself.
    ProjectFilters filters;
    EXPECT_EQ(visibleNames(projects, filters),
              QStringList({"Script 10", "beta", "Alpha", "Script 2"}));
    // Names compare without case and with numbers by value: "beta" comes before "Script 2", and 2
    // before 10, where a plain character comparison would put "Script 10" first.
    filters.sort = ProjectSortOption::name;
    EXPECT_EQ(visibleNames(projects, filters),
              QStringList({"Alpha", "beta", "Script 2", "Script 10"}));
    // Ties (no audio) keep the store's order behind the one with audio.
    filters.sort = ProjectSortOption::duration;
    EXPECT_EQ(visibleNames(projects, filters),
              QStringList({"Alpha", "Script 10", "beta", "Script 2"}));
    // "Script 2" leads with two scripts. The other three have one each and stay in the store's
    // order.
    filters.sort = ProjectSortOption::scripts;
    EXPECT_EQ(visibleNames(projects, filters),
              QStringList({"Script 2", "Script 10", "beta", "Alpha"}));

    // Starting from fresh filters also drops the sort left by the checks above.
    filters = {};
    filters.scope = ProjectScopeFilter::archived;
    EXPECT_EQ(visibleNames(projects, filters), QStringList({"Weekly Interview"}));
    filters.scope = ProjectScopeFilter::all;
    // No kind was ever set on this project; the filter goes by the kind suggested by "Interview"
    // in its name. The scope has to be all, because the project is archived.
    filters.kind = ProjectKind::podcast;
    EXPECT_EQ(visibleNames(projects, filters), QStringList({"Weekly Interview"}));
    filters.kind = std::nullopt;
    // White space around the query is ignored, and so is case.
    filters.searchText = QStringLiteral("  BETA  ");
    EXPECT_EQ(visibleNames(projects, filters), QStringList({"beta"}));
}

TEST(ProjectFactsCache, followsEverySaveOfAProject)
{
    std::vector<Project> projects = {
        makeProject(QStringLiteral("Harbour"), {makeScript(QStringLiteral("A"))})};
    // This one cache is kept through the whole test, so facts made by the first search are still
    // there when the project changes.
    ProjectFactsCache cache;
    ProjectFilters filters;
    filters.searchText = QStringLiteral("harbour");
    EXPECT_EQ(namesOf(visibleProjects(projects, filters, cache)), QStringList({"Harbour"}));

    // A save stamps a new date: the next keystroke sees the new name, not the kept one.
    projects[0].name = QStringLiteral("Lighthouse");
    projects[0].updatedAt = projects[0].updatedAt.addMSecs(5);
    // The search still asks for "harbour", which the kept text would match.
    EXPECT_TRUE(visibleProjects(projects, filters, cache).empty());
    filters.searchText = QStringLiteral("lighthouse");
    EXPECT_EQ(namesOf(visibleProjects(projects, filters, cache)), QStringList({"Lighthouse"}));

    // The same sort with and without kept keys.
    for (const Project &a : projects) {
        // A comparison through the cache must answer exactly as the comparator without one, or the
        // list's order would depend on what happens to be kept.
        for (const Project &b : projects)
            EXPECT_EQ(cache.before(ProjectSortOption::name, a, b),
                      projectSortComparator(ProjectSortOption::name, a, b));
    }
    // Keeping nothing empties the cache, so facts of projects that have left need not pile up.
    cache.retainOnly({});
    EXPECT_EQ(cache.size(), 0u);
}
