/*
 * Offers the model's language table as Qt values, with lookups by code and labels for display. The
 * full list is built once from the static table; the popular list and the lookups draw on it, so
 * names come from one place.
 */
#include "domain/OmniVoiceLanguages.h"

#include "domain/OmniVoiceLanguageTable.h"

namespace quenla {

QJsonValue toJson(const OmniVoiceLanguage &language)
{
    return JsonObjectWriter().set(u"code", language.code).set(u"englishName", language.englishName);
}

template <> OmniVoiceLanguage fromJson<OmniVoiceLanguage>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    return {reader.require<QString>(u"code"), reader.require<QString>(u"englishName")};
}

namespace OmniVoiceLanguages {

const std::vector<OmniVoiceLanguage> &all()
{
    static const std::vector<OmniVoiceLanguage> languages = [] {
        std::vector<OmniVoiceLanguage> list;
        list.reserve(omnivoice_detail::kLanguageTable.size());
        // Without a length argument, fromUtf16 reads up to the terminating zero, so the table's
        // strings must end in one.
        for (const auto &row : omnivoice_detail::kLanguageTable)
            list.push_back({QString::fromUtf16(row.code), QString::fromUtf16(row.englishName)});
        return list;
    }();
    return languages;
}

const std::vector<OmniVoiceLanguage> &popular()
{
    static const std::vector<OmniVoiceLanguage> languages = [] {
        std::vector<OmniVoiceLanguage> list;
        for (const char *code :
             {"eng", "cmn", "spa", "hin", "arb", "fra", "por", "rus", "jpn", "deu", "kor", "ita",
              "tur", "vie", "pol", "nld", "ukr", "ind", "tha"}) {
            // The order of the codes above is the order of the result; a code that the table does
            // not hold is left out.
            if (auto found = language(QString::fromLatin1(code)))
                list.push_back(*found);
        }
        return list;
    }();
    return languages;
}

std::optional<OmniVoiceLanguage> language(const QString &code)
{
    for (const OmniVoiceLanguage &entry : all()) {
        if (entry.code == code)
            return entry;
    }
    return std::nullopt;
}

QString displayLabel(const std::optional<QString> &code)
{
    if (!code || code->isEmpty() || *code == u"auto")
        return QStringLiteral("Auto");
    // The lookup is case-sensitive, so "eng" gives the English name while "ENG" falls through and
    // is shown as it stands.
    if (const auto found = language(*code))
        return found->englishName;
    return *code;
}

} // namespace OmniVoiceLanguages

} // namespace quenla
