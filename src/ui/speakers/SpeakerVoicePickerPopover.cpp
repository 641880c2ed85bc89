/*
 * Lets the user search, preview, star and choose a voice for one speaker. A picker model owned by
 * the popover holds the state: clicks and keys become calls to it, and its signals rebuild the
 * tabs, reload the list or resize the window. Mouse, keyboard and painted parts all meet in
 * activate, which decides by row and part. presentFor ties the picker to the speakers panel,
 * passing panel changes in and the chosen voice back out. The panel is held by reference and has
 * to outlive the popover.
 */
#include "ui/speakers/SpeakerVoicePickerPopover.h"

#include "ui/design/SearchBox.h"
#include "ui/design/Color.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/FocusRing.h"
#include "ui/design/PaintedRowsListView.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/speakers/SpeakerPickerStatusStrip.h"
#include "ui/speakers/SpeakerVoicePickerRowParts.h"
#include "ui/speakers/VoicePickerListModel.h"
#include "workspace/speakers/SpeakersPanelModel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

namespace {

using QuenlaDesign::Foreground;
using Tab = SpeakerVoicePickerModel::Tab;
using Part = VoicePickerRowDelegate::Part;
using Kind = SpeakerVoicePickerModel::ListRow::Kind;

} // namespace

// The order of building matters. buildHeader makes the title and tab bar, and buildList makes the
// rows and delegate that the connections and refreshes below use. The first rebuildTabs and
// refreshList come last, because they touch all of these and the spinner timer.
SpeakerVoicePickerPopover::SpeakerVoicePickerPopover(SpeakerVoicePickerModel::Inputs inputs,
                                                     Services services,
                                                     SpeakerVoicePickerModel::Callbacks callbacks,
                                                     QWidget *anchor, const QRect &anchorRect)
    : PillPopover(new QWidget, anchor, Placement::trailing)
    , m_model(new SpeakerVoicePickerModel(std::move(inputs), services.engine, services.defaults,
                                          services.preview, services.catalogue,
                                          std::move(callbacks), this))
{
    setObjectName(QStringLiteral("SpeakerVoicePickerPopover"));
    setAnchorRect(anchorRect);
    QWidget *body = content();
    body->setFixedWidth(kWidth - 2);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader(body));
    column->addWidget(QuenlaDesign::divider(body));

    auto *search =
        new SearchBox(QStringLiteral("SpeakerVoiceSearch"), QStringLiteral("Search voices"),
                      {.frame = SearchBox::Frame::none,
                       .margins = QMargins(10, 8, 10, 8),
                       .font = QuenlaDesign::systemFont(12),
                       .clearSize = 10},
                      body);
    search->field()->setAccessibleName(QStringLiteral("Search voices"));
    search->clearButton()->setAccessibleName(QStringLiteral("Clear search"));
    m_search = search->field();
    m_clear = search->clearButton();
    connect(m_clear, &QToolButton::clicked, this, [this] {
        // Clearing goes through textChanged and so resets the model's query too; the focus then
        // returns from the button to the field, ready for typing.
        m_search->clear();
        m_search->setFocus(Qt::OtherFocusReason);
    });
    connect(m_search, &QLineEdit::textChanged, m_model, &SpeakerVoicePickerModel::setQuery);
    m_search->installEventFilter(this);
    column->addWidget(search);
    column->addWidget(QuenlaDesign::divider(body));

    buildList(body);
    column->addWidget(m_list);
    m_strip = new SpeakerPickerStatusStrip(*m_model, body);
    column->addWidget(m_strip);
    // Focus given to the body lands in the search field, so typing can start at once.
    body->setFocusProxy(m_search);

    connect(m_model, &SpeakerVoicePickerModel::availableTabsChanged, this,
            &SpeakerVoicePickerPopover::rebuildTabs);
    connect(m_model, &SpeakerVoicePickerModel::selectedTabChanged, this,
            &SpeakerVoicePickerPopover::refreshTabs);
    connect(m_model, &SpeakerVoicePickerModel::rowsChanged, this,
            &SpeakerVoicePickerPopover::refreshList);
    // A preview changes how rows look but not which rows there are, so a redraw is enough and the
    // list keeps its height.
    connect(m_model, &SpeakerVoicePickerModel::previewChanged, m_rows,
            &VoicePickerListModel::redraw);
    connect(m_model, &SpeakerVoicePickerModel::assignmentChanged, this,
            &SpeakerVoicePickerPopover::refreshList);
    connect(m_model, &SpeakerVoicePickerModel::queryChanged, this, [this] {
        // The field and the model feed each other. Setting the text only when it differs ends the
        // loop and keeps the cursor in place while the user types.
        if (m_search->text() != m_model->query())
            m_search->setText(m_model->query());
    });
    // The spinners of a loading list or a voice being added turn while they show.
    m_spinnerTimer = new QTimer(this);
    // Created stopped; refreshList starts it when something spins and stops it afterwards. An item
    // view paints on its viewport, so that is the widget to update.
    m_spinnerTimer->setInterval(80);
    connect(m_spinnerTimer, &QTimer::timeout, m_list->viewport(), qOverload<>(&QWidget::update));
    rebuildTabs();
    refreshList();
}

