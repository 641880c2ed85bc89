#pragma once

#include <QWidget>

class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;

namespace quenla {

class QuenlaAlert;
class SettingsViewModel;
class SwitchToggle;

// The General tab: the default model, export format and auto-play; the number of voice
// profiles; usage sharing; and the reset of every setting with its confirmation.
class GeneralPane : public QWidget {
    Q_OBJECT

public:
    explicit GeneralPane(SettingsViewModel &model, QWidget *parent = nullptr);

    QComboBox *modelPicker() const { return m_modelPicker; }
    QPushButton *formatButton(int index) const;
    SwitchToggle *autoPlaySwitch() const { return m_autoPlay; }
    QWidget *profilesRow() const { return m_profilesRow; }
    SwitchToggle *usageSwitch() const { return m_usage; }
    // Shown under the usage switch while the organisation's policy sets it.
    QLabel *usagePolicyNote() const { return m_usagePolicy; }
    QPushButton *resetButton() const { return m_reset; }
    QuenlaAlert *resetConfirmation() const { return m_confirmation; }

private:
    void refresh();
    void refreshConfirmation();

    SettingsViewModel &m_model;
    QComboBox *m_modelPicker;
    QButtonGroup *m_formats;
    SwitchToggle *m_autoPlay;
    QWidget *m_profilesRow;
    SwitchToggle *m_usage;
    QLabel *m_usagePolicy;
    QPushButton *m_reset;
    QuenlaAlert *m_confirmation = nullptr;
};

} // namespace quenla
