/*
 * Turns the automation records into JSON and back. Each enumeration has one table that serves both
 * directions, and each structure has a toJson() and a fromJson() that must name the same keys.
 * Requests carry batch items, and job snapshots carry status, models, voices and artifacts, so the
 * smaller records are converted by their own pair. Decoding looks at presence and form; whether
 * the values make sense together is left to the caller.
 */
#include "automation/protocol/QuenlaAutomationRecords.h"

#include "foundation/Dates.h"

namespace quenla {

namespace {

// These texts are the file format: changing one makes files written earlier, or by a client built
// before, unreadable. A new command needs a row here, a larger count in the type and a place in
// isLongRunning().
constexpr RawValueTable<QuenlaAutomationCommand, 8> kCommands = {{
    {QuenlaAutomationCommand::status, u"status"},
    {QuenlaAutomationCommand::models, u"models"},
    {QuenlaAutomationCommand::voices, u"voices"},
    {QuenlaAutomationCommand::generate, u"generate"},
    {QuenlaAutomationCommand::batch, u"batch"},
    {QuenlaAutomationCommand::installModel, u"installModel"},
    {QuenlaAutomationCommand::removeModel, u"removeModel"},
    {QuenlaAutomationCommand::setDefaultModel, u"setDefaultModel"},
}};

// Names which kind of client wrote a request. A request with a text outside this table cannot be
// decoded, because `client` is a required key.
constexpr RawValueTable<QuenlaAutomationClient, 2> kClients = {{
    {QuenlaAutomationClient::cli, u"cli"},
    {QuenlaAutomationClient::mcp, u"mcp"},
}};

// The first two states belong to a job still under way, the other three to one that has ended;
// isFinal() draws the same line and must be kept in step.
constexpr RawValueTable<QuenlaAutomationJobState, 5> kStates = {{
    {QuenlaAutomationJobState::queued, u"queued"},
    {QuenlaAutomationJobState::running, u"running"},
    {QuenlaAutomationJobState::succeeded, u"succeeded"},
    {QuenlaAutomationJobState::failed, u"failed"},
    {QuenlaAutomationJobState::cancelled, u"cancelled"},
}};

// Spool dates carry whole seconds: a client that writes a fraction writes some other format.
QDateTime requireDate(const JsonObjectReader &reader, QStringView key)
{
    // A missing key already fails in require(); the error below is for text that is there but has
    // the wrong form. A time ending in "10:00:00Z" passes, one ending in "10:00:00.5Z" does not.
    const QString text = reader.require<QString>(key);
    if (const std::optional<QDateTime> date = parseIso8601WholeSeconds(text))
        return *date;
    // Both values go in through one arg() call. With two calls in a row, a "%2" inside the first
    // value would be replaced by the second.
    throw JsonDecodeError(
        JsonDecodeError::DataCorrupted,
        QStringLiteral("%1: \"%2\" is not an ISO 8601 date in whole seconds").arg(key, text));
}

} // namespace

QString rawValue(QuenlaAutomationCommand command)
{
    return rawValueIn(kCommands, command);
}

// Reads through the same table that rawValue() writes from, so the two directions cannot drift
// apart. The optional result lets the caller tell unknown text from a real command.
template <>
std::optional<QuenlaAutomationCommand> fromRawValue<QuenlaAutomationCommand>(const QString &raw)
{
    return lookupRawValue(kCommands, raw);
}

QString rawValue(QuenlaAutomationClient client)
{
    return rawValueIn(kClients, client);
}

template <>
std::optional<QuenlaAutomationClient> fromRawValue<QuenlaAutomationClient>(const QString &raw)
{
    return lookupRawValue(kClients, raw);
}

QString rawValue(QuenlaAutomationJobState state)
{
    return rawValueIn(kStates, state);
}

template <>
std::optional<QuenlaAutomationJobState> fromRawValue<QuenlaAutomationJobState>(const QString &raw)
{
    return lookupRawValue(kStates, raw);
}

// Separates work on audio or model files from quick answers and settings. setDefaultModel changes
// something too, yet counts as quick.
bool isLongRunning(QuenlaAutomationCommand command)
{
    // Without a default label, a compiler that warns about switches can point at a command added
    // to the enumeration but not here. The return after the switch serves values outside the
    // enumeration.
    switch (command) {
    case QuenlaAutomationCommand::generate:
    case QuenlaAutomationCommand::batch:
    case QuenlaAutomationCommand::installModel:
    case QuenlaAutomationCommand::removeModel:
        return true;
    case QuenlaAutomationCommand::status:
    case QuenlaAutomationCommand::models:
    case QuenlaAutomationCommand::voices:
    case QuenlaAutomationCommand::setDefaultModel:
        return false;
    }
    return false;
}

// A state that is not named here counts as unfinished, so a new end state must be added or whoever
// waits for the end of a job would go on waiting.
bool isFinal(QuenlaAutomationJobState state)
{
    return state == QuenlaAutomationJobState::succeeded ||
           state == QuenlaAutomationJobState::failed ||
           state == QuenlaAutomationJobState::cancelled;
}

// Optional fields without a value leave no key behind. An item with nothing but an output path
// becomes an object with the single key "outputPath", and reading that gives the same item again.
QJsonValue toJson(const QuenlaAutomationBatchItem &item)
{
    return JsonObjectWriter()
        .set(u"id", item.id)
        .set(u"text", item.text)
        .set(u"inputPath", item.inputPath)
        .set(u"outputPath", item.outputPath)
        .set(u"modelID", item.modelID)
        .set(u"voiceID", item.voiceID)
        .set(u"referenceProfileID", item.referenceProfileID)
        .set(u"language", item.language)
        .set(u"styleInstruction", item.styleInstruction)
        .set(u"voiceDesignPrompt", item.voiceDesignPrompt)
        .set(u"speed", item.speed)
        .set(u"force", item.force);
}

// Only the output path is demanded. An item with neither `text` nor `inputPath`, or with both,
// still decodes, so code that uses items has to settle which one counts.
template <> QuenlaAutomationBatchItem fromJson<QuenlaAutomationBatchItem>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationBatchItem item;
    item.id = r.optional<QString>(u"id");
    item.text = r.optional<QString>(u"text");
    item.inputPath = r.optional<QString>(u"inputPath");
    item.outputPath = r.require<QString>(u"outputPath");
    item.modelID = r.optional<QString>(u"modelID");
    item.voiceID = r.optional<QString>(u"voiceID");
    item.referenceProfileID = r.optional<QUuid>(u"referenceProfileID");
    item.language = r.optional<QString>(u"language");
    item.styleInstruction = r.optional<QString>(u"styleInstruction");
    item.voiceDesignPrompt = r.optional<QString>(u"voiceDesignPrompt");
    item.speed = r.optional<double>(u"speed");
    // Optional here, so an item that says nothing about `force` stays distinct from one that says
    // false.
    item.force = r.optional<bool>(u"force");
    return item;
}

