/*
 * Keeps the state of the first-run flow in one object: const getters read it, the navigation and
 * step methods take in what the user does, and signals tell a view which group of values to read
 * again. Speech is reached through the engine port, while two players held by value make the
 * sound. Preparation and generation are coroutines, so they can still be running after the call
 * that began them has returned, and the object's lifetime bounds theirs.
 */
#pragma once

#include "foundation/TaskScope.h"
#include "onboarding/OnboardingPorts.h"
#include "onboarding/OnboardingSamplePlayer.h"
#include "onboarding/OnboardingVoice.h"
#include "onboarding/VoiceSamplePlayer.h"
#include "reporting/OnboardingSurvey.h"

#include <QObject>
#include <QString>

#include <optional>
#include <vector>

namespace quenla {

class PlaybackEngineFactory;

// The first-run flow without its widgets: the five steps and the moves between them, the
// shipped model's preparation, the line the user writes and hears, the survey answers and the
// finish that hands the line to the main window. It reaches its neighbours through ports and
// owns its two players; the widgets only draw it and forward what the user does.
class OnboardingFlowModel : public QObject {
    Q_OBJECT

public:
    // The enumerators number from 0, so ready is 4, which is kStepCount - 1. Adding or removing a
    // step means changing kStepCount by hand as well.
    enum class Step { welcome, voices, yourTurn, about, ready };
    static constexpr int kStepCount = 5;
    static QString caseName(Step step);
    // An int can hold values that name no step, such as -1 or 5, hence the optional result:
    // callers must check it before use.
    static std::optional<Step> stepFrom(int raw);

    enum class UseCasePreset { video, podcast, audiobook, elearning, games };
    struct Preset {
        UseCasePreset id;
        QString title;
        QString symbol;
        QString line;
    };
    static const std::vector<Preset> &presets();

    struct Option {
        QString key;
        QString title;
    };
    static const std::vector<Option> &useCaseOptions();
    static const std::vector<Option> &sourceOptions();
    static const std::vector<Option> &currentToolOptions();
    static const std::vector<Option> &priorityOptions();
    // Priorities have no entry here because they go through togglePriority, which has its own
    // limit in kPriorityLimit.
    enum class Question { useCase, source, currentTool };

    // A default-made entry, with no samples and a rate of 0, is one that
    // OnboardingSamplePlayer::play refuses. That method takes its vector by value, so pass it a
    // copy of the samples: moving them out would leave the cache holding a key without audio.
    struct CachedSample {
        QString key;
        std::vector<float> samples;
        int rate = 0;
    };

    static constexpr qsizetype kTextLimit = 3000;
    static constexpr qsizetype kOtherTextLimit = 120;
    static constexpr int kPriorityLimit = 3;
    static constexpr double kHelloLimit = 3.6;
    static constexpr double kCardLimit = 12;
    static const QString &defaultText();
    static const QString &helloVoiceID();
    static const QString &setupFailedText();
    static const QString &sampleFailedText();

    // The engine is kept by reference and must outlive the model. The services are kept by value,
    // but whatever their functions capture by reference has to live as long too.
    OnboardingFlowModel(OnboardingEngine &engine, PlaybackEngineFactory &sound,
                        OnboardingServices services, QObject *parent = nullptr);
    ~OnboardingFlowModel() override;

    // State.
    Step step() const { return m_step; }
    int rippleBurst() const { return m_rippleBurst; }
    const QString &text() const { return m_text; }
    qsizetype textLength() const { return m_textLength; }
    const std::optional<QString> &voiceID() const { return m_voiceID; }
    bool isGenerating() const { return m_generating; }
    const std::optional<QString> &sampleError() const { return m_sampleError; }
    const std::optional<CachedSample> &cachedSample() const { return m_cachedSample; }
    const OnboardingSurveyAnswers &answers() const { return m_answers; }
    bool showMoreAbout() const { return m_showMoreAbout; }
    const std::optional<QString> &setupError() const { return m_setupError; }
    bool isPreparing() const { return m_preparing; }
    bool isFinished() const { return m_finished; }
    VoiceSamplePlayer &clips() { return m_clips; }
    OnboardingSamplePlayer &player() { return m_player; }
    // Asked of the engine on each call and not stored here, so there is no copy that could go
    // stale.
    bool isModelLoaded() const { return m_engine.bundledModelLoaded(); }

