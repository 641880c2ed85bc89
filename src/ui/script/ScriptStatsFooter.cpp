#include "ui/script/ScriptStatsFooter.h"

#include "ui/design/Color.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/script/ScriptPopoverParts.h"
#include "ui/script/ScriptTextView.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quenla {

using namespace ScriptPopoverParts;
using QuenlaDesign::Foreground;

namespace {

// Qt 6.4 cannot ask a font for tabular digits; the desktop's interface fonts draw their digits
// at one width already.
QFont digitsFont(qreal size, QFont::Weight weight)
{
    return QuenlaDesign::systemFont(size, weight);
}

// The key of a hint line: bold monospaced letters.
QFont keyFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(11);
    font.setBold(true);
    return font;
}

QLabel *separator(QWidget *parent)
{
    return QuenlaDesign::textLabel(QStringLiteral("\u00B7"), 10.5, QFont::Normal,
                                   Foreground::quaternary, parent);
}

QWidget *hintRow(const QString &key, const QString &icon, const QString &body, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    if (!key.isEmpty()) {
        auto *label = QuenlaDesign::textLabel(key, 11, QFont::Bold, Foreground::primary, row);
        label->setFont(keyFont());
        label->setContentsMargins(6, 2, 6, 2);
        const QColor text = row->palette().color(QPalette::WindowText);
        label->setStyleSheet(
            QStringLiteral("QLabel { background: %1; border: 0.5px solid %2; "
                           "border-radius: 4px; }")
                .arg(QuenlaDesign::cssColor(QuenlaDesign::withOpacity(text, 0.08)),
                     QuenlaDesign::cssColor(QuenlaDesign::withOpacity(text, 0.15))));
        layout->addWidget(label);
    } else {
        auto *symbolBox =
            symbol(icon, 11, QuenlaDesign::foreground(Foreground::tertiary, row->palette()), row);
        symbolBox->setFixedWidth(18);
        symbolBox->setAlignment(Qt::AlignCenter);
        layout->addWidget(symbolBox);
    }
    layout->addWidget(QuenlaDesign::textLabel(body, 12, QFont::Normal, Foreground::tertiary, row));
    layout->addStretch(1);
    return row;
}

} // namespace

ScriptStatsFooter::ScriptStatsFooter(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScriptStatsFooter"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 6, 16, 6);
    row->setSpacing(10);
    auto *length = new QHBoxLayout;
    length->setSpacing(4);
    length->addWidget(symbol(QStringLiteral("clock"), 9,
                             QuenlaDesign::foreground(Foreground::secondary, palette()), this));
    m_length = QuenlaDesign::textLabel(QString(), 10.5, QFont::Medium, Foreground::secondary, this);
    m_length->setFont(digitsFont(10.5, QFont::Medium));
    length->addWidget(m_length);
    row->addLayout(length);
    row->addWidget(separator(this));
    m_words = QuenlaDesign::textLabel(QString(), 10.5, QFont::Normal, Foreground::secondary, this);
    m_words->setFont(digitsFont(10.5, QFont::Normal));
    row->addWidget(m_words);

    m_tagsGroup = new QWidget(this);
    auto *tags = new QHBoxLayout(m_tagsGroup);
    tags->setContentsMargins(0, 0, 0, 0);
    tags->setSpacing(10);
    tags->addWidget(separator(m_tagsGroup));
    m_tags = new QToolButton(m_tagsGroup);
    m_tags->setText(QStringLiteral("Tags"));
    m_tags->setAccessibleName(QStringLiteral("Tags"));
    m_tags->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_tags->setIcon(QuenlaIcons::icon(QStringLiteral("text.badge.star")));
    m_tags->setFont(QuenlaDesign::systemFont(10.5, QFont::Medium));
    m_tags->setAutoRaise(true);
    connect(m_tags, &QToolButton::clicked, this, &ScriptStatsFooter::tagsClicked);
    tags->addWidget(m_tags);
    row->addWidget(m_tagsGroup);

    m_speakersGroup = new QWidget(this);
    auto *speakers = new QHBoxLayout(m_speakersGroup);
    speakers->setContentsMargins(0, 0, 0, 0);
    speakers->setSpacing(10);
    speakers->addWidget(separator(m_speakersGroup));
    m_chips = new QHBoxLayout;
    m_chips->setSpacing(8);
    speakers->addLayout(m_chips);
    row->addWidget(m_speakersGroup);
    row->addStretch(1);

    m_warning = new QWidget(this);
    auto *warning = new QHBoxLayout(m_warning);
    warning->setContentsMargins(0, 0, 0, 0);
    warning->setSpacing(4);
    const QColor orange(0xFF, 0x95, 0x00);
    warning->addWidget(
        symbol(QStringLiteral("exclamationmark.triangle.fill"), 9, orange, m_warning));
    auto *warningText =
        QuenlaDesign::textLabel(QStringLiteral("Tags only render with Chatterbox or Fish voices"),
                                10, QFont::Normal, m_warning);
    QPalette warningPalette = warningText->palette();
    warningPalette.setColor(QPalette::WindowText, orange);
    warningText->setPalette(warningPalette);
    warning->addWidget(warningText);
    m_warning->setToolTip(QStringLiteral(
        "Switch to a Chatterbox or Fish Audio voice to hear expression tags take effect."));
    row->addWidget(m_warning);
}

