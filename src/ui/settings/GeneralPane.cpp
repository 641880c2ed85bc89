/*
 * Builds the general settings as cards of rows and keeps them in step with a SettingsViewModel.
 * What the user picks goes to the model, and the model's change signals run refresh(), which reads
 * all the values back without setting off the controls' handlers. A reset takes a longer way: the
 * button only requests it, the model's signal makes refreshConfirmation() show an alert, and the
 * answer returns to the model as a confirm or a cancel. The model is held by reference and must
 * outlive the pane.
 */
#include "ui/settings/GeneralPane.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/SwitchToggle.h"
#include "ui/settings/SettingsLayout.h"
#include "workspace/settings/SettingsViewModel.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace quenla {

namespace {

// In the words the Updates pane uses for the updates an organisation manages.
const QString kUsagePolicyNote = QStringLiteral("Usage sharing is managed by your organization");

// The widget returned only lays the buttons out side by side; the group passed in holds their ids
// and sees to it that one at a time is checked.
QWidget *segmentedFormats(QButtonGroup *group, QWidget *parent)
{
    auto *segments = new QWidget(parent);
    segments->setAccessibleName(QStringLiteral("Export format"));
    auto *layout = new QHBoxLayout(segments);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    const std::vector<AudioExportFormat> formats = allCases<AudioExportFormat>();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        auto *segment = new QPushButton(rawValue(formats[i]).toUpper(), segments);
        segment->setCheckable(true);
        segment->setAccessibleName(segment->text());
        segment->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // The id is the format's index in allCases(), and both directions rely on it: a click on
        // id 1 is turned back into the format at index 1, and refresh() finds that format's button
        // by the same number.
        group->addButton(segment, int(i));
        layout->addWidget(segment);
    }
    group->setExclusive(true);
    return segments;
}

} // namespace

GeneralPane::GeneralPane(SettingsViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    QVBoxLayout *stack = settingsPaneStack(this);

    auto *defaults = new SettingsCard(this);
    m_modelPicker = new QComboBox;
    m_modelPicker->setFixedWidth(200);
    m_modelPicker->setAccessibleName(QStringLiteral("Default model"));
    defaults->addWidget(settingsRow(QStringLiteral("Default Model"),
                                    QStringLiteral("Model used for new speech generation"),
                                    m_modelPicker));
    defaults->addDivider();
    m_formats = new QButtonGroup(this);
    defaults->addWidget(settingsRow(QStringLiteral("Export Format"),
                                    QStringLiteral("Default format when saving audio files"),
                                    segmentedFormats(m_formats, nullptr)));
    defaults->addDivider();
    m_autoPlay = new SwitchToggle(QStringLiteral("Auto-play after generation"));
    defaults->addWidget(settingsRow(
        QStringLiteral("Auto-play after generation"),
        QStringLiteral("Automatically play audio when generation completes"), m_autoPlay));
    stack->addWidget(defaults);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Voice Profiles"), this));
    auto *profiles = new SettingsCard(this);
    // This row has no control. It is kept as a member because refresh() rewrites its title.
    m_profilesRow = settingsRow(model.profilesTitle(),
                                QStringLiteral("Bundled demo profiles and imported reference "
                                               "voices appear in the Clone Voice editor"),
                                nullptr);
    profiles->addWidget(m_profilesRow);
    stack->addWidget(profiles);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Privacy"), this));
    auto *privacy = new SettingsCard(this);
    m_usage = new SwitchToggle(QStringLiteral("Share anonymous usage"));
    privacy->addWidget(settingsRow(QStringLiteral("Share anonymous usage"),
                                   QStringLiteral("Which features you use and how often, so "
                                                  "Quenla can improve. Never your scripts, "
                                                  "files, or voices."),
                                   m_usage));
    // The note is always built, and refresh() shows it only while the usage switch is locked.
    m_usagePolicy = QuenlaDesign::textLabel(kUsagePolicyNote, 11, QFont::Normal,
                                            QuenlaDesign::Foreground::secondary, privacy);
    m_usagePolicy->setWordWrap(true);
    privacy->addWidget(m_usagePolicy);
    stack->addWidget(privacy);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Reset"), this));
    auto *reset = new SettingsCard(this);
    m_reset = new QuenlaButton(QStringLiteral("Reset"), QuenlaButtonStyle::Variant::secondary);
    reset->addWidget(settingsRow(QStringLiteral("Reset All Settings"),
                                 QStringLiteral("Restore preferences to their defaults. Installed "
                                                "models, voice profiles, and saved voice designs "
                                                "are kept."),
                                 m_reset));
    stack->addWidget(reset);

    // activated is sent only when the user picks an entry, so filling the list in refresh() cannot
    // change the setting. The id comes from the item's data, since the text is just the display
    // name.
    connect(m_modelPicker, &QComboBox::activated, this, [this](int index) {
        m_model.setDefaultModelID(m_modelPicker->itemData(index).toString());
    });
    // idClicked likewise comes only from a click, not from setChecked(). The ids were given out as
    // indices into the same list, so at() stays within range.
    connect(m_formats, &QButtonGroup::idClicked, this, [this](int id) {
        m_model.setExportFormat(allCases<AudioExportFormat>().at(std::size_t(id)));
    });
    // Unlike the two signals above, toggled also follows setChecked(), so refresh() must block
    // both switches while it sets them.
    connect(m_autoPlay, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.setAutoPlay(on); });
    connect(m_usage, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.setShareUsage(on); });
    connect(m_reset, &QAbstractButton::clicked, &m_model, &SettingsViewModel::requestReset);

    // The loop over member pointers compiles because the three signals have the same signature;
    // one with other parameters needs a connect of its own.
    for (auto signal : {&SettingsViewModel::settingsChanged, &SettingsViewModel::modelsChanged,
                        &SettingsViewModel::shareUsageChanged})
        connect(&m_model, signal, this, &GeneralPane::refresh);
    connect(&m_model, &SettingsViewModel::resetConfirmationChanged, this,
            &GeneralPane::refreshConfirmation);
    refresh();
    // A confirmation may already be pending when the pane is built, and no signal would tell of it
    // any more.
    refreshConfirmation();
}