// The order of the calls does not matter to the file, because its keys are sorted on output. The
// date is turned into text first and keeps whole seconds only, so a request read back can differ
// from the one in memory by a fraction of a second.
QJsonValue toJson(const QuenlaAutomationRequest &request)
{
    return JsonObjectWriter()
        .set(u"schemaVersion", request.schemaVersion)
        .set(u"id", request.id)
        .set(u"createdAt", toIso8601(request.createdAt))
        .set(u"client", request.client)
        .set(u"clientRootPath", request.clientRootPath)
        .set(u"command", request.command)
        .set(u"modelID", request.modelID)
        .set(u"voiceID", request.voiceID)
        .set(u"referenceProfileID", request.referenceProfileID)
        .set(u"text", request.text)
        .set(u"inputPath", request.inputPath)
        .set(u"outputPath", request.outputPath)
        .set(u"language", request.language)
        .set(u"styleInstruction", request.styleInstruction)
        .set(u"voiceDesignPrompt", request.voiceDesignPrompt)
        .set(u"speed", request.speed)
        .set(u"force", request.force)
        .set(u"confirmation", request.confirmation)
        .set(u"batchItems", request.batchItems);
}

// Fields are read in this order, so the first required one that is missing decides the error.
// Everything that only some commands use is optional: a status request, for example, needs no
// text, model or output path.
template <> QuenlaAutomationRequest fromJson<QuenlaAutomationRequest>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationRequest request;
    // Read but not compared with any number here; the caller has to decide which versions it
    // accepts.
    request.schemaVersion = r.require<qint64>(u"schemaVersion");
    request.id = r.require<QUuid>(u"id");
    request.createdAt = requireDate(r, u"createdAt");
    request.client = r.require<QuenlaAutomationClient>(u"client");
    request.clientRootPath = r.optional<QString>(u"clientRootPath");
    request.command = r.require<QuenlaAutomationCommand>(u"command");
    request.modelID = r.optional<QString>(u"modelID");
    request.voiceID = r.optional<QString>(u"voiceID");
    request.referenceProfileID = r.optional<QUuid>(u"referenceProfileID");
    request.text = r.optional<QString>(u"text");
    request.inputPath = r.optional<QString>(u"inputPath");
    request.outputPath = r.optional<QString>(u"outputPath");
    request.language = r.optional<QString>(u"language");
    request.styleInstruction = r.optional<QString>(u"styleInstruction");
    request.voiceDesignPrompt = r.optional<QString>(u"voiceDesignPrompt");
    request.speed = r.optional<double>(u"speed");
    // Required, unlike the `force` of a batch item: a request without the key fails to decode and
    // is not taken as false.
    request.force = r.require<bool>(u"force");
    request.confirmation = r.optional<bool>(u"confirmation");
    // A missing list and an empty one stay different: no key gives no value, while "[]" gives a
    // list of no items.
    request.batchItems = r.optional<std::vector<QuenlaAutomationBatchItem>>(u"batchItems");
    return request;
}

