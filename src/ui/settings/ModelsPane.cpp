/*
 * Shows the speech models as rows in a card and asks before one is removed. The pane makes its
 * rows once, from the view model's list, and from then on only passes new records to them; a row
 * compares each record with the one it holds and redraws on a difference. Changes to the list go
 * to the rows by position, while progress goes just to the rows whose model is installing. A
 * button press travels the other way, as a model id, to the view model. A removal left pending
 * there opens the confirmation, whose answer goes back as confirm or cancel.
 */
#include "ui/settings/ModelsPane.h"

#include "ui/design/ClampedTextLabel.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaAlert.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/Spinner.h"
#include "ui/settings/SettingsLayout.h"
#include "workspace/settings/SettingsViewModel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

#include <cmath>

namespace quenla {

using namespace QuenlaDesign;

// Builds the parts for every state at once: size, waiting form, progress form, "Bundled" and the
// button. They stay empty until refresh() fills them and picks which to show, so a row needs one
// refresh() before it means anything.
SettingsModelRowView::SettingsModelRowView(QWidget *parent)
    : QWidget(parent)
{
    QVBoxLayout *outer = vStack(this, 0);
    m_divider = QuenlaDesign::divider(this);
    outer->addWidget(m_divider);
    auto *line = new QWidget(this);
    QHBoxLayout *row = hStack(line, 12, QMargins(0, 8, 0, 8));
    outer->addWidget(line);

    auto *names = new QWidget(line);
    QVBoxLayout *nameColumn = vStack(names, 3);
    m_name = textLabel({}, 13, QFont::Medium, names);
    // One line; a description longer than the row ends in an ellipsis instead of being cut off
    // at the row's edge, and its tooltip holds the whole of it.
    m_description = new ClampedTextLabel({}, 1, names);
    m_description->setFont(systemFont(11));
    m_description->setTextColor(foreground(Foreground::secondary, palette()));
    // With the width hint ignored, a long description cannot widen the row. The label takes
    // whatever width the stretch of the names column leaves it and shortens its text to fit.
    m_description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    nameColumn->addWidget(m_name);
    nameColumn->addWidget(m_description);
    row->addWidget(names, 1);

    m_size = textLabel({}, TextRole::caption, Foreground::tertiary, line);
    row->addWidget(m_size);

    m_waiting = new QWidget(line);
    m_waiting->setMaximumWidth(200);
    QHBoxLayout *waiting = hStack(m_waiting, 6);
    waiting->addWidget(new Spinner(12, m_waiting), 0, Qt::AlignVCenter);
    m_waitingPhase = textLabel({}, TextRole::caption2, Foreground::secondary, m_waiting);
    m_waitingPhase->setWordWrap(true);
    m_waitingPhase->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    waiting->addWidget(m_waitingPhase);
    row->addWidget(m_waiting);

    m_progress = new QWidget(line);
    // The full 200 points, so that a long name never squeezes the numbers.
    m_progress->setFixedWidth(200);
    QVBoxLayout *progress = vStack(m_progress, 3);
    m_progressPhase = textLabel({}, TextRole::caption2, Foreground::secondary, m_progress);
    m_progressPhase->setWordWrap(true);
    m_progressPhase->setAlignment(Qt::AlignRight);
    progress->addWidget(m_progressPhase);
    auto *barLine = new QWidget(m_progress);
    QHBoxLayout *barRow = hStack(barLine, 8);
    barRow->addStretch(1);
    m_bar = new QProgressBar(barLine);
    m_bar->setRange(0, kBarSteps);
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(80, 6);
    m_bar->setAccessibleName(QStringLiteral("Download progress"));
    barRow->addWidget(m_bar, 0, Qt::AlignVCenter);
    m_percent = textLabel({}, TextRole::caption2, QFont::Medium, Foreground::secondary, barLine);
    barRow->addWidget(m_percent);
    progress->addWidget(barLine);
    m_detail = textLabel({}, TextRole::caption2, Foreground::tertiary, m_progress);
    m_detail->setAlignment(Qt::AlignRight);
    progress->addWidget(m_detail);
    // The column keeps its height while the percent and detail come and go between records, so
    // that a progress record moves no other row.
    for (QWidget *optional :
         {static_cast<QWidget *>(m_percent), static_cast<QWidget *>(m_detail)}) {
        QSizePolicy policy = optional->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        optional->setSizePolicy(policy);
    }
    row->addWidget(m_progress);

    m_bundled = textLabel(QStringLiteral("Bundled"), TextRole::caption, Foreground::tertiary, line);
    m_bundled->setFixedWidth(60);
    m_bundled->setAlignment(Qt::AlignCenter);
    row->addWidget(m_bundled);

    m_button = new QuenlaButton({}, QuenlaButtonStyle::Variant::secondary, line);
    m_button->setFont(systemFont(11, QFont::Medium));
    m_button->setMinimumWidth(60);
    row->addWidget(m_button);
    // The id is read from m_row at the press, not captured here, because the row has no model yet
    // and a later refresh() may give it another.
    connect(m_button, &QAbstractButton::clicked, this, [this] { emit buttonPressed(m_row.id); });
}

// Stores the record and redraws from it, or returns at once when it equals the one already shown.
// An empty stored id marks a row not filled yet, which is drawn without the comparison.
void SettingsModelRowView::refresh(const SettingsModelRow &row)
{
    const bool first = m_row.id.isEmpty();
    if (!first && row == m_row)
        return;
    m_row = row;
    m_divider->setVisible(row.dividerAbove);
    m_name->setText(row.name);
    m_description->setText(row.description);
    m_description->setToolTip(row.description);

    using Status = SettingsModelRow::Status;
    // Size, waiting and progress exclude each other, as each is shown for one value of the status.
    // Texts are set on the hidden forms too, so none keeps words from an earlier record.
    m_size->setVisible(row.status == Status::size);
    m_size->setText(row.sizeText);
    m_waiting->setVisible(row.status == Status::waiting);
    m_progress->setVisible(row.status == Status::progress);
    m_waitingPhase->setText(row.phase);
    m_progressPhase->setText(row.phase);
    // The fraction runs from 0 to 1 and is scaled to the bar's 1000 steps: 0.4567 gives 456.7,
    // rounded to 457. QProgressBar ignores a value outside its range, so a fraction above 1 would
    // leave the bar where it was.
    m_bar->setValue(int(std::lround(row.fraction * kBarSteps)));
    m_percent->setVisible(row.percentText.has_value());
    m_percent->setText(row.percentText.value_or(QString()));
    // Has to follow setText(), since the hint is measured from the current text. It keeps the
    // layout from squeezing the number.
    m_percent->setMinimumWidth(m_percent->sizeHint().width());
    m_detail->setVisible(row.detailLine.has_value());
    m_detail->setText(row.detailLine.value_or(QString()));

    m_bundled->setVisible(row.bundledLabel);
    m_button->setVisible(!row.bundledLabel);
    m_button->setText(row.buttonTitle);
    // The model's name is added so that a screen reader can tell apart buttons that have the same
    // title in different rows.
    m_button->setAccessibleName(row.buttonTitle + u' ' + row.name);
    m_button->setEnabled(row.buttonEnabled);
}

// The card owns the row views as their Qt parent; m_rows only points to them, in the order of
// modelRows().
ModelsPane::ModelsPane(SettingsViewModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    QVBoxLayout *stack = settingsPaneStack(this);
    auto *card = new SettingsCard(this);
    stack->addWidget(card);
    for (const SettingsModelRow &row : model.modelRows()) {
        auto *view = new SettingsModelRowView(card);
        view->refresh(row);
        card->addWidget(view);
        m_rows.push_back(view);
        connect(view, &SettingsModelRowView::buttonPressed, &m_model,
                &SettingsViewModel::pressModelButton);
    }
    connect(&m_model, &SettingsViewModel::modelsChanged, this, &ModelsPane::refresh);
    connect(&m_model, &SettingsViewModel::modelProgressChanged, this, &ModelsPane::refreshProgress);
    connect(&m_model, &SettingsViewModel::pendingModelRemovalChanged, this,
            &ModelsPane::refreshConfirmation);
    // A removal may already be pending when the pane is built, and no signal would announce it
    // again.
    refreshConfirmation();
}

// Finds the view by the id of the record it last showed; null when no row has that id.
SettingsModelRowView *ModelsPane::row(const QString &modelID) const
{
    for (SettingsModelRowView *view : m_rows)
        if (view->row().id == modelID)
            return view;
    return nullptr;
}

std::vector<SettingsModelRowView *> ModelsPane::rows() const
{
    return m_rows;
}

void ModelsPane::refresh()
{
    // Each row redraws only when what it shows changed: a progress record of one model touches
    // that model's row alone.
    const std::vector<SettingsModelRow> rows = m_model.modelRows();
    // Records and views are paired by index, and the loop ends with the shorter of the two lists.
    for (std::size_t i = 0; i < rows.size() && i < m_rows.size(); ++i)
        m_rows[i]->refresh(rows[i]);
}

// Fetches a fresh record just for models being installed, so frequent progress signals don't
// rebuild the whole list. A row whose model yields no record stays as it is.
void ModelsPane::refreshProgress()
{
    for (SettingsModelRowView *view : m_rows)
        if (m_model.isInstalling(view->row().id))
            if (const std::optional<SettingsModelRow> row = m_model.modelRow(view->row().id))
                view->refresh(*row);
}

// Opens the alert for a pending removal. While m_confirmation is set, further signals return
// early, so a second alert never opens over the first.
void ModelsPane::refreshConfirmation()
{
    const std::optional<SpeechModelDescriptor> &pending = m_model.pendingModelRemoval();
    if (!pending || m_confirmation)
        return;
    m_confirmation = new QuenlaAlert(SettingsViewModel::removalTitle(*pending),
                                     SettingsViewModel::removalMessage(), this);
    QPushButton *remove =
        m_confirmation->addButton(QStringLiteral("Remove Model"), QuenlaAlert::Role::destructive);
    m_confirmation->addButton(QStringLiteral("Cancel"), QuenlaAlert::Role::cancel);
    // The pane can be destroyed before the answer arrives, for instance when another tab replaces
    // it. The guarded pointer is then null and the answer is dropped.
    QPointer<ModelsPane> self(this);
    m_confirmation->ask([self, remove](QAbstractButton *clicked) {
        if (!self)
            return;
        // Cleared before the model is told, because confirming or cancelling may signal a pending
        // change and lead back into refreshConfirmation(), which would ignore a new removal while
        // this pointer is set.
        self->m_confirmation = nullptr;
        // Any answer other than the remove button counts as a cancel.
        if (clicked == remove)
            self->m_model.confirmRemoval();
        else
            self->m_model.cancelRemoval();
    });
}

} // namespace quenla
