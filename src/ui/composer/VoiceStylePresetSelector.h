#pragma once

#include "domain/VoiceSettings.h"

#include <QAbstractButton>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QLabel;

namespace quenla {

// A two-way binding of a value owned elsewhere: reading gives the stored value, writing stores it.
template <class T> struct ValueBinding {
    std::function<T()> get;
    std::function<void(const T &)> set;
};

// One preset's card: symbol and name, filled with the accent colour while the values match it.
class PresetCard : public QAbstractButton {
    Q_OBJECT

public:
    PresetCard(VoiceStylePreset preset, QWidget *parent = nullptr);
    VoiceStylePreset preset() const { return m_preset; }
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    bool isHovered() const { return m_hovered; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    VoiceStylePreset m_preset;
    bool m_selected = false;
    bool m_hovered = false;
};

// The description of the preset the values match.
class PresetInfoBanner : public QWidget {
    Q_OBJECT

public:
    explicit PresetInfoBanner(QWidget *parent = nullptr);
    void setPreset(VoiceStylePreset preset);
    QString descriptionText() const;
    QString useCasesText() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_icon;
    QLabel *m_description;
    QLabel *m_useCases;
};

// "Style Presets": six cards that set the four general delivery values at once, and a banner for
// the preset the values match. Nothing is stored here: the highlight follows the bound values.
class VoiceStylePresetSelector : public QWidget {
    Q_OBJECT

public:
    explicit VoiceStylePresetSelector(ValueBinding<VoiceSettings> voiceSettings,
                                      QWidget *parent = nullptr);

    // What choosing `preset` makes of `current`: the same preset again only clears
    // `activePreset`; another one takes its four values and becomes the active preset.
    static VoiceSettings choosing(VoiceStylePreset preset, const VoiceSettings &current);

    // Re-reads the bound values (after they changed elsewhere).
    void refresh();
    const std::vector<PresetCard *> &cards() const { return m_cards; }
    PresetInfoBanner *banner() const { return m_banner; }

private:
    void choose(VoiceStylePreset preset);

    ValueBinding<VoiceSettings> m_voiceSettings;
    std::vector<PresetCard *> m_cards;
    PresetInfoBanner *m_banner;
};

} // namespace quenla
