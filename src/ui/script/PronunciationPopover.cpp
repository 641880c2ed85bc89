/*
 * Builds a small form of two text fields and reports what was typed through two callbacks. An edit
 * in either field runs canInsert again to set the Insert button, and insert asks canInsert once
 * more before handing the texts on. The button and the Return key therefore obey the same rule.
 * The callbacks are optional, and an unset one makes its action do nothing.
 */
#include "ui/script/PronunciationPopover.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/script/ScriptPopoverParts.h"
#include "ui/script/ScriptChipTints.h"
#include "workspace/script/ScriptStatistics.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ScriptPopoverParts;
using QuenlaDesign::Foreground;

namespace {

// The field is created under the popover and moves into the box here. The box is a child of the
// popover in turn, so the popover's own pointer to the field lasts as long as the popover does.
// The caption doubles as the accessible name, because nothing else ties the label to the field.
QWidget *group(const QString &caption, QLineEdit *field, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    column->addWidget(
        QuenlaDesign::textLabel(caption, 10, QFont::Normal, Foreground::secondary, box));
    field->setParent(box);
    field->setAccessibleName(caption);
    column->addWidget(field);
    return box;
}

} // namespace

PronunciationPopover::PronunciationPopover(Callbacks callbacks, QWidget *parent)
    : QWidget(parent)
    , m_callbacks(std::move(callbacks))
{
    setObjectName(QStringLiteral("PronunciationPopover"));
    setAccessibleName(QStringLiteral("Pronunciation hint"));
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(10);

    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    title->addStretch(1);
    title->addWidget(
        symbol(QStringLiteral("waveform.circle"), 12, ScriptChipTints::systemGreen(), this));
    title->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Pronunciation hint"), 12, QFont::DemiBold, this));
    title->addStretch(1);
    column->addLayout(title);

    m_display = new QLineEdit(this);
    m_display->setPlaceholderText(QStringLiteral("Siobhan"));
    column->addWidget(group(QStringLiteral("Word as written"), m_display, this));
    m_phonetic = new QLineEdit(this);
    m_phonetic->setPlaceholderText(QStringLiteral("SHIV-AWN"));
    column->addWidget(group(QStringLiteral("How to say it"), m_phonetic, this));
    auto *note = QuenlaDesign::textLabel(
        QStringLiteral(
            "The editor keeps the original spelling. The voice says the phonetic version."),
        10, QFont::Normal, Foreground::tertiary, this);
    note->setWordWrap(true);
    column->addWidget(note);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_insert = new QPushButton(QStringLiteral("Insert"), this);
    m_insert->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_insert);
    column->addLayout(buttons);

    // Shared by both fields, since either one can make the pair complete or incomplete.
    const auto refresh = [this] { m_insert->setEnabled(canInsert()); };
    connect(m_display, &QLineEdit::textChanged, this, refresh);
    connect(m_phonetic, &QLineEdit::textChanged, this, refresh);
    connect(m_insert, &QPushButton::clicked, this, &PronunciationPopover::insert);
    connect(m_cancel, &QPushButton::clicked, this, &PronunciationPopover::dismiss);
    onKeys(
        m_display, [this] { m_phonetic->setFocus(Qt::TabFocusReason); }, [this] { dismiss(); });
    // Return reaches insert without going through the button, so a disabled button does not stop
    // it; the check inside insert does.
    onKeys(
        m_phonetic, [this] { insert(); }, [this] { dismiss(); });
    // Focus given to the popover as a whole lands in the first field.
    setFocusProxy(m_display);
    // Run once by hand: the fields start empty without a textChanged, and the button would
    // otherwise start enabled.
    refresh();
}

// A field holding only spaces and tabs counts as blank.
bool PronunciationPopover::canInsert() const
{
    return !ScriptStatistics::trimmedSpacesAndTabs(m_display->text()).isEmpty() &&
           !ScriptStatistics::trimmedSpacesAndTabs(m_phonetic->text()).isEmpty();
}

void PronunciationPopover::insert()
{
    if (!canInsert() || !m_callbacks.onPick)
        return;
    // The fields keep what was typed, so the texts are trimmed again here: " Siobhan " is handed
    // on as "Siobhan".
    m_callbacks.onPick(ScriptStatistics::trimmedSpacesAndTabs(m_display->text()),
                       ScriptStatistics::trimmedSpacesAndTabs(m_phonetic->text()));
}

void PronunciationPopover::dismiss()
{
    if (m_callbacks.onDismiss)
        m_callbacks.onDismiss();
}

void PronunciationPopover::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Runs on each show, so a popover shown again starts in the first field wherever the focus was
    // before.
    m_display->setFocus(Qt::PopupFocusReason);
}

} // namespace quenla