// Returns null, with nothing built or shown, when the speaker is no longer in the panel's rows.
SpeakerVoicePickerPopover *SpeakerVoicePickerPopover::presentFor(SpeakersPanelModel &panel,
                                                                 const QUuid &speakerID,
                                                                 Services services, QWidget *anchor,
                                                                 const QRect &anchorRect)
{
    // Looks the speaker up by id on each call and returns a copy, because the panel's rows may
    // have been replaced since the last time.
    auto speakerOf = [&panel, speakerID]() -> std::optional<Speaker> {
        for (const SpeakersPanelModel::Row &row : panel.rows()) {
            if (row.speaker.id == speakerID)
                return row.speaker;
        }
        return std::nullopt;
    };
    const std::optional<Speaker> speaker = speakerOf();
    if (!speaker)
        return nullptr;
    // The callbacks are needed before the popover exists, so they share a box that is filled after
    // construction. The QPointer inside turns null when the popover is destroyed, and a late
    // dismissal then does nothing.
    auto popover = std::make_shared<QPointer<SpeakerVoicePickerPopover>>();
    SpeakerVoicePickerModel::Callbacks callbacks{
        .onAssignPreset =
            [&panel, speakerID](const SpeechVoiceOption &option) {
                panel.assignPreset(option, speakerID);
            },
        .onAssignCloned =
            [&panel, speakerID](const ReferenceVoiceProfile &profile) {
                panel.assignCloned(profile, speakerID);
            },
        .onDismiss =
            [popover] {
                if (*popover)
                    (*popover)->close();
            }};
    auto *picker =
        new SpeakerVoicePickerPopover({.speaker = *speaker,
                                       .currentModel = panel.currentModel(),
                                       .presetVoices = panel.presetVoices(),
                                       .clonedVoices = panel.clonedVoices()},
                                      services, std::move(callbacks), anchor, anchorRect);
    *popover = picker;
    // The picker is the context object, so the connection ends with it and the captured pointer is
    // not used after its destruction.
    connect(&panel, &SpeakersPanelModel::changed, picker, [picker, &panel, speakerOf] {
        const std::optional<Speaker> now = speakerOf();
        // The speaker was taken out of the cast while the picker was open, so there is nobody left
        // to assign a voice to.
        if (!now) {
            picker->close();
            return;
        }
        SpeakerVoicePickerModel &model = picker->model();
        model.setCurrentModel(panel.currentModel());
        model.setPresetVoices(panel.presetVoices());
        model.setClonedVoices(panel.clonedVoices());
        model.setSpeaker(*now);
    });
    picker->present();
    return picker;
}

QWidget *SpeakerVoicePickerPopover::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *stack = new QVBoxLayout(header);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(12, 10, 12, 0);
    titleRow->setSpacing(10);
    auto *dot = new QLabel(header);
    dot->setPixmap(QuenlaDesign::dotPixmap(Color::hex(m_model->inputs().speaker.colorHex), 10,
                                           devicePixelRatioF()));
    titleRow->addWidget(dot);
    // Left empty here; refreshList writes the name, so that a rename shows while the picker is
    // open.
    m_title =
        QuenlaDesign::textLabel(QString(), 12.5, QFont::DemiBold, Foreground::primary, header);
    titleRow->addWidget(m_title, 1);
    stack->addLayout(titleRow);
    // Only the empty row is made here. rebuildTabs fills it, and may do so again whenever the
    // available tabs change.
    m_tabBar = new QHBoxLayout;
    m_tabBar->setContentsMargins(12, 0, 12, 4);
    m_tabBar->setSpacing(6);
    stack->addLayout(m_tabBar);
    return header;
}

