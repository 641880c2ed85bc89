/*
 * Reads JSON-RPC messages line by line from standard input, answers protocol requests on the
 * reading thread, and runs each accepted tool call as a spool request on a thread of its own.
 * Input goes from run through LineReader to handleLine, handleRequest and handleToolCall. One
 * table of tools feeds both the published schemas and the checks on incoming arguments. Those
 * checks must pass before the arguments are copied into the request, because the copying converts
 * values without testing them. Call threads and the reading thread meet in atomic stop and done
 * flags, and replies leave under one lock.
 */
#include "AgentServer.h"

#include "QuenlaCommandLine.h"
#include "SpoolClient.h"

#include "automation/protocol/QuenlaAutomationProtocol.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace quenla {

namespace {

using Command = QuenlaAutomationCommand;

// A longer line is answered with a parse error and dropped as it arrives, never held whole.
constexpr qsizetype kMaximumLine = 16 * 1024 * 1024;
// Deeper nesting is refused before the decoder sees it.
constexpr int kMaximumDepth = 64;

// JSON-RPC 2.0 reserves these four numbers for these failures, and clients match on them, so they
// cannot be renumbered.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;

// Kept oldest first: the last entry is what a client is offered when it asks for a version not
// listed here, so a newer version belongs at the end.
const char *const kProtocolVersions[] = {"2024-11-05", "2025-03-26", "2025-06-18"};

// The order counts: checkArguments uses the numeric value as an index into its list of kind names.
// A new type needs an entry there at the same position, and a case in both switches.
enum class ArgumentType { string, identifier, number, boolean, items };

// One row of a tool's schema. The name is both the JSON key an agent sends and the word that
// assignField or assignArguments compares with; a name added here without a branch there would
// pass the check and then be ignored.
struct Argument {
    const char *name;
    ArgumentType type;
    const char *description;
    bool required = false;
    // The range of a number, both ends allowed.
    std::optional<std::pair<double, double>> range = std::nullopt;
};

// Published as minimum and maximum and enforced by checkArguments. The text in kSpeed repeats the
// two numbers by hand, so change them together; the refusal message prints them with one decimal.
constexpr std::pair<double, double> kSpeedRange{0.5, 2.0};

// Ties the name an agent calls to the command placed in the spool request, so dispatch needs no
// branch for each tool.
struct Tool {
    const char *name;
    Command command;
    const char *description;
    std::vector<Argument> arguments;
};

// These texts reach agents through tools/list. Some of them mention other tools by name, so
// renaming a tool in tools() means editing them too.
const char *const kOutputPath = "Where to write the audio, inside the workspace; it must end in "
                                ".wav or .m4a.";
const char *const kText = "The text to speak.";
const char *const kInputPath = "A UTF-8 text file inside the workspace to speak when text is left "
                               "out.";
const char *const kModelID = "A model ID from quenla_list_models; the default model when left out.";
const char *const kVoiceID = "A preset voice ID from quenla_list_voices.";
const char *const kReferenceProfileID = "A saved reference voice ID (a UUID) from "
                                        "quenla_list_voices.";
const char *const kLanguage = "A language by name or code, such as English (US) or en-us.";
const char *const kStyle = "How to speak, for models that take style instructions.";
const char *const kVoiceDesign = "A description of the voice, for models that design voices.";
const char *const kSpeed = "Speaking speed from 0.5 to 2.0; 1 is normal.";
const char *const kForce = "Replace an existing output file.";

// The fields of one batch item. The id must stay first, because generateArguments removes the
// first entry by position and not by name.
std::vector<Argument> itemArguments()
{
    return {
        {"id", ArgumentType::string, "A name for the item, repeated in its artifact."},
        {"output_path", ArgumentType::string, kOutputPath, true},
        {"text", ArgumentType::string, kText},
        {"input_path", ArgumentType::string, kInputPath},
        {"model_id", ArgumentType::string, kModelID},
        {"voice_id", ArgumentType::string, kVoiceID},
        {"reference_profile_id", ArgumentType::identifier, kReferenceProfileID},
        {"language", ArgumentType::string, kLanguage},
        {"style_instruction", ArgumentType::string, kStyle},
        {"voice_design_prompt", ArgumentType::string, kVoiceDesign},
        {"speed", ArgumentType::number, kSpeed, false, kSpeedRange},
        {"force", ArgumentType::boolean, kForce},
    };
}

// A batch item's fields without its name.
std::vector<Argument> generateArguments()
{
    std::vector<Argument> list = itemArguments();
    // Drops id, which has a meaning only inside a batch. Were another field moved to the front,
    // quenla_generate would lose that one and accept id instead.
    list.erase(list.begin());
    return list;
}

const std::vector<Tool> &tools()
{
    // Built once, on first use, and constant from then on, so handleToolCall can hold an iterator
    // into it and compare it with a later tools().end().
    static const std::vector<Tool> list = {
        {"quenla_status",
         Command::status,
         "Tell whether Quenla is running, set up and open to automation, with its default model "
         "and version.",
         {}},
        {"quenla_list_models",
         Command::models,
         "List the speech models with their IDs, install states, languages and capabilities.",
         {}},
        {"quenla_list_voices",
         Command::voices,
         "List a model's preset voices and saved reference voices.",
         {{"model_id", ArgumentType::string, kModelID}}},
        {"quenla_generate", Command::generate,
         "Speak a text, or a text file, into one .wav or .m4a file inside the workspace.",
         generateArguments()},
        {"quenla_batch",
         Command::batch,
         "Speak several texts in order, one audio file each; stops at the first item that fails.",
         {
             {"items", ArgumentType::items, "The texts to speak, each with its output file.", true},
             {"model_id", ArgumentType::string, kModelID},
             {"voice_id", ArgumentType::string, kVoiceID},
             {"language", ArgumentType::string, kLanguage},
             {"speed", ArgumentType::number, kSpeed, false, kSpeedRange},
             {"force", ArgumentType::boolean, kForce},
         }},
        {"quenla_install_model",
         Command::installModel,
         "Download and install a speech model.",
         {{"model_id", ArgumentType::string, "The model ID from quenla_list_models.", true}}},
        {"quenla_remove_model",
         Command::removeModel,
         "Delete a downloaded speech model's files; needs confirm set to true.",
         {{"model_id", ArgumentType::string, "The model ID from quenla_list_models.", true},
          {"confirm", ArgumentType::boolean, "Set to true to confirm the removal."}}},
        {"quenla_set_default_model",
         Command::setDefaultModel,
         "Make an installed speech model the default one.",
         {{"model_id", ArgumentType::string, "The model ID from quenla_list_models.", true}}},
    };
    return list;
}

// Turns argument rows into a JSON Schema object. The array case calls it again for the fields of
// an item; that ends after one level, because itemArguments holds no list of its own.
QJsonObject schemaOf(const std::vector<Argument> &arguments)
{
    QJsonObject properties;
    QJsonArray required;
    for (const Argument &argument : arguments) {
        QJsonObject property{
            {QStringLiteral("description"), QString::fromUtf8(argument.description)}};
        switch (argument.type) {
        case ArgumentType::string:
            property.insert(QStringLiteral("type"), QStringLiteral("string"));
            break;
        case ArgumentType::identifier:
            property.insert(QStringLiteral("type"), QStringLiteral("string"));
            property.insert(QStringLiteral("format"), QStringLiteral("uuid"));
            break;
        case ArgumentType::number:
            property.insert(QStringLiteral("type"), QStringLiteral("number"));
            // For speed this publishes a minimum of 0.5 and a maximum of 2.0, the same pair that
            // checkArguments tests; a number without a range gets neither key.
            if (argument.range) {
                property.insert(QStringLiteral("minimum"), argument.range->first);
                property.insert(QStringLiteral("maximum"), argument.range->second);
            }
            break;
        case ArgumentType::boolean:
            property.insert(QStringLiteral("type"), QStringLiteral("boolean"));
            break;
        case ArgumentType::items:
            property.insert(QStringLiteral("type"), QStringLiteral("array"));
            property.insert(QStringLiteral("items"), schemaOf(itemArguments()));
            break;
        }
        properties.insert(QString::fromUtf8(argument.name), property);
        if (argument.required)
            required.append(QString::fromUtf8(argument.name));
    }
    // Forbidding additional properties matches checkArguments, which refuses unknown names. A tool
    // without arguments, such as quenla_status, still gets an object schema, with empty properties
    // and an empty required list.
    return {{QStringLiteral("type"), QStringLiteral("object")},
            {QStringLiteral("properties"), properties},
            {QStringLiteral("required"), required},
            {QStringLiteral("additionalProperties"), false}};
}

// An argument that breaks its tool's schema: which one, and how.
struct InvalidArgument {
    // The full path of the argument, such as items[0].speed, so that a fault inside a batch can be
    // found.
    QString argument;
    QString detail;
};

// The length test holds the text to the size of the hyphenated UUID form, whatever other spellings
// parseUuid may take.
bool isIdentifier(const QJsonValue &value)
{
    return value.isString() && value.toString().size() == 36 &&
           parseUuid(value.toString()).has_value();
}

// Returns the first problem found, or nothing when the arguments fit. Given arguments are checked
// first and missing ones afterwards, so a wrong type is reported before an absent required field.
// The prefix carries the path through recursion: for items holding one object with speed 3, the
// inner call gets the prefix "items[0]." and answers "items[0].speed must be from 0.5 to 2.0."
std::optional<InvalidArgument> checkArguments(const QJsonObject &arguments,
                                              const std::vector<Argument> &schema,
                                              const QString &prefix)
{
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        const QString name = prefix + it.key();
        const auto found = std::find_if(schema.begin(), schema.end(), [&](const Argument &a) {
            return it.key() == QLatin1String(a.name);
        });
        if (found == schema.end())
            return InvalidArgument{name, QStringLiteral("Unknown argument '%1'.").arg(name)};
        const QJsonValue value = it.value();
        bool fits = false;
        switch (found->type) {
        case ArgumentType::string:
            fits = value.isString();
            break;
        case ArgumentType::identifier:
            fits = isIdentifier(value);
            break;
        case ArgumentType::number:
            fits = value.isDouble();
            // A number out of range returns here with its own sentence, since the general one
            // below could only say that a number is needed. Both 0.5 and 2.0 themselves pass.
            if (fits && found->range &&
                (value.toDouble() < found->range->first || value.toDouble() > found->range->second))
                return InvalidArgument{name, QStringLiteral("%1 must be from %2 to %3.")
                                                 .arg(name)
                                                 .arg(found->range->first, 0, 'f', 1)
                                                 .arg(found->range->second, 0, 'f', 1)};
            break;
        case ArgumentType::boolean:
            fits = value.isBool();
            break;
        case ArgumentType::items: {
            // An empty list passes, as the loop then has nothing to refuse.
            fits = value.isArray();
            if (!fits)
                break;
            const QJsonArray items = value.toArray();
            for (qsizetype i = 0; i < items.size(); ++i) {
                const QString item = QStringLiteral("%1[%2]").arg(name).arg(i);
                if (!items[i].isObject())
                    return InvalidArgument{item, QStringLiteral("%1 must be an object.").arg(item)};
                // Each item is held to the item schema, including its own required output_path,
                // and the first bad item ends the whole check.
                if (auto invalid =
                        checkArguments(items[i].toObject(), itemArguments(), item + u'.'))
                    return invalid;
            }
            break;
        }
        }
        if (!fits) {
            // Indexed by ArgumentType in the order of its declaration: identifier is 1 and gives
            // "a UUID". A JSON null fits no type, so an argument sent as null ends here and is not
            // treated as left out.
            static const char *const kinds[] = {"a text", "a UUID", "a number", "true or false",
                                                "a list of items"};
            return InvalidArgument{
                name,
                QStringLiteral("%1 must be %2.").arg(name, QLatin1String(kinds[int(found->type)]))};
        }
    }
    // The types are known to be right by now, so being present is all that is left to test.
    for (const Argument &argument : schema) {
        if (argument.required && !arguments.contains(QLatin1String(argument.name))) {
            const QString name = prefix + QString::fromUtf8(argument.name);
            return InvalidArgument{name, QStringLiteral("%1 is required.").arg(name)};
        }
    }
    return std::nullopt;
}

