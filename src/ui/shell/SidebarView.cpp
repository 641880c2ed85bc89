/*
 * Builds the sidebar column and turns clicks, keys and menu choices in it into calls on
 * `m_callbacks`. Navigation rows sit on top; below them the history section switches between a
 * page with the recordings list and a page with a one-line summary. The setters store what the
 * owner passes in and then refresh through `updateNavSelection` or `updateHistorySection`, which
 * derive what is shown from the stored state. A click on a navigation row or a recording changes
 * no selection here by itself: the highlight moves when the owner calls the matching setter.
 * Playback state flows from the player into the list model through `onPlayerChanged`.
 */
#include "ui/shell/SidebarView.h"

#include "audio/AudioPlayerManager.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/FocusRing.h"
#include "ui/design/RowFocus.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/design/QuenlaIcons.h"
#include "ui/shell/SidebarRows.h"
#include "workspace/SidebarText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {
namespace {

// "HISTORY" reads "History": each word capitalised.
QString sectionTitle(const QString &title)
{
    // Splitting keeps empty parts, so doubled spaces survive the join; the loop skips those parts.
    // "RECENT HISTORY" becomes "Recent" and "History", joined again as "Recent History".
    QStringList words = title.split(QLatin1Char(' '));
    for (QString &word : words)
        if (!word.isEmpty())
            word = word.left(1).toUpper() + word.mid(1).toLower();
    return words.join(QLatin1Char(' '));
}

// Gives a colour in a form a style sheet takes, with its alpha first: orange ff8800 at alpha 128
// reads "#80ff8800". The plain `name()` would drop the alpha and draw translucent foregrounds
// opaque.
QString colorRule(const QColor &color)
{
    return color.name(QColor::HexArgb);
}

// The recent-recordings list: rows are clicked as a whole, except for the trailing play or
// pause button, which the sidebar treats as its own button.
class HistoryListView : public QListView {
public:
    // Plain functions stand in for signals, since the class has no `Q_OBJECT`. The point is in
    // viewport coordinates, the same ones `indexAt` and `visualRect` use. Each function may be
    // left unset; the handlers test it before calling.
    std::function<void(const QModelIndex &, const QPoint &)> onClicked;
    // Return on the current row opens it, Space plays or pauses it.
    std::function<void(const QModelIndex &)> onOpen;
    std::function<void(const QModelIndex &)> onPlay;

    using QListView::QListView;

    // Lays out the rows now rather than when the event loop next turns: the list would be
    // painted empty first and painted again once laid out.
    void layOutNow() { executeDelayedItemsLayout(); }

protected:
    // A current row that is still valid is kept, so coming back to the list resumes there. With no
    // model or no rows there is no current row, and `keyPressEvent` then leaves every key to the
    // base class.
    void focusInEvent(QFocusEvent *event) override
    {
        // Arriving by Tab, the first recording is the one Return opens.
        if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
            setCurrentIndex(model()->index(0, 0));
        QListView::focusInEvent(event);
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        const QModelIndex current = currentIndex();
        const int key = event->key();
        // Only bare keys are taken over. Shift+Return or Ctrl+Space, for example, goes on to the
        // base class, as does a key whose function is unset.
        if (current.isValid() && event->modifiers() == Qt::NoModifier) {
            if ((key == Qt::Key_Return || key == Qt::Key_Enter) && onOpen) {
                onOpen(current);
                return;
            }
            if (key == Qt::Key_Space && onPlay) {
                onPlay(current);
                return;
            }
        }
        // Arrow keys and the rest keep the usual list behaviour, which moves the current row that
        // Return and Space act on.
        QListView::keyPressEvent(event);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The row under the pointer is looked up before the base class handles the release, so the
        // click is reported for the row as it stood when the button came up.
        const QModelIndex index = indexAt(event->position().toPoint());
        QListView::mouseReleaseEvent(event);
        // A release over empty space has an invalid index and reports nothing. The right button is
        // left to the context menu.
        if (event->button() == Qt::LeftButton && index.isValid() && onClicked)
            onClicked(index, event->position().toPoint());
    }
    // The delegate draws a play button in the row under the pointer. Repainting the viewport once
    // the pointer has left lets that row go back to showing its duration.
    void leaveEvent(QEvent *event) override
    {
        QListView::leaveEvent(event);
        viewport()->update();
    }
};

} // namespace

