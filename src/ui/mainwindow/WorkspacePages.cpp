/*
 * Builds three simple pages: a title with a notice, a list of recordings, and a view of one
 * recording. The two history pages keep their own copies of the records given to setRecords() and
 * setRecord(), and their buttons change nothing themselves: they emit signals for the owner to act
 * on. Until a record is set or a row is current, the buttons that need one emit nothing.
 */
#include "ui/mainwindow/WorkspacePages.h"

#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/mainwindow/PickerGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    return QuenlaDesign::textLabel(text, QuenlaDesign::TextRole::title3, QFont::DemiBold,
                                   QuenlaDesign::Foreground::primary, parent);
}

QLabel *secondaryLine(const QString &text, QWidget *parent)
{
    QLabel *label = QuenlaDesign::textLabel(text, QuenlaDesign::TextRole::body,
                                            QuenlaDesign::Foreground::secondary, parent);
    label->setWordWrap(true);
    return label;
}

} // namespace

PlaceholderPage::PlaceholderPage(const QString &title, QWidget *parent)
    : QWidget(parent)
    , m_title(heading(title, this))
{
    setObjectName(QStringLiteral("PlaceholderPage"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(8);
    layout->addWidget(m_title);
    layout->addWidget(
        secondaryLine(QStringLiteral("This workspace is not available in this build yet."), this));
    layout->addStretch(1);
}

QString PlaceholderPage::title() const
{
    return m_title->text();
}

HistoryBrowserPage::HistoryBrowserPage(QWidget *parent)
    : QWidget(parent)
    , m_list(new QListWidget(this))
{
    setObjectName(QStringLiteral("HistoryBrowser"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 28, 32, 28);
    layout->setSpacing(12);
    auto *top = new QHBoxLayout;
    top->addWidget(heading(QStringLiteral("History"), this), 1);
    auto *restore =
        new QuenlaButton(QStringLiteral("Restore"), QuenlaButtonStyle::Variant::secondary, this);
    auto *closeButton =
        new QuenlaButton(QStringLiteral("Close"), QuenlaButtonStyle::Variant::ghost, this);
    top->addWidget(restore);
    top->addWidget(closeButton);
    layout->addLayout(top);
    layout->addWidget(m_list, 1);

    // The click has made its row current by the time itemClicked arrives, so current() finds the
    // clicked record. It returns a copy, which stays valid if a slot replaces the records during
    // the emit.
    connect(m_list, &QListWidget::itemClicked, this, [this] {
        if (auto record = current())
            emit selectRecord(*record);
    });
    connect(restore, &QPushButton::clicked, this, [this] {
        if (auto record = current())
            emit regenerate(*record);
    });
    // This is the page's own close signal, which hides QWidget::close(), so the click asks the
    // owner to leave the page and does not close the widget.
    connect(closeButton, &QPushButton::clicked, this, &HistoryBrowserPage::close);
}

void HistoryBrowserPage::setRecords(const std::vector<GenerationRecord> &records)
{
    // Refilling the list would drop the current row, so an unchanged set of records leaves it
    // alone.
    if (records == m_records)
        return;
    m_records = records;
    m_list->clear();
    // Items are added in the order of m_records, so row 2 is m_records[2]; current() relies on
    // this.
    for (const GenerationRecord &record : m_records) {
        // simplified() folds line breaks and runs of spaces, so a text of several lines takes one
        // line above the model and voice.
        m_list->addItem(record.text.simplified() + QStringLiteral("\n") + record.modelName +
                        QStringLiteral(" \u00B7 ") + record.voiceLabel);
    }
}

std::optional<GenerationRecord> HistoryBrowserPage::current() const
{
    const int row = m_list->currentRow();
    // currentRow() is -1 when no row is current, as after the list was cleared, and then there is
    // no record to give.
    if (row < 0 || row >= int(m_records.size()))
        return std::nullopt;
    return m_records[size_t(row)];
}

HistoryPlayerPage::HistoryPlayerPage(QWidget *parent)
    : QWidget(parent)
    , m_back(new QPushButton(this))
    , m_text(new QLabel(this))
    , m_details(secondaryLine(QString(), this))
{
    setObjectName(QStringLiteral("HistoryPlayer"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 20, 32, 28);
    layout->setSpacing(12);
    m_back->setFlat(true);
    m_back->setIcon(
        glyphIcon(PickerGlyph::Kind::chevronLeft, 14, palette().color(QPalette::ButtonText)));
    m_back->setCursor(Qt::PointingHandCursor);
    layout->addWidget(m_back, 0, Qt::AlignLeft);
    m_text->setWordWrap(true);
    QuenlaDesign::selectableByMouse(m_text);
    m_text->setFont(QuenlaDesign::font(QuenlaDesign::TextRole::callout));
    layout->addWidget(m_text);
    layout->addWidget(m_details);
    auto *buttons = new QHBoxLayout;
    auto *play =
        new QuenlaButton(QStringLiteral("Play"), QuenlaButtonStyle::Variant::primary, this);
    auto *regenerate =
        new QuenlaButton(QStringLiteral("Regenerate"), QuenlaButtonStyle::Variant::secondary, this);
    buttons->addWidget(play);
    buttons->addWidget(regenerate);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(m_back, &QPushButton::clicked, this, &HistoryPlayerPage::close);
    connect(play, &QPushButton::clicked, this, [this] {
        // this-> is needed, since the local button variable play hides the signal of the same
        // name.
        if (m_record)
            emit this->play(*m_record);
    });
    connect(regenerate, &QPushButton::clicked, this, [this] {
        if (m_record)
            emit this->regenerate(*m_record);
    });
}

void HistoryPlayerPage::setRecord(const GenerationRecord &record, const QString &backButtonTitle)
{
    // Play and Regenerate send this copy, so the page does not depend on the caller's record
    // staying alive.
    m_record = record;
    m_back->setText(backButtonTitle);
    m_text->setText(record.text);
    // The time is rounded to one decimal place: 2.34 seconds gives "2.3s gen".
    m_details->setText(record.modelName + QStringLiteral(" \u00B7 ") + record.voiceLabel +
                       QString::asprintf(" \u00B7 %.1fs gen", record.generationTimeSeconds));
}

} // namespace quenla
