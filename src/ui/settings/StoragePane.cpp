/*
 * Puts the save location on one card: the folder text on the left-hand description and the two
 * buttons as its controls. Clicks go straight to the model, and the pane keeps no copy of the
 * folder, so what it shows changes when settingsChanged brings refresh() round again.
 */
#include "ui/settings/StoragePane.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/settings/SettingsLayout.h"
#include "workspace/settings/SettingsViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace quenla {

StoragePane::StoragePane(SettingsViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    QVBoxLayout *stack = settingsPaneStack(this);
    auto *card = new SettingsCard(this);
    // Built without a parent because the row that takes it in is made further down, once both
    // buttons exist.
    auto *controls = new QWidget;
    QHBoxLayout *buttons = QuenlaDesign::hStack(controls, 8);
    m_reset =
        new QuenlaButton(QStringLiteral("Reset"), QuenlaButtonStyle::Variant::secondary, controls);
    m_reset->setAccessibleName(QStringLiteral("Reset save location"));
    m_choose = new QPushButton(QStringLiteral("Choose…"), controls);
    m_choose->setAccessibleName(QStringLiteral("Choose save location"));
    buttons->addWidget(m_reset);
    buttons->addWidget(m_choose);
    m_row = settingsRow(QStringLiteral("Save Location"), model.saveLocationText(), controls);
    QuenlaDesign::selectableByMouse(settingsRowDescription(m_row));
    card->addWidget(m_row);
    stack->addWidget(card);

    connect(m_reset, &QAbstractButton::clicked, &m_model, &SettingsViewModel::resetSaveLocation);
    connect(m_choose, &QAbstractButton::clicked, &m_model, &SettingsViewModel::chooseSaveLocation);
    connect(&m_model, &SettingsViewModel::settingsChanged, this, &StoragePane::refresh);
    refresh();
}

void StoragePane::refresh()
{
    settingsRowDescription(m_row)->setText(m_model.saveLocationText());
    const bool locked = m_model.settingsLocked();
    // Visibility follows whether a folder is set, enabling follows the lock: a set folder under
    // locked settings still shows Reset, but greyed.
    m_reset->setVisible(m_model.hasSaveLocation());
    m_reset->setEnabled(!locked);
    m_choose->setEnabled(!locked);
}

} // namespace quenla
