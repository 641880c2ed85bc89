#pragma once

#include "domain/EnumCases.h"
#include "foundation/Json.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla {

// One entry of the built-in voice sample catalogue "VoiceSamples/voices.json".
struct Voice {
    enum class Gender { female, male, neutral, unknown };
    enum class Style { narrator, casual, professional, character, general, defaultStyle };

    QString id;
    QString name;
    QString description;
    Gender gender = Gender::unknown;
    Style style = Style::general;
    // The sample's file name inside the "VoiceSamples" resource folder.
    std::optional<QString> sampleFile;

    bool operator==(const Voice &) const = default;

    // id "default", name "Default", no sample file.
    static const Voice &defaultVoice();
    // The default entry followed by the shipped catalogue in file order; read once per run.
    static const std::vector<Voice> &builtInVoices();
    // The same list read from the "VoiceSamples" folder of `resourceFolder`, afresh.
    static std::vector<Voice> readBuiltInVoices(const QString &resourceFolder);

    // The entry's playable sample file, or nothing (no file, unreadable, a Git LFS placeholder).
    std::optional<QString> sampleURL() const;
    std::optional<QString> sampleURL(const QString &resourceFolder) const;
};

// Raw value "default" of Style::defaultStyle (a C++ keyword otherwise).
QString rawValue(Voice::Gender gender);
template <> std::optional<Voice::Gender> fromRawValue<Voice::Gender>(const QString &raw);
template <> std::vector<Voice::Gender> allCases<Voice::Gender>();
QString rawValue(Voice::Style style);
template <> std::optional<Voice::Style> fromRawValue<Voice::Style>(const QString &raw);
template <> std::vector<Voice::Style> allCases<Voice::Style>();

// Strict coding with the key "sampleFile"; the catalogue file has its own tolerant reader.
QJsonValue toJson(const Voice &voice);
template <> Voice fromJson<Voice>(const QJsonValue &json);

// The first line of a Git LFS pointer file (format version 1), without its line break.
inline constexpr const char *kGitLFSPointerVersionLine =
    "version https://git-lfs.github.com/spec/v1";
bool isGitLFSPointer(const QByteArray &leadingBytes);

} // namespace quenla
