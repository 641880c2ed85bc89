/*
 * Builds the export sheet's widgets once, then redraws them from ProjectExportController, which
 * holds the state. A click or toggle calls the controller, and its changed signal brings control
 * back to refresh(), which sets texts, checks, visibility and enabling together. Cancel, Escape
 * and the window's close button all lead to the controller's dismiss(), so it decides whether the
 * sheet may go. The replace question takes the same route: the controller asks through a callback
 * and gets a yes or no.
 */
#include "ui/projects/export/ProjectExportSheet.h"

#include "ui/design/Spinner.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quenla {

using QuenlaDesign::Foreground;
using Format = ProjectExportService::Format;

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    return QuenlaDesign::textLabel(text, 11, QFont::DemiBold, Foreground::secondary, parent);
}

QCheckBox *makeSwitch(const QString &text, QWidget *parent)
{
    auto *box = new QCheckBox(text, parent);
    box->setFont(QuenlaDesign::systemFont(12, QFont::Normal));
    return box;
}

} // namespace

ProjectExportSheet::ProjectExportSheet(Script script, QUuid projectID,
                                       ProjectExportController::Collaborators collaborators,
                                       std::function<void()> onDismiss, QWidget *parent)
    : QDialog(parent)
{
    // Must be filled in before the collaborators are moved into the controller below. The callback
    // captures the sheet, which owns that controller.
    if (!collaborators.confirmReplace) {
        collaborators.confirmReplace = [this](const QStringList &names,
                                              std::function<void(bool)> answer) {
            askReplace(names, std::move(answer));
        };
    }
    // Copied first, because the script is moved away in the next statement and both titles still
    // need its name.
    const QString name = script.name;
    m_controller = std::make_unique<ProjectExportController>(
        std::move(script), projectID, std::move(collaborators), std::move(onDismiss));

    setObjectName(QStringLiteral("ProjectExportSheet"));
    setWindowTitle(QStringLiteral("Export ") + name);
    setWindowModality(Qt::WindowModal);
    // 390 + 2 * 22 = 434 pixels. Only the width is fixed, which leaves the height to adjustSize()
    // in refresh().
    setFixedWidth(kContentWidth + 2 * kPadding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(18);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    m_title = QuenlaDesign::textLabel(QStringLiteral("Export ") + name, 14, QFont::DemiBold, this);
    m_title->setWordWrap(true);
    header->addWidget(m_title);
    auto *subline = QuenlaDesign::textLabel(
        QStringLiteral(
            "Save your audio, with an optional transcript, chapter list, or individual clips."),
        11, QFont::Normal, Foreground::secondary, this);
    subline->setWordWrap(true);
    header->addWidget(subline);
    column->addLayout(header);

    m_formatGroup = new QWidget(this);
    auto *format = new QVBoxLayout(m_formatGroup);
    format->setContentsMargins(0, 0, 0, 0);
    format->setSpacing(8);
    format->addWidget(heading(QStringLiteral("Format"), m_formatGroup));
    // The buttons get a container of their own so that assistive technologies have a named group
    // around the two formats.
    auto *choices = new QWidget(m_formatGroup);
    choices->setAccessibleName(QStringLiteral("Audio format"));
    auto *choiceColumn = new QVBoxLayout(choices);
    choiceColumn->setContentsMargins(0, 0, 0, 0);
    m_wav = new QRadioButton(QStringLiteral("WAV (lossless)"), choices);
    m_m4a = new QRadioButton(QStringLiteral("M4A (AAC)"), choices);
    auto *group = new QButtonGroup(choices);
    group->addButton(m_wav);
    group->addButton(m_m4a);
    choiceColumn->addWidget(m_wav);
    choiceColumn->addWidget(m_m4a);
    format->addWidget(choices);
    column->addWidget(m_formatGroup);
    // One choice toggles both buttons, one off and one on. Acting only on the "on" signal sends
    // the controller a single setFormat().
    connect(m_wav, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_controller->setFormat(Format::wav);
    });
    connect(m_m4a, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            m_controller->setFormat(Format::m4a);
    });

    // The row's text and visibility are set in refresh(); it starts with an empty label.
    m_noticeRow = new QWidget(this);
    auto *notice = new QHBoxLayout(m_noticeRow);
    notice->setContentsMargins(0, 0, 0, 0);
    notice->setSpacing(6);
    m_noticeIcon = new QLabel(m_noticeRow);
    m_noticeIcon->setPixmap(QuenlaIcons::pixmap(
        QStringLiteral("waveform"), QuenlaDesign::foreground(Foreground::secondary, palette()), 12,
        devicePixelRatioF()));
    notice->addWidget(m_noticeIcon, 0, Qt::AlignTop);
    m_notice =
        QuenlaDesign::textLabel(QString(), 11, QFont::Normal, Foreground::secondary, m_noticeRow);
    m_notice->setWordWrap(true);
    notice->addWidget(m_notice, 1);
    column->addWidget(m_noticeRow);

    m_includeGroup = new QWidget(this);
    auto *include = new QVBoxLayout(m_includeGroup);
    include->setContentsMargins(0, 0, 0, 0);
    include->setSpacing(8);
    include->addWidget(heading(QStringLiteral("Include"), m_includeGroup));
    m_transcript = makeSwitch(QStringLiteral("Transcript (.txt)"), m_includeGroup);
    m_markers = makeSwitch(QStringLiteral("Chapter markers (.csv)"), m_includeGroup);
    m_clips = makeSwitch(QStringLiteral("Separate clip files"), m_includeGroup);
    m_clips->setToolTip(
        QStringLiteral("Create a sibling folder with every clip rendered separately."));
    for (QCheckBox *box : {m_transcript, m_markers, m_clips})
        include->addWidget(box);
    column->addWidget(m_includeGroup);
    // The switches keep no state of their own: each passes its new value on, and refresh() sets it
    // again from the controller.
    connect(m_transcript, &QCheckBox::toggled, this,
            [this](bool on) { m_controller->setIncludeTranscript(on); });
    connect(m_markers, &QCheckBox::toggled, this,
            [this](bool on) { m_controller->setIncludeMarkers(on); });
    connect(m_clips, &QCheckBox::toggled, this,
            [this](bool on) { m_controller->setIncludeSeparateClips(on); });

    m_errorRegion = new QWidget(this);
    auto *error = new QVBoxLayout(m_errorRegion);
    error->setContentsMargins(0, 0, 0, 0);
    error->setSpacing(8);
    m_error = QuenlaDesign::textLabel(QString(), 11, QFont::Normal, m_errorRegion);
    QuenlaDesign::setTextColor(m_error, QuenlaDesign::Colors::error());
    m_error->setWordWrap(true);
    // Lets the user select and copy the failure's text, with the mouse or the keyboard.
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    error->addWidget(m_error);
    m_reveal = new QPushButton(QStringLiteral("Reveal Exported Audio"), m_errorRegion);
    // Push buttons in a dialog are auto-default and would take over Return when focused. Turning
    // that off here and on Cancel keeps Return with Export.
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, [this] { m_controller->revealExportedAudio(); });
    error->addWidget(m_reveal, 0, Qt::AlignLeft);
    column->addWidget(m_errorRegion);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_controller->dismiss(); });
    buttons->addWidget(m_cancel);
    m_export = new QPushButton(this);
    // Return presses the default button, and only while it is enabled.
    m_export->setDefault(true);
    // Lies inside the export button as its child. Mouse events pass through it, so the button
    // under it still gets the hover and the clicks.
    m_busyLabel = new QWidget(m_export);
    m_busyLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *busy = new QHBoxLayout(m_busyLabel);
    busy->setContentsMargins(12, 0, 12, 0);
    busy->setSpacing(6);
    m_spinner = new Spinner(12, m_busyLabel);
    busy->addWidget(m_spinner);
    m_busyText = QuenlaDesign::textLabel(QString(), 13, QFont::Normal, m_busyLabel);
    busy->addWidget(m_busyText);
    // A layout on the button itself keeps the spinner and its text centred at whatever width the
    // button has.
    auto *overlay = new QHBoxLayout(m_export);
    overlay->setContentsMargins(0, 0, 0, 0);
    overlay->addWidget(m_busyLabel, 0, Qt::AlignCenter);
    connect(m_export, &QPushButton::clicked, this,
            [this] { m_controller->chooseDestinationAndExport(); });
    buttons->addWidget(m_export);
    column->addLayout(buttons);

    // Connected once all the widgets exist, since refresh() touches nearly every one of them. The
    // direct call after it draws the first state without waiting for a change.
    connect(m_controller.get(), &ProjectExportController::changed, this,
            &ProjectExportSheet::refresh);
    refresh();
}