// The generate fields, which a request and a batch item share under the same names.
template <class Record> void assignField(Record &record, QStringView name, const QJsonValue &value)
{
    if (name == u"text")
        record.text = value.toString();
    else if (name == u"input_path")
        record.inputPath = value.toString();
    else if (name == u"output_path")
        record.outputPath = value.toString();
    else if (name == u"model_id")
        record.modelID = value.toString();
    else if (name == u"voice_id")
        record.voiceID = value.toString();
    else if (name == u"reference_profile_id")
        record.referenceProfileID = parseUuid(value.toString());
    else if (name == u"language")
        record.language = value.toString();
    else if (name == u"style_instruction")
        record.styleInstruction = value.toString();
    else if (name == u"voice_design_prompt")
        record.voiceDesignPrompt = value.toString();
    else if (name == u"speed")
        record.speed = value.toDouble();
    else if (name == u"force")
        record.force = value.toBool();
}

// Copies checked arguments into the request. In a batch, model_id, voice_id, language, speed and
// force given beside items land on the request, while those inside an item land on that item;
// nothing here merges the two. Fields that were not given keep what newSpoolRequest set.
void assignArguments(QuenlaAutomationRequest &request, const QJsonObject &arguments)
{
    for (auto it = arguments.begin(); it != arguments.end(); ++it) {
        if (it.key() == QLatin1String("confirm")) {
            request.confirmation = it.value().toBool();
        } else if (it.key() == QLatin1String("items")) {
            // Filled in the order of the array, which is the order in which the tool promises to
            // speak the texts.
            std::vector<QuenlaAutomationBatchItem> items;
            for (const QJsonValue &entry : it.value().toArray()) {
                QuenlaAutomationBatchItem item;
                const QJsonObject fields = entry.toObject();
                for (auto field = fields.begin(); field != fields.end(); ++field) {
                    // Taken out before the shared fields, because assignField has no branch for id
                    // and would drop it.
                    if (field.key() == QLatin1String("id"))
                        item.id = field.value().toString();
                    else
                        assignField(item, field.key(), field.value());
                }
                items.push_back(std::move(item));
            }
            request.batchItems = std::move(items);
        } else {
            assignField(request, it.key(), it.value());
        }
    }
}