    // Derived.
    double modelProgress() const;
    QString primaryTitle() const;
    bool primaryEnabled() const;
    bool hasBackControl() const { return m_step != Step::welcome; }
    QString pageDotsLabel() const;
    std::vector<SpeechVoiceOption> sampleVoices() const;
    QString voiceSelection() const;
    std::optional<QString> effectiveVoice() const;
    // The trimmed text, cut to the limit.
    QString sampleText() const;
    QString sampleKey() const;
    // "106 / 3,000" in the user's locale.
    QString counterText() const;
    // The comparison is strict: a line of exactly 3,000 still fits and 3,001 is over.
    bool isOverLimit() const { return m_textLength > kTextLimit; }
    bool isTextBlank() const;
    enum class PlayButton { spinner, stop, play, hourglass };
    PlayButton playButton() const;
    bool playButtonEnabled() const;
    QString playButtonLabel() const;
    QString statusText() const;
    // Presence alone decides, so an error holding an empty string would still count as one.
    // Clearing it means storing no value.
    bool statusIsError() const { return m_sampleError.has_value(); }
    bool statusShowsProgress() const;

    // Navigation.
    void go(Step target);
    void advance();
    void back();
    void primaryAction();

    // Steps.
    QCoro::Task<void> prepareModel();
    void startPreparing();
    void tapHero();
    void tapVoiceCard(const OnboardingVoice &voice);
    void setText(const QString &text);
    void choosePreset(UseCasePreset preset);
    void setVoiceSelection(const QString &voice);
    QCoro::Task<void> playSample();
    void togglePlay();
    void tapOption(Question question, const QString &key);
    void setOtherText(Question question, const QString &text);
    void togglePriority(const QString &key);
    void setShowMoreAbout(bool open);
    void setEmailOptIn(bool optIn);
    void setEmail(const QString &email);
    void saveAnswers();
    void finish();

signals:
    void stepChanged();
    void rippleBurstChanged();
    void textChanged();
    void voiceIDChanged();
    void sampleStateChanged();
    void answersChanged();
    void preparationChanged();
    // The engine's loading state, its voices or a player's state changed.
    void engineChanged();
    void playbackChanged();

private:
    enum class Slot { prepare, sample, selection };
    void setGenerating(bool generating);
    void setSampleError(std::optional<QString> error);
    QCoro::Task<void> runPreparation();
    QCoro::Task<void> runSample();

    // Members are destroyed in reverse order of declaration, so the task scope at the end goes
    // first, while the players, the cache and the services still exist. A field declared after it
    // would already be gone when the scope ends its tasks.
    OnboardingEngine &m_engine;
    OnboardingServices m_services;
    VoiceSamplePlayer m_clips;
    OnboardingSamplePlayer m_player;
    Step m_step = Step::welcome;
    int m_rippleBurst = 0;
    QString m_text;
    // Stored beside the text, so a write to m_text has to renew it too, or isOverLimit judges the
    // previous line.
    qsizetype m_textLength = 0;
    std::optional<QString> m_voiceID;
    bool m_generating = false;
    std::optional<QString> m_sampleError;
    // Holds one entry at most: storing another replaces the earlier audio.
    std::optional<CachedSample> m_cachedSample;
    OnboardingSurveyAnswers m_answers;
    bool m_showMoreAbout = false;
    std::optional<QString> m_setupError;
    bool m_preparing = false;
    bool m_finished = false;
    // Generations are never cancelled while the flow lives (their result is cached and played);
    // the scope ends them with the flow.
    TaskScope m_tasks;
};

} // namespace quenla
