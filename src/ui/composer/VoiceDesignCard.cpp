#include "ui/composer/VoiceDesignCard.h"

#include "foundation/Text.h"
#include "ui/community/CardFrame.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/composer/PromptLibraryCard.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/design/FlowLayout.h"
#include "workspace/composer/VoiceDesignDefaults.h"
#include "workspace/composer/VoiceDesignRules.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

namespace {

constexpr int kPlaceholderCycleMs = 4500;
// The text insets of the prompt and preview editors; their placeholders start where typing does.
constexpr int kPromptInset = 14;
constexpr int kPreviewInset = 10;

// A rounded editor whose text sits `inset` points inside its 1-point border.
QPlainTextEdit *roundedEditor(const QString &name, int inset, QWidget *parent)
{
    auto *editor = new QPlainTextEdit(parent);
    editor->setObjectName(name);
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit#%1 { background: %2; border: 1px solid "
                                         "rgba(128,128,128,0.3); border-radius: 12px; }")
                              .arg(name, QApplication::palette().color(QPalette::Base).name()));
    editor->document()->setDocumentMargin(inset);
    // A voice description and its preview text never want a tab character.
    editor->setTabChangesFocus(true);
    return editor;
}

// Holds a placeholder laid over an editor at the editor's text inset; clicks pass to the editor.
QWidget *overlayHolder(QLabel *placeholder, const QMargins &inset, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    holder->setAttribute(Qt::WA_TransparentForMouseEvents);
    placeholder->setParent(holder);
    placeholder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(inset);
    layout->addWidget(placeholder);
    return holder;
}

} // namespace

