#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechModelPreferences.h"
#include "ui/composer/VoiceStylePresetSelector.h"

#include <QScrollArea>

#include <functional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace quenla {

// One slider row: title and readout, hint, slider. The slider writes only when the user moves
// it; a stored value outside the range is shown as stored and left alone until then.
class FineTuneSliderRow : public QWidget {
    Q_OBJECT

public:
    FineTuneSliderRow(const QString &title, const QString &hint, double minimum, double maximum,
                      bool integerSteps, const QString &format, std::function<void(double)> write,
                      QWidget *parent = nullptr);
    void setValue(double value);
    QString title() const;
    QString readout() const;
    QSlider *slider() const { return m_slider; }

private:
    QString formatted(double value) const;
    double valueAt(int position) const;

    double m_minimum;
    double m_maximum;
    bool m_integerSteps;
    QString m_format;
    std::function<void(double)> m_write;
    QLabel *m_title;
    QLabel *m_readout;
    QSlider *m_slider;
};

// "Seed": "Random" for 0 or the seed; randomize draws 1 to 999999; reset returns to 0.
class FineTuneSeedRow : public QWidget {
    Q_OBJECT

public:
    FineTuneSeedRow(std::function<void(qint64)> write, QWidget *parent = nullptr);
    void setSeed(qint64 seed);
    QString readout() const;
    QToolButton *randomizeButton() const { return m_randomize; }
    QToolButton *resetButton() const { return m_reset; }

private:
    std::function<void(qint64)> m_write;
    QLabel *m_readout;
    QToolButton *m_randomize;
    QToolButton *m_reset;
};

// "Fine-tune Delivery": for Kokoro the style presets and the pacing, emotion and voice-match
// sliders; for every other model the sampling controls its flags ask for, a style instruction
// and a speed slider. Every change is handed to the owner at once; the owner stores it and
// calls setCurrentPreferences() with what it stored.
class FineTunePopoverView : public QScrollArea {
    Q_OBJECT

public:
    using Mutation = std::function<void(SpeechModelPreferences &)>;

    FineTunePopoverView(SpeechModelDescriptor currentModel,
                        SpeechModelPreferences currentPreferences,
                        std::function<void(const Mutation &)> updatePreferences,
                        ValueBinding<VoiceSettings> voiceSettingsBinding,
                        ValueBinding<QString> styleBinding, QWidget *parent = nullptr);

    void setCurrentPreferences(const SpeechModelPreferences &preferences);

    // The titles of the column's items, in order ("—" for a divider), for tests and layout.
    QStringList itemTitles() const;
    FineTuneSliderRow *sliderRow(const QString &groupAndTitle) const;
    FineTuneSeedRow *seedRow() const { return m_seedRow; }
    VoiceStylePresetSelector *presetSelector() const { return m_presets; }
    QPlainTextEdit *styleEditor() const { return m_styleEditor; }

    static constexpr int kWidth = 340;
    static constexpr int kMaximumHeight = 500;

private:
    struct SliderSpec {
        QString group;
        QString title;
        QString hint;
        double minimum;
        double maximum;
        bool integerSteps;
        QString format;
        std::function<double(const VoiceSettings &)> read;
        std::function<void(VoiceSettings &, double)> write;
    };
    void addSlider(const SliderSpec &spec);
    void addSeedRow(qint64 VoiceSettings::*field);
    void addDivider();
    void addNote(const QString &title, const QString &text);
    void addStyleBlock();
    void addTitle(const QString &title, QWidget *widget);

    SpeechModelDescriptor m_model;
    SpeechModelPreferences m_preferences;
    std::function<void(const Mutation &)> m_updatePreferences;
    ValueBinding<QString> m_styleBinding;
    QVBoxLayout *m_column;
    std::vector<std::pair<QString, QWidget *>> m_items;
    std::vector<std::pair<SliderSpec, FineTuneSliderRow *>> m_sliders;
    qint64 VoiceSettings::*m_seedField = nullptr;
    FineTuneSeedRow *m_seedRow = nullptr;
    VoiceStylePresetSelector *m_presets = nullptr;
    QPlainTextEdit *m_styleEditor = nullptr;
};

} // namespace quenla