// Builds the whole widget tree, then brings it in line with the initial state. The widgets are
// owned through Qt parents, so the member pointers to them are plain and need no deletion.
// `player` may be null: nothing is connected then and no recording is marked as playing.
SidebarView::SidebarView(AudioPlayerManager *player, QWidget *parent)
    : QWidget(parent)
    , m_player(player)
{
    setObjectName(QStringLiteral("sidebar"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *nav = new QVBoxLayout;
    nav->setContentsMargins(14, 12, 14, 0);
    nav->setSpacing(2);
    for (NavigationItem item : kAllNavigationItems) {
        auto *row = new SidebarNavRow(symbolFor(item), labelFor(item), this);
        // `item` is captured by value because the loop variable is gone by the time of a click.
        // `m_callbacks` is read at the click, so `setCallbacks` may come after construction and
        // may replace earlier callbacks.
        connect(row, &QAbstractButton::clicked, this, [this, item] {
            if (m_callbacks.onSelectNav)
                m_callbacks.onSelectNav(item);
        });
        m_navRows[item] = row;
        nav->addWidget(row);
    }
    column->addLayout(nav);

    auto *history = new QVBoxLayout;
    history->setContentsMargins(0, 18, 0, 0);
    history->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 0, 14, 0);
    m_historyToggle = new QToolButton(this);
    m_historyToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_historyToggle->setAutoRaise(true);
    m_historyToggle->setCursor(Qt::PointingHandCursor);
    m_historyToggle->setText(sectionTitle(QStringLiteral("HISTORY")));
    m_historyToggle->setFont(QuenlaDesign::systemFont(11, QFont::Medium));
    m_historyToggle->setIconSize(QSize(9, 9));
    // A faint section title, a step stronger than the quaternary level so it stays legible on
    // the lighter palettes of this desktop.
    m_historyToggle->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0 0 4px 0; color: %1; }")
            .arg(colorRule(QuenlaDesign::foreground(QuenlaDesign::Foreground::tertiary, palette())
                               .darker(140))));
    connect(m_historyToggle, &QToolButton::clicked, this,
            [this] { setHistoryExpanded(!m_isHistoryExpanded); });
    header->addWidget(m_historyToggle);
    header->addStretch(1);
    m_viewAll = new QToolButton(this);
    m_viewAll->setText(QStringLiteral("View all"));
    m_viewAll->setToolTip(QStringLiteral("Browse all history"));
    m_viewAll->setAutoRaise(true);
    m_viewAll->setCursor(Qt::PointingHandCursor);
    m_viewAll->setFont(QuenlaDesign::systemFont(10));
    m_viewAll->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 0 0 4px 0; color: %1; }")
            .arg(colorRule(
                QuenlaDesign::foreground(QuenlaDesign::Foreground::secondary, palette()))));
    connect(m_viewAll, &QToolButton::clicked, this, [this] {
        if (m_callbacks.onViewAllHistory)
            m_callbacks.onViewAllHistory();
    });
    header->addWidget(m_viewAll);
    history->addLayout(header);

    // A history whose index cannot be read lists nothing; the section says why instead of
    // showing an empty list, and offers the folder so that the file can be looked at.
    m_loadError = new QWidget(this);
    auto *errorLayout = new QVBoxLayout(m_loadError);
    errorLayout->setContentsMargins(14, 2, 14, 6);
    errorLayout->setSpacing(6);
    m_loadErrorText = new QLabel(m_loadError);
    m_loadErrorText->setWordWrap(true);
    m_loadErrorText->setTextFormat(Qt::PlainText);
    m_loadErrorText->setFont(QuenlaDesign::systemFont(11));
    m_loadErrorText->setStyleSheet(
        QStringLiteral("color: %1;").arg(colorRule(QuenlaDesign::Colors::warning())));
    errorLayout->addWidget(m_loadErrorText);
    auto *openFolder = new QPushButton(QStringLiteral("Open History Folder"), m_loadError);
    openFolder->setCursor(Qt::PointingHandCursor);
    openFolder->setFont(QuenlaDesign::systemFont(11));
    m_openFolder = openFolder;
    connect(openFolder, &QPushButton::clicked, this, [this] {
        if (m_callbacks.onOpenHistoryFolder)
            m_callbacks.onOpenHistoryFolder();
    });
    errorLayout->addWidget(openFolder, 0, Qt::AlignLeft);
    // Stays hidden until `updateHistorySection` finds both an error and an expanded section.
    m_loadError->hide();
    history->addWidget(m_loadError);

    m_historyContent = new QStackedWidget(this);
    m_model = new SidebarHistoryModel(this);
    auto *list = new HistoryListView(this);
    m_list = list;
    m_delegate = new SidebarHistoryDelegate(list);
    list->setModel(m_model);
    list->setItemDelegate(m_delegate);
    list->setFrameShape(QFrame::NoFrame);
    list->setMouseTracking(true);
    list->setAttribute(Qt::WA_Hover);
    list->viewport()->setAttribute(Qt::WA_Hover);
    // The view keeps no selection of its own. The open recording is marked through the model's
    // `setSelectedId`, while the view's current row only serves the keyboard.
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // A Tab stop while it lists recordings, whose arrow keys move between them; a click leaves
    // the focus where it was. The list rings its current row itself.
    list->setFocusPolicy(Qt::NoFocus);
    list->setAccessibleName(QStringLiteral("Recent history"));
    list->setProperty(FocusRing::kDrawsOwnFocusProperty, true);
    QuenlaDesign::keepCurrentRowWithFocus(*list);
    list->setResizeMode(QListView::Adjust);
    // Rows are laid out in batches, each measured in a few milliseconds: a history of ten
    // thousand recordings takes one batch and is painted once, laid out; a far longer one shows
    // its first rows at once and the window never waits for the last ones.
    list->setLayoutMode(QListView::Batched);
    // 10,000 rows fit in one batch; 20,000 take two, the first of 16,384 rows and the second of
    // 3,616.
    list->setBatchSize(16384);
    list->setSpacing(1);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the list emit `customContextMenuRequested`, which is connected below, instead of
    // handling the menu event itself.
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list->viewport()->setAutoFillBackground(false);
    list->onClicked = [this](const QModelIndex &index, const QPoint &position) {
        onListClicked(index, position);
    };
    // Ends in the same callback as a click on the body of a row. The model is asked again for the
    // recording, and an index it has none for does nothing.
    list->onOpen = [this](const QModelIndex &index) {
        if (const std::optional<SidebarHistoryItem> record = m_model->item(index);
            record && m_callbacks.onSelectHistoryRecord)
            m_callbacks.onSelectHistoryRecord(*record);
    };
    list->onPlay = [this](const QModelIndex &index) {
        if (const std::optional<SidebarHistoryItem> record = m_model->item(index);
            record && m_callbacks.onQuickPlay)
            m_callbacks.onQuickPlay(*record);
    };
    connect(list, &QWidget::customContextMenuRequested, this, &SidebarView::onListContextMenu);
    auto *listFrame = new QWidget(this);
    auto *listLayout = new QVBoxLayout(listFrame);
    listLayout->setContentsMargins(10, 0, 10, 0);
    listLayout->addWidget(list);
    QuenlaDesign::addPageLazily(m_historyContent, listFrame);

    auto *collapsed = new QWidget(this);
    auto *collapsedLayout = new QVBoxLayout(collapsed);
    collapsedLayout->setContentsMargins(14, 0, 14, 0);
    m_summary = new QLabel(collapsed);
    m_summary->setFont(QuenlaDesign::systemFont(11));
    // `darker(110)` divides the colour's brightness value by 1.1, so a value of 220 becomes 200;
    // the alpha stays as it is.
    m_summary->setStyleSheet(
        QStringLiteral("color: %1;")
            .arg(colorRule(QuenlaDesign::foreground(QuenlaDesign::Foreground::tertiary, palette())
                               .darker(110))));
    collapsedLayout->addWidget(m_summary);
    collapsedLayout->addStretch(1);
    // Must come after the list page: `updateHistorySection` picks the pages by position, 0 for the
    // list and 1 for this summary.
    m_historyContent->addWidget(collapsed);
    history->addWidget(m_historyContent, 1);
    column->addLayout(history, 1);

    // Both signals lead to the same slot, which reads the id and the playing flag together, so it
    // does not matter which of them changes first.
    if (m_player) {
        connect(m_player, &AudioPlayerManager::isPlayingChanged, this,
                &SidebarView::onPlayerChanged);
        connect(m_player, &AudioPlayerManager::playingRecordIdChanged, this,
                &SidebarView::onPlayerChanged);
    }
    // The signals report later changes only, so a player that is already playing has to be read
    // once here. The two updates after it apply the default selection and the expanded state to
    // the new widgets.
    onPlayerChanged();
    updateNavSelection();
    updateHistorySection();
}