VoiceDesignCard::VoiceDesignCard(ComposerHost *host, std::unique_ptr<VoiceDesignDefaults> defaults,
                                 QWidget *parent)
    : QScrollArea(parent)
    , m_host(host)
    , m_defaults(std::move(defaults))
    , m_inspirationOrderedIds(ComposerRules::libraryOrder())
{
    setObjectName(QStringLiteral("voiceDesignScroll"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The card's editors, library and chips are made when Voice Design first shows it: most
    // windows never do, and the first window's frame does not wait for them.
    hide();
}

VoiceDesignCard::~VoiceDesignCard() = default;

void VoiceDesignCard::writeText(const QString &text)
{
    m_host->setComposerText(text);
}

void VoiceDesignCard::writePrompt(const QString &prompt)
{
    m_host->updateCurrentPreferences(
        [prompt](SpeechModelPreferences &preferences) { preferences.voiceDesignPrompt = prompt; });
}

void VoiceDesignCard::startOver()
{
    writePrompt(QString());
    writeText(QString());
    m_isPreviewTextOpen = false;
    redraw();
}

void VoiceDesignCard::build()
{
    auto *holder = new QWidget(this);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(24, 2, 24, 12);
    auto *card = new CardFrame(18, holder);
    card->setObjectName(QStringLiteral("voiceDesignCard"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *editorArea = new QWidget(card);
    auto *grid = new QGridLayout(editorArea);
    grid->setContentsMargins(0, 0, 0, 0);
    m_promptEditor = roundedEditor(QStringLiteral("promptEditor"), kPromptInset, editorArea);
    QFont large = m_promptEditor->font();
    large.setPointSizeF(11.5);
    m_promptEditor->setFont(large);
    m_promptEditor->setMinimumHeight(132);
    m_promptEditor->setMaximumHeight(220);
    connect(m_promptEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updatingEditors)
            writePrompt(m_promptEditor->toPlainText());
    });
    grid->addWidget(m_promptEditor, 0, 0);
    m_promptPlaceholder = QuenlaDesign::pointTextLabel(QString(), 11.5, QFont::Normal,
                                                       Foreground::tertiary, editorArea);
    m_promptPlaceholder->setObjectName(QStringLiteral("promptPlaceholder"));
    m_promptPlaceholder->setWordWrap(true);
    grid->addWidget(overlayHolder(m_promptPlaceholder,
                                  QMargins(kPromptInset + 1, kPromptInset + 1, kPromptInset + 1, 0),
                                  editorArea),
                    0, 0, Qt::AlignTop);
    column->addWidget(editorArea);

    auto *hintRow = new QHBoxLayout;
    hintRow->setSpacing(8);
    m_promptStatus =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::secondary, card);
    m_promptStatus->setObjectName(QStringLiteral("promptStatus"));
    hintRow->addWidget(m_promptStatus);
    hintRow->addStretch(1);
    m_inspirationToggle =
        plainButton(QStringLiteral("Need inspiration?"), QStringLiteral("sparkles"), 9, card);
    m_inspirationToggle->setIconSize(QSize(11, 11));
    m_inspirationToggle->setObjectName(QStringLiteral("inspirationToggle"));
    m_inspirationToggle->setToolTip(QStringLiteral("Browse starter voices and descriptor chips"));
    QuenlaDesign::setForeground(m_inspirationToggle, Foreground::secondary);
    connect(m_inspirationToggle, &QToolButton::clicked, this, [this] {
        m_showInspirationPanel = !m_showInspirationPanel;
        if (m_showInspirationPanel)
            m_defaults->markInspirationOpened();
        redraw();
    });
    hintRow->addWidget(m_inspirationToggle);
    column->addLayout(hintRow);

    m_inspirationPanel = new QFrame(card);
    m_inspirationPanel->setObjectName(QStringLiteral("inspirationPanel"));
    m_inspirationPanel->setStyleSheet(
        QStringLiteral("#inspirationPanel { background: "
                       "rgba(128,128,128,0.06); border: 1px solid "
                       "rgba(128,128,128,0.2); border-radius: 14px; }"));
    auto *panel = new QVBoxLayout(m_inspirationPanel);
    panel->setContentsMargins(14, 14, 14, 14);
    panel->setSpacing(8);
    auto *title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("Prompt library"), 8.5,
                                                  QFont::DemiBold, Foreground::secondary,
                                                  m_inspirationPanel));
    m_libraryCount = QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::tertiary,
                                                  m_inspirationPanel);
    m_libraryCount->setObjectName(QStringLiteral("libraryCount"));
    title->addWidget(m_libraryCount);
    title->addStretch(1);
    QPushButton *surprise = chip(
        QStringLiteral("Surprise me"),
        QStringLiteral("Pick a random prompt, biased toward our favorites"), m_inspirationPanel);
    surprise->setObjectName(QStringLiteral("surpriseMeButton"));
    surprise->setIcon(QuenlaIcons::icon(QStringLiteral("dice")));
    surprise->setIconSize(QSize(11, 11));
    connect(surprise, &QPushButton::clicked, this, [this] {
        const auto drawn = VoiceDesignPromptLibrary::surpriseMe(
            m_state.currentPreferences.voiceDesignPrompt, m_filters.category, m_filters.tones);
        if (drawn)
            writePrompt(drawn->prompt);
    });
    title->addWidget(surprise);
    QPushButton *shuffle =
        chip(QStringLiteral("Shuffle"), QStringLiteral("Reorder the library"), m_inspirationPanel);
    shuffle->setObjectName(QStringLiteral("shuffleButton"));
    shuffle->setIcon(QuenlaIcons::icon(QStringLiteral("shuffle")));
    shuffle->setIconSize(QSize(11, 11));
    connect(shuffle, &QPushButton::clicked, this, [this] {
        std::shuffle(m_inspirationOrderedIds.begin(), m_inspirationOrderedIds.end(),
                     *QRandomGenerator::system());
        refreshLibrary();
    });
    title->addWidget(shuffle);
    panel->addLayout(title);
    m_categoryRow = new QWidget(m_inspirationPanel);
    new FlowLayout(6, m_categoryRow);
    panel->addWidget(m_categoryRow);
    m_toneRow = new QWidget(m_inspirationPanel);
    new QHBoxLayout(m_toneRow);
    m_toneRow->layout()->setContentsMargins(0, 0, 0, 0);
    m_toneRow->layout()->setSpacing(6);
    panel->addWidget(m_toneRow);
    m_libraryGrid = new QWidget(m_inspirationPanel);
    m_libraryGrid->setObjectName(QStringLiteral("libraryGrid"));
    auto *gridLayout = new QGridLayout(m_libraryGrid);
    gridLayout->setContentsMargins(0, 0, 0, 0);
    gridLayout->setHorizontalSpacing(8);
    gridLayout->setVerticalSpacing(8);
    panel->addWidget(m_libraryGrid);

    auto *divider = new QFrame(m_inspirationPanel);
    divider->setFrameShape(QFrame::HLine);
    panel->addWidget(divider);
    panel->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("Build a description"), 8.5,
                                                  QFont::DemiBold, Foreground::secondary,
                                                  m_inspirationPanel));
    for (const ComposerRules::PaletteRow &paletteRow : ComposerRules::buildPaletteRows()) {
        auto *rowLayout = new QHBoxLayout;
        rowLayout->setSpacing(10);
        QLabel *label = QuenlaDesign::pointTextLabel(paletteRow.label, 8, QFont::Normal,
                                                     Foreground::tertiary, m_inspirationPanel);
        label->setFixedWidth(64);
        rowLayout->addWidget(label, 0, Qt::AlignTop);
        auto *chips = new QWidget(m_inspirationPanel);
        auto *flow = new FlowLayout(5, chips);
        for (const ComposerRules::Qwen3Chip &descriptor : paletteRow.chips) {
            QPushButton *button = chip(
                descriptor.label, QStringLiteral("Insert at the end of the description"), chips);
            button->setObjectName(QStringLiteral("paletteChip"));
            connect(button, &QPushButton::clicked, this,
                    [this, insert = descriptor.insert, space = paletteRow.appendSpace] {
                        writePrompt(ComposerRules::appendingToPrompt(
                            m_state.currentPreferences.voiceDesignPrompt, insert, space));
                    });
            flow->addWidget(button);
        }
        rowLayout->addWidget(chips, 1);
        panel->addLayout(rowLayout);
    }
    m_characteristics = new QWidget(m_inspirationPanel);
    new QVBoxLayout(m_characteristics);
    m_characteristics->layout()->setContentsMargins(0, 0, 0, 0);
    m_characteristics->layout()->setSpacing(6);
    panel->addWidget(m_characteristics);
    column->addWidget(m_inspirationPanel);

    auto *previewHeader = new QHBoxLayout;
    previewHeader->setSpacing(6);
    m_previewHeader = plainButton(QStringLiteral("Custom preview text"), QString(), 9.5, card);
    m_previewHeader->setObjectName(QStringLiteral("previewTextHeader"));
    QuenlaDesign::setForeground(m_previewHeader, Foreground::secondary);
    connect(m_previewHeader, &QToolButton::clicked, this, [this] {
        m_isPreviewTextOpen = !m_isPreviewTextOpen;
        redraw();
    });
    previewHeader->addWidget(m_previewHeader);
    previewHeader->addWidget(QuenlaDesign::pointTextLabel(
        QStringLiteral("optional"), 8, QFont::Normal, Foreground::tertiary, card));
    previewHeader->addStretch(1);
    m_previewWordCount =
        QuenlaDesign::pointTextLabel(QString(), 8, QFont::Normal, Foreground::secondary, card);
    m_previewWordCount->setObjectName(QStringLiteral("previewWordCount"));
    previewHeader->addWidget(m_previewWordCount);
    column->addLayout(previewHeader);
    m_previewBody = new QWidget(card);
    auto *previewGrid = new QGridLayout(m_previewBody);
    previewGrid->setContentsMargins(0, 0, 0, 0);
    m_previewEditor = roundedEditor(QStringLiteral("previewEditor"), kPreviewInset, m_previewBody);
    m_previewEditor->setMinimumHeight(64);
    m_previewEditor->setMaximumHeight(110);
    connect(m_previewEditor, &QPlainTextEdit::textChanged, this, [this] {
        if (!m_updatingEditors)
            writeText(m_previewEditor->toPlainText());
    });
    previewGrid->addWidget(m_previewEditor, 0, 0);
    m_previewPlaceholder =
        QuenlaDesign::pointTextLabel(QStringLiteral("What should this voice say? Leave blank for a "
                                                    "10-second default."),
                                     0, QFont::Normal, Foreground::tertiary, m_previewBody);
    previewGrid->addWidget(
        overlayHolder(m_previewPlaceholder,
                      QMargins(kPreviewInset + 1, kPreviewInset + 1, kPreviewInset + 1, 0),
                      m_previewBody),
        0, 0, Qt::AlignTop);
    column->addWidget(m_previewBody);

    holderLayout->addWidget(card);
    holderLayout->addStretch(1);
    setWidget(holder);

    m_placeholderTimer = new QTimer(this);
    m_placeholderTimer->setInterval(kPlaceholderCycleMs);
    connect(m_placeholderTimer, &QTimer::timeout, this, [this] {
        if (!isBlank(m_state.currentPreferences.voiceDesignPrompt)) {
            m_placeholderTimer->stop();
            return;
        }
        m_placeholderCycleIndex =
            (m_placeholderCycleIndex + 1) % ComposerRules::promptPlaceholderExamples().size();
        m_promptPlaceholder->setText(
            ComposerRules::promptPlaceholderExamples().at(m_placeholderCycleIndex));
    });
}