// Counted on the raw text, outside strings, so that a deep message never reaches the decoder.
bool nestsDeeperThan(const QByteArray &text, int limit)
{
    // Follows open brackets, not their total: [[],[],[]] reaches a depth of 2, while with a limit
    // of 64 the 65th bracket open at once ends the scan. Text whose brackets do not match is left
    // for the JSON parser to refuse.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // The character after a backslash is passed over, so \" does not end a string, and in \\"
        // the second backslash is used up and the quote does end it. Without this, brackets inside
        // strings could be counted as nesting.
        if (escaped)
            escaped = false;
        else if (inString && c == '\\')
            escaped = true;
        else if (c == '"')
            inString = !inString;
        else if (!inString && (c == '{' || c == '[') && ++depth > limit)
            return true;
        else if (!inString && (c == '}' || c == ']'))
            --depth;
    }
    return false;
}

// An id sent as null is not valid, yet handleLine still counts it as present, so such a message is
// answered as an invalid request and not taken for a notification.
bool isValidID(const QJsonValue &id)
{
    return id.isString() || id.isDouble();
}

// Splits standard input into lines as it arrives; a line past the limit is given as nothing, its
// bytes dropped as they come.
class LineReader {
public:
    // Calls onLine on the spot for each line that a chunk completes; one chunk may hold several
    // lines or only part of one. Given "ab", a line feed and "cd", it passes on "ab" and keeps
    // "cd" for the next call.
    void feed(const char *data, qsizetype size,
              const std::function<void(const std::optional<QByteArray> &)> &onLine)
    {
        const char *at = data;
        const char *const end = data + size;
        while (at < end) {
            const char *newline =
                static_cast<const char *>(std::memchr(at, '\n', size_t(end - at)));
            const char *const stop = newline ? newline : end;
            if (!m_overlong) {
                m_pending.append(at, stop - at);
                // Tested after the append, so memory is bounded by the limit plus one chunk. A
                // line of exactly the limit still passes. Once over it, the gathered bytes are
                // released and the rest of the line is skipped without being stored.
                if (m_pending.size() > kMaximumLine) {
                    m_overlong = true;
                    m_pending = QByteArray();
                }
            }
            if (!newline)
                return;
            at = newline + 1;
            // The line feed ends the oversized line: it is reported once, and the next line starts
            // afresh.
            if (m_overlong) {
                m_overlong = false;
                onLine(std::nullopt);
            } else {
                // The line is taken out and the buffer emptied before the callback runs, so the
                // reader is already prepared for the next line whatever the callback does.
                const QByteArray line = m_pending;
                m_pending.clear();
                onLine(line);
            }
        }
    }