SidebarView::~SidebarView() = default;

// The switch has no default, so a compiler that checks enum switches can point out a new item
// without a label. A value that matches no case gives an empty string.
QString SidebarView::labelFor(NavigationItem item)
{
    switch (item) {
    case NavigationItem::tts:
        return QStringLiteral("Create speech");
    case NavigationItem::projects:
        return QStringLiteral("Projects");
    case NavigationItem::clone:
        return QStringLiteral("Clone voice");
    case NavigationItem::voiceDesign:
        return QStringLiteral("Voice design");
    case NavigationItem::myVoices:
        return QStringLiteral("My voices");
    case NavigationItem::explore:
        return QStringLiteral("Explore voices");
    case NavigationItem::queue:
        return QStringLiteral("Queue");
    case NavigationItem::settings:
        return QStringLiteral("Settings");
    }
    return {};
}

// Goes hand in hand with `labelFor`: a new navigation item needs a case in both, or its row is
// built with an empty symbol name.
QString SidebarView::symbolFor(NavigationItem item)
{
    switch (item) {
    case NavigationItem::tts:
        return QStringLiteral("plus");
    case NavigationItem::projects:
        return QStringLiteral("folder");
    case NavigationItem::clone:
        return QStringLiteral("mic.badge.plus");
    case NavigationItem::voiceDesign:
        return QStringLiteral("wand.and.sparkles");
    case NavigationItem::myVoices:
        return QStringLiteral("person.crop.circle");
    case NavigationItem::explore:
        return QStringLiteral("globe.americas");
    case NavigationItem::queue:
        return QStringLiteral("list.bullet.rectangle");
    case NavigationItem::settings:
        return QStringLiteral("gearshape");
    }
    return {};
}

