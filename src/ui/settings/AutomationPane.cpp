/*
 * Builds the automation settings as cards of rows and ties their controls to a SettingsViewModel.
 * A click or toggle goes to the model, and the model's change signals run refresh(), which writes
 * the current state back into the widgets. The pane keeps no setting of its own, only the widgets
 * and the command texts. The commands and the documentation address are read once, during
 * construction. The model is held by reference and must outlive the pane.
 */
#include "ui/settings/AutomationPane.h"

#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/SwitchToggle.h"
#include "ui/settings/SettingsLayout.h"
#include "workspace/settings/SettingsViewModel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quenla {

using namespace QuenlaDesign;

AutomationPane::AutomationPane(SettingsViewModel &model, OpenURL openURL, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_openURL(std::move(openURL))
{
    QVBoxLayout *stack = settingsPaneStack(this);

    auto *access = new SettingsCard(this);
    m_automation = new SwitchToggle(QStringLiteral("Allow local automation"));
    access->addWidget(settingsRow(QStringLiteral("Allow local automation"),
                                  QStringLiteral("Let the Quenla CLI and connected AI tools "
                                                 "generate audio on this computer"),
                                  m_automation));
    // The label starts empty; refresh() gives it a text and shows it only while the model reports
    // a refusal.
    m_refusal = textLabel(QString(), 11, QFont::Medium, access);
    m_refusal->setWordWrap(true);
    selectableByMouse(m_refusal);
    setTextColor(m_refusal, QuenlaDesign::Colors::error());
    access->addWidget(m_refusal);
    access->addDivider();
    auto *note = new QWidget(access);
    QHBoxLayout *noteRow = hStack(note, 10, QMargins(0, 4, 0, 4));
    auto *lock = new QLabel(note);
    lock->setPixmap(QuenlaIcons::pixmap(QStringLiteral("lock.shield.fill"),
                                        QuenlaDesign::Colors::success(), 14, devicePixelRatioF()));
    noteRow->addWidget(lock, 0, Qt::AlignTop);
    QLabel *noteText = textLabel(
        QStringLiteral("Requests stay on this computer. Agent integrations can only read and "
                       "write files inside the workspace where they were started, and Quenla "
                       "never replaces an output unless you explicitly allow it."),
        11, QFont::Normal, Foreground::secondary, note);
    noteText->setWordWrap(true);
    noteRow->addWidget(noteText, 1);
    access->addWidget(note);
    stack->addWidget(access);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Command Line"), this));
    auto *cli = new SettingsCard(this);
    m_cliButton = new QPushButton;
    m_cliButton->setDefault(false);
    m_cliRow = settingsRow(model.cliTitle(),
                           QStringLiteral("Adds quenla to ~/.local/bin for Terminal, scripts, and "
                                          "agents"),
                           m_cliButton);
    cli->addWidget(m_cliRow);
    cli->addDivider();
    // commandRow() also appends to m_commands, so the order of these calls is the order of
    // commandRows(): this row first, then the agents.
    cli->addWidget(commandRow(QStringLiteral("Try it"), AutomationCommands::tryItCommand(), cli));
    stack->addWidget(cli);

    stack->addWidget(settingsSectionHeader(QStringLiteral("Connect an AI coding agent"), this));
    auto *agents = new SettingsCard(this);
    bool first = true;
    for (const AutomationCommands::Command &command : model.agentCommands()) {
        // The divider goes before every row but the first, so three commands get two dividers and
        // none hangs at the end of the card.
        if (!first)
            agents->addDivider();
        first = false;
        agents->addWidget(commandRow(command.title, command.command, agents));
    }
    stack->addWidget(agents);

    auto *footer = new QWidget(this);
    QHBoxLayout *footerRow = hStack(footer, 8);
    // Without an address no button is made, and documentationLink() returns null.
    if (const std::optional<QUrl> address = model.documentationURL()) {
        // A lone "&" would underline the space after it and take Alt+Space as the shortcut.
        m_documentation = new QPushButton(QStringLiteral("Open CLI && MCP documentation"), footer);
        m_documentation->setFlat(true);
        m_documentation->setCursor(Qt::PointingHandCursor);
        m_documentation->setFont(QuenlaDesign::font(TextRole::callout));
        m_documentation->setIcon(QuenlaIcons::icon(QStringLiteral("arrow.up.right.square"),
                                                   palette().color(QPalette::Link)));
        // A button draws its icon ahead of its text, so reversing the direction puts the arrow to
        // the right of the words.
        m_documentation->setLayoutDirection(Qt::RightToLeft);
        setTextColor(m_documentation, palette().color(QPalette::Link));
        m_documentation->setToolTip(address->toString());
        // The handler runs long after `address` has gone out of scope, so it captures a copy of
        // the URL.
        const QUrl target = *address;
        connect(m_documentation, &QAbstractButton::clicked, this, [this, target] {
            if (m_openURL)
                m_openURL(target);
        });
        footerRow->addWidget(m_documentation);
    }
    footerRow->addStretch(1);
    // The note wraps under itself in a narrow window rather than widen the pane past its column.
    QLabel *stay = textLabel(QStringLiteral("Quenla must stay installed where it is now"),
                             TextRole::caption, Foreground::tertiary, footer);
    stay->setWordWrap(true);
    stay->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footerRow->addWidget(stay, 1);
    stack->addWidget(footer);

    // toggled is sent for a change made by code as well as for the user's, which is why refresh()
    // has to silence the switch before setting it.
    connect(m_automation, &QAbstractButton::toggled, this,
            [this](bool on) { m_model.setAutomationEnabled(on); });
    connect(m_cliButton, &QAbstractButton::clicked, &m_model, &SettingsViewModel::installCLI);
    // All four signals share one handler that updates everything, so no signal needs to know which
    // widgets it touches.
    connect(&m_model, &SettingsViewModel::settingsChanged, this, &AutomationPane::refresh);
    connect(&m_model, &SettingsViewModel::cliInstalledChanged, this, &AutomationPane::refresh);
    connect(&m_model, &SettingsViewModel::copiedAutomationCommandChanged, this,
            &AutomationPane::refresh);
    connect(&m_model, &SettingsViewModel::automationRefusalChanged, this, &AutomationPane::refresh);
    // The signals tell only of later changes, so the first state has to be read here.
    refresh();
}

// Builds a row with the title above the command and a copy button beside them, and records it in
// m_commands so that refresh() can update its icon.
QWidget *AutomationPane::commandRow(const QString &title, const QString &command, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setAccessibleName(title);
    QHBoxLayout *layout = hStack(row, 12, QMargins(0, 6, 0, 6));
    auto *texts = new QWidget(row);
    QVBoxLayout *column = vStack(texts, 4);
    column->addWidget(textLabel(title, 13, QFont::Medium, texts));
    QLabel *text = textLabel(command, 10.5, QFont::Normal, Foreground::secondary, texts);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font comes with its own size, so the label's is carried over. pixelSize()
    // is -1 for a font sized in points, and 11 px is used then.
    mono.setPixelSize(text->font().pixelSize() > 0 ? text->font().pixelSize() : 11);
    // The font must be set before the height is capped below, since the cap is worked out from the
    // label's own metrics. A line spacing of 14 px gives 30 px.
    text->setFont(mono);
    selectableByMouse(text);
    text->setWordWrap(true);
    // At most two lines; the whole command is still what is copied.
    text->setMaximumHeight(text->fontMetrics().lineSpacing() * 2 + 2);
    // Ignoring the width hint lets the label take whatever room is left, so a long command cannot
    // widen the pane.
    text->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->setToolTip(command);
    column->addWidget(text);
    layout->addWidget(texts, 1);
    auto *copy = new QuenlaButton({}, QuenlaButtonStyle::Variant::secondary, row);
    copy->setToolTip(QStringLiteral("Copy command"));
    copy->setAccessibleName(QStringLiteral("Copy command: ") + title);
    copy->setIconSize(QSize(14, 14));
    layout->addWidget(copy, 0, Qt::AlignVCenter);
    // The button copies the string it captured and not the label's text, so wrapping or clipping
    // on screen does not affect it.
    connect(copy, &QAbstractButton::clicked, this,
            [this, command] { m_model.copyCommand(command); });
    // The command is stored beside its button because refresh() compares it with the one the model
    // says was copied.
    m_commands.push_back({command, text, copy});
    return row;
}

void AutomationPane::refresh()
{
    {
        // Without the blocker, setChecked() would send toggled, and the handler would hand the
        // model its own value back as if the user had chosen it.
        const QSignalBlocker quiet(m_automation);
        m_automation->setChecked(m_model.automationEnabled());
    }
    m_automation->setEnabled(!m_model.settingsLocked());
    const std::optional<QString> refusal = m_model.automationRefusal();
    // With no refusal the text and the accessible name are both emptied, so no old reason lingers
    // in the hidden label.
    m_refusal->setText(refusal.value_or(QString()));
    m_refusal->setAccessibleName(refusal.value_or(QString()));
    m_refusal->setVisible(refusal.has_value());
    setSettingsRowTitle(m_cliRow, m_model.cliTitle());
    m_cliButton->setText(m_model.cliButtonTitle());
    for (const CommandRow &row : m_commands) {
        // The state is worked out afresh for every row, so copying a second command ticks its
        // button and gives the first its copy icon back.
        const bool copied = m_model.copiedAutomationCommand() == row.command;
        const QString symbol = copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
        row.copy->setIcon(QuenlaIcons::icon(symbol));
        // The symbol's name is kept as a property too, so that which icon the button shows can be
        // read from it.
        row.copy->setProperty("copyIcon", symbol);
    }
}

} // namespace quenla
