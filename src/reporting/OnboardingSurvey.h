#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace quenla {

// What the user will make with the studio: the first question of the onboarding survey, and the
// preset chips of the your-turn step.
enum class OnboardingUseCase { video, podcast, audiobook, elearning, games, exploring };

inline constexpr std::array<OnboardingUseCase, 6> kOnboardingUseCases = {
    OnboardingUseCase::video,     OnboardingUseCase::podcast, OnboardingUseCase::audiobook,
    OnboardingUseCase::elearning, OnboardingUseCase::games,   OnboardingUseCase::exploring};

QString rawValue(OnboardingUseCase useCase);
// Nothing for a text that is not one of the raw values.
std::optional<OnboardingUseCase> onboardingUseCaseFrom(const QString &raw);

// The answers of the onboarding survey, as the about step keeps them.
struct OnboardingSurveyAnswers {
    // One of the use cases' raw values, or "other".
    std::optional<QString> useCase;
    QString useCaseOther;
    std::optional<QString> source;
    QString sourceOther;
    std::optional<QString> currentTool;
    QString currentToolOther;
    QStringList priorities;
    QString email;
    bool emailOptIn = false;

    bool operator==(const OnboardingSurveyAnswers &) const = default;
};

} // namespace quenla
