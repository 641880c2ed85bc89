/*
 * Converts speech languages to and from the texts that stand for them. The names and codes of a
 * language sit in one row of kLanguages, which the enum value indexes directly; reading a raw
 * value searches the same rows. Accent words and recognised identifiers have tables of their own,
 * because several of them can lead to one language.
 */
#include "domain/SpeechLanguage.h"

#include <array>

namespace quenla {

namespace {

// One language's texts. The pointers refer to string literals, which live as long as the program.
struct LanguageRow {
    SpeechLanguage language;
    const char16_t *rawValue;
    const char16_t *displayName;
    const char16_t *shortName;
    // Null where there is no code to give, which chatterboxLanguageCode turns into nothing.
    const char16_t *chatterboxCode;
};

// The rows must stand in the order of the enum, since row() uses the enum value as index; a row
// out of place would give one language the names of another. A new language needs its enum value,
// its row at the same position and a higher count. Raw values are what stored files hold, so
// changing one makes older files unreadable for that language, while display names can change
// freely.
constexpr std::array<LanguageRow, 26> kLanguages{{
    {SpeechLanguage::englishUS, u"American", u"English (US)", u"EN-US", u"en"},
    {SpeechLanguage::englishUK, u"British", u"English (UK)", u"EN-UK", u"en"},
    {SpeechLanguage::spanish, u"Spanish", u"Spanish", u"ES", u"es"},
    {SpeechLanguage::japanese, u"Japanese", u"Japanese", u"JA", u"ja"},
    {SpeechLanguage::chinese, u"Chinese", u"Chinese", u"ZH", u"zh"},
    {SpeechLanguage::french, u"French", u"French", u"FR", u"fr"},
    {SpeechLanguage::hindi, u"Hindi", u"Hindi", u"HI", u"hi"},
    {SpeechLanguage::italian, u"Italian", u"Italian", u"IT", u"it"},
    {SpeechLanguage::portuguese, u"Portuguese", u"Portuguese", u"PT", u"pt"},
    {SpeechLanguage::korean, u"Korean", u"Korean", u"KO", u"ko"},
    {SpeechLanguage::german, u"German", u"German", u"DE", u"de"},
    {SpeechLanguage::polish, u"Polish", u"Polish", u"PL", u"pl"},
    {SpeechLanguage::turkish, u"Turkish", u"Turkish", u"TR", u"tr"},
    {SpeechLanguage::russian, u"Russian", u"Russian", u"RU", u"ru"},
    {SpeechLanguage::dutch, u"Dutch", u"Dutch", u"NL", u"nl"},
    {SpeechLanguage::danish, u"Danish", u"Danish", u"DA", u"da"},
    {SpeechLanguage::greek, u"Greek", u"Greek", u"EL", u"el"},
    {SpeechLanguage::finnish, u"Finnish", u"Finnish", u"FI", u"fi"},
    {SpeechLanguage::hebrew, u"Hebrew", u"Hebrew", u"HE", u"he"},
    {SpeechLanguage::malay, u"Malay", u"Malay", u"MS", u"ms"},
    {SpeechLanguage::norwegian, u"Norwegian", u"Norwegian", u"NO", u"no"},
    {SpeechLanguage::swedish, u"Swedish", u"Swedish", u"SV", u"sv"},
    {SpeechLanguage::swahili, u"Swahili", u"Swahili", u"SW", u"sw"},
    {SpeechLanguage::czech, u"Czech", u"Czech", u"CS", nullptr},
    {SpeechLanguage::arabic, u"Arabic", u"Arabic", u"AR", u"ar"},
    {SpeechLanguage::hungarian, u"Hungarian", u"Hungarian", u"HU", nullptr},
}};

const LanguageRow &row(SpeechLanguage language)
{
    // There is no range check: the value must be one of the enumerators, as fromRawValue and
    // allCases return them.
    return kLanguages[static_cast<std::size_t>(language)];
}

} // namespace

QString rawValue(SpeechLanguage language)
{
    return QString::fromUtf16(row(language).rawValue);
}

template <> std::optional<SpeechLanguage> fromRawValue<SpeechLanguage>(const QString &raw)
{
    // The match is exact and case-sensitive: "American" is found, "american" and the display name
    // "English (US)" are not.
    for (const LanguageRow &item : kLanguages) {
        if (raw == QStringView(item.rawValue))
            return item.language;
    }
    return std::nullopt;
}

template <> std::vector<SpeechLanguage> allCases<SpeechLanguage>()
{
    // The cases come out in table order, which is also the order of the enum.
    std::vector<SpeechLanguage> cases;
    for (const LanguageRow &item : kLanguages)
        cases.push_back(item.language);
    return cases;
}

QString displayName(SpeechLanguage language)
{
    return QString::fromUtf16(row(language).displayName);
}

QString shortName(SpeechLanguage language)
{
    return QString::fromUtf16(row(language).shortName);
}

std::optional<QString> chatterboxLanguageCode(SpeechLanguage language)
{
    // Tested first because fromUtf16 would turn a null pointer into an empty string, which a
    // caller could take for a code.
    if (!row(language).chatterboxCode)
        return std::nullopt;
    return QString::fromUtf16(row(language).chatterboxCode);
}

std::optional<SpeechLanguage> speechLanguageFromAccent(const QString &accent)
{
    // Lower-casing comes first because the words in the table are all in lower case.
    QString text = accent.toLower();
    qsizetype begin = 0;
    qsizetype end = text.size();
    // Trimmed by hand because QString::trimmed would also remove line breaks.
    const auto isSpaceOrTab = [](QChar c) { return c == u' ' || c == u'\t'; };
    while (begin < end && isSpaceOrTab(text.at(begin)))
        ++begin;
    while (end > begin && isSpaceOrTab(text.at(end - 1)))
        --end;
    // For " British" followed by a tab, begin is 1 and end is 8 of 9 characters, which leaves
    // "british". If the text is all blanks, begin meets end and the empty text matches no word.
    text = text.mid(begin, end - begin);

    // Each language has its own word, and Chinese and Portuguese a second one, "mandarin" and
    // "brazilian". The count must equal the number of pairs: a spare slot would hold a null word,
    // which compares equal to an empty text and would turn a blank accent into a language.
    static const std::array<std::pair<const char16_t *, SpeechLanguage>, 28> words{{
        {u"american", SpeechLanguage::englishUS},   {u"british", SpeechLanguage::englishUK},
        {u"spanish", SpeechLanguage::spanish},      {u"japanese", SpeechLanguage::japanese},
        {u"chinese", SpeechLanguage::chinese},      {u"mandarin", SpeechLanguage::chinese},
        {u"french", SpeechLanguage::french},        {u"hindi", SpeechLanguage::hindi},
        {u"italian", SpeechLanguage::italian},      {u"portuguese", SpeechLanguage::portuguese},
        {u"brazilian", SpeechLanguage::portuguese}, {u"korean", SpeechLanguage::korean},
        {u"german", SpeechLanguage::german},        {u"polish", SpeechLanguage::polish},
        {u"turkish", SpeechLanguage::turkish},      {u"russian", SpeechLanguage::russian},
        {u"dutch", SpeechLanguage::dutch},          {u"danish", SpeechLanguage::danish},
        {u"greek", SpeechLanguage::greek},          {u"finnish", SpeechLanguage::finnish},
        {u"hebrew", SpeechLanguage::hebrew},        {u"malay", SpeechLanguage::malay},
        {u"norwegian", SpeechLanguage::norwegian},  {u"swedish", SpeechLanguage::swedish},
        {u"swahili", SpeechLanguage::swahili},      {u"czech", SpeechLanguage::czech},
        {u"arabic", SpeechLanguage::arabic},        {u"hungarian", SpeechLanguage::hungarian},
    }};
    for (const auto &[word, language] : words) {
        if (text == QStringView(word))
            return language;
    }
    return std::nullopt;
}

std::optional<SpeechLanguage> speechLanguageFromRecognizedLanguage(const QString &identifier)
{
    // Both Chinese scripts lead to the one Chinese value. Norwegian is listed as "nb" here,
    // although its Chatterbox code is "no", so the two sets of codes cannot stand in for each
    // other.
    static const std::array<std::pair<const char16_t *, SpeechLanguage>, 25> identifiers{{
        {u"en", SpeechLanguage::englishUS},    {u"es", SpeechLanguage::spanish},
        {u"ja", SpeechLanguage::japanese},     {u"zh-Hans", SpeechLanguage::chinese},
        {u"zh-Hant", SpeechLanguage::chinese}, {u"fr", SpeechLanguage::french},
        {u"hi", SpeechLanguage::hindi},        {u"it", SpeechLanguage::italian},
        {u"pt", SpeechLanguage::portuguese},   {u"ko", SpeechLanguage::korean},
        {u"de", SpeechLanguage::german},       {u"pl", SpeechLanguage::polish},
        {u"tr", SpeechLanguage::turkish},      {u"ru", SpeechLanguage::russian},
        {u"nl", SpeechLanguage::dutch},        {u"da", SpeechLanguage::danish},
        {u"el", SpeechLanguage::greek},        {u"fi", SpeechLanguage::finnish},
        {u"he", SpeechLanguage::hebrew},       {u"ms", SpeechLanguage::malay},
        {u"nb", SpeechLanguage::norwegian},    {u"sv", SpeechLanguage::swedish},
        {u"cs", SpeechLanguage::czech},        {u"ar", SpeechLanguage::arabic},
        {u"hu", SpeechLanguage::hungarian},
    }};
    // The whole identifier must match, case included: "en" is found, but "en-GB" and a plain "zh"
    // give nothing.
    for (const auto &[code, language] : identifiers) {
        if (identifier == QStringView(code))
            return language;
    }
    return std::nullopt;
}

} // namespace quenla
