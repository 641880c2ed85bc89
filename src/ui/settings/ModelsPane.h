#pragma once

#include "workspace/settings/SettingsModelRows.h"

#include <QWidget>

#include <map>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quenla {

class ClampedTextLabel;
class QuenlaAlert;
class SettingsViewModel;

// One model of the Models pane: name and description, then its size or install progress, then
// "Bundled" or its Install / Remove button.
class SettingsModelRowView : public QWidget {
    Q_OBJECT

public:
    explicit SettingsModelRowView(QWidget *parent = nullptr);
    void refresh(const SettingsModelRow &row);
    const SettingsModelRow &row() const { return m_row; }

    QWidget *divider() const { return m_divider; }
    ClampedTextLabel *descriptionLabel() const { return m_description; }
    QLabel *sizeLabel() const { return m_size; }
    QWidget *waitingForm() const { return m_waiting; }
    QWidget *progressForm() const { return m_progress; }
    QProgressBar *bar() const { return m_bar; }
    QLabel *phaseLabel(bool waiting) const { return waiting ? m_waitingPhase : m_progressPhase; }
    QLabel *percentLabel() const { return m_percent; }
    QLabel *detailLabel() const { return m_detail; }
    QLabel *bundledLabel() const { return m_bundled; }
    QPushButton *button() const { return m_button; }

    static constexpr int kBarSteps = 1000;

signals:
    void buttonPressed(const QString &modelID);

private:
    SettingsModelRow m_row;
    QWidget *m_divider;
    QLabel *m_name;
    ClampedTextLabel *m_description;
    QLabel *m_size;
    QWidget *m_waiting;
    QLabel *m_waitingPhase;
    QWidget *m_progress;
    QLabel *m_progressPhase;
    QProgressBar *m_bar;
    QLabel *m_percent;
    QLabel *m_detail;
    QLabel *m_bundled;
    QPushButton *m_button;
};

// The Models tab: every catalogue model, redrawn row by row from the engine manager's published
// state (only the rows that changed), and the confirmation before a removal.
class ModelsPane : public QWidget {
    Q_OBJECT

public:
    explicit ModelsPane(SettingsViewModel &model, QWidget *parent = nullptr);

    SettingsModelRowView *row(const QString &modelID) const;
    std::vector<SettingsModelRowView *> rows() const;
    QuenlaAlert *removalConfirmation() const { return m_confirmation; }

private:
    void refresh();
    void refreshProgress();
    void refreshConfirmation();

    SettingsViewModel &m_model;
    std::vector<SettingsModelRowView *> m_rows;
    QuenlaAlert *m_confirmation = nullptr;
};

} // namespace quenla
