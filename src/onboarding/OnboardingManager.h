#pragma once

#include <QObject>
#include <QString>

#include <array>
#include <optional>

namespace quenla {

class DefaultsStore;

// The coach-mark tour of the main window: which card shows, and whether the tour was finished
// or skipped, remembered across launches. The application makes one and hands it to every main
// window; nothing in the program starts the tour.
class OnboardingManager : public QObject {
    Q_OBJECT

public:
    enum class OnboardingStep { welcome, createButton, voiceSelector, dragDrop, keyboard };
    static constexpr std::array<OnboardingStep, 5> allSteps = {
        OnboardingStep::welcome, OnboardingStep::createButton, OnboardingStep::voiceSelector,
        OnboardingStep::dragDrop, OnboardingStep::keyboard};

    static constexpr const char *kCompletedKey = "quenla.onboarding.completed";
    static constexpr const char *kSeenTipsKey = "quenla.onboarding.seenTips";

    static QString rawValue(OnboardingStep step);
    static QString symbol(OnboardingStep step);
    static QString title(OnboardingStep step);
    static QString text(OnboardingStep step);
    static std::optional<OnboardingStep> next(OnboardingStep step);
    static int position(OnboardingStep step) { return int(step); }

    explicit OnboardingManager(DefaultsStore &defaults, QObject *parent = nullptr);

    // None at creation, so a tour cut short by quitting is not resumed.
    std::optional<OnboardingStep> currentStep() const { return m_currentStep; }
    bool hasCompletedOnboarding() const { return m_completed; }

    // Shows the first card; also after an earlier tour was completed, so that a user can see it
    // again.
    void startOnboarding();
    // The next card, or the end of the tour after the last; nothing while no card shows.
    void nextStep();
    // Ends the tour at once from any card.
    void skipOnboarding();

    // Whether a named tip is still to be shown (not yet marked seen); seen tips are kept as a
    // list of names.
    bool showTip(const QString &tip) const;
    void markTipSeen(const QString &tip);
    // Forgets the completed tour and every seen tip.
    void resetOnboarding();

signals:
    void currentStepChanged();
    void hasCompletedOnboardingChanged();

private:
    void completeOnboarding();
    void setCurrentStep(std::optional<OnboardingStep> step);
    void setCompleted(bool completed);

    DefaultsStore &m_defaults;
    std::optional<OnboardingStep> m_currentStep;
    bool m_completed = false;
};

} // namespace quenla