QJsonValue toJson(const QuenlaAutomationStatus &status)
{
    return JsonObjectWriter()
        .set(u"appRunning", status.appRunning)
        .set(u"setupComplete", status.setupComplete)
        .set(u"automationEnabled", status.automationEnabled)
        .set(u"defaultModelID", status.defaultModelID)
        .set(u"appVersion", status.appVersion);
}

// Every field is required, so a status written without one of them cannot be read. A field added
// later should be read with optional() if status objects from before it are still to decode.
template <> QuenlaAutomationStatus fromJson<QuenlaAutomationStatus>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationStatus status;
    status.appRunning = r.require<bool>(u"appRunning");
    status.setupComplete = r.require<bool>(u"setupComplete");
    status.automationEnabled = r.require<bool>(u"automationEnabled");
    status.defaultModelID = r.require<QString>(u"defaultModelID");
    status.appVersion = r.require<QString>(u"appVersion");
    return status;
}

// The installation state goes out as plain text and not through a table as the job states do, so a
// misspelt state is not noticed here.
QJsonValue toJson(const QuenlaAutomationModel &model)
{
    return JsonObjectWriter()
        .set(u"id", model.id)
        .set(u"name", model.name)
        .set(u"description", model.description)
        .set(u"installationState", model.installationState)
        .set(u"languages", model.languages)
        .set(u"capabilities", model.capabilities)
        .set(u"isDefault", model.isDefault)
        .set(u"estimatedDownloadBytes", model.estimatedDownloadBytes)
        .set(u"installProgress", model.installProgress)
        .set(u"installMessage", model.installMessage);
}

// The first six fields are required. For the rest, a missing value means that nothing was said: no
// `isDefault` is not the same as false, and no `installProgress` is not the same as 0.
template <> QuenlaAutomationModel fromJson<QuenlaAutomationModel>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationModel model;
    model.id = r.require<QString>(u"id");
    model.name = r.require<QString>(u"name");
    model.description = r.require<QString>(u"description");
    model.installationState = r.require<QString>(u"installationState");
    model.languages = r.require<QStringList>(u"languages");
    model.capabilities = r.require<QStringList>(u"capabilities");
    model.isDefault = r.optional<bool>(u"isDefault");
    model.estimatedDownloadBytes = r.optional<qint64>(u"estimatedDownloadBytes");
    model.installProgress = r.optional<double>(u"installProgress");
    model.installMessage = r.optional<QString>(u"installMessage");
    return model;
}

QJsonValue toJson(const QuenlaAutomationVoice &voice)
{
    return JsonObjectWriter()
        .set(u"id", voice.id)
        .set(u"name", voice.name)
        .set(u"description", voice.description)
        .set(u"gender", voice.gender)
        .set(u"language", voice.language)
        .set(u"kind", voice.kind);
}

