/*
 * Turns a fixed table of voice descriptions into a list that is built once, then serves lookups,
 * filtering and random draws from it. The data flows one way: the rows are converted by
 * buildAll(), all() keeps the result for the rest of the run, and the other functions read it
 * through all(). A random draw narrows the list with filtered(), weights it in drawPool() and
 * picks one entry in surpriseMe(). The shared list is const, so the functions hand out copies or
 * const access and no caller can alter what another one sees.
 */
#include "voices/prompts/VoiceDesignPromptLibrary.h"

#include "foundation/Text.h"

#include <QRandomGenerator>

#include <initializer_list>

namespace quenla::VoiceDesignPromptLibrary {

namespace {

using C = VoiceDesignCategory;
using T = VoiceDesignTone;
using G = VoiceDesignGender;

// The compact source form of a prompt, with plain literals that need no QString while the table is
// being written. The fields are filled by position, so their order here must match the order of
// the values in the rows.
struct Row {
    // Must be unique, because prompt() returns the first row with a given id and a duplicate
    // further down could never be found. The rows use 1 to 50, which leaves 0, the default id of a
    // VoiceDesignPrompt, without a match.
    int id;
    const char *title;
    // Long texts are split over several literals, which the compiler joins without adding anything
    // between them. The space at the end of a piece is therefore part of the text: dropping it
    // would fuse two words and also lower the word count that decides the length.
    const char *prompt;
    C category;
    // Refers to an array that the compiler creates for the braced list and that lasts as long as
    // the static table. It does not own its elements, which is why buildAll() copies them into a
    // list of their own.
    std::initializer_list<T> tones;
    G gender;
    // Doubles the chance of the prompt in a random draw, through drawPool(). It has no effect on
    // prompt() or filtered().
    bool featured;
};

// The length of each description is derived from its word count, never written by hand.
const Row rows[] = {
    {1,
     "Campfire storyteller",
     "A warm, gravelly middle-aged man with a slow, deliberate cadence, unhurried, like a trusted "
     "campfire storyteller. Suitable for longform literary fiction audiobooks.",
     C::narration,
     {T::calm, T::serious},
     G::masculine,
     true},
    {2,
     "Memoir narrator",
     "A warm, reflective woman in her sixties with a gentle, intimate tone, as if sharing "
     "memories over tea. Suitable for memoirs and personal essays.",
     C::narration,
     {T::calm},
     G::feminine,
     false},
    {3,
     "Retired professor",
     "A distinguished elderly professor with a dry, articulate voice and precise diction, patient "
     "and quietly authoritative. Suitable for academic nonfiction and history lectures.",
     C::narration,
     {T::serious, T::calm},
     G::masculine,
     true},
    {4,
     "Pop-science guide",
     "A bright, curious woman in her thirties who sounds genuinely delighted by every fact, quick "
     "and clear. Suitable for popular science audiobooks and explainers.",
     C::narration,
     {T::energetic},
     G::feminine,
     false},
    {5,
     "History baritone",
     "A deep, resonant baritone with a steady, measured delivery and a quiet sense of gravitas. "
     "Suitable for history documentaries and epic nonfiction narration.",
     C::narration,
     {T::serious, T::calm},
     G::masculine,
     false},
    {6,
     "Southern Americana",
     "A relaxed older man with a soft Southern drawl, friendly and unhurried, with a twinkle of "
     "humor. Suitable for Americana fiction and folksy storytelling.",
     C::narration,
     {T::calm, T::playful},
     G::masculine,
     false},
    {7,
     "Close-mic romance",
     "A soft, breathy young woman speaking close to the microphone, tender and intimate, with "
     "slow phrasing. Suitable for romance novels and late-night listening.",
     C::narration,
     {T::calm},
     G::feminine,
     false},
    {8,
     "YA fiction",
     "A lively teenage girl with quick wit, expressive swings in pitch and youthful energy. "
     "Suitable for young adult fiction with a first-person narrator.",
     C::narration,
     {T::playful, T::energetic},
     G::feminine,
     false},
    {9,
     "Noir detective",
     "A world-weary detective in his fifties with a low, smoky, gravelly voice, cynical and slow, "
     "every line heavy with rain-soaked regret. Suitable for hardboiled noir fiction and radio "
     "dramas.",
     C::characters,
     {T::serious, T::menacing},
     G::masculine,
     true},
    {10,
     "Chaotic teen",
     "A hyper, fast-talking teenage girl who jumps between thoughts, giggles often and speaks in "
     "bursts. Suitable for comedic characters in animation and fiction.",
     C::characters,
     {T::energetic, T::playful},
     G::feminine,
     false},
    {11,
     "Silky villain",
     "A menacing villain with a smooth, silky, controlled voice, unhurried and deeply confident, "
     "with just a hint of sadistic pleasure underneath. Suitable for antagonists in thrillers and "
     "dark fantasy.",
     C::characters,
     {T::menacing, T::calm},
     G::masculine,
     true},
    {12,
     "Anxious protagonist",
     "A nervous, soft-spoken young man who trails off mid-sentence and second-guesses himself. "
     "Suitable for anxious protagonists in character-driven fiction.",
     C::characters,
     {T::calm},
     G::masculine,
     false},
    {13,
     "Army sergeant",
     "A loud, barking drill sergeant with clipped, commanding phrases, a gravel edge and zero "
     "patience. Suitable for military characters, action games and motivational bits.",
     C::characters,
     {T::serious, T::energetic},
     G::masculine,
     false},
    {14,
     "Elvish queen",
     "A serene, ageless woman with a clear, lilting voice, regal and otherworldly, speaking "
     "slowly. Suitable for high fantasy royalty and ancient wise characters.",
     C::characters,
     {T::calm, T::serious},
     G::feminine,
     false},
    {15,
     "Jaded witch",
     "A sardonic middle-aged witch with a husky, amused voice, teasing and faintly threatening. "
     "Suitable for fantasy villains and darkly comic characters.",
     C::characters,
     {T::playful, T::menacing},
     G::feminine,
     false},
    {16,
     "Weary single dad",
     "A tired but kind man in his forties, soft-spoken and warm, with a gentle sigh in his voice. "
     "Suitable for family drama and contemporary fiction.",
     C::characters,
     {T::calm},
     G::masculine,
     false},
    {17,
     "Tech podcaster",
     "A sharp, upbeat man in his thirties with crisp diction and confident pacing, explaining "
     "tech news clearly. Suitable for technology podcasts and product reviews.",
     C::video,
     {T::energetic, T::serious},
     G::masculine,
     true},
    {18,
     "Witty commentator",
     "A quick, witty woman with a playful, dry sense of humor and lively, well-placed timing. "
     "Suitable for pop-culture commentary and video essays.",
     C::video,
     {T::playful, T::energetic},
     G::feminine,
     false},
    {19,
     "Interview host",
     "A calm, thoughtful host with a curious, inquisitive tone and measured pacing. Suitable for "
     "long-form interview podcasts.",
     C::video,
     {T::calm},
     G::neutral,
     false},
    {20,
     "Morning radio host",
     "A bubbly, high-energy woman with a big smile in her voice. Suitable for morning radio "
     "shows.",
     C::video,
     {T::energetic, T::playful},
     G::feminine,
     false},
    {21,
     "True-crime journalist",
     "A composed, low-voiced journalist with a steady, serious tone and careful pauses that build "
     "tension. Suitable for true-crime podcasts and investigative documentaries.",
     C::video,
     {T::serious},
     G::neutral,
     true},
    {22,
     "Sports highlights",
     "An excited, booming male announcer with rising intensity and punchy emphasis on every big "
     "moment. Suitable for sports highlight reels and game recaps.",
     C::video,
     {T::energetic},
     G::masculine,
     false},
    {23,
     "Chill travel vlog",
     "A chill, unhurried man with a laid-back surfer-adjacent cadence. Suitable for travel and "
     "lifestyle vlogs.",
     C::video,
     {T::calm, T::playful},
     G::masculine,
     false},
    {24,
     "Luxury trailer",
     "A deep, velvety male voice with slow, dramatic pacing and an air of exclusive "
     "sophistication. Suitable for luxury brand commercials and cinematic trailers.",
     C::ads,
     {T::serious},
     G::masculine,
     true},
    {25,
     "Friendly DTC brand",
     "A warm, friendly young woman with an easy, conversational tone and a hint of excitement. "
     "Suitable for direct-to-consumer brand ads and social videos.",
     C::ads,
     {T::energetic, T::calm},
     G::feminine,
     false},
    {26,
     "Late-night infomercial",
     "An over-the-top salesman with a booming, breathless pitch and exaggerated enthusiasm for "
     "absolutely everything. Suitable for parody infomercials and comedic ads.",
     C::ads,
     {T::energetic, T::playful},
     G::masculine,
     false},
    {27,
     "Corporate explainer",
     "A clear, professional woman with a neutral, confident tone. Suitable for corporate explainer "
     "videos.",
     C::ads,
     {T::serious},
     G::feminine,
     false},
    {28,
     "Local-business neighbor",
     "A friendly, down-to-earth man who sounds like the neighbor running the hardware store, "
     "relaxed and sincere. Suitable for local business radio spots.",
     C::ads,
     {T::calm},
     G::masculine,
     false},
    {29,
     "SaaS product demo",
     "A polished, upbeat woman with crisp pacing and a helpful, knowledgeable tone, walking "
     "through features step by step. Suitable for software product demos.",
     C::ads,
     {T::serious, T::energetic},
     G::feminine,
     false},
    {30,
     "Shakespearean actor",
     "A grandiose classical actor with booming projection, rolling vowels and theatrical pauses, "
     "relishing every word. Suitable for comedic monologues and dramatic parody.",
     C::fun,
     {T::playful},
     G::masculine,
     true},
    {31,
     "Sleepy philosophy prof",
     "A drowsy, rambling professor who drifts between profound thoughts and yawns, slow and "
     "absent-minded. Suitable for comedic philosophy sketches and bedtime humor.",
     C::fun,
     {T::playful, T::calm},
     G::masculine,
     false},
    {32,
     "Conspiracy narrator",
     "A hushed, paranoid voice that whispers as if someone is listening, building suspense with "
     "dramatic pauses. Suitable for conspiracy parodies and mystery teasers.",
     C::fun,
     {T::playful, T::menacing},
     G::neutral,
     true},
    {33,
     "Cheerful robot",
     "A bright, synthetic robot voice with even pitch, bursts of cheerful enthusiasm and a "
     "perfectly regular rhythm. Suitable for friendly robot characters and kids' content.",
     C::fun,
     {T::playful, T::energetic},
     G::neutral,
     false},
    {34,
     "Unimpressed teen",
     "A flat, bored teenager with a monotone drawl and heavy sighs, utterly unimpressed by "
     "everything. Suitable for deadpan comedy and sarcastic characters.",
     C::fun,
     {T::playful},
     G::neutral,
     false},
    {35,
     "Pirate captain",
     "A rowdy, gravel-throated pirate captain with a hearty laugh and rolling, boisterous speech. "
     "Suitable for adventure games, cartoons and pirate-themed stories.",
     C::fun,
     {T::playful, T::energetic},
     G::masculine,
     false},
    {36,
     "Pretentious wine critic",
     "A refined, nasal man who savors every syllable, smug and languid, describing things with "
     "exaggerated elegance. Suitable for comedic sketches and parody reviews.",
     C::fun,
     {T::playful, T::calm},
     G::masculine,
     false},
    {37,
     "Charismatic cult leader",
     "A soft, hypnotic voice, warm yet unsettling, speaking slowly with absolute and calm "
     "conviction. Suitable for psychological thrillers and eerie audio dramas.",
     C::fun,
     {T::menacing, T::calm},
     G::neutral,
     true},
    {38,
     "Fairy-tale narrator",
     "A gentle, whimsical woman with a sing-song lilt and a sense of wonder, like reading by a "
     "nightlight. Suitable for fairy tales and children's bedtime stories.",
     C::fun,
     {T::playful, T::calm},
     G::feminine,
     false},
    {39,
     "Warrior king",
     "A powerful, commanding king with a deep, steady voice, noble and battle-worn, speaking with "
     "quiet authority. Suitable for fantasy games and epic cinematics.",
     C::games,
     {T::serious, T::calm},
     G::masculine,
     true},
    {40,
     "Hyperactive sidekick",
     "A squeaky, hyperactive sidekick who talks a mile a minute. Suitable for animated comedy and "
     "games.",
     C::games,
     {T::energetic, T::playful},
     G::neutral,
     false},
    {41,
     "Hooded informant",
     "A raspy, low-voiced informant who speaks in guarded whispers, suspicious and clipped. "
     "Suitable for stealth games and shadowy quest givers.",
     C::games,
     {T::menacing, T::serious},
     G::masculine,
     false},
    {42,
     "Ancient dragon",
     "An ancient dragon with an enormous, rumbling bass voice, slow and deliberate, wisdom mixed "
     "with barely contained menace. Suitable for fantasy boss encounters.",
     C::games,
     {T::serious, T::menacing},
     G::masculine,
     true},
    {43,
     "Street kid",
     "A scrappy, streetwise kid with a quick, cocky delivery and a cheeky grin you can hear. "
     "Suitable for animated adventures and game companions.",
     C::games,
     {T::energetic, T::playful},
     G::neutral,
     false},
    {44,
     "AI companion",
     "A calm, warm synthetic voice with smooth, even pacing, attentive and reassuring without "
     "sounding cold. Suitable for AI companions and in-game assistants.",
     C::games,
     {T::calm},
     G::feminine,
     false},
    {45,
     "Screen reader",
     "A clear, neutral woman with even pacing and precise articulation, easy to follow at any "
     "speed. Suitable for screen readers and accessible content.",
     C::accessibility,
     {T::calm},
     G::feminine,
     true},
    {46,
     "Guided meditation",
     "A soothing, soft-spoken woman with a slow, breathy pace and long, gentle pauses between "
     "phrases. Suitable for guided meditation and relaxation exercises.",
     C::accessibility,
     {T::calm},
     G::feminine,
     false},
    {47,
     "Document dictation",
     "A plain, steady male voice with crisp consonants and a neutral, businesslike tone. Suitable "
     "for reading documents, reports and dictated notes aloud.",
     C::accessibility,
     {T::serious},
     G::masculine,
     false},
    {48,
     "Language teacher",
     "A patient, encouraging teacher who enunciates every word slowly and clearly, with a warm "
     "smile. Suitable for language lessons and pronunciation practice.",
     C::accessibility,
     {T::calm},
     G::feminine,
     false},
    {49,
     "Sleep stories",
     "A low, velvety voice that speaks softly and very slowly, drifting gently from one image to "
     "the next. Suitable for sleep stories and bedtime relaxation.",
     C::accessibility,
     {T::calm},
     G::neutral,
     true},
    {50,
     "Fitness coach",
     "A high-energy coach with a punchy, motivating voice that counts reps and cheers you on. "
     "Suitable for workout videos and fitness apps.",
     C::accessibility,
     {T::energetic},
     G::neutral,
     false},
};

// Makes the public form of the table, one prompt for one row and in the same order. The length is
// the only field that is computed; the others are copied or converted from the row.
QList<VoiceDesignPrompt> buildAll()
{
    QList<VoiceDesignPrompt> result;
    // The final size is known from the table, so the list allocates once instead of growing during
    // the loop.
    result.reserve(std::size(rows));
    for (const Row &row : rows) {
        VoiceDesignPrompt prompt;
        prompt.id = row.id;
        prompt.title = QString::fromUtf8(row.title);
        prompt.prompt = QString::fromUtf8(row.prompt);
        prompt.category = row.category;
        // Keeps the order written in the row. That order is irrelevant to sharesTone(), but
        // comparing two prompts with == does take it into account.
        prompt.tones = QList<VoiceDesignTone>(row.tones.begin(), row.tones.end());
        // Must come after prompt.prompt is set, since counting the still empty text would not give
        // the length of the description. As an example, "Corporate explainer" has 14 words and
        // becomes short, while "Noir detective" has at least 29 and becomes long. Rewording a
        // description can thus move it to another length class, and so in or out of a length
        // filter.
        prompt.length = voiceDesignLength(wordCount(prompt.prompt));
        prompt.gender = row.gender;
        prompt.featured = row.featured;
        result.append(prompt);
    }
    return result;
}

} // namespace

// Gives access to the one shared list without copying it. References and pointers into the list
// stay valid until static objects are destroyed at exit, because it is never changed after it has
// been built.
const QList<VoiceDesignPrompt> &all()
{
    // Built on the first call rather than at program start. The language guarantees that the
    // initialisation runs once, even when several threads make that first call together; the
    // others wait for it to finish.
    static const QList<VoiceDesignPrompt> prompts = buildAll();
    return prompts;
}

// Searches the list from the front, which is cheap for a table of this size. The result points
// into the shared list, so the caller must not delete it and can keep it without making a copy. An
// id that no row uses, such as 0 or 51, gives a null pointer that has to be checked before use.
const VoiceDesignPrompt *prompt(int id)
{
    // The loop variable has to be a reference: its address is returned, and the address of a copy
    // would dangle as soon as the function ended.
    for (const VoiceDesignPrompt &candidate : all()) {
        if (candidate.id == id)
            return &candidate;
    }
    return nullptr;
}

// Combines the conditions with "and": a prompt must pass the category, tone and length tests to be
// kept. An absent category or length, or an empty tone set, switches off that test, so leaving out
// all three returns the whole list. Matches come back as copies in table order, and the result can
// be empty, as for ads with only the menacing tone.
QList<VoiceDesignPrompt> filtered(std::optional<VoiceDesignCategory> category,
                                  const VoiceDesignToneSet &tones,
                                  std::optional<VoiceDesignLength> length)
{
    QList<VoiceDesignPrompt> result;
    for (const VoiceDesignPrompt &candidate : all()) {
        if (category && candidate.category != *category)
            continue;
        // Within the tone set a single shared tone is enough, unlike between the three conditions.
        // For games with menacing and playful this keeps the menacing "Hooded informant" as well
        // as the playful "Street kid", though neither has both tones.
        if (!sharesTone(candidate, tones))
            continue;
        if (length && candidate.length != *length)
            continue;
        result.append(candidate);
    }
    return result;
}

// Builds the weighted list for a draw, in which the number of copies of a prompt is its weight:
// two for a featured one, one for the rest. With no filter and nothing excluded, the 50 prompts,
// 14 of them featured, give 64 entries, so an ordinary prompt has a chance of 1 in 64 and a
// featured one 2 in 64. The size of the pool is therefore not the number of different prompts.
QList<VoiceDesignPrompt> drawPool(const std::optional<QString> &excluding,
                                  std::optional<VoiceDesignCategory> category,
                                  const VoiceDesignToneSet &tones)
{
    QList<VoiceDesignPrompt> pool;
    // No length is passed on, so the parameter keeps its default. The returned list is a
    // temporary, but the range-based loop keeps it alive until the last pass.
    for (const VoiceDesignPrompt &candidate : filtered(category, tones)) {
        // The comparison uses the full description, not the id or the title, so a caller can pass
        // the text it currently shows. It must match exactly, including case; a text the user has
        // edited excludes nothing, and neither does an absent or empty one. The check comes before
        // both appends, so a featured prompt loses its two entries together.
        if (excluding && !excluding->isEmpty() && candidate.prompt == *excluding)
            continue;
        pool.append(candidate);
        // The second copy is what gives the extra weight. For games with the menacing tone and no
        // length filter, "Hooded informant" goes in once and the featured "Ancient dragon" twice,
        // so the dragon is drawn in 2 cases out of 3.
        if (candidate.featured)
            pool.append(candidate);
    }
    return pool;
}

// Draws one prompt at random from the pool. A caller can supply pickIndex to control the choice,
// for example to get a repeatable result; it receives the number of entries in the pool,
// duplicates included, and returns a position counted from 0. An empty function selects the
// built-in random source.
std::optional<VoiceDesignPrompt> surpriseMe(const std::optional<QString> &excluding,
                                            std::optional<VoiceDesignCategory> category,
                                            const VoiceDesignToneSet &tones,
                                            const std::function<qsizetype(qsizetype)> &pickIndex)
{
    const QList<VoiceDesignPrompt> pool = drawPool(excluding, category, tones);
    // Has to come before the index is chosen: with no entries the upper limit below would be -1,
    // and std::clamp is undefined when its upper limit is under the lower one. This also covers
    // the case where the excluded text was the only match, as with accessibility and the serious
    // tone, where "Document dictation" stands alone. The exclusion is not relaxed to find a
    // result.
    if (pool.isEmpty())
        return std::nullopt;
    // The upper bound of bounded() is exclusive, so a pool of 3 gives 0, 1 or 2. The system
    // generator needs no seeding.
    qsizetype index = pickIndex ? pickIndex(pool.size())
                                : static_cast<qsizetype>(QRandomGenerator::system()->bounded(
                                      static_cast<quint64>(pool.size())));
    // Protects the access below from a pickIndex that returns a position outside the pool. With 3
    // entries, 7 becomes 2 and -1 becomes 0; values from the built-in source are already in range
    // and pass unchanged.
    index = std::clamp<qsizetype>(index, 0, pool.size() - 1);
    // Returned as a copy, because the pool is local and ends with this call.
    return pool.at(index);
}

} // namespace quenla::VoiceDesignPromptLibrary
