#pragma once

#include <QWidget>

class QPushButton;

namespace quenla {

class SettingsViewModel;

// The Storage tab: the folder export save panels open in, with "Reset" while one is set and
// "Choose…" to pick one.
class StoragePane : public QWidget {
    Q_OBJECT

public:
    explicit StoragePane(SettingsViewModel &model, QWidget *parent = nullptr);

    QWidget *locationRow() const { return m_row; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *chooseButton() const { return m_choose; }

private:
    void refresh();

    SettingsViewModel &m_model;
    QWidget *m_row;
    QPushButton *m_reset;
    QPushButton *m_choose;
};

} // namespace quenla