    // A last line without its line feed.
    void finish(const std::function<void(const std::optional<QByteArray> &)> &onLine)
    {
        // An oversized tail is still reported, while one made only of white space is dropped
        // without a reply.
        if (m_overlong)
            onLine(std::nullopt);
        else if (!m_pending.trimmed().isEmpty())
            onLine(m_pending);
        m_pending = QByteArray();
        m_overlong = false;
    }

private:
    // The bytes of the current line so far, without a line feed; stays empty while m_overlong is
    // set.
    QByteArray m_pending;
    // True from the moment a line passes the limit until its line feed, or the end of input, is
    // reached.
    bool m_overlong = false;
};

} // namespace

AgentServer::AgentServer(QString version, std::optional<QString> workspace)
    : m_version(std::move(version))
    , m_workspace(std::move(workspace))
{
}

// The threads use this object, including its write lock, and destroying a std::thread that has not
// been joined ends the program. After run has returned the list is already empty and this does
// nothing.
AgentServer::~AgentServer()
{
    stopAllCalls();
}

int AgentServer::run()
{
    // Set up before the first wait, so that a stop signal interrupts poll and the loop turns back
    // to stopSignal.
    watchStopSignals();
    // An agent that closes its end of the pipe ends the server through its input, not by a
    // signal in the middle of a reply.
    std::signal(SIGPIPE, SIG_IGN);
    LineReader reader;
    const auto onLine = [this](const std::optional<QByteArray> &line) {
        if (line)
            handleLine(*line);
        else
            sendError(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
    };
    std::vector<char> chunk(64 * 1024);
    for (;;) {
        // Looked at on every turn, before more input is read. The status follows the shell's
        // custom: SIGTERM, which is 15, gives 143.
        if (const int number = stopSignal()) {
            stopAllCalls();
            return 128 + number;
        }
        reapFinishedCalls();
        pollfd input{STDIN_FILENO, POLLIN, 0};
        // The 100 ms limit keeps the loop turning while the agent is silent; without it, finished
        // calls would not be joined until the next input came.
        const int ready = ::poll(&input, 1, 100);
        // An interrupted wait is no failure, it only leads back to the signal check. Any other
        // error is treated like the end of input.
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        // A closed pipe also makes poll return, and read then gives 0, which ends the loop below.
        const ssize_t count = ::read(STDIN_FILENO, chunk.data(), chunk.size());
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count <= 0)
            break;
        reader.feed(chunk.data(), count, onLine);
    }
    // A last line without a line feed is still handled. If it starts a tool call, that call is
    // told to stop by the very next step.
    reader.finish(onLine);
    stopAllCalls();
    return 0;
}