// Only the language may be missing. Gender and kind are taken as free text, so a reader must
// expect values it does not know.
template <> QuenlaAutomationVoice fromJson<QuenlaAutomationVoice>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationVoice voice;
    voice.id = r.require<QString>(u"id");
    voice.name = r.require<QString>(u"name");
    voice.description = r.require<QString>(u"description");
    voice.gender = r.require<QString>(u"gender");
    voice.language = r.optional<QString>(u"language");
    voice.kind = r.require<QString>(u"kind");
    return voice;
}

// The duration must be a finite number. One that is not makes the encoding fail for the whole
// snapshot around it, and as writeAtomically() encodes first, the earlier snapshot file then stays
// as it was.
QJsonValue toJson(const QuenlaAutomationArtifact &artifact)
{
    return JsonObjectWriter()
        .set(u"itemID", artifact.itemID)
        .set(u"path", artifact.path)
        .set(u"modelID", artifact.modelID)
        .set(u"modelName", artifact.modelName)
        .set(u"voice", artifact.voice)
        .set(u"durationSeconds", artifact.durationSeconds);
}

// `itemID` is the only field that may be missing, so an artifact need not belong to a batch item.
template <> QuenlaAutomationArtifact fromJson<QuenlaAutomationArtifact>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationArtifact artifact;
    artifact.itemID = r.optional<QString>(u"itemID");
    artifact.path = r.require<QString>(u"path");
    artifact.modelID = r.require<QString>(u"modelID");
    artifact.modelName = r.require<QString>(u"modelName");
    artifact.voice = r.require<QString>(u"voice");
    artifact.durationSeconds = r.require<double>(u"durationSeconds");
    return artifact;
}

// Carries two identifiers, the job's own and that of the request it answers. Results sit in
// separate fields by kind, and those without a value leave no key.
QJsonValue toJson(const QuenlaAutomationJobSnapshot &snapshot)
{
    return JsonObjectWriter()
        .set(u"schemaVersion", snapshot.schemaVersion)
        .set(u"id", snapshot.id)
        .set(u"requestID", snapshot.requestID)
        .set(u"command", snapshot.command)
        .set(u"state", snapshot.state)
        .set(u"progress", snapshot.progress)
        .set(u"message", snapshot.message)
        .set(u"createdAt", toIso8601(snapshot.createdAt))
        .set(u"updatedAt", toIso8601(snapshot.updatedAt))
        .set(u"status", snapshot.status)
        .set(u"models", snapshot.models)
        .set(u"voices", snapshot.voices)
        .set(u"artifacts", snapshot.artifacts)
        .set(u"error", snapshot.error);
}

// State, progress and results are not checked against each other: a failed job without `error`, or
// a progress above 1, decodes as it stands. Both dates must be in whole seconds, or the snapshot
// is refused.
template <>
QuenlaAutomationJobSnapshot fromJson<QuenlaAutomationJobSnapshot>(const QJsonValue &json)
{
    const JsonObjectReader r(json);
    QuenlaAutomationJobSnapshot snapshot;
    snapshot.schemaVersion = r.require<qint64>(u"schemaVersion");
    snapshot.id = r.require<QUuid>(u"id");
    snapshot.requestID = r.require<QUuid>(u"requestID");
    snapshot.command = r.require<QuenlaAutomationCommand>(u"command");
    snapshot.state = r.require<QuenlaAutomationJobState>(u"state");
    snapshot.progress = r.require<double>(u"progress");
    snapshot.message = r.require<QString>(u"message");
    snapshot.createdAt = requireDate(r, u"createdAt");
    snapshot.updatedAt = requireDate(r, u"updatedAt");
    snapshot.status = r.optional<QuenlaAutomationStatus>(u"status");
    snapshot.models = r.optional<std::vector<QuenlaAutomationModel>>(u"models");
    snapshot.voices = r.optional<std::vector<QuenlaAutomationVoice>>(u"voices");
    // Required even when a job made no files: the key must then hold "[]". The lists of models and
    // voices may be left out instead.
    snapshot.artifacts = r.require<std::vector<QuenlaAutomationArtifact>>(u"artifacts");
    snapshot.error = r.optional<QString>(u"error");
    return snapshot;
}

} // namespace quenla
