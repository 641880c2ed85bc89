/*
 * Holds the index writer to the bytes that come from building a QJsonArray of all records and
 * joining the verbatim entries to it. One writer serves every list in turn, so whatever it keeps
 * from an earlier call is tested against lists that have changed since. Records are then edited in
 * place between two calls, and at the end one gets a number that JSON cannot express.
 */
#include "audio/HistoryIndexWriter.h"

#include "foundation/Json.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <cmath>

using namespace quenla;

namespace {

// The expected bytes are built from nothing on each call, each record going through toJson again,
// so they cannot carry over anything from an earlier list.
QByteArray treeBytes(const std::vector<GenerationRecord> &records,
                     const std::vector<QByteArray> &verbatim)
{
    QJsonArray array;
    for (const GenerationRecord &record : records)
        array.append(toJson(record));
    return joinJsonArray(array, verbatim);
}

// Each call makes a new id, so two recordings with the same text are still different records. The
// request, the reference profile and the omitted sentences stay unset, which is what makes a
// recording plain.
GenerationRecord recording(const QString &text)
{
    GenerationRecord record;
    record.id = QUuid::createUuid();
    record.text = text;
    record.modelID = QStringLiteral("kokoro");
    record.modelName = QStringLiteral("Kokoro");
    record.voiceID = QStringLiteral("af_heart");
    record.voiceLabel = QStringLiteral("Heart");
    record.createdAt = QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC);
    record.durationSeconds = 2.3456789;
    record.generationTimeSeconds = 0.1;
    record.audioFilename = QStringLiteral("generation.wav");
    return record;
}

} // namespace

TEST(HistoryIndexWriter, writesTheTreeEncodersBytesAndFollowsEveryChange)
{
    // The quote, the slash, the accented letter and the line break are characters that JSON
    // encoders may write in different ways.
    GenerationRecord full = recording(QString::fromUtf8("Quote \" slash / é \n"));
    full.referenceProfileID = QUuid::createUuid();
    SpeechGenerationRequest request;
    request.text = full.text;
    request.modelID = full.modelID;
    request.voiceID = full.voiceID;
    request.language = SpeechLanguage::englishUS;
    request.voiceSettings.pacing = 0.7f;
    full.request = request;
    full.omittedSentences = {{QStringLiteral("Gone \" too."), QStringLiteral("It broke.")},
                             {QStringLiteral("Second."), QString()}};
    // Both are valid JSON but no records: an object whose text is a number, and a bare string.
    // They have to come out as they went in.
    const std::vector<QByteArray> damaged = {R"({"text":42})", R"("not even an object")"};
    const std::vector<std::pair<const char *, std::vector<GenerationRecord>>> lists = {
        {"no recordings", {}},
        {"one plain recording", {recording("plain")}},
        {"a full one beside a plain one", {full, recording("plain")}},
    };
    HistoryIndexWriter writer;
    for (const auto &[name, records] : lists) {
        for (const std::vector<QByteArray> &verbatim : {std::vector<QByteArray>{}, damaged}) {
            SCOPED_TRACE(std::string(name) + (verbatim.empty() ? "" : ", with damaged entries"));
            EXPECT_EQ(writer.encode(records, verbatim).joined().toStdString(),
                      treeBytes(records, verbatim).toStdString());
        }
    }

    // A recording changed in place is written as it is now, not as it was kept.
    std::vector<GenerationRecord> records = {full, recording("second")};
    // The result is dropped on purpose: this call only gives the writer something to keep before
    // the records change.
    writer.encode(records, {});
    // The ids stay the same, so a writer that recognised records by id alone would give back the
    // old bytes.
    records[0].text = QStringLiteral("renamed");
    records[1].request.reset();
    records[1].durationSeconds = 9;
    EXPECT_EQ(writer.encode(records, {}).joined().toStdString(),
              treeBytes(records, {}).toStdString());

    // JSON has no NaN, so the writer has to throw rather than put out some substitute.
    records[1].durationSeconds = std::nan("");
    EXPECT_THROW(writer.encode(records, {}), JsonEncodeError);
}
