/*
 * Builds a small dialog around one line edit and hands the cleaned text to its owner through
 * callbacks. The Save button's state and the commit both go through trimmedSpaces(), so they agree
 * on what counts as blank. Each edit runs that check again, and the Cancel button, Escape and the
 * window's close all meet in reject().
 */
#include "ui/projects/home/RenameProjectSheet.h"

#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

// Tab is a control character in Unicode, not a space separator, so it needs its own test; a line
// feed matches neither test.
bool isSpace(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

RenameProjectSheet::RenameProjectSheet(const QString &initialName, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Rename Project"));
    setWindowModality(Qt::WindowModal);
    setFixedWidth(kWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);
    layout->addWidget(
        QuenlaDesign::textLabel(QStringLiteral("Rename Project"), 14, QFont::DemiBold, this));

    m_name = new QLineEdit(initialName, this);
    m_name->setPlaceholderText(QStringLiteral("Project name"));
    m_name->setAccessibleName(QStringLiteral("Project name"));
    layout->addWidget(m_name);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setAutoDefault(false);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Return in the field presses the default button, so it commits exactly when Save can.
    m_save->setDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    layout->addLayout(buttons);

    connect(m_name, &QLineEdit::textChanged, this, &RenameProjectSheet::refreshSave);
    connect(m_save, &QPushButton::clicked, this, &RenameProjectSheet::commit);
    connect(m_cancel, &QPushButton::clicked, this, &RenameProjectSheet::reject);
    // The initial text was set before textChanged was connected, so the first check is made by
    // hand.
    refreshSave();
    m_name->selectAll();
    m_name->setFocus(Qt::OtherFocusReason);
    // The default button draws no focus of its own.
    FocusRing::install(this);
}

QString RenameProjectSheet::trimmedSpaces(const QString &text)
{
    // For " a b " start stops at 1 and end at 4, giving "a b". For blank text start reaches end
    // and the result is empty.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isSpace(text[start]))
        ++start;
    while (end > start && isSpace(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

void RenameProjectSheet::refreshSave()
{
    m_save->setEnabled(!trimmedSpaces(m_name->text()).isEmpty());
}

void RenameProjectSheet::commit()
{
    const QString name = trimmedSpaces(m_name->text());
    // Needed although Save is disabled for a blank name, since commit() is public.
    if (name.isEmpty())
        return;
    if (onSave)
        onSave(name);
}

void RenameProjectSheet::reject()
{
    // With onCancel set the base class is bypassed and the dialog stays open. The owner should end
    // it with accept() or done(), because close() on a visible dialog comes back here.
    if (onCancel)
        onCancel();
    else
        QDialog::reject();
}

} // namespace quenla