// Sorts one line into request, notification, reply or error. What cannot be tied to a usable id is
// answered with a null id, as JSON-RPC asks.
void AgentServer::handleLine(const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return;
    if (nestsDeeperThan(line, kMaximumDepth)) {
        sendError(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
        return;
    }
    // Read as the one element of an array, so that a scalar line (which the document parser
    // refuses at the top) is valid JSON that is no request, not a parse error.
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson('[' + line + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1) {
        sendError(QJsonValue::Null, kParseError, QStringLiteral("Parse error"));
        return;
    }
    const QJsonValue value = document.array().first();
    // A JSON-RPC batch arrives here as an array and is refused as a whole with one error.
    if (!value.isObject()) {
        sendError(QJsonValue::Null, kInvalidRequest, QStringLiteral("Invalid Request"));
        return;
    }
    const QJsonObject message = value.toObject();
    const QJsonValue method = message.value(QStringLiteral("method"));
    // Asked separately because value() alone would not show clearly the difference that matters
    // here: without an id the message is a notification, with a null one it is a faulty request.
    const bool hasID = message.contains(QStringLiteral("id"));
    const QJsonValue id = message.value(QStringLiteral("id"));
    if (!method.isString()) {
        // A reply of the agent's to a request of ours: this server sends none, so none is
        // awaited.
        if (message.contains(QStringLiteral("result")) || message.contains(QStringLiteral("error")))
            return;
        sendError(hasID && isValidID(id) ? id : QJsonValue(QJsonValue::Null), kInvalidRequest,
                  QStringLiteral("Invalid Request"));
        return;
    }
    // A faulty message without an id gets no reply, since it has to be taken for a notification.
    // One with an unusable id is answered with null in its place.
    if (message.value(QStringLiteral("jsonrpc")) != QLatin1String("2.0") ||
        (hasID && !isValidID(id))) {
        if (hasID)
            sendError(isValidID(id) ? id : QJsonValue(QJsonValue::Null), kInvalidRequest,
                      QStringLiteral("Invalid Request"));
        return;
    }
    const QJsonValue params = message.value(QStringLiteral("params"));
    if (!hasID) {
        // Notifications are never answered.
        if (method.toString() == QLatin1String("notifications/cancelled"))
            handleCancellation(params);
        return;
    }
    handleRequest(id, method.toString(), params);
}

// Answers everything but a tool call before returning. No record is kept of whether initialize
// came first, so requests are served in whatever order they arrive.
void AgentServer::handleRequest(const QJsonValue &id, const QString &method,
                                const QJsonValue &params)
{
    if (method == QLatin1String("initialize")) {
        const QString asked = params.toObject().value(QStringLiteral("protocolVersion")).toString();
        // The newest known version is the fallback, replaced when the client's own is in the list:
        // asking for 2025-03-26 gets 2025-03-26, while an unlisted or missing one gets 2025-06-18,
        // and the client decides whether to go on.
        QString version = QString::fromLatin1(kProtocolVersions[std::size(kProtocolVersions) - 1]);
        for (const char *known : kProtocolVersions)
            if (asked == QLatin1String(known))
                version = asked;
        // listChanged is false because the tool table stays the same for as long as the server
        // runs.
        sendResult(id, QJsonObject{
                           {QStringLiteral("protocolVersion"), version},
                           {QStringLiteral("capabilities"),
                            QJsonObject{{QStringLiteral("tools"),
                                         QJsonObject{{QStringLiteral("listChanged"), false}}}}},
                           {QStringLiteral("serverInfo"),
                            QJsonObject{{QStringLiteral("name"), QStringLiteral("quenla")},
                                        {QStringLiteral("version"), m_version}}},
                       });
    } else if (method == QLatin1String("ping")) {
        sendResult(id, QJsonObject{});
    } else if (method == QLatin1String("tools/list")) {
        // The whole table goes out in one reply, so no paging cursor is given or read.
        QJsonArray list;
        for (const Tool &tool : tools())
            list.append(QJsonObject{
                {QStringLiteral("name"), QString::fromUtf8(tool.name)},
                {QStringLiteral("description"), QString::fromUtf8(tool.description)},
                {QStringLiteral("inputSchema"), schemaOf(tool.arguments)},
            });
        sendResult(id, QJsonObject{{QStringLiteral("tools"), list}});
    } else if (method == QLatin1String("tools/call")) {
        handleToolCall(id, params);
    } else {
        sendError(id, kMethodNotFound, QStringLiteral("Method not found"));
    }
}

// Refusals take two forms. A call that is malformed, names an unknown tool or breaks the schema
// gets a JSON-RPC error; trouble after that point comes back as a tool result marked as an error,
// which the agent's model can read.
void AgentServer::handleToolCall(const QJsonValue &id, const QJsonValue &params)
{
    // The sentence is the message, which agents show; the data names the argument for a program.
    const auto invalid = [&](const QString &argument, const QString &detail) {
        sendError(id, kInvalidParams, detail,
                  QJsonObject{{QStringLiteral("argument"), argument},
                              {QStringLiteral("detail"), detail}});
    };
    const QJsonValue name = params.toObject().value(QStringLiteral("name"));
    if (!name.isString())
        return invalid(QStringLiteral("name"), QStringLiteral("Name the tool to call."));
    const auto tool = std::find_if(tools().begin(), tools().end(), [&](const Tool &t) {
        return name.toString() == QLatin1String(t.name);
    });
    if (tool == tools().end())
        return invalid(QStringLiteral("name"),
                       QStringLiteral("Unknown tool '%1'.").arg(name.toString()));
    const QJsonValue arguments = params.toObject().value(QStringLiteral("arguments"));
    // Absent and null arguments both count as an empty object, so quenla_status can be called
    // without them, while quenla_generate then fails on its missing output_path.
    if (!arguments.isUndefined() && !arguments.isNull() && !arguments.isObject())
        return invalid(QStringLiteral("arguments"),
                       QStringLiteral("The arguments must be an object."));
    if (const auto problem = checkArguments(arguments.toObject(), tool->arguments, QString()))
        return invalid(problem->argument, problem->detail);

    if (!m_workspace)
        return answerCall(id, QStringLiteral("The folder Quenla was started in cannot be read."),
                          true);
    // The client and its root are the server's own; the arguments name neither.
    QuenlaAutomationRequest request =
        newSpoolRequest(tool->command, QuenlaAutomationClient::mcp, *m_workspace);
    // Comes after checkArguments, whose approval it depends on, and before startCall, which copies
    // the finished request.
    assignArguments(request, arguments.toObject());
    startCall(id, request);
}

// Only raises the flag and returns at once; the call's thread notices it when runSpoolRequest next
// asks. The kind of id counts, so 7 does not cancel a call numbered "7". An id that has finished
// or was never used matches nothing.
void AgentServer::handleCancellation(const QJsonValue &params)
{
    const QJsonValue target = params.toObject().value(QStringLiteral("requestId"));
    for (const std::unique_ptr<Call> &call : m_calls)
        if (call->id == target)
            call->stop = true;
}

// The request is copied into the thread because the caller's own ends when handleToolCall returns.
// The plain pointer stays good, since the Call lives on the heap and is destroyed only after its
// thread has been joined.
void AgentServer::startCall(const QJsonValue &id, const QuenlaAutomationRequest &request)
{
    auto call = std::make_unique<Call>();
    // Set before the thread starts and not changed afterwards, so the thread may read it without a
    // lock.
    call->id = id;
    Call *running = call.get();
    call->thread = std::thread([this, running, request] {
        const SpoolOutcome outcome =
            runSpoolRequest(request, [running] { return running->stop.load(); });
        // A cancelled call is not answered: the agent has given up on it.
        if (outcome.kind == SpoolOutcome::Kind::finished)
            answerCall(running->id, QString::fromUtf8(serializeJson(encodeJson(*outcome.snapshot))),
                       outcome.snapshot->state != QuenlaAutomationJobState::succeeded);
        else if (outcome.kind == SpoolOutcome::Kind::unanswered)
            answerCall(running->id, outcome.sentence, true);
        // Comes after the reply, because the reading thread joins as soon as it sees this; set
        // earlier, it could hold up input while a reply is still being written.
        running->done = true;
    });
    // The thread may already be done by now. That does no harm: the next reapFinishedCalls runs on
    // this same thread and finds the flag set.
    m_calls.push_back(std::move(call));
}

// Used from the reading thread as well as from call threads, which works because send takes the
// write lock.
void AgentServer::answerCall(const QJsonValue &id, const QString &text, bool isError)
{
    sendResult(id, QJsonObject{
                       {QStringLiteral("content"),
                        QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("text")},
                                               {QStringLiteral("text"), text}}}},
                       {QStringLiteral("isError"), isError},
                   });
}

