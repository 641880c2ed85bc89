/*
 * Maps onboarding use cases to raw texts and back. The way back walks kOnboardingUseCases and
 * compares rawValue() results, so a new use case needs both the switch and that array.
 */
#include "reporting/OnboardingSurvey.h"

namespace quenla {

QString rawValue(OnboardingUseCase useCase)
{
    switch (useCase) {
    case OnboardingUseCase::video:
        return QStringLiteral("video");
    case OnboardingUseCase::podcast:
        return QStringLiteral("podcast");
    case OnboardingUseCase::audiobook:
        return QStringLiteral("audiobook");
    case OnboardingUseCase::elearning:
        return QStringLiteral("elearning");
    case OnboardingUseCase::games:
        return QStringLiteral("games");
    case OnboardingUseCase::exploring:
        return QStringLiteral("exploring");
    }
    // Reached only by a value outside the enumerators.
    return {};
}

std::optional<OnboardingUseCase> onboardingUseCaseFrom(const QString &raw)
{
    for (OnboardingUseCase useCase : kOnboardingUseCases) {
        if (rawValue(useCase) == raw)
            return useCase;
    }
    return std::nullopt;
}

} // namespace quenla
