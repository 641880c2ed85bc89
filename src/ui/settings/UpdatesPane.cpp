/*
 * Builds the Updates tab as four cards and keeps them in step with the settings model. The
 * constructor makes most of the changing labels empty, wires the check button and the two switches
 * to the model, and leaves the first fill to refresh(). From then on control runs in a circle: a
 * click or toggle calls the model, its updatesChanged signal calls refresh(), and that rewrites
 * the widgets from the model. The switches are set there with their signals blocked, which keeps
 * the circle from feeding itself.
 */
#include "ui/settings/UpdatesPane.h"

#include "ui/design/Spinner.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/SwitchToggle.h"
#include "ui/settings/SettingsLayout.h"
#include "workspace/settings/SettingsViewModel.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

using namespace QuenlaDesign;

namespace {

// The picture is drawn here, in the colour and pixel ratio that `parent` has at the time of the
// call, so `parent` must not be null. The symbol doubles as the object name, by which the label
// can be looked up.
QLabel *symbolLabel(const QString &symbol, int size, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(QuenlaIcons::pixmap(symbol,
                                         foreground(Foreground::secondary, parent->palette()), size,
                                         parent->devicePixelRatioF()));
    label->setObjectName(symbol);
    return label;
}

} // namespace

UpdatesPane::UpdatesPane(SettingsViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    QVBoxLayout *stack = settingsPaneStack(this);

    auto *version = new SettingsCard(this);
    auto *versionLine = new QWidget(version);
    QHBoxLayout *versionRow = hStack(versionLine, 8);
    auto *names = new QWidget(versionLine);
    QVBoxLayout *nameColumn = vStack(names, 4);
    m_version = textLabel({}, 15, QFont::DemiBold, names);
    m_build = textLabel({}, 13, QFont::Normal, Foreground::secondary, names);
    nameColumn->addWidget(m_version);
    nameColumn->addWidget(m_build);
    // The names take all the spare width, which pushes the badge to the far edge.
    versionRow->addWidget(names, 1);
    versionRow->addWidget(symbolLabel(QStringLiteral("app.badge"), 20, versionLine));
    version->addWidget(versionLine);
    stack->addWidget(version);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Check for Updates"), this));
    auto *check = new SettingsCard(this);
    auto *checkLine = new QWidget(check);
    QHBoxLayout *checkRow = hStack(checkLine, 8);
    // The button's label is its own row, so that the spinner can stand before the text.
    m_check = new QPushButton(checkLine);
    QHBoxLayout *labelRow = hStack(m_check, 4, QMargins(12, 4, 12, 4));
    labelRow->addStretch(1);
    m_spinner = new Spinner(12, m_check);
    labelRow->addWidget(m_spinner, 0, Qt::AlignVCenter);
    m_checkTitle = new QLabel(m_check);
    m_checkTitle->setTextFormat(Qt::PlainText);
    // The text and the spinner lie on top of the button; being transparent to the mouse, they let
    // presses and hovering reach it directly.
    m_checkTitle->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    labelRow->addWidget(m_checkTitle, 0, Qt::AlignVCenter);
    labelRow->addStretch(1);
    checkRow->addWidget(m_check);
    checkRow->addStretch(1);
    m_status = textLabel({}, 11, QFont::Normal, Foreground::tertiary, checkLine);
    checkRow->addWidget(m_status);
    check->addWidget(checkLine);
    stack->addWidget(check);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Automatic Updates"), this));
    auto *automatic = new SettingsCard(this);
    m_checks = new SwitchToggle(QStringLiteral("Check for updates automatically"));
    automatic->addWidget(settingsRow(QStringLiteral("Check for updates automatically"),
                                     QStringLiteral("Periodically check for updates in the "
                                                    "background"),
                                     m_checks));
    automatic->addDivider(8);
    m_downloads = new SwitchToggle(QStringLiteral("Download updates automatically"));
    m_downloadsRow =
        settingsRow(QStringLiteral("Download updates automatically"),
                    QStringLiteral("Download updates as soon as they are available"), m_downloads);
    // One effect on the whole row dims its title, description and switch together; the row owns
    // the effect once it is set.
    m_downloadsOpacity = new QGraphicsOpacityEffect(m_downloadsRow);
    m_downloadsRow->setGraphicsEffect(m_downloadsOpacity);
    automatic->addWidget(m_downloadsRow);
    stack->addWidget(automatic);

    stack->addWidget(settingsSectionHeader(QStringLiteral("About Updates"), this));
    auto *about = new SettingsCard(this);
    // The first text is empty because refresh() fills it from the model. It writes to index 0 of
    // m_about, so this line has to stay first.
    const std::pair<QString, QString> lines[] = {
        {QStringLiteral("lock.shield"), QString()},
        {QStringLiteral("checkmark.seal"), QStringLiteral("All updates are signed and verified")},
        {QStringLiteral("hand.raised"), QStringLiteral("Your data never leaves your device")},
    };
    for (const auto &[symbol, text] : lines) {
        // m_about grows at the end of each pass, so it is empty on the first one alone: three
        // lines get two dividers, none above the first.
        if (!m_about.empty())
            about->addDivider(4);
        auto *line = new QWidget(about);
        QHBoxLayout *row = hStack(line, 8, QMargins(0, 4, 0, 4));
        row->addWidget(symbolLabel(symbol, 14, line), 0, Qt::AlignTop);
        QLabel *words = textLabel(text, 13, QFont::Normal, line);
        words->setWordWrap(true);
        row->addWidget(words, 1);
        m_about.push_back(words);
        about->addWidget(line);
    }
    stack->addWidget(about);

    connect(m_check, &QAbstractButton::clicked, &m_model, &SettingsViewModel::checkForUpdates);
    connect(m_checks, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.setAutomaticChecks(on); });
    connect(m_downloads, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.setAutomaticDownloads(on); });
    connect(&m_model, &SettingsViewModel::updatesChanged, this, &UpdatesPane::refresh);
    // The stored switch values are loaded before the first refresh() reads them. That call must
    // also come after the loop above, since it indexes m_about.
    m_model.loadUpdateSwitches();
    refresh();
}

