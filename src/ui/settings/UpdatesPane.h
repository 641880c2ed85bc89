#pragma once

#include <QWidget>

#include <vector>

class QGraphicsOpacityEffect;
class QLabel;
class QPushButton;

namespace quenla {

class Spinner;
class SettingsViewModel;
class SwitchToggle;

// The Updates tab: version and build, the check button with the last check, the two automatic
// switches and how updates arrive. Locked while the organisation manages updates; redrawn with
// every change the update service publishes.
class UpdatesPane : public QWidget {
    Q_OBJECT

public:
    explicit UpdatesPane(SettingsViewModel &model, QWidget *parent = nullptr);

    QLabel *versionLabel() const { return m_version; }
    QLabel *buildLabel() const { return m_build; }
    QPushButton *checkButton() const { return m_check; }
    QWidget *checkSpinner() const;
    QLabel *checkTitle() const { return m_checkTitle; }
    QLabel *statusLabel() const { return m_status; }
    SwitchToggle *automaticChecksSwitch() const { return m_checks; }
    SwitchToggle *automaticDownloadsSwitch() const { return m_downloads; }
    QWidget *automaticDownloadsRow() const { return m_downloadsRow; }
    double automaticDownloadsOpacity() const;
    QLabel *aboutLabel(int index) const;

private:
    void refresh();

    SettingsViewModel &m_model;
    QLabel *m_version;
    QLabel *m_build;
    QPushButton *m_check;
    Spinner *m_spinner;
    QLabel *m_checkTitle;
    QLabel *m_status;
    SwitchToggle *m_checks;
    SwitchToggle *m_downloads;
    QWidget *m_downloadsRow;
    QGraphicsOpacityEffect *m_downloadsOpacity;
    std::vector<QLabel *> m_about;
};

} // namespace quenla