// Gives null for an item that has no row, so callers must check the result.
SidebarNavRow *SidebarView::navRow(NavigationItem item) const
{
    const auto found = m_navRows.find(item);
    return found == m_navRows.end() ? nullptr : found->second;
}

// Moves the highlight and expands the history for `tts`, collapsing it for every other item. It
// leaves the selected recording and the history browser flag alone; while either is set, no row is
// highlighted.
void SidebarView::setSelectedNav(NavigationItem item)
{
    // Selecting the same item again must not undo a collapse or expansion the user has made since.
    if (m_selectedNav == item)
        return;
    m_selectedNav = item;
    updateNavSelection();
    setHistoryExpanded(item == NavigationItem::tts);
}

// Marks the recording in the list and takes the highlight off the navigation rows. `std::nullopt`
// clears the mark and lets the current item's row light up again, unless the history browser is
// shown.
void SidebarView::setSelectedHistoryRecord(std::optional<QUuid> id)
{
    m_selectedRecord = id;
    m_model->setSelectedId(id);
    updateNavSelection();
}

void SidebarView::setShowHistoryBrowser(bool show)
{
    m_showHistoryBrowser = show;
    updateNavSelection();
}

// The order matters: `updateHistorySection` reads the row count from the model, so the model is
// filled first, and the rows are laid out last, once the section shows the right page.
void SidebarView::setHistoryRecords(std::vector<SidebarHistoryItem> records)
{
    m_model->setItems(std::move(records));
    updateHistorySection();
    layOutHistory();
}