void SpeakerVoicePickerPopover::buildList(QWidget *parent)
{
    m_list = new PaintedRowsListView(parent);
    m_list->setObjectName(QStringLiteral("SpeakerVoiceList"));
    m_list->setAccessibleName(QStringLiteral("Voices"));
    m_list->setFrameShape(QFrame::NoFrame);
    // Without tracking, a widget gets mouse moves only while a button is held, and the rows could
    // not follow the pointer.
    m_list->setMouseTracking(true);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Nothing is ever selected; the current index alone marks the row that the keyboard acts on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setSpacing(0);
    m_list->setContentsMargins(0, 4, 0, 4);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Bounds for the start only: refreshList replaces both with a fixed height.
    m_list->setMinimumHeight(kListMinimumHeight);
    m_list->setMaximumHeight(kListMaximumHeight);
    m_list->setProperty(FocusRing::kDrawsOwnFocusProperty, true);
    // A view owns neither its model nor its delegate, so both get the popover as their parent.
    m_rows = new VoicePickerListModel(*m_model, this);
    m_delegate = new VoicePickerRowDelegate(this);
    m_list->setModel(m_rows);
    m_list->setItemDelegate(m_delegate);
    m_list->installEventFilter(this);
    connect(m_delegate, &VoicePickerRowDelegate::partClicked, this,
            &SpeakerVoicePickerPopover::activate);

    // The painted parts use the same partRect and activate as the rest of the popover, so a part
    // does the same thing however it is reached.
    m_list->setPaintedParts(speakerVoicePickerRowParts(
        *m_rows, *m_delegate, [this](int row, Part part) { return partRect(row, part); },
        [this](int row, Part part) { activate(row, part); }));
}

QPushButton *SpeakerVoicePickerPopover::tabButton(Tab tab) const
{
    // Null when the tab is not among those on offer now. The pointer holds only until the next
    // rebuildTabs.
    auto found = m_tabs.find(tab);
    return found == m_tabs.end() ? nullptr : found->second;
}

QRect SpeakerVoicePickerPopover::partRect(int row, Part part) const
{
    const QModelIndex index = m_rows->index(row);
    // visualRect is in viewport coordinates, so the result is out of date once the list scrolls or
    // its rows change.
    return m_delegate->partRect(m_list->visualRect(index), index, part);
}

void SpeakerVoicePickerPopover::rebuildTabs()
{
    // The click that changes the tabs may come from one of them: they go later.
    QuenlaDesign::clearLayout(m_tabBar);
    // The map would otherwise keep pointers to buttons that have been taken out of the bar.
    m_tabs.clear();
    for (Tab tab : m_model->availableTabs()) {
        auto *button = new QPushButton(SpeakerVoicePickerModel::rawValue(tab), content());
        button->setObjectName(QStringLiteral("SpeakerPickerTab"));
        button->setCheckable(true);
        button->setFlat(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(QuenlaDesign::systemFont(11, QFont::DemiBold));
        // A click flips a checkable button even when its tab is already selected. refreshTabs puts
        // the checked state back in step with the model, whether or not selectTab signals a
        // change.
        connect(button, &QPushButton::clicked, this, [this, tab] {
            m_model->selectTab(tab);
            refreshTabs();
        });
        m_tabBar->addWidget(button);
        m_tabs[tab] = button;
    }
    m_tabBar->addStretch(1);
    refreshTabs();
}

void SpeakerVoicePickerPopover::refreshTabs()
{
    const QColor accent = QuenlaDesign::Colors::voicePrimary();
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());
    for (auto &[tab, button] : m_tabs) {
        const bool selected = tab == m_model->selectedTab();
        button->setChecked(selected);
        // HexArgb carries the alpha, which the faint background of the selected tab depends on.
        button->setStyleSheet(
            QStringLiteral("QPushButton { border: none; border-radius: 9px; padding: 3px 8px;"
                           " color: %1; background: %2; }")
                .arg((selected ? accent : secondary).name(QColor::HexArgb),
                     selected ? QuenlaDesign::withOpacity(accent, 0.12).name(QColor::HexArgb)
                              : QStringLiteral("transparent")));
    }
    // The guidance row offers the user's own voices only when there are some. refreshList sets the
    // same flag, since the voices can change without a change of tab.
    m_delegate->setGuidanceOffersMine(!m_model->inputs().clonedVoices.empty());
}