void VoiceDesignCard::onAppeared()
{
    if (!isBlank(m_state.text))
        m_isPreviewTextOpen = true;
    if (ComposerRules::opensInspirationAutomatically(
            m_defaults->hasOpenedInspiration(), m_state.currentPreferences.voiceDesignPrompt)) {
        m_showInspirationPanel = true;
        m_defaults->markInspirationOpened();
    }
}

void VoiceDesignCard::refresh(const ComposerState &state)
{
    m_state = state;
    redraw();
}

void VoiceDesignCard::redraw()
{
    const bool shows = m_state.workspaceMode == ContentViewWorkspaceMode::voiceDesign &&
                       m_state.currentModel.features.supportsVoiceDesign;
    if (!shows) {
        setVisible(false);
        m_shown = false;
        if (m_placeholderTimer)
            m_placeholderTimer->stop();
        return;
    }
    if (!m_promptEditor)
        build();
    setVisible(true);
    if (!m_shown) {
        m_shown = true;
        onAppeared();
    }
    const QString &prompt = m_state.currentPreferences.voiceDesignPrompt;
    m_updatingEditors = true;
    if (m_promptEditor->toPlainText() != prompt) {
        m_promptEditor->setPlainText(prompt);
        m_promptEditor->moveCursor(QTextCursor::End);
    }
    if (m_previewEditor->toPlainText() != m_state.text) {
        m_previewEditor->setPlainText(m_state.text);
        m_previewEditor->moveCursor(QTextCursor::End);
    }
    m_updatingEditors = false;

    const bool blank = isBlank(prompt);
    m_promptPlaceholder->setVisible(blank);
    m_promptPlaceholder->setText(
        ComposerRules::promptPlaceholderExamples().at(m_placeholderCycleIndex));
    if (blank && !m_placeholderTimer->isActive())
        m_placeholderTimer->start();
    else if (!blank)
        m_placeholderTimer->stop();

    const std::optional<ComposerRules::PromptStatus> status = ComposerRules::promptStatus(prompt);
    m_promptStatus->setVisible(status.has_value());
    if (status) {
        m_promptStatus->setText(status->message);
        using T = ComposerRules::PromptStatus::Tone;
        QuenlaDesign::setTextColor(
            m_promptStatus, status->tone == T::success ? QuenlaDesign::Colors::success()
                            : status->tone == T::warning
                                ? orange()
                                : QuenlaDesign::foreground(Foreground::secondary, palette()));
    }
    m_inspirationToggle->setText(
        QStringLiteral("Need inspiration?") +
        (m_showInspirationPanel ? QStringLiteral(" ▴") : QStringLiteral(" ▾")));
    m_inspirationPanel->setVisible(m_showInspirationPanel);
    if (m_showInspirationPanel)
        refreshLibrary();

    m_previewHeader->setText((m_isPreviewTextOpen ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) +
                             QStringLiteral("Custom preview text"));
    const bool countShows = !m_isPreviewTextOpen && !isBlank(m_state.text);
    m_previewWordCount->setVisible(countShows);
    m_previewWordCount->setText(QStringLiteral("%1 words").arg(wordCount(m_state.text)));
    m_previewBody->setVisible(m_isPreviewTextOpen);
    m_previewPlaceholder->setVisible(m_state.text.isEmpty());
}