// Joins only calls that have raised done, so the wait is short and reading goes on. Without it,
// each finished call would keep its thread handle until the server ended.
void AgentServer::reapFinishedCalls()
{
    for (auto it = m_calls.begin(); it != m_calls.end();) {
        if ((*it)->done) {
            (*it)->thread.join();
            it = m_calls.erase(it);
        } else {
            ++it;
        }
    }
}

// Every call is flagged before the first join, so that they wind down together and the wait is
// about that of the slowest; flagging and joining in one loop would add the waits up. Emptying the
// list makes a second call harmless.
void AgentServer::stopAllCalls()
{
    for (const std::unique_ptr<Call> &call : m_calls)
        call->stop = true;
    for (const std::unique_ptr<Call> &call : m_calls)
        call->thread.join();
    m_calls.clear();
}

void AgentServer::sendResult(const QJsonValue &id, const QJsonValue &result)
{
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("result"), result}});
}

void AgentServer::sendError(const QJsonValue &id, int code, const QString &message,
                            const QJsonValue &data)
{
    QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    // Undefined, the default, means that there is no data and leaves the key out; a JSON null
    // would be sent as a null.
    if (!data.isUndefined())
        error.insert(QStringLiteral("data"), data);
    send(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("error"), error}});
}

void AgentServer::send(const QJsonObject &message)
{
    // Compact JSON holds no line feed, so each message is exactly one line.
    const QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n';
    // Keeps replies from different threads from mixing within a line. The flush matters because
    // standard output to a pipe is normally buffered in full, and a short reply could sit there
    // while the agent waits. The text is built before the lock is taken, to keep it brief.
    const std::lock_guard<std::mutex> hold(m_writeLock);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace quenla
