#pragma once

#include "foundation/Json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

// The records that cross the automation spool between the application and its command-line
// client. Decoding is strict: a required member that is missing or null, a value of the wrong
// kind, an enumeration text that is not exactly a raw value, an identifier that is not 36
// characters of 8-4-4-4-12 hexadecimal text or a date that is not ISO 8601 with whole seconds
// fails the whole record. Unknown members are ignored and optional ones left out when empty.
// Every field has a default, so that a designated initializer names only what it sets.

enum class QuenlaAutomationCommand {
    status,
    models,
    voices,
    generate,
    batch,
    installModel,
    removeModel,
    setDefaultModel,
};

enum class QuenlaAutomationClient { cli, mcp };

// Readers accept "queued"; the application never writes it.
enum class QuenlaAutomationJobState { queued, running, succeeded, failed, cancelled };

QString rawValue(QuenlaAutomationCommand command);
template <>
std::optional<QuenlaAutomationCommand> fromRawValue<QuenlaAutomationCommand>(const QString &raw);
QString rawValue(QuenlaAutomationClient client);
template <>
std::optional<QuenlaAutomationClient> fromRawValue<QuenlaAutomationClient>(const QString &raw);
QString rawValue(QuenlaAutomationJobState state);
template <>
std::optional<QuenlaAutomationJobState> fromRawValue<QuenlaAutomationJobState>(const QString &raw);

// Generations, installs and removals run one at a time beside the short commands.
bool isLongRunning(QuenlaAutomationCommand command);
// Succeeded, failed or cancelled.
bool isFinal(QuenlaAutomationJobState state);

struct QuenlaAutomationBatchItem {
    std::optional<QString> id{};
    std::optional<QString> text{};
    std::optional<QString> inputPath{};
    QString outputPath{};
    std::optional<QString> modelID{};
    std::optional<QString> voiceID{};
    std::optional<QUuid> referenceProfileID{};
    std::optional<QString> language{};
    std::optional<QString> styleInstruction{};
    std::optional<QString> voiceDesignPrompt{};
    std::optional<double> speed{};
    std::optional<bool> force{};

    bool operator==(const QuenlaAutomationBatchItem &) const = default;
};

struct QuenlaAutomationRequest {
    qint64 schemaVersion = 1;
    QUuid id{};
    QDateTime createdAt{};
    QuenlaAutomationClient client = QuenlaAutomationClient::cli;
    std::optional<QString> clientRootPath{};
    QuenlaAutomationCommand command = QuenlaAutomationCommand::status;
    std::optional<QString> modelID{};
    std::optional<QString> voiceID{};
    std::optional<QUuid> referenceProfileID{};
    std::optional<QString> text{};
    std::optional<QString> inputPath{};
    std::optional<QString> outputPath{};
    std::optional<QString> language{};
    std::optional<QString> styleInstruction{};
    std::optional<QString> voiceDesignPrompt{};
    std::optional<double> speed{};
    bool force = false;
    std::optional<bool> confirmation{};
    std::optional<std::vector<QuenlaAutomationBatchItem>> batchItems{};

    bool operator==(const QuenlaAutomationRequest &) const = default;
};

struct QuenlaAutomationStatus {
    bool appRunning = true;
    bool setupComplete = false;
    bool automationEnabled = false;
    QString defaultModelID{};
    QString appVersion{};

    bool operator==(const QuenlaAutomationStatus &) const = default;
};

struct QuenlaAutomationModel {
    QString id{};
    QString name{};
    QString description{};
    QString installationState{};
    QStringList languages{};
    QStringList capabilities{};
    std::optional<bool> isDefault{};
    std::optional<qint64> estimatedDownloadBytes{};
    std::optional<double> installProgress{};
    std::optional<QString> installMessage{};

    bool operator==(const QuenlaAutomationModel &) const = default;
};

struct QuenlaAutomationVoice {
    QString id{};
    QString name{};
    QString description{};
    QString gender{};
    std::optional<QString> language{};
    QString kind{};

    bool operator==(const QuenlaAutomationVoice &) const = default;
};

struct QuenlaAutomationArtifact {
    std::optional<QString> itemID{};
    QString path{};
    QString modelID{};
    QString modelName{};
    QString voice{};
    double durationSeconds = 0;

    bool operator==(const QuenlaAutomationArtifact &) const = default;
};

struct QuenlaAutomationJobSnapshot {
    qint64 schemaVersion = 1;
    QUuid id{};
    QUuid requestID{};
    QuenlaAutomationCommand command = QuenlaAutomationCommand::status;
    QuenlaAutomationJobState state = QuenlaAutomationJobState::running;
    double progress = 0;
    QString message{};
    QDateTime createdAt{};
    QDateTime updatedAt{};
    std::optional<QuenlaAutomationStatus> status{};
    std::optional<std::vector<QuenlaAutomationModel>> models{};
    std::optional<std::vector<QuenlaAutomationVoice>> voices{};
    std::vector<QuenlaAutomationArtifact> artifacts{};
    std::optional<QString> error{};

    bool operator==(const QuenlaAutomationJobSnapshot &) const = default;
};

QJsonValue toJson(const QuenlaAutomationBatchItem &item);
QJsonValue toJson(const QuenlaAutomationRequest &request);
QJsonValue toJson(const QuenlaAutomationStatus &status);
QJsonValue toJson(const QuenlaAutomationModel &model);
QJsonValue toJson(const QuenlaAutomationVoice &voice);
QJsonValue toJson(const QuenlaAutomationArtifact &artifact);
QJsonValue toJson(const QuenlaAutomationJobSnapshot &snapshot);
template <> QuenlaAutomationBatchItem fromJson<QuenlaAutomationBatchItem>(const QJsonValue &json);
template <> QuenlaAutomationRequest fromJson<QuenlaAutomationRequest>(const QJsonValue &json);
template <> QuenlaAutomationStatus fromJson<QuenlaAutomationStatus>(const QJsonValue &json);
template <> QuenlaAutomationModel fromJson<QuenlaAutomationModel>(const QJsonValue &json);
template <> QuenlaAutomationVoice fromJson<QuenlaAutomationVoice>(const QJsonValue &json);
template <> QuenlaAutomationArtifact fromJson<QuenlaAutomationArtifact>(const QJsonValue &json);
template <>
QuenlaAutomationJobSnapshot fromJson<QuenlaAutomationJobSnapshot>(const QJsonValue &json);

} // namespace quenla