// Same steps in the same order as the other overload, for rows handed over as `SharedRecordRows`.
void SidebarView::setHistoryRecords(SharedRecordRows records)
{
    m_model->setRecords(std::move(records));
    updateHistorySection();
    layOutHistory();
}

// A list that is hidden, because the section is collapsed or the sidebar is not shown, is skipped
// and keeps Qt's delayed layout. The cast holds because the constructor sets `m_list` to a
// `HistoryListView` and nothing reassigns it.
void SidebarView::layOutHistory()
{
    if (m_list->isVisible())
        static_cast<HistoryListView *>(m_list)->layOutNow();
}

// `at` throws when there is no such row, so `kAllNavigationItems` has to contain `queue`. A count
// of 0 leaves the row without a badge.
void SidebarView::setQueueBadgeCount(int count)
{
    m_navRows.at(NavigationItem::queue)->setBadgeCount(count);
}

// `std::nullopt` hides the error panel again. The panel sits above the list in the layout, so
// recordings that are listed stay visible below it.
void SidebarView::setHistoryLoadError(std::optional<QString> message)
{
    if (message == m_historyLoadError)
        return;
    m_historyLoadError = std::move(message);
    updateHistorySection();
}

// Reached from the toggle button, from `setSelectedNav` and from `showEvent`; the last call wins.
// A collapse made by hand therefore lasts until the selected item changes or the sidebar is shown
// again.
void SidebarView::setHistoryExpanded(bool expanded)
{
    m_isHistoryExpanded = expanded;
    updateHistorySection();
}

void SidebarView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the sidebar comes into view the section follows the workspace again.
    setHistoryExpanded(m_selectedNav == NavigationItem::tts);
}

// A row lights up only if its item is selected, no recording is selected and the history browser
// is closed. With `tts` selected and a recording open, for example, no row is highlighted.
void SidebarView::updateNavSelection()
{
    for (const auto &[item, row] : m_navRows)
        row->setSelected(item == m_selectedNav && !m_selectedRecord && !m_showHistoryBrowser);
}

// Recomputes the whole section from the row count, the load error and the expanded flag. It has to
// run after any of these change, since nothing here watches the model.
void SidebarView::updateHistorySection()
{
    const int count = m_model->rowCount();
    m_historyToggle->setIcon(QuenlaIcons::icon(
        m_isHistoryExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"),
        QuenlaDesign::foreground(QuenlaDesign::Foreground::tertiary, palette()).darker(110)));
    m_historyToggle->setAccessibleName(m_isHistoryExpanded
                                           ? QStringLiteral("Collapse recent history")
                                           : QStringLiteral("Expand recent history"));
    m_viewAll->setVisible(count > 0);
    // An empty list draws nothing and holds nothing to reach: no Tab stop then.
    m_list->setFocusPolicy(count > 0 ? Qt::TabFocus : Qt::NoFocus);
    // Set even while the section is expanded, so the text is already right when the summary page
    // comes up.
    m_summary->setText(SidebarText::recentRecordingsCount(count));
    if (m_historyLoadError) {
        m_loadErrorText->setText(*m_historyLoadError);
        m_loadErrorText->setAccessibleName(QStringLiteral("History storage error: ") +
                                           *m_historyLoadError);
    }
    // Collapsing hides the error too, but the message is kept and shows again on expanding.
    m_loadError->setVisible(m_historyLoadError && m_isHistoryExpanded);
    m_historyContent->setCurrentIndex(m_isHistoryExpanded ? 0 : 1);
}

