/*
 * Formats, saves and reloads the record of one speech generation, and derives its sidecar files. A
 * record becomes JSON either as a value through toJson or as bytes through writeJson, and fromJson
 * reads it back with defaults for most missing keys. For the sidecars, GenerationSidecarURLs works
 * out the paths beside the audio file, and GenerationSidecarMetadata copies the record and adds
 * counts. The metadata has a JSON form of its own, with ISO dates and a strict reader, so the two
 * forms are not interchangeable.
 */
#include "domain/GenerationRecord.h"

#include "foundation/JsonBytesWriter.h"
#include "foundation/Text.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>
#include <limits>

namespace quenla {

qint64 GenerationRecord::wholeSeconds() const
{
    // A duration that is not finite or beyond an integer (a result with no sample rate) reads as
    // zero rather than as a wrapped number.
    const double whole = std::trunc(durationSeconds);
    // The range is tested before the cast, because converting a double that does not fit into
    // qint64 is undefined. 59.9 gives 59 and -3 gives 0.
    return std::isfinite(whole) && whole >= 0 && whole < 1e15 ? qint64(whole) : 0;
}

QString GenerationRecord::formattedDuration() const
{
    const qint64 seconds = wholeSeconds();
    // Made by hand into one string: a long history formats one for every recording it lists.
    const qint64 rest = seconds % 60;
    // Minutes are written leftwards from index 20, then the colon at 20 and the seconds at 21 and
    // 22. wholeSeconds stays below 1e15, so the minutes take at most 14 of the 20 places.
    char16_t digits[24];
    int start = 20;
    qint64 minutes = seconds / 60;
    // The loop runs at least once, so that zero minutes still give a digit: 0 seconds reads
    // "0:00". There is no hour part; 3600 seconds reads "60:00".
    do {
        digits[--start] = char16_t(u'0' + minutes % 10);
        minutes /= 10;
    } while (minutes > 0);
    digits[20] = u':';
    digits[21] = char16_t(u'0' + rest / 10);
    digits[22] = char16_t(u'0' + rest % 10);
    // For 125 seconds start ends at 19, and the 23 - 19 = 4 characters are "2:05".
    return QString(reinterpret_cast<const QChar *>(digits + start), 23 - start);
}

bool GenerationRecord::isGeneralSpeech() const
{
    // A record without a request counts as general speech, and so does one whose voice design
    // prompt is only whitespace.
    return !request || trimmedWhitespaceAndNewlines(request->voiceDesignPrompt).isEmpty();
}

QJsonValue toJson(const GenerationRecord &record)
{
    JsonObjectWriter writer;
    writer.set(u"id", record.id)
        .set(u"text", record.text)
        .set(u"modelID", record.modelID)
        .set(u"modelName", record.modelName)
        .set(u"voiceID", record.voiceID)
        .set(u"voiceLabel", record.voiceLabel)
        .set(u"referenceProfileID", record.referenceProfileID)
        .set(u"request", record.request)
        .setReferenceDate(u"createdAt", record.createdAt)
        .set(u"durationSeconds", record.durationSeconds)
        .set(u"generationTimeSeconds", record.generationTimeSeconds)
        .set(u"sampleRate", record.sampleRate)
        .set(u"audioFilename", record.audioFilename);
    // The key is left out for an empty list; fromJson turns a missing key back into an empty list.
    if (!record.omittedSentences.empty())
        writer.set(u"omittedSentences", record.omittedSentences);
    return writer;
}

void writeJson(JsonBytesWriter &writer, const GenerationRecord &record)
{
    // The keys go out in alphabetical order, the order in which QJsonObject keeps them. A new
    // field belongs at its sorted place here, and in toJson and fromJson as well.
    writer.beginObject()
        .key("audioFilename")
        .string(record.audioFilename)
        .key("createdAt")
        .referenceDate(record.createdAt)
        .key("durationSeconds")
        .number(record.durationSeconds)
        .key("generationTimeSeconds")
        .number(record.generationTimeSeconds)
        .key("id")
        .uuid(record.id)
        .key("modelID")
        .string(record.modelID)
        .key("modelName")
        .string(record.modelName);
    if (!record.omittedSentences.empty()) {
        writer.key("omittedSentences").beginArray();
        for (const OmittedSentence &sentence : record.omittedSentences)
            writer.beginObject()
                .key("reason")
                .string(sentence.reason)
                .key("text")
                .string(sentence.text)
                .endObject();
        writer.endArray();
    }
    // An absent profile or request leaves out its key; the reader takes both as optional.
    if (record.referenceProfileID)
        writer.key("referenceProfileID").uuid(*record.referenceProfileID);
    if (record.request) {
        writer.key("request");
        writeJson(writer, *record.request);
    }
    writer.key("sampleRate")
        .integer(record.sampleRate)
        .key("text")
        .string(record.text)
        .key("voiceID")
        .string(record.voiceID)
        .key("voiceLabel")
        .string(record.voiceLabel)
        .endObject();
}

template <> GenerationRecord fromJson<GenerationRecord>(const QJsonValue &json)
{
    // Only text and audioFilename are required. Any other key may be missing and then gets a
    // default or stays empty.
    const JsonObjectReader reader(json);
    GenerationRecord record;
    // A fresh id only for an entry without one: making one for every entry would cost a random
    // draw per recording on each load.
    const std::optional<QUuid> id = reader.optional<QUuid>(u"id");
    record.id = id ? *id : QUuid::createUuid();
    record.text = reader.require<QString>(u"text");
    record.modelID = reader.value<QString>(u"modelID", QStringLiteral("kokoro"));
    record.modelName = reader.value<QString>(u"modelName", QStringLiteral("Kokoro"));
    // The spelling "voiceId" is consulted only where "voiceID" is absent, so an entry with both
    // keeps the latter. voiceLabel and "voiceName" work the same way. Saving writes only the first
    // names.
    record.voiceID = reader.has(u"voiceID")
                         ? reader.require<QString>(u"voiceID")
                         : reader.value<QString>(u"voiceId", QStringLiteral("af_bella"));
    record.voiceLabel = reader.has(u"voiceLabel")
                            ? reader.require<QString>(u"voiceLabel")
                            : reader.value<QString>(u"voiceName", QStringLiteral("Voice"));
    record.referenceProfileID = reader.optional<QUuid>(u"referenceProfileID");
    record.request = reader.optional<SpeechGenerationRequest>(u"request");
    // An entry without a date gets the time of loading, which differs from load to load until the
    // record is saved.
    record.createdAt =
        reader.optionalReferenceDate(u"createdAt").value_or(QDateTime::currentDateTimeUtc());
    record.durationSeconds = reader.value<double>(u"durationSeconds", 0.0);
    record.generationTimeSeconds = reader.value<double>(u"generationTimeSeconds", 0.0);
    record.sampleRate = reader.value<int>(u"sampleRate", 24000);
    record.audioFilename = reader.require<QString>(u"audioFilename");
    record.omittedSentences = reader.value<std::vector<OmittedSentence>>(u"omittedSentences", {});
    // The name is joined to the history folder to find the audio, so one such as "../x.wav" would
    // lead out of it. The whole record is refused, not just the field.
    if (!isPlainHistoryFilename(record.audioFilename))
        throw JsonDecodeError(JsonDecodeError::DataCorrupted,
                              QStringLiteral("audioFilename: not a file name inside the folder"));
    return record;
}

bool isPlainHistoryFilename(const QString &name)
{
    // "." and ".." contain no separator, so the loop below would let them through, yet they name
    // folders.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    for (const QChar c : name) {
        // The backslash is refused on every platform, although only Windows treats it as a
        // separator. Dots inside a name are fine: "a..b.wav" passes.
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() == 0)
            return false;
    }
    return true;
}