// Brings the title, rows, spinner timer and height in line with the model. The rows are reloaded
// first, because the search for loading rows and the height both read them.
void SpeakerVoicePickerPopover::refreshList()
{
    m_title->setText(QStringLiteral("Voice for ") + m_model->inputs().speaker.name);
    setAccessibleName(m_title->text());
    m_delegate->setGuidanceOffersMine(!m_model->inputs().clonedVoices.empty());
    m_rows->reload();
    // Either a voice being added or one loading row is enough; the loop ends at the first it
    // finds.
    bool spinning = m_model->assignment().voiceID().has_value();
    for (int row = 0; row < m_rows->rowCount() && !spinning; ++row)
        spinning = m_rows->row(row).kind == Kind::loading;
    // Acts only on a change, because start() on a running timer begins its interval again, and
    // refreshes less than 80 ms apart would hold the spinner still.
    if (spinning != m_spinnerTimer->isActive())
        spinning ? m_spinnerTimer->start() : m_spinnerTimer->stop();
    // The list is as tall as its rows, between its least and its most.
    int height = 8;
    // Starts at 8 for the list's 4 pixel margins above and below, and stops adding once the
    // maximum is reached, so a long list is not measured to its end.
    QStyleOptionViewItem option;
    option.initFrom(m_list);
    for (int row = 0; row < m_rows->rowCount() && height < kListMaximumHeight; ++row)
        height += m_delegate->sizeHint(option, m_rows->index(row)).height();
    // On a short screen the list gives up height first, so that the header, the search and the
    // status strip stay on it.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const int room =
        screen ? screen->availableGeometry().height() - chromeHeight() : kListMaximumHeight;
    // Never under 120, even when less room is left: room of 90 still gives 120.
    const int most = std::clamp(room, 120, kListMaximumHeight);
    // The inner min keeps the lower bound from passing the upper one, which std::clamp requires.
    // If most is 120 and the usual minimum is larger, both bounds become 120.
    m_list->setFixedHeight(std::clamp(height, std::min(kListMinimumHeight, most), most));
    // The window follows the list at once, and is placed anew: left as tall as before, it would
    // hand the height the list gave up to the header, the tabs and the search, or, grown by it,
    // run past the screen's end.
    if (isVisible()) {
        // The window's hints and least size follow the list's at once, not a turn later.
        content()->updateGeometry();
        layout()->activate();
        place();
    }
}

// The height of everything but the list. The list's present height is subtracted, so the result
// does not depend on how tall it was before: a column of 520 with a list of 300 and margins of 8
// and 8 gives 236, or kChromeHeight if that is larger.
int SpeakerVoicePickerPopover::chromeHeight() const
{
    QLayout *column = content()->layout();
    const int index = column->indexOf(m_list);
    const int list = index >= 0 ? column->itemAt(index)->sizeHint().height() : 0;
    const QMargins frame = layout()->contentsMargins();
    return std::max(kChromeHeight,
                    column->sizeHint().height() - list + frame.top() + frame.bottom());
}

