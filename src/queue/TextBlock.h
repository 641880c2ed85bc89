#pragma once

#include "domain/SpeechGenerationRequest.h"
#include "domain/SpeechGenerationResult.h"
#include "foundation/Json.h"

#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace quenla {

// One text of the batch queue with the request it is spoken with.
struct TextBlock {
    enum class Status { pending, generating, completed, failed };

    QUuid id;
    QString text;
    SpeechGenerationRequest request;
    Status status = Status::pending;
    // The audio of the last successful generation. Shared and never changed once made, so that a
    // mix or an export written on the pool reads the samples without copying them.
    std::shared_ptr<const SpeechGenerationResult> generatedResult;
    std::optional<QString> errorMessage;
    double progress = 0;

    // Field by field; two results are equal when their values are.
    bool operator==(const TextBlock &other) const;
};

// The status a block is kept with across a restart: a generation in flight runs again.
TextBlock::Status storedStatus(TextBlock::Status status);

QString rawValue(TextBlock::Status status);
template <> std::optional<TextBlock::Status> fromRawValue<TextBlock::Status>(const QString &raw);

} // namespace quenla
