/*
 * Builds a strip of flat pill buttons, one standing for no filter and one per model name, and
 * passes a click on as chipChosen without marking the clicked pill itself. setModels replaces the
 * buttons and ends in showChosen, which restyles those whose state differs. The model a button
 * stands for is kept on it as a dynamic property, so a caller answers a click by calling
 * showChosen with the new choice.
 */
#include "ui/history/HistoryModelChips.h"

#include "ui/design/DesignText.h"
#include "ui/design/FocusOrder.h"
#include "ui/design/QuenlaDesign.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using QuenlaDesign::TextRole;

QString chipStyle(bool selected, const QPalette &palette)
{
    const QColor fill = selected ? palette.color(QPalette::Highlight)
                                 : QuenlaDesign::foreground(Foreground::quaternary, palette);
    const QColor text = selected ? QColor(Qt::white) : palette.color(QPalette::WindowText);
    return QStringLiteral("QPushButton { border: none; border-radius: 11px; padding: 5px 10px;"
                          " background: %1; color: %2; }")
        .arg(fill.name(QColor::HexArgb), text.name(QColor::HexArgb));
}

} // namespace

HistoryModelChips::HistoryModelChips(QWidget *parent)
    : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    setFixedHeight(28);
    // Not a Tab stop of its own: each chip is one, and the strip follows them.
    setFocusPolicy(Qt::NoFocus);
    viewport()->setAutoFillBackground(false);
    m_strip = new QWidget(this);
    m_strip->setObjectName(QStringLiteral("HistoryChipStrip"));
    m_row = new QHBoxLayout(m_strip);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(6);
    m_row->addStretch(1);
    setWidget(m_strip);
}

void HistoryModelChips::setModels(const QStringList &models, const std::optional<QString> &chosen)
{
    // deleteLater leaves the old chips alive as children until the event loop runs, because a
    // chip's own click may still be on the stack here. Taking them out of the layout and hiding
    // them makes them vanish at once.
    for (auto *chip : m_strip->findChildren<QPushButton *>()) {
        m_row->removeWidget(chip);
        chip->hide();
        chip->deleteLater();
    }
    auto addChip = [this](const QString &label, std::optional<QString> model) {
        auto *chip = new QPushButton(label, m_strip);
        chip->setFlat(true);
        chip->setCursor(Qt::PointingHandCursor);
        // Only model chips get the property; its absence is how showChosen recognises "All".
        if (model)
            chip->setProperty("model", *model);
        // The last layout item is the stretch that keeps the chips to the left, so each chip goes
        // just before it: "All" at index 0, the first model at 1.
        m_row->insertWidget(m_row->count() - 1, chip);
        connect(chip, &QPushButton::clicked, this, [this, model] { emit chipChosen(model); });
    };
    addChip(QStringLiteral("All"), std::nullopt);
    for (const QString &model : models)
        addChip(model, model);
    // Chips made after the controls that follow the strip would come after them in the keyboard
    // order; they stand where the strip does.
    QuenlaDesign::placeInKeyboardOrderAfter(*this, *m_strip);
    showChosen(chosen);
}

void HistoryModelChips::showChosen(const std::optional<QString> &chosen)
{
    for (auto *chip : m_strip->findChildren<QPushButton *>()) {
        const bool selected = chip->property("model").isNull()
                                  ? !chosen
                                  : chosen == chip->property("model").toString();
        // A new chip reads as unselected, so the empty style sheet test is what gets new
        // unselected chips their first styling.
        if (chip->property("selected").toBool() != selected || chip->styleSheet().isEmpty()) {
            chip->setProperty("selected", selected);
            chip->setStyleSheet(chipStyle(selected, palette()));
            chip->setFont(
                QuenlaDesign::font(TextRole::caption2, selected ? QFont::DemiBold : QFont::Normal));
        }
    }
}

QStringList HistoryModelChips::labels() const
{
    QStringList labels;
    // Walks the layout, not the children, to get the shown order and to pass over chips awaiting
    // deletion. The stretch has no widget and is skipped.
    for (int i = 0; i < m_row->count(); ++i)
        if (auto *chip = qobject_cast<QPushButton *>(m_row->itemAt(i)->widget()))
            labels << chip->text();
    return labels;
}

} // namespace quenla
