/*
 * Builds the starter content of each project template: a default name, a cast, and scripts whose
 * markup refers to that cast by id. `projectTemplateSeed` picks a seed function, which makes its
 * speakers first and passes them to `seededScript`; `projectTemplateScripts` then turns the
 * finished seed into storable scripts. The speaker ids tie these steps together: the id in a
 * script's cast must be the one written in its markup. Title, symbol and colour come from the
 * matching project kind, while raw values and subtitles come from tables here.
 */
#include "workspace/projects/home/ProjectTemplate.h"

#include "domain/SpeechModelDescriptor.h"
#include "foundation/Uuid.h"
#include "workspace/projects/home/ProjectKindPresentation.h"

#include <utility>

namespace quenla {

namespace {

// `fromRawValue` reads these same rows back, so changing a text changes what that lookup accepts.
constexpr RawValueTable<ProjectTemplate, 6> kRawValues = {{
    {ProjectTemplate::podcast, u"podcast"},
    {ProjectTemplate::audiobook, u"audiobook"},
    {ProjectTemplate::videoScript, u"videoScript"},
    {ProjectTemplate::training, u"training"},
    {ProjectTemplate::advertising, u"advertising"},
    {ProjectTemplate::gameDialogue, u"gameDialogue"},
}};

// The subtitle is the template's own wording; titles have no table here because they come from the
// kind.
constexpr RawValueTable<ProjectTemplate, 6> kSubtitles = {{
    {ProjectTemplate::podcast, u"Conversations, interviews"},
    {ProjectTemplate::audiobook, u"Long-form narration"},
    {ProjectTemplate::videoScript, u"YouTube, tutorials"},
    {ProjectTemplate::training, u"E-learning, courses"},
    {ProjectTemplate::advertising, u"Ads, promos, spots"},
    {ProjectTemplate::gameDialogue, u"NPC lines, character voices"},
}};

// Makes a speaker with a new random id and a colour of six hex digits without a leading hash sign.
// Two calls with the same name give two different speakers, so a seed calls this once per role and
// reuses the result in its scripts.
Speaker seededSpeaker(const char *name, const char *colorHex)
{
    Speaker speaker;
    speaker.id = QUuid::createUuid();
    speaker.name = QString::fromUtf8(name);
    speaker.colorHex = QString::fromUtf8(colorHex);
    return speaker;
}

using Turn = std::pair<const Speaker *, const char *>;

// Each turn is a pill and its text; every turn but the last ends with one space.
SeededScript seededScript(const char *name, std::vector<Speaker> cast, std::vector<Turn> turns)
{
    // The cast arrives as copies, and a copy keeps its id, so markup written from the original
    // speakers still refers to this cast. The pointers in the turns are read only during this
    // call, so they may point at the caller's locals.
    SeededScript script;
    script.name = QString::fromUtf8(name);
    script.speakers = std::move(cast);
    for (size_t i = 0; i < turns.size(); ++i) {
        // The pill carries the speaker's id, not the name. The text is decoded as UTF-8 because
        // some passages hold dashes outside ASCII; bracketed cues such as [pause] pass through
        // unchanged.
        script.markup += QStringLiteral("<<speaker:") + uuidText(turns[i].first->id) +
                         QStringLiteral(">>") + QString::fromUtf8(turns[i].second);
        // Adds the space only where a text lacks one. With two turns, i = 0 gives 1 < 2 and the
        // ending is checked; i = 1 gives 2 < 2, so the last turn stays as written.
        if (i + 1 < turns.size() && !script.markup.endsWith(u' '))
            script.markup += u' ';
    }
    return script;
}

// Host and guest are made once, so each has the same id in "Cold open" and "Main interview". The
// outro lists only the host, because a cast holds just the speakers with a turn in that script.
ProjectTemplateSeed podcastSeed()
{
    const Speaker host = seededSpeaker("Host", "3B82F6");
    const Speaker guest = seededSpeaker("Guest", "10B981");
    return {QStringLiteral("Untitled Podcast"),
            {seededScript("Cold open", {host, guest},
                          {{&host, "Before we get into today's episode, a quick thought. [pause] "
                                   "Every person I've talked to on this show has one thing in "
                                   "common: they did the thing everyone else was afraid to do. "},
                           {&guest, "[chuckle] And most of them will tell you they were terrified "
                                    "the whole time."}}),
             seededScript(
                 "Main interview", {host, guest},
                 {{&host, "So, let's start from the top. What got you into this in the first "
                          "place? "},
                  {&guest, "Honestly? An accident. [pause] I needed a tool that didn't exist, so "
                           "I started building it on weekends. "},
                  {&host, "And when did you realise it could be more than a side project? "},
                  {&guest, "When strangers started emailing me bug reports at three in the "
                           "morning. [chuckle] "},
                  {&host, "That's a good problem to have. Let's talk about what came next."}}),
             seededScript("Outro", {host},
                          {{&host, "That's all we have time for today. Thanks for listening — if "
                                   "you enjoyed this one, hit subscribe so you don't miss the "
                                   "next. [pause] Talk soon."}})}};
}

// One script with a single turn, so `seededScript` adds no separator and the markup is one pill
// followed by the whole passage.
ProjectTemplateSeed audiobookSeed()
{
    const Speaker narrator = seededSpeaker("Narrator", "8B5CF6");
    return {QStringLiteral("Untitled Audiobook"),
            {seededScript(
                "Chapter 1", {narrator},
                {{&narrator,
                  "The morning was quiet — the kind of quiet that only comes with a fresh layer "
                  "of snow. [pause] She stood at the window for a long moment, watching her "
                  "breath fog the glass, listening to the slow, even tick of the hallway clock. "
                  "[pause] Somewhere out beyond the fence line a crow called once, then fell "
                  "silent. She reached for her coat."}})}};
}

// Each of the three scripts holds its own copy of one host. This host shares only a name with the
// podcast's; id and colour differ.
ProjectTemplateSeed videoScriptSeed()
{
    const Speaker host = seededSpeaker("Host", "F59E0B");
    return {QStringLiteral("Untitled Video"),
            {seededScript("Hook", {host},
                          {{&host, "[excited] What if I told you the thing you've been doing for "
                                   "years is the reason you haven't shipped anything? [pause] Stay "
                                   "with me — in the next three minutes I'll show you exactly what "
                                   "I mean."}}),
             seededScript("Main content", {host},
                          {{&host, "Alright, let's get into it. There are three things I want you "
                                   "to take away from this video. [pause] First — stop optimizing "
                                   "before you've even started. Second — ship something rough "
                                   "today, not something perfect next week. Third — measure what "
                                   "actually matters, not what's easy to count."}}),
             seededScript("Outro & CTA", {host},
                          {{&host, "If this helped you, smash the like button and subscribe so "
                                   "you don't miss the next one. [pause] I drop a video every "
                                   "Tuesday. See you there."}})}};
}

// Adjacent string literals join into one turn, so a line break in the source is no break in the
// script, and the space at the end of a piece is what keeps two words apart.
ProjectTemplateSeed trainingSeed()
{
    const Speaker instructor = seededSpeaker("Instructor", "EC4899");
    return {QStringLiteral("Untitled Course"),
            {seededScript("Introduction & objectives", {instructor},
                          {{&instructor, "Welcome to the course. [pause] By the end of this module "
                                         "you'll be able to: identify the three core principles "
                                         "we'll cover, apply them to a real example, and explain "
                                         "the trade-offs in your own words."}}),
             seededScript("Lesson 1", {instructor},
                          {{&instructor, "Let's start with the first principle. [pause] Most "
                                         "people get this backwards, so pay close attention. The "
                                         "key idea is to design for the common case first, and "
                                         "handle the edge cases as exceptions — not the other way "
                                         "around. Here's what that looks like in practice."}}),
             seededScript("Review", {instructor},
                          {{&instructor, "Quick review. [pause] We covered three principles "
                                         "today. Before you move on to the next module, pause the "
                                         "lesson and try to recall all three in your own words. "
                                         "Ready? Let's go."}})}};
}

// The length in the script's name is only text; nothing here measures the passage against it.
ProjectTemplateSeed advertisingSeed()
{
    const Speaker voiceover = seededSpeaker("Voiceover", "06B6D4");
    return {QStringLiteral("Untitled Campaign"),
            {seededScript(
                "30-second spot", {voiceover},
                {{&voiceover,
                  "[excited] Tired of the same old routine? Meet the breakthrough that's changing "
                  "how thousands of people work every day. [pause] Simple to set up. Powerful "
                  "from day one. And built for people who actually have things to do. Try it "
                  "free for thirty days — no credit card required. [pause] Your mornings will "
                  "thank you."}})}};
}

// Each act uses two of the three speakers, listed in the order they first speak: the mentor leads
// acts 1 and 3, the hero act 2. Keep cast and turns in step when changing a scene, since
// `seededScript` does not check that a turn's speaker is in the cast.
ProjectTemplateSeed gameDialogueSeed()
{
    const Speaker hero = seededSpeaker("Hero", "F43F5E");
    const Speaker mentor = seededSpeaker("Mentor", "3B82F6");
    const Speaker villain = seededSpeaker("Villain", "14B8A6");
    return {QStringLiteral("Untitled Game Dialogue"),
            {seededScript("Act 1 — The meeting", {mentor, hero},
                          {{&mentor, "You're late. [pause] But you came. That counts for "
                                     "something. "},
                           {&hero, "I almost didn't. The road through the valley is crawling "
                                   "with scouts. "},
                           {&mentor, "Then we have less time than I hoped. Sit. Listen."}}),
             seededScript("Act 2 — The confrontation", {hero, villain},
                          {{&hero, "I know what you've done. [angry] And I'm not leaving until "
                                   "you answer for it. "},
                           {&villain, "[chuckle] Answer to you? You don't even know which "
                                      "questions to ask. "},
                           {&hero, "Then I'll start with the first one. Where is she?"}}),
             seededScript("Act 3 — Resolution", {mentor, hero},
                          {{&mentor, "You did more than you were asked to do. "},
                           {&hero, "It didn't feel like enough. [pause] "},
                           {&mentor, "It never does. That is how you know it mattered."}})}};
}

} // namespace

QString rawValue(ProjectTemplate projectTemplate)
{
    return rawValueIn(kRawValues, projectTemplate);
}

template <> std::optional<ProjectTemplate> fromRawValue<ProjectTemplate>(const QString &raw)
{
    return lookupRawValue(kRawValues, raw);
}

std::vector<ProjectTemplate> allProjectTemplates()
{
    // Listed by hand, so a new enumerator does not appear here by itself.
    return {ProjectTemplate::podcast,  ProjectTemplate::audiobook,   ProjectTemplate::videoScript,
            ProjectTemplate::training, ProjectTemplate::advertising, ProjectTemplate::gameDialogue};
}

ProjectKind projectTemplateKind(ProjectTemplate projectTemplate)
{
    // The last case breaks to the return after the switch, so every path returns a value, and
    // without a default label a compiler can still warn about an enumerator that has no case.
    switch (projectTemplate) {
    case ProjectTemplate::podcast:
        return ProjectKind::podcast;
    case ProjectTemplate::audiobook:
        return ProjectKind::audiobook;
    case ProjectTemplate::videoScript:
        return ProjectKind::videoScript;
    case ProjectTemplate::training:
        return ProjectKind::training;
    case ProjectTemplate::advertising:
        return ProjectKind::advertising;
    case ProjectTemplate::gameDialogue:
        break;
    }
    return ProjectKind::gameDialogue;
}

QString projectTemplateTitle(ProjectTemplate projectTemplate)
{
    // Going through the kind keeps a template's title equal to its kind's title; symbol and colour
    // work the same way.
    return projectKindTitle(projectTemplateKind(projectTemplate));
}

QString projectTemplateSubtitle(ProjectTemplate projectTemplate)
{
    return rawValueIn(kSubtitles, projectTemplate);
}

QString projectTemplateSymbol(ProjectTemplate projectTemplate)
{
    return projectKindSymbol(projectTemplateKind(projectTemplate));
}

QString projectTemplateColorHex(ProjectTemplate projectTemplate)
{
    return projectKindColorHex(projectTemplateKind(projectTemplate));
}

ProjectTemplateSeed projectTemplateSeed(ProjectTemplate projectTemplate)
{
    // Only the chosen seed function runs. A caller that needs both name and scripts should keep
    // one result, because a second call gives other speaker ids.
    switch (projectTemplate) {
    case ProjectTemplate::podcast:
        return podcastSeed();
    case ProjectTemplate::audiobook:
        return audiobookSeed();
    case ProjectTemplate::videoScript:
        return videoScriptSeed();
    case ProjectTemplate::training:
        return trainingSeed();
    case ProjectTemplate::advertising:
        return advertisingSeed();
    case ProjectTemplate::gameDialogue:
        break;
    }
    return gameDialogueSeed();
}

std::vector<Script> projectTemplateScripts(const ProjectTemplateSeed &seed, const QDateTime &now)
{
    const QString model = SpeechModelDescriptor::kokoro().id;
    // Builds one stored script. Only the script's id is new: the speakers keep the seed's ids,
    // because the markup is copied as it stands and refers to them. Using one seed twice therefore
    // gives distinct scripts that share speaker ids.
    auto made = [&](const QString &name, std::vector<Speaker> speakers, const QString &markup) {
        Script script;
        script.id = QUuid::createUuid();
        script.name = name;
        script.modelID = model;
        script.speakers = std::move(speakers);
        script.bodyMarkup = markup;
        // Both dates are the caller's `now` rather than a clock read per script, so all scripts of
        // one call carry the same time.
        script.createdAt = now;
        script.updatedAt = now;
        return script;
    };
    std::vector<Script> scripts;
    for (const SeededScript &seeded : seed.scripts)
        scripts.push_back(made(seeded.name, seeded.speakers, seeded.markup));
    // Each of the six templates seeds at least one script, so this serves a seed built with none.
    // Three seeded scripts give three; none gives one without speakers or text.
    if (scripts.empty())
        scripts.push_back(made(QStringLiteral("Untitled Script"), {}, {}));
    return scripts;
}

} // namespace quenla