void VoiceDesignCard::refreshLibrary()
{
    Library library{m_inspirationOrderedIds, m_filters, m_defaults->favoritePromptIds(),
                    m_expandedCharacteristic};
    if (!m_library || !(*m_library == library)) {
        m_library = library;
        rebuildLibrary(library);
    }
    // A keystroke in the description only moves the mark of the card in use.
    const QString &currentPrompt = m_state.currentPreferences.voiceDesignPrompt;
    for (const auto &[card, prompt] : m_libraryCards) {
        if (card)
            card->setActive(currentPrompt == prompt);
    }
}

void VoiceDesignCard::rebuildLibrary(const Library &library)
{
    using namespace ComposerRules;
    const std::set<int> &favorites = library.favorites;
    const QList<VoiceDesignPrompt> shown =
        filteredLibraryPrompts(library.order, library.filters, favorites);
    m_libraryCount->setText(QString::number(shown.size()));

    // Category row.
    auto *categories = static_cast<FlowLayout *>(m_categoryRow->layout());
    categories->clear();
    auto addCategoryChip = [&](const QString &label, bool selected, auto action) {
        QPushButton *button = chip(label, QString(), m_categoryRow);
        button->setObjectName(QStringLiteral("categoryChip"));
        setChipSelected(button, selected);
        connect(button, &QPushButton::clicked, this, [this, action] {
            action();
            refreshLibrary();
        });
        categories->addWidget(button);
    };
    addCategoryChip(QStringLiteral("All"), m_filters.allSelected(),
                    [this] { m_filters.selectAll(); });
    addCategoryChip(QStringLiteral("Favorites"), m_filters.favoritesOnly,
                    [this] { m_filters.toggleFavoritesOnly(); });
    for (VoiceDesignCategory category : allVoiceDesignCategories())
        addCategoryChip(categoryLabel(category), m_filters.categorySelected(category),
                        [this, category] { m_filters.toggleCategory(category); });

    // Tone row.
    QuenlaDesign::clearLayout(m_toneRow->layout());
    auto *tones = static_cast<QHBoxLayout *>(m_toneRow->layout());
    for (VoiceDesignTone tone : allVoiceDesignTones()) {
        QPushButton *button = chip(toneLabel(tone), QString(), m_toneRow);
        button->setObjectName(QStringLiteral("toneChip"));
        setChipSelected(button, m_filters.tones.count(tone) > 0);
        connect(button, &QPushButton::clicked, this, [this, tone] {
            m_filters.toggleTone(tone);
            refreshLibrary();
        });
        tones->addWidget(button);
    }
    tones->addStretch(1);
    if (!m_filters.tones.empty()) {
        QToolButton *clear = plainButton(QStringLiteral("Clear tones"), QString(), 8, m_toneRow);
        clear->setObjectName(QStringLiteral("clearTonesButton"));
        connect(clear, &QToolButton::clicked, this, [this] {
            m_filters.clearTones();
            refreshLibrary();
        });
        tones->addWidget(clear);
    }

    // Grid.
    auto *grid = static_cast<QGridLayout *>(m_libraryGrid->layout());
    QuenlaDesign::clearLayout(grid);
    if (shown.isEmpty()) {
        QLabel *empty =
            QuenlaDesign::pointTextLabel(emptyLibraryMessage(m_filters.favoritesOnly), 8.5,
                                         QFont::Normal, Foreground::secondary, m_libraryGrid);
        empty->setObjectName(QStringLiteral("libraryEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setContentsMargins(0, 24, 0, 24);
        grid->addWidget(empty, 0, 0, 1, 2);
    }
    const QString &currentPrompt = m_state.currentPreferences.voiceDesignPrompt;
    m_libraryCards.clear();
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const VoiceDesignPrompt &prompt = shown.at(i);
        auto *card = new PromptLibraryCard(prompt, favorites.count(prompt.id) > 0,
                                           currentPrompt == prompt.prompt, m_libraryGrid);
        connect(card, &PromptLibraryCard::favoriteToggled, this, [this, id = prompt.id] {
            m_defaults->toggleFavorite(id);
            refreshLibrary();
        });
        connect(card, &PromptLibraryCard::clicked, this,
                [this, text = prompt.prompt] { writePrompt(text); });
        grid->addWidget(card, static_cast<int>(i / 2), static_cast<int>(i % 2));
        m_libraryCards.emplace_back(card, prompt.prompt);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    // By characteristic.
    QuenlaDesign::clearLayout(m_characteristics->layout());
    for (const PaletteRow &group : characteristicGroups()) {
        const bool open = library.expandedCharacteristic == group.label;
        QToolButton *header =
            plainButton((open ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + group.label,
                        QString(), 8.5, m_characteristics);
        header->setObjectName(QStringLiteral("characteristicHeader"));
        QuenlaDesign::setForeground(header, Foreground::secondary);
        connect(header, &QToolButton::clicked, this, [this, label = group.label, open] {
            m_expandedCharacteristic = open ? std::nullopt : std::optional<QString>(label);
            refreshLibrary();
        });
        m_characteristics->layout()->addWidget(header);
        if (!open)
            continue;
        auto *chips = new QWidget(m_characteristics);
        auto *flow = new FlowLayout(5, chips);
        flow->setContentsMargins(15, 0, 0, 4);
        for (const Qwen3Chip &descriptor : group.chips) {
            QPushButton *button = chip(descriptor.label, QString(), chips);
            button->setObjectName(QStringLiteral("characteristicChip"));
            connect(button, &QPushButton::clicked, this, [this, insert = descriptor.insert] {
                writePrompt(
                    appendingToPrompt(m_state.currentPreferences.voiceDesignPrompt, insert, true));
            });
            flow->addWidget(button);
        }
        m_characteristics->layout()->addWidget(chips);
    }
}

} // namespace quenla