ProjectExportSheet::~ProjectExportSheet() = default;

// Sets everything from the controller's present state and relies on nothing from the previous
// call, so it can run after any change.
void ProjectExportSheet::refresh()
{
    const ProjectExportController &c = *m_controller;
    const bool idle = c.isIdle();
    // setChecked() emits toggled only when the state changes, so repeating the current one sends
    // nothing back to the controller. An exclusive group refuses to uncheck its checked button:
    // going from WAV to M4A, the first call leaves WAV on and the second moves the mark.
    m_wav->setChecked(c.format() == Format::wav);
    m_m4a->setChecked(c.format() == Format::m4a);
    m_formatGroup->setEnabled(idle);

    // Missing audio takes precedence over a running export. When neither holds, the old text stays
    // in the label, but the row is hidden below.
    if (!c.hasAudio()) {
        m_notice->setText(QStringLiteral("There is no audio to export yet. Close this sheet, then "
                                         "Generate Script or use Add Media in the timeline."));
        m_noticeIcon->show();
    } else if (c.isExporting()) {
        m_notice->setText(
            QStringLiteral("Saving your files. This sheet stays open until export finishes."));
        m_noticeIcon->hide();
    }
    m_noticeRow->setVisible(!c.hasAudio() || c.isExporting());

    m_transcript->setChecked(c.includeTranscript());
    m_markers->setChecked(c.includeMarkers());
    m_clips->setChecked(c.includeSeparateClips());
    // Only the markers switch has a condition of its own. It can be used when there are markers
    // and the whole group is enabled; its check mark shows the controller's choice either way.
    m_markers->setEnabled(c.hasMarkers());
    m_markers->setToolTip(c.hasMarkers() ? QStringLiteral("Export marker names and times.")
                                         : QStringLiteral("Add timeline markers first."));
    m_includeGroup->setEnabled(idle);

    m_errorRegion->setVisible(c.errorMessage().has_value());
    m_error->setText(c.errorMessage().value_or(QString()));
    m_error->setAccessibleName(m_error->text());
    // The button sits inside the error region, so it appears only when there is an error message
    // as well as an exported path.
    m_reveal->setVisible(c.exportedAudioPath().has_value());

    m_cancel->setEnabled(idle);
    m_cancel->setToolTip(
        c.isExporting()
            ? QStringLiteral("Export is writing your files. Close this sheet after it finishes.")
            : QStringLiteral("Close export"));
    m_export->setEnabled(c.canExport());
    // Not being idle covers two states, the export itself and the choice of a location before it.
    // While idle this already holds the second text.
    const QString busyText = c.isExporting() ? QStringLiteral("Exporting\u2026")
                                             : QStringLiteral("Choose Location\u2026");
    m_busyText->setText(busyText);
    m_busyLabel->setVisible(!idle);
    // The busy label draws over an empty button of the same size as the idle one.
    m_export->setText(idle ? QStringLiteral("Export\u2026") : QString());
    m_export->setMinimumWidth(m_busyLabel->sizeHint().width());
    // The visible text is empty while busy, so the name has to be given separately.
    m_export->setAccessibleName(idle ? QStringLiteral("Export\u2026") : busyText);
    // Regions come and go: the sheet keeps its width and takes the height they need.
    adjustSize();
}

// Shows the names one to a line and reports the choice through answer. The sheet is the alert's
// parent, and m_question turns null by itself when the alert is deleted.
void ProjectExportSheet::askReplace(const QStringList &names, std::function<void(bool)> answer)
{
    auto *alert =
        new QuenlaAlert(QStringLiteral("Replace existing files?"), names.join(u'\n'), this);
    alert->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    alert->addButton(QStringLiteral("Replace"), QuenlaAlert::Role::destructive);
    m_question = alert;
    QPointer<QuenlaAlert> asked(alert);
    alert->ask([asked, answer = std::move(answer)](QAbstractButton *button) {
        // Only the Replace button means yes. Cancel, an ending without a button and an alert
        // already gone all answer false, so nothing is replaced without a clear choice.
        answer(asked && button && asked->role(button) == QuenlaAlert::Role::destructive);
    });
}

// Escape arrives here. QDialog::reject() is not called, so the dialog does not hide by itself; the
// controller decides.
void ProjectExportSheet::reject()
{
    m_controller->dismiss();
}

void ProjectExportSheet::closeEvent(QCloseEvent *event)
{
    // The window's close button is one more way out, and closes only what Cancel would.
    event->ignore();
    m_controller->dismiss();
}

} // namespace quenla
