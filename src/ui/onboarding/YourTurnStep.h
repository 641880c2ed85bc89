#pragma once

#include <QWidget>

#include <vector>

class QLabel;
class QPlainTextEdit;
class QProgressBar;

namespace quenla {

class LiveWaveform;
class OBChip;
class OnboardingFlowModel;
class ReduceMotion;
class RoundButton;

// The third step: the line to speak with its presets and counter, and the sample area (the
// waveform, the play button, the status line and the voice picker).
class YourTurnStep : public QWidget {
    Q_OBJECT

public:
    YourTurnStep(OnboardingFlowModel &model, const ReduceMotion &motion, QWidget *parent = nullptr);

    QPlainTextEdit *editor() const { return m_editor; }
    QLabel *counter() const { return m_counter; }
    const std::vector<OBChip *> &presetChips() const { return m_presets; }
    RoundButton *playButton() const { return m_play; }
    QLabel *status() const { return m_status; }
    QProgressBar *progress() const { return m_progress; }
    LiveWaveform *waveform() const { return m_wave; }
    QWidget *voicePicker() const { return m_picker; }
    const std::vector<OBChip *> &voiceChips() const { return m_voiceChips; }

private:
    void refreshText();
    void refreshSample();
    void rebuildVoices();

    OnboardingFlowModel &m_model;
    QPlainTextEdit *m_editor = nullptr;
    QLabel *m_counter = nullptr;
    std::vector<OBChip *> m_presets;
    LiveWaveform *m_wave = nullptr;
    RoundButton *m_play = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_progress = nullptr;
    QWidget *m_picker = nullptr;
    std::vector<OBChip *> m_voiceChips;
    QStringList m_shownVoices;
};

} // namespace quenla