void ScriptStatsFooter::refresh(const State &state)
{
    m_length->setText(QStringLiteral("\u2248") +
                      ScriptStatistics::formatDuration(state.stats.estimatedSeconds));
    m_words->setText(QString::number(state.stats.wordCount) + (state.stats.wordCount == 1
                                                                   ? QStringLiteral(" word")
                                                                   : QStringLiteral(" words")));
    m_tagsGroup->setVisible(state.tagCapable);
    m_tags->setToolTip(
        (QStringLiteral("Browse expression tags supported by ") + state.modelName).toHtmlEscaped());
    m_tags->setArrowType(Qt::NoArrow);
    m_tags->setText(QStringLiteral("Tags ") +
                    (state.tagBrowserOpen ? QStringLiteral("\u2303") : QStringLiteral("\u2304")));
    const bool speakers = state.cast.size() >= 2 && !state.stats.speakerWords.empty();
    m_speakersGroup->setVisible(speakers);
    QString chips;
    for (const auto &[id, words] : state.stats.speakerWords) {
        const auto speaker = std::find_if(state.cast.begin(), state.cast.end(),
                                          [&](const Speaker &s) { return id && s.id == *id; });
        chips += (speaker != state.cast.end() ? speaker->colorHex + speaker->name
                                              : QStringLiteral("Narrator")) +
                 QString::number(words) + u'\n';
    }
    if (speakers && chips != m_lastChips) {
        for (QLabel *label : m_chipLabels)
            delete label->parentWidget();
        m_chipLabels.clear();
        for (const auto &[id, words] : state.stats.speakerWords) {
            const auto speaker = std::find_if(state.cast.begin(), state.cast.end(),
                                              [&](const Speaker &s) { return id && s.id == *id; });
            const bool known = speaker != state.cast.end();
            auto *chip = new QWidget(m_speakersGroup);
            auto *layout = new QHBoxLayout(chip);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->setSpacing(4);
            layout->addWidget(
                dot(known ? Color::hex(speaker->colorHex) : QColor(Qt::gray), 5, chip));
            auto *label =
                QuenlaDesign::textLabel((known ? speaker->name : QStringLiteral("Narrator")) +
                                            u' ' + QString::number(words),
                                        10, QFont::Normal, Foreground::secondary, chip);
            label->setFont(digitsFont(10, QFont::Normal));
            layout->addWidget(label);
            m_chips->addWidget(chip);
            m_chipLabels.push_back(label);
        }
    }
    m_lastChips = speakers ? chips : QString();
    if (!speakers) {
        for (QLabel *label : m_chipLabels)
            delete label->parentWidget();
        m_chipLabels.clear();
    }
    m_warning->setVisible(state.hasUnsupportedTags);
}

QStringList ScriptStatsFooter::speakerChipTexts() const
{
    QStringList texts;
    for (QLabel *label : m_chipLabels)
        texts << label->text();
    return texts;
}

void ScriptStatsFooter::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QuenlaDesign::withOpacity(palette().color(QPalette::Button), 0.35));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawLine(rect().topLeft(), rect().topRight());
}

ScriptEmptyStateHint::ScriptEmptyStateHint(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ScriptEmptyStateHint"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(10);
    column->addWidget(QuenlaDesign::textLabel(QStringLiteral("Write a script"), 15, QFont::DemiBold,
                                              Foreground::secondary, this));
    auto *lines = new QVBoxLayout;
    lines->setSpacing(6);
    lines->addWidget(
        hintRow(QStringLiteral("/"), {}, QStringLiteral("insert a speaker pill"), this));
    m_tagLine = hintRow(QStringLiteral("["), {},
                        QStringLiteral("insert an expression tag like [chuckle] or [sigh] (shaped "
                                       "by Chatterbox / Fish voices)"),
                        this);
    lines->addWidget(m_tagLine);
    lines->addWidget(hintRow({}, QStringLiteral("text.alignleft"),
                             QStringLiteral("paste Speaker: blocks, or type narration for a single "
                                            "voice"),
                             this));
    column->addLayout(lines);
    column->addStretch(1);
}

void ScriptEmptyStateHint::setTagCapable(bool tagCapable)
{
    m_tagLine->setVisible(tagCapable);
}

void ScriptEmptyStateHint::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int left = int(std::lround(
        std::max((width() - ScriptTextView::kColumnWidth) * 0.5, ScriptTextView::kMinimumInset)));
    layout()->setContentsMargins(left, int(ScriptTextView::kTopInset), 24, 0);
}

} // namespace quenla