// An index without a button gives null, which the cast passes on.
QPushButton *GeneralPane::formatButton(int index) const
{
    return qobject_cast<QPushButton *>(m_formats->button(index));
}

void GeneralPane::refresh()
{
    const bool locked = m_model.settingsLocked();
    const QString defaultID = m_model.defaultModelID();
    const std::vector<SpeechModelDescriptor> options = m_model.defaultModelOptions();
    {
        const QSignalBlocker quiet(m_modelPicker);
        // The list is rebuilt whole each time, since the models on offer may have changed as well
        // as the chosen one.
        m_modelPicker->clear();
        int selected = -1;
        for (const SpeechModelDescriptor &option : options) {
            // count() is read before the item is added, so it is the index this option is about to
            // get: 2 for the third. Without a match, selected stays -1.
            if (option.id == defaultID)
                selected = m_modelPicker->count();
            m_modelPicker->addItem(option.displayName, option.id);
        }
        // A stored model that is not offered shows no entry; the setting is left as it is.
        m_modelPicker->setCurrentIndex(selected);
    }
    m_modelPicker->setEnabled(!locked);

    const std::vector<AudioExportFormat> formats = allCases<AudioExportFormat>();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        QAbstractButton *segment = m_formats->button(int(i));
        const QSignalBlocker quiet(segment);
        // In an exclusive group Qt ignores unchecking the checked button, so the old format's
        // segment stays checked until the new one's is checked. Going from the first format to the
        // third, the first call changes nothing and the third moves the check.
        segment->setChecked(formats[i] == m_model.exportFormat());
        segment->setEnabled(!locked);
    }
    {
        // The blocker lives only within these braces, so the switch sends its signals again as
        // soon as the value is set.
        const QSignalBlocker quiet(m_autoPlay);
        m_autoPlay->setChecked(m_model.autoPlay());
    }
    m_autoPlay->setEnabled(!locked);
    setSettingsRowTitle(m_profilesRow, m_model.profilesTitle());
    {
        const QSignalBlocker quiet(m_usage);
        m_usage->setChecked(m_model.shareUsage());
    }
    // A switch the organisation's policy sets says so, beside it and to a screen reader.
    const bool usageLocked = m_model.shareUsageLocked();
    // The usage switch follows its own lock and not `locked`, so it can stay usable while the
    // other controls are disabled, or the other way round.
    m_usage->setEnabled(!usageLocked);
    m_usage->setToolTip(usageLocked ? kUsagePolicyNote : QString());
    m_usage->setAccessibleDescription(usageLocked ? kUsagePolicyNote : QString());
    m_usagePolicy->setVisible(usageLocked);
    m_reset->setEnabled(!locked);
}

void GeneralPane::refreshConfirmation()
{
    // The signal may arrive when a confirmation ends as well as when one begins, and again while
    // the alert is open. The two checks ignore the first case and keep a second alert from opening
    // in the other.
    if (!m_model.isResetConfirmationPresented() || m_confirmation)
        return;
    m_confirmation = new QuenlaAlert(QStringLiteral("Reset all settings?"),
                                     QStringLiteral("Installed models, voice profiles, and saved "
                                                    "voice designs are kept. Other preferences "
                                                    "return to their defaults."),
                                     this);
    QPushButton *confirm =
        m_confirmation->addButton(QStringLiteral("Reset Settings"), QuenlaAlert::Role::destructive);
    m_confirmation->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    // The answer can come after the pane is gone. The QPointer turns null then, and the handler
    // returns without touching the pane or its model.
    QPointer<GeneralPane> self(this);
    m_confirmation->ask([self, confirm](QAbstractButton *clicked) {
        if (!self)
            return;
        // The pointer is cleared before the model is called, so that a new request, even one made
        // during that call, is not taken for the alert just answered.
        self->m_confirmation = nullptr;
        // Any way of closing it other than "Reset Settings" changes nothing.
        if (clicked == confirm)
            self->m_model.confirmReset();
        else
            self->m_model.cancelReset();
    });
}

} // namespace quenla
