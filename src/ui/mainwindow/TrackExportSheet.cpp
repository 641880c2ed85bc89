/*
 * Shows the file name and percentage of a running export in a window-modal dialog with a cancel
 * button. follow opens a sheet when the history reports an export and closes it when the history
 * reports none. While the sheet exists, a timer reads the progress from the history. Cancelling
 * only passes the request on, so closing still waits for the history's next report.
 */
#include "ui/mainwindow/TrackExportSheet.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "workspace/window/HistoryHandoff.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

namespace {

// The width of the content; with the padding on both sides the sheet is fixed at 380 + 2 * 22 =
// 424.
constexpr int kWidth = 380;
constexpr int kPadding = 22;
// The writing runs on another thread and only publishes a number: the sheet reads it this often.
constexpr int kPollMs = 100;

} // namespace

TrackExportSheet::TrackExportSheet(HistoryHandoff &history, QWidget *parent)
    : QDialog(parent)
    , m_history(history)
{
    setObjectName(QStringLiteral("TrackExportSheet"));
    setWindowTitle(QStringLiteral("Exporting Audio"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth + 2 * kPadding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(12);
    column->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Exporting Audio"), 15, QFont::DemiBold, this));
    m_file = QuenlaDesign::textLabel(QString(), 12, QFont::Normal,
                                     QuenlaDesign::Foreground::secondary, this);
    m_file->setWordWrap(true);
    column->addWidget(m_file);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 100);
    m_bar->setAccessibleName(QStringLiteral("Export progress"));
    column->addWidget(m_bar);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setDefault(true);
    connect(m_cancel, &QPushButton::clicked, this, &TrackExportSheet::reject);
    buttons->addWidget(m_cancel);
    column->addLayout(buttons);

    m_poll.setInterval(kPollMs);
    connect(&m_poll, &QTimer::timeout, this, &TrackExportSheet::refresh);
    m_poll.start();
    // Fills in the name and progress before the sheet is first shown, instead of leaving them
    // blank until the first poll.
    refresh();
}

void TrackExportSheet::refresh()
{
    const auto &running = m_history.trackExport();
    // A poll can come after the export has ended but before the sheet is gone; the last values
    // then stay.
    if (!running)
        return;
    const QString name = QFileInfo(running->destination).fileName();
    if (m_file->text() != name)
        m_file->setText(name);
    // Rounds down so that 100 appears only when the fraction reaches 1: 0.996 shows 99, where
    // rounding to nearest would show 100.
    const int percent = int(std::floor(running->progress.fraction() * 100));
    if (m_bar->value() != percent)
        m_bar->setValue(percent);
}

// Escape and the window's close button come here too, as QDialog sends both to reject. The base
// version is not called, since it would close the dialog.
void TrackExportSheet::reject()
{
    // The sheet stays until the export has ended, so that it never looks finished before it is.
    m_history.cancelTrackExport();
    m_cancel->setEnabled(false);
    m_cancel->setText(QStringLiteral("Cancelling\u2026"));
}

void TrackExportSheet::follow(HistoryHandoff &history, QWidget &window)
{
    // The pointer is shared so that it lasts from one signal to the next. It turns null when the
    // sheet is deleted, which lets the next export open a new one.
    auto sheet = std::make_shared<QPointer<TrackExportSheet>>();
    // With the window as context the connection ends when the window is destroyed, so the captured
    // reference to it is not used afterwards.
    QObject::connect(&history, &HistoryHandoff::trackExportChanged, &window,
                     [&history, &window, sheet] {
                         // The signal may come again during one export; an existing sheet is then
                         // kept.
                         if (history.trackExport() && !*sheet) {
                             *sheet = new TrackExportSheet(history, &window);
                             (*sheet)->open();
                             (*sheet)->cancelButton()->setFocus(Qt::OtherFocusReason);
                         } else if (!history.trackExport() && *sheet) {
                             // QDialog::done, not reject: the export has already ended.
                             (*sheet)->done(QDialog::Accepted);
                             (*sheet)->deleteLater();
                         }
                     });
}

} // namespace quenla