QWidget *UpdatesPane::checkSpinner() const
{
    return m_spinner;
}

double UpdatesPane::automaticDownloadsOpacity() const
{
    return m_downloadsOpacity->opacity();
}

// Indexes 0 to 2 give a label; -1 or 3 gives null.
QLabel *UpdatesPane::aboutLabel(int index) const
{
    return index >= 0 && std::size_t(index) < m_about.size() ? m_about[std::size_t(index)]
                                                             : nullptr;
}

void UpdatesPane::refresh()
{
    const SettingsViewModel::UpdatesPaneState state = m_model.updatesState();
    m_version->setText(state.versionTitle);
    m_build->setText(state.buildTitle);
    const QString title =
        state.checking ? QStringLiteral("Checking...") : QStringLiteral("Check for Updates");
    m_checkTitle->setText(title);
    m_check->setAccessibleName(title);
    m_spinner->setVisible(state.checking);
    // A push button works out its size from its own text and icon, which are unset here, and not
    // from a layout inside it. The minimum is therefore taken from the layout, after the title and
    // the spinner's visibility are set, as a hidden spinner takes no room.
    m_check->setMinimumSize(m_check->layout()->sizeHint());
    m_check->setEnabled(state.checkEnabled);
    m_status->setText(state.statusText);
    {
        // setChecked() emits toggled when the value changes, and that would send the model's own
        // value back to it as if the user had flipped the switch.
        const QSignalBlocker quiet(m_checks);
        m_checks->setChecked(m_model.automaticChecks());
    }
    m_checks->setEnabled(state.automaticChecksEnabled);
    {
        const QSignalBlocker quiet(m_downloads);
        m_downloads->setChecked(m_model.automaticDownloads());
    }
    m_downloadsRow->setEnabled(state.automaticDownloadsEnabled);
    m_downloadsOpacity->setOpacity(state.automaticDownloadsOpacity);
    m_about[0]->setText(state.aboutFirstLine);
}

} // namespace quenla