void SpeakerVoicePickerPopover::activate(int row, Part part)
{
    // Also catches -1, which the key handling passes when the list has no current row.
    if (row < 0 || row >= m_rows->rowCount())
        return;
    // A copy, because the calls below can make the model signal new rows, and refreshList then
    // reloads the list while this entry is still in use.
    const SpeakerVoicePickerModel::ListRow entry = m_rows->row(row);
    switch (part) {
    case Part::guidanceMine:
        m_model->selectTab(Tab::mine);
        return;
    case Part::guidanceExplore:
        m_model->selectTab(Tab::explore);
        return;
    case Part::action:
        // One button with three meanings: it clears the search on an empty result, loads more when
        // the row has no message, and retries when it has one.
        if (entry.kind == Kind::empty)
            m_search->clear();
        else if (entry.message.isEmpty())
            m_model->loadMoreExplore();
        else
            m_model->retryExplore();
        return;
    default:
        break;
    }
    // The remaining parts need a voice, which guidance or loading rows may lack.
    if (!entry.choice)
        return;
    const VoiceChoice &choice = *entry.choice;
    switch (part) {
    case Part::main:
        // The choice is tried as a preset, a cloned voice and a community voice in turn. A
        // community voice has to be imported before it can be assigned, hence the different call.
        if (const SpeechVoiceOption *option = choice.preset())
            m_model->choosePreset(*option);
        else if (const ReferenceVoiceProfile *profile = choice.clone())
            m_model->chooseCloned(*profile);
        else if (const CommunityVoice *voice = choice.explore())
            m_model->importAndAssign(*voice);
        return;
    case Part::star:
        m_model->toggleFavorite(choice.id());
        return;
    case Part::preview:
        // A community voice has a preview call of its own; the others play a sample, and a row
        // without one does nothing.
        if (const CommunityVoice *voice = choice.explore()) {
            m_model->toggleCommunityPreview(*voice);
        } else if (const std::optional<QString> sample = m_rows->sampleOf(row)) {
            m_model->togglePreview(choice.id(), *sample);
        }
        return;
    default:
        return;
    }
}

// Tells the model that it is on screen once the base has handled the event; hideEvent runs the two
// in the reverse order.
void SpeakerVoicePickerPopover::showEvent(QShowEvent *event)
{
    PillPopover::showEvent(event);
    m_model->appeared();
}

void SpeakerVoicePickerPopover::hideEvent(QHideEvent *event)
{
    m_model->disappeared();
    PillPopover::hideEvent(event);
}

void SpeakerVoicePickerPopover::keyPressEvent(QKeyEvent *event)
{
    // Escape is the picker's: it lets go of its work, then asks to be closed, once.
    if (event->key() == Qt::Key_Escape) {
        // Accepted so that the key does not travel on to a parent widget.
        event->accept();
        m_model->escape();
        return;
    }
    PillPopover::keyPressEvent(event);
}

// Handles keys for the search field and the list, so the arrows move between them without Tab.
// True swallows a key and false leaves it to the watched widget, which is how Space and F still
// type in the search.
bool SpeakerVoicePickerPopover::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return PillPopover::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Escape) {
        m_model->escape();
        return true;
    }
    if (watched == m_search && key->key() == Qt::Key_Down && m_rows->rowCount() > 0) {
        m_list->setFocus(Qt::TabFocusReason);
        // A current row from an earlier visit is kept; only a list without one starts at the top.
        if (!m_list->currentIndex().isValid())
            m_list->setCurrentIndex(m_rows->index(0));
        return true;
    }
    // The keypad flag is let through, since Enter on the number pad carries it. Keys with Shift,
    // Ctrl or the like go to the list untouched.
    if (watched != m_list || key->modifiers() & ~Qt::KeypadModifier)
        return false;
    const int row = m_list->currentIndex().row();
    switch (key->key()) {
    case Qt::Key_Up:
        // From the first row, or with no current row (-1), Up returns to the search. Further down
        // the list moves by itself.
        if (row <= 0) {
            m_search->setFocus(Qt::BacktabFocusReason);
            return true;
        }
        return false;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A guidance row has no voice to choose, so Return follows its explore link. With no
        // current row the kind is a placeholder, and activate returns on -1.
        const Kind kind = row >= 0 ? m_rows->row(row).kind : Kind::empty;
        if (kind == Kind::guidance)
            activate(row, Part::guidanceExplore);
        else
            activate(row, Part::main);
        return true;
    }
    case Qt::Key_Space:
        activate(row, Part::preview);
        return true;
    case Qt::Key_F:
        // activate does not check whether a row can be starred, so it is checked here. F is
        // swallowed either way, or the view would take the letter for its own search by typing.
        if (row >= 0 && m_rows->index(row).data(VoicePickerListModel::FavoriteEnabledRole).toBool())
            activate(row, Part::star);
        return true;
    default:
        return false;
    }
}

} // namespace quenla