// Hands the playing recording and the playing flag to the model as a pair. `m_player` is a
// `QPointer` and turns null if the player is destroyed, which counts as nothing playing.
void SidebarView::onPlayerChanged()
{
    if (m_player)
        m_model->setPlaying(m_player->playingRecordId(), m_player->isPlaying());
    else
        m_model->setPlaying(std::nullopt, false);
}

// Splits a click on a row in two: inside the trailing button it plays or pauses, anywhere else it
// opens the recording. A click does one or the other, hence the early return.
void SidebarView::onListClicked(const QModelIndex &index, const QPoint &position)
{
    const std::optional<SidebarHistoryItem> record = m_model->item(index);
    if (!record)
        return;
    // Refers to the local `record`, not to the model's storage, so it stays valid even if a
    // callback replaces the listed rows.
    const SidebarHistoryItem &copy = *record;
    // The play or pause button shows while the row plays or the pointer is over it, which it is
    // when it clicks there.
    const QRect row = m_list->visualRect(index);
    if (SidebarHistoryDelegate::indicatorRect(row).contains(position)) {
        if (m_callbacks.onQuickPlay)
            m_callbacks.onQuickPlay(copy);
        return;
    }
    if (m_callbacks.onSelectHistoryRecord)
        m_callbacks.onSelectHistoryRecord(copy);
}

// Returns null when the model has no recording for `index`. Otherwise the caller gets a menu that
// is not yet shown and has to pop it up.
QMenu *SidebarView::contextMenuFor(const QModelIndex &index)
{
    const std::optional<SidebarHistoryItem> record = m_model->item(index);
    if (!record)
        return nullptr;
    // The lambdas below capture the item itself by value, not this reference, so each command
    // still acts on the recording that was clicked if the list changes while the menu is open.
    const SidebarHistoryItem &copy = *record;
    auto *menu = new QMenu(this);
    // The menu deletes itself once closed, so a pointer to it must not be kept after that. One
    // that is never shown lives until the sidebar, its parent, is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("Open in Editor")), &QAction::triggered, this,
            [this, copy] {
                if (m_callbacks.onRestoreRequest)
                    m_callbacks.onRestoreRequest(copy);
            });
    if (copy.canSaveAsVoiceClone())
        connect(menu->addAction(QStringLiteral("Save as voice clone")), &QAction::triggered, this,
                [this, copy] {
                    if (m_callbacks.onSaveAsVoiceClone)
                        m_callbacks.onSaveAsVoiceClone(copy);
                });
    QAction *remove = menu->addAction(QStringLiteral("Delete"));
    remove->setIcon(QuenlaIcons::icon(QStringLiteral("trash"), QuenlaDesign::Colors::error()));
    // Asked after the menu has closed, so the confirmation is not nested inside it.
    connect(remove, &QAction::triggered, this, [this, copy] {
        QMetaObject::invokeMethod(
            this, [this, copy] { confirmDelete(copy); }, Qt::QueuedConnection);
    });
    return menu;
}

// `position` is in viewport coordinates, which `indexAt` expects and which are mapped to the
// screen for the popup. Over empty space there is no recording and so no menu. `popup` returns at
// once, without waiting for a choice.
void SidebarView::onListContextMenu(const QPoint &position)
{
    if (QMenu *menu = contextMenuFor(m_list->indexAt(position)))
        menu->popup(m_list->viewport()->mapToGlobal(position));
}

// Asks first and passes the recording on only after a yes; an unset prompt counts as a no. The row
// is not removed here: it goes when the owner sets the new list of recordings.
void SidebarView::confirmDelete(const SidebarHistoryItem &record)
{
    const ConfirmationRequest request{
        QStringLiteral("Delete this recording?"),
        QStringLiteral("The saved audio and its metadata will be permanently removed."),
        QStringLiteral("Delete Recording"), QStringLiteral("Cancel"), true};
    if (m_confirm && m_confirm(this, request) && m_callbacks.onDeleteRecord)
        m_callbacks.onDeleteRecord(record);
}

} // namespace quenla
