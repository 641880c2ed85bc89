/*
 * Steps through a fixed series of cards and records the outcome in the defaults store. The current
 * card is an optional that exists in memory alone, while the completed flag is held both in memory
 * and in the store. Advancing asks next for the following card; when there is none, it takes the
 * same path as skipping. Changes to the card and the flag pass through two setters that emit only
 * on a real change. Seen tips are separate from the tour and are read from the store each time.
 */
#include "onboarding/OnboardingManager.h"

#include "foundation/DefaultsStore.h"

namespace quenla {

// The switch has no default, so a compiler can warn when a new step lacks a case. The empty string
// after it is reached only by a value outside the enum. The three functions below follow the same
// pattern.
QString OnboardingManager::rawValue(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("welcome");
    case OnboardingStep::createButton:
        return QStringLiteral("createButton");
    case OnboardingStep::voiceSelector:
        return QStringLiteral("voiceSelector");
    case OnboardingStep::dragDrop:
        return QStringLiteral("dragDrop");
    case OnboardingStep::keyboard:
        return QStringLiteral("keyboard");
    }
    return {};
}

QString OnboardingManager::symbol(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("waveform.circle.fill");
    case OnboardingStep::createButton:
        return QStringLiteral("waveform");
    case OnboardingStep::voiceSelector:
        return QStringLiteral("person.wave.2");
    case OnboardingStep::dragDrop:
        return QStringLiteral("arrow.up.doc");
    case OnboardingStep::keyboard:
        return QStringLiteral("keyboard");
    }
    return {};
}

QString OnboardingManager::title(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("Welcome to Quenla");
    case OnboardingStep::createButton:
        return QStringLiteral("Generate Audio");
    case OnboardingStep::voiceSelector:
        return QStringLiteral("Choose a Voice");
    case OnboardingStep::dragDrop:
        return QStringLiteral("Import and Export");
    case OnboardingStep::keyboard:
        return QStringLiteral("Keyboard Power");
    }
    return {};
}

QString OnboardingManager::text(OnboardingStep step)
{
    switch (step) {
    case OnboardingStep::welcome:
        return QStringLiteral("Turn your words into natural speech. Let's show you around!");
    case OnboardingStep::createButton:
        return QStringLiteral("Type your text and choose Generate (or Ctrl+Return). Your audio is "
                              "saved in History when it is ready.");
    case OnboardingStep::voiceSelector:
        return QStringLiteral("Pick from many voices. Each has its own personality.");
    case OnboardingStep::dragDrop:
        return QStringLiteral(
            "Use Import to open text, PDF, or EPUB files. Use Export in the audio "
            "player to save your recording.");
    case OnboardingStep::keyboard:
        return QStringLiteral("Use Ctrl+Return to generate in the speech editor and Ctrl+O to "
                              "import a document. You're all set!");
    }
    return {};
}

std::optional<OnboardingManager::OnboardingStep> OnboardingManager::next(OnboardingStep step)
{
    // The position is the enumerator's number, so allSteps must list the steps in enum order. From
    // dragDrop, 3 + 1 gives 4, the keyboard card; from keyboard, 4 + 1 reaches the size of 5 and
    // there is no next card.
    const int index = position(step) + 1;
    if (index >= int(allSteps.size()))
        return std::nullopt;
    return allSteps[size_t(index)];
}

OnboardingManager::OnboardingManager(DefaultsStore &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_completed(defaults.boolean(QString::fromLatin1(kCompletedKey), false))
{
}

void OnboardingManager::startOnboarding()
{
    // The completed flag is left as it is, so replaying the tour does not mark it unfinished. If
    // the welcome card already shows, no signal follows.
    setCurrentStep(OnboardingStep::welcome);
}

void OnboardingManager::nextStep()
{
    if (!m_currentStep)
        return;
    if (const auto following = next(*m_currentStep))
        setCurrentStep(*following);
    else
        completeOnboarding();
}

void OnboardingManager::skipOnboarding()
{
    completeOnboarding();
}

void OnboardingManager::completeOnboarding()
{
    // The card goes first, then the flag, then the stored value. A slot connected directly to
    // currentStepChanged therefore still sees the old flag, and one on
    // hasCompletedOnboardingChanged runs before the store is written.
    setCurrentStep(std::nullopt);
    setCompleted(true);
    m_defaults.setValue(QString::fromLatin1(kCompletedKey), true);
}

bool OnboardingManager::showTip(const QString &tip) const
{
    return !m_defaults.stringList(QString::fromLatin1(kSeenTipsKey)).contains(tip);
}

void OnboardingManager::markTipSeen(const QString &tip)
{
    // The whole list is read, extended and written back. Leaving early for a known name keeps the
    // list free of duplicates. No signal is emitted, so a view must ask showTip again.
    QStringList seen = m_defaults.stringList(QString::fromLatin1(kSeenTipsKey));
    if (seen.contains(tip))
        return;
    seen.append(tip);
    m_defaults.setValue(QString::fromLatin1(kSeenTipsKey), seen);
}

void OnboardingManager::resetOnboarding()
{
    setCurrentStep(std::nullopt);
    setCompleted(false);
    m_defaults.remove(QString::fromLatin1(kCompletedKey));
    m_defaults.remove(QString::fromLatin1(kSeenTipsKey));
}

void OnboardingManager::setCurrentStep(std::optional<OnboardingStep> step)
{
    // Two empty optionals compare equal, so ending the tour while no card shows emits no
    // currentStepChanged.
    if (step == m_currentStep)
        return;
    m_currentStep = step;
    emit currentStepChanged();
}

void OnboardingManager::setCompleted(bool completed)
{
    if (completed == m_completed)
        return;
    m_completed = completed;
    emit hasCompletedOnboardingChanged();
}

} // namespace quenla