GenerationSidecarURLs::GenerationSidecarURLs(const QString &historyDirectory,
                                             const QString &audioFilename)
    : audio(QDir(historyDirectory).filePath(audioFilename))
{
    // Expects a plain file name: QDir::filePath returns an absolute one unchanged, without the
    // history folder.
    const QFileInfo info(audio);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Only the last extension goes: "take.1.wav" gives "take.1.txt" and "take.1.json". A dot in
    // first place is not taken as an extension, so ".wav" keeps its name and gives ".wav.txt".
    // Audio files that differ only in the extension share their sidecar paths.
    const QString base = dot > 0 ? name.left(dot) : name;
    text = info.dir().filePath(base + QStringLiteral(".txt"));
    metadata = info.dir().filePath(base + QStringLiteral(".json"));
}

namespace {

qint64 wordCountOf(const QString &text)
{
    qint64 words = 0;
    bool inWord = false;
    // The conversion joins surrogate pairs, so each step sees a whole code point.
    for (char32_t c : text.toStdU32String()) {
        const bool separator = isWhitespaceOrNewline(c);
        // A word is counted at its first character, so runs of spaces add nothing. "a - b" has
        // three words, and a text without any whitespace has one, whatever its length.
        if (!separator && !inWord)
            ++words;
        inWord = !separator;
    }
    return words;
}

} // namespace

// Both counts are taken from the text at this moment and do not follow later changes to it.
// characterCount comes from graphemeCount, not from QString::size(), which counts UTF-16 units and
// gives 2 for a single emoji outside the basic plane. schemaVersion is not set here and keeps the
// default of its declaration.
GenerationSidecarMetadata::GenerationSidecarMetadata(const GenerationRecord &record,
                                                     const QString &textFilename)
    : id(record.id)
    , createdAt(record.createdAt)
    , text(record.text)
    , characterCount(graphemeCount(record.text))
    , wordCount(wordCountOf(record.text))
    , modelID(record.modelID)
    , modelName(record.modelName)
    , voiceID(record.voiceID)
    , voiceLabel(record.voiceLabel)
    , referenceProfileID(record.referenceProfileID)
    , durationSeconds(record.durationSeconds)
    , generationTimeSeconds(record.generationTimeSeconds)
    , sampleRate(record.sampleRate)
    , audioFilename(record.audioFilename)
    , textFilename(textFilename)
    , request(record.request)
    , omittedSentences(record.omittedSentences)
{
}

QJsonValue toJson(const GenerationSidecarMetadata &metadata)
{
    JsonObjectWriter writer;
    // createdAt is written as an ISO date here, while the record's own JSON uses a reference date,
    // so each form needs its own reader.
    writer.set(u"audioFilename", metadata.audioFilename)
        .set(u"characterCount", metadata.characterCount)
        .setIsoDate(u"createdAt", metadata.createdAt)
        .set(u"durationSeconds", metadata.durationSeconds)
        .set(u"generationTimeSeconds", metadata.generationTimeSeconds)
        .set(u"id", metadata.id)
        .set(u"modelID", metadata.modelID)
        .set(u"modelName", metadata.modelName)
        .set(u"referenceProfileID", metadata.referenceProfileID)
        .set(u"request", metadata.request)
        .set(u"sampleRate", metadata.sampleRate)
        .set(u"schemaVersion", metadata.schemaVersion)
        .set(u"text", metadata.text)
        .set(u"textFilename", metadata.textFilename)
        .set(u"voiceID", metadata.voiceID)
        .set(u"voiceLabel", metadata.voiceLabel)
        .set(u"wordCount", metadata.wordCount);
    if (!metadata.omittedSentences.empty())
        writer.set(u"omittedSentences", metadata.omittedSentences);
    return writer;
}

template <> GenerationSidecarMetadata fromJson<GenerationSidecarMetadata>(const QJsonValue &json)
{
    const JsonObjectReader reader(json);
    GenerationSidecarMetadata metadata;
    // Unlike the record's reader, this one supplies no defaults for the main fields. Only
    // referenceProfileID, request and omittedSentences may be missing.
    metadata.schemaVersion = reader.require<int>(u"schemaVersion");
    metadata.id = reader.require<QUuid>(u"id");
    metadata.createdAt = reader.requireIsoDate(u"createdAt");
    metadata.text = reader.require<QString>(u"text");
    metadata.characterCount = reader.require<qint64>(u"characterCount");
    metadata.wordCount = reader.require<qint64>(u"wordCount");
    metadata.modelID = reader.require<QString>(u"modelID");
    metadata.modelName = reader.require<QString>(u"modelName");
    metadata.voiceID = reader.require<QString>(u"voiceID");
    metadata.voiceLabel = reader.require<QString>(u"voiceLabel");
    metadata.referenceProfileID = reader.optional<QUuid>(u"referenceProfileID");
    metadata.durationSeconds = reader.require<double>(u"durationSeconds");
    metadata.generationTimeSeconds = reader.require<double>(u"generationTimeSeconds");
    metadata.sampleRate = reader.require<int>(u"sampleRate");
    metadata.audioFilename = reader.require<QString>(u"audioFilename");
    metadata.textFilename = reader.require<QString>(u"textFilename");
    metadata.request = reader.optional<SpeechGenerationRequest>(u"request");
    metadata.omittedSentences = reader.value<std::vector<OmittedSentence>>(u"omittedSentences", {});
    return metadata;
}

} // namespace quenla
