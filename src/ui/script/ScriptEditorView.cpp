/*
 * Puts the script's text, its empty-state hint and the footer together, and runs the popovers that
 * open over them. The controller holds an anchor or target for each command popover; when one
 * changes, refreshPopovers opens or closes popups to match. Their callbacks edit the text through
 * the controller's coordinator or the document, and the cast through editCast. A change of the
 * script comes back through the binding's signal and leads to one refresh in a later turn. The
 * footer's tag browser stands apart from the controller and follows m_tagBrowserOpen.
 */
#include "ui/script/ScriptEditorView.h"

#include "domain/ExpressionTagSupport.h"
#include "foundation/Text.h"
#include "projects/Script.h"
#include "ui/design/PillPopover.h"
#include "ui/design/QuenlaDesign.h"
#include "ui/script/ExpressionTagPopover.h"
#include "ui/script/PronunciationPopover.h"
#include "ui/script/ScriptChipFormats.h"
#include "ui/script/ScriptStatsFooter.h"
#include "ui/script/ScriptTextEdit.h"
#include "ui/script/ScriptTextView.h"
#include "ui/script/SpeakerCommandPopover.h"
#include "ui/script/SpeakerPillEditPopover.h"
#include "ui/script/SpeakerQuickSwitch.h"
#include "workspace/script/ScriptCastEdits.h"
#include "workspace/script/ScriptChipRules.h"
#include "workspace/script/ScriptStatistics.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

ScriptEditorView::ScriptEditorView(ScriptBinding &script, ScriptEditorController &controller,
                                   const DefaultsStore &settings, QWidget *parent)
    : QWidget(parent)
    , m_binding(&script)
    , m_settings(settings)
    , m_controller(controller)
{
    setObjectName(QStringLiteral("ScriptEditorView"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_textArea = new QWidget(this);
    m_textArea->setAutoFillBackground(true);
    m_textArea->setBackgroundRole(QPalette::Base);
    auto *area = new QVBoxLayout(m_textArea);
    area->setContentsMargins(0, 0, 0, 0);
    m_text = new ScriptTextView(script, m_controller, settings, m_textArea);
    area->addWidget(m_text);
    // Kept out of the layout so that it can lie over the text. Its geometry is therefore set by
    // hand, in refresh and on resize.
    m_hint = new ScriptEmptyStateHint(m_textArea);
    column->addWidget(m_textArea, 1);
    m_footer = new ScriptStatsFooter(this);
    column->addWidget(m_footer);

    connect(m_text, &ScriptTextView::segmentSelectionChanged, this,
            &ScriptEditorView::segmentSelectionChanged);
    // Every keystroke writes the body: the footer and hint count it once per turn, after the key.
    connect(&script, &ScriptBinding::changed, this, [this] {
        // However many changes arrive in one turn, only the first starts a timer.
        if (m_refreshPending)
            return;
        m_refreshPending = true;
        QTimer::singleShot(0, this, [this] {
            // Cleared before the refresh, so a change made during it can queue another.
            m_refreshPending = false;
            refresh();
        });
    });
    connect(m_footer, &ScriptStatsFooter::tagsClicked, this, [this] {
        // The press that closed the open browser must not open it again.
        if (!m_tagBrowserOpen && PillPopover::closedByPressMomentsAgo())
            return;
        toggleTagBrowser();
    });
    // One slot serves all five, because refreshPopovers compares each target with what is open and
    // need not know which signal called it.
    for (auto signal : {&ScriptEditorController::speakerCommandAnchorChanged,
                        &ScriptEditorController::tagCommandAnchorChanged,
                        &ScriptEditorController::pillEditTargetChanged,
                        &ScriptEditorController::pronunciationCommandAnchorChanged,
                        &ScriptEditorController::pillQuickSwitchTargetChanged})
        connect(&m_controller, signal, this, &ScriptEditorView::refreshPopovers);
    // The script may already hold text, and no change signal has come for it yet.
    refresh();
}

ScriptEditorView::~ScriptEditorView()
{
    // Deleting the text and dismissing the popovers below can change the controller's state. With
    // the connections still in place, refreshPopovers would then run in a view that is being torn
    // down.
    disconnect(&m_controller, nullptr, this, nullptr);
    for (PillPopover *popover :
         {m_speakerCommand.data(), m_tagCommand.data(), m_pillEdit.data(), m_pronunciation.data(),
          m_quickSwitch.data(), m_tagBrowser.data()}) {
        // The closed handlers write this view's members, so a popup that closes later must not
        // reach them.
        if (popover)
            disconnect(popover, nullptr, this, nullptr);
    }
    // The text goes while the view it reports to is whole; what it asked for goes with it.
    delete m_text;
    m_controller.dismissPopovers();
}

void ScriptEditorView::setModel(const std::optional<SpeechModelDescriptor> &model)
{
    // Same means that both are unset or both have the same id. Comparing has_value first ensures
    // that m_model is set when its id is read.
    const bool same =
        m_model.has_value() == model.has_value() && (!model || m_model->id == model->id);
    // Stored and handed on even when the id is the same, since other details of the model may
    // differ. It has to come before refresh, which reads m_model.
    m_model = model;
    m_text->setModel(model);
    if (!same)
        refresh();
}

void ScriptEditorView::setLinkedSegment(const std::optional<QUuid> &segmentID, int pulseToken)
{
    m_text->setLinkedSegment(segmentID, pulseToken);
}

// Depends on the settings as well as the model, so it is worked out on each call and not kept.
bool ScriptEditorView::tagCapable() const
{
    return m_model && ScriptChipRules::offersExpressionTags(*m_model, m_settings);
}

void ScriptEditorView::refresh()
{
    if (!m_binding)
        return;
    // Read on every key: the text and cast, not the whole script with its timeline.
    const QString body = m_binding->text();
    const bool blank = isBlank(body);
    const bool tags = tagCapable();
    m_hint->setVisible(blank);
    m_hint->setTagCapable(tags);
    m_hint->setGeometry(m_textArea->rect());
    m_hint->raise();
    // The footer goes only when the script is blank and the model offers no tags. With tags it
    // stays for the sake of its tag button.
    m_footer->setVisible(!blank || tags);
    // Asks whether the footer would show once this view does. isVisible would be false before the
    // view is on screen, and the first counts would be skipped.
    if (m_footer->isVisibleTo(this)) {
        const std::vector<Speaker> speakers = m_binding->speakers();
        const auto segmentation = m_binding->segmentation();
        m_footer->refresh(
            {.stats = ScriptStatistics::scriptStats(*segmentation, speakers),
             .cast = speakers,
             .tagCapable = tags,
             .hasUnsupportedTags = ScriptStatistics::hasUnsupportedTags(*segmentation, tags),
             .tagBrowserOpen = m_tagBrowserOpen,
             .modelName = m_model ? m_model->displayName : QString()});
    }
    // The cast may have changed too: an open pill editor takes over the new name and colour, or
    // closes if its speaker is gone.
    refreshPillEdit();
}

void ScriptEditorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_hint->setGeometry(m_textArea->rect());
}

PillPopover *ScriptEditorView::present(QWidget *content, QPointF at, std::function<void()> onClosed)
{
    // A popover is placed against a widget, not a point, so a widget of one pixel marks the spot.
    // It lets the mouse through, so the text beneath it still gets its clicks.
    auto *anchor = new QWidget(this);
    anchor->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Picks the pixel whose centre lies nearest the point: 100.7 less 0.5 is 100.2, which rounds
    // to pixel 100, centred at 100.5. The point is in this view's coordinates.
    anchor->setGeometry(
        QRect(QPoint(int(std::lround(at.x() - 0.5)), int(std::lround(at.y() - 0.5))), QSize(1, 1)));
    anchor->show();
    auto *popover = new PillPopover(content, anchor, PillPopover::Placement::below, window());
    // Connected ahead of the focus handler, and so run first: the caller's pointer and the
    // controller's state are settled before focus is asked for.
    connect(popover, &PillPopover::closed, this, std::move(onClosed));
    connect(popover, &PillPopover::closed, this, &ScriptEditorView::returnFocusToText);
    // The anchor has to last as long as the popup placed against it, and is of no use after that.
    connect(popover, &QObject::destroyed, anchor, &QObject::deleteLater);
    popover->present();
    return popover;
}

void ScriptEditorView::returnFocusToText()
{
    // Once the popup has gone and its window is active again.
    QTimer::singleShot(0, this, [this] {
        // Another popover may have opened by the time this runs; it keeps the focus.
        if (m_text && !QApplication::activePopupWidget())
            m_text->textEdit()->setFocus(Qt::PopupFocusReason);
    });
}

// Brings the popups in line with the controller. A missing anchor closes its popup, and an anchor
// with no popup opens one. A command popup that is already open is left alone, so running this
// again for the same state changes nothing.
void ScriptEditorView::refreshPopovers()
{
    const auto close = [](QPointer<PillPopover> &popover) {
        if (PillPopover *open = popover.data()) {
            // Cleared before closing, because the closed handler can change the controller's state
            // and lead back here. A second pass then finds no popup left to close.
            popover = nullptr;
            open->close();
        }
    };
    const auto cast = [this] {
        return m_binding ? m_binding->value().speakers : std::vector<Speaker>{};
    };

    if (!m_controller.speakerCommandAnchor())
        close(m_speakerCommand);
    else if (!m_speakerCommand)
        m_speakerCommand =
            present(new SpeakerCommandPopover(
                        cast(), {.onPickExisting =
                                     [this](const Speaker &speaker) {
                                         // The pill goes in first. Dismissing comes last, since it
                                         // closes the very popover whose callback is running.
                                         insertSpeakerPill(speaker);
                                         m_controller.dismissPopovers();
                                     },
                                 .onCreate =
                                     [this](const QString &name) {
                                         // createSpeaker only makes the speaker; insertSpeakerPill
                                         // is what adds it to the cast.
                                         insertSpeakerPill(createSpeaker(name));
                                         m_controller.dismissPopovers();
                                     },
                                 .onDismiss = [this] { m_controller.dismissPopovers(); }}),
                    *m_controller.speakerCommandAnchor(), [this] {
                        // A popup can also close by itself, with the anchor still set; the
                        // controller is then told. When the controller started the closing, the
                        // anchor is already gone and nothing is left to clear.
                        m_speakerCommand = nullptr;
                        if (m_controller.speakerCommandAnchor())
                            m_controller.clearSpeakerCommand();
                    });

    // This popover lists the tags of one model, so it needs a model as well as an anchor.
    if (!m_controller.tagCommandAnchor())
        close(m_tagCommand);
    else if (!m_tagCommand && m_model)
        m_tagCommand = present(
            new ExpressionTagPopover(*m_model, m_settings,
                                     ExpressionTagSupport::supportedModelNames(
                                         SpeechModelDescriptor::curatedCatalog(), m_settings),
                                     {.onPick =
                                          [this](const QString &label) {
                                              // Looked up when a tag is picked, not when the
                                              // popover opens. Without a coordinator the pick
                                              // inserts nothing and only dismisses.
                                              if (ScriptTextCoordinator *text =
                                                      m_controller.coordinator())
                                                  text->insertExpressionTag(label);
                                              m_controller.dismissPopovers();
                                          },
                                      .onDismiss = [this] { m_controller.dismissPopovers(); }}),
            *m_controller.tagCommandAnchor(), [this] {
                m_tagCommand = nullptr;
                if (m_controller.tagCommandAnchor())
                    m_controller.clearTagCommand();
            });

    // Kept in a function of its own because refresh calls it too, when the cast changes under an
    // open editor.
    refreshPillEdit();

    if (!m_controller.pronunciationCommandAnchor())
        close(m_pronunciation);
    else if (!m_pronunciation)
        m_pronunciation = present(
            new PronunciationPopover({.onPick =
                                          [this](const QString &display, const QString &phonetic) {
                                              if (ScriptTextCoordinator *text =
                                                      m_controller.coordinator())
                                                  text->insertPronunciationHint(display, phonetic);
                                              m_controller.dismissPopovers();
                                          },
                                      .onDismiss = [this] { m_controller.dismissPopovers(); }}),
            *m_controller.pronunciationCommandAnchor(), [this] {
                m_pronunciation = nullptr;
                if (m_controller.pronunciationCommandAnchor())
                    m_controller.clearPronunciationCommand();
            });

    const auto &quick = m_controller.pillQuickSwitchTarget();
    if (!quick || quick != m_shownQuickSwitchTarget)
        close(m_quickSwitch);
    m_shownQuickSwitchTarget = quick;
    if (!quick || m_quickSwitch)
        return;
    // Copied, because the callback runs later, when the controller's target may have changed or
    // been cleared.
    const ScriptEditorController::PillEditTarget target = *quick;
    auto *list = new SpeakerQuickSwitch(
        m_binding ? m_binding->value().speakers : std::vector<Speaker>{}, target.speakerID,
        [this, target](const Speaker &speaker, bool current) {
            // Choosing the speaker the pill already has only closes the list, and adds no step to
            // the document's undo history.
            if (!current)
                replacePill(target, speaker);
            m_controller.dismissPopovers();
        });
    m_quickSwitch = present(list, quick->anchor, [this] {
        m_quickSwitch = nullptr;
        if (m_controller.pillQuickSwitchTarget())
            m_controller.clearPillQuickSwitch();
    });
    // The second press of a double click on the pill lands on this popup, which closes on it.
    m_quickSwitch->installEventFilter(this);
}

bool ScriptEditorView::eventFilter(QObject *watched, QEvent *event)
{
    // A popup hears the second press of a double click as a double click, or as a press where
    // the platform gives one.
    const bool pressed =
        event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick;
    if (pressed && watched == m_quickSwitch.data() && m_text) {
        // A press inside the popup is a choice from its list. Only one outside it can be the
        // second half of a double click on the pill.
        const auto *press = static_cast<QMouseEvent *>(event);
        // Taken as the double click's, the press is not passed on to the text again as a
        // press of its own once the popup has closed, which would ask for the quick switch anew.
        if (!m_quickSwitch->rect().contains(press->position().toPoint()) &&
            m_text->textEdit()->takeSecondPillPress(*press))
            m_quickSwitch->setAttribute(Qt::WA_NoMouseReplay);
    }
    // The press is watched, not swallowed, so the popup still gets it and can close on it.
    return QWidget::eventFilter(watched, event);
}

void ScriptEditorView::refreshPillEdit()
{
    const auto &target = m_controller.pillEditTarget();
    std::optional<Speaker> speaker;
    std::vector<Speaker> others;
    if (target && m_binding) {
        // Splits the cast into the edited speaker and the rest. The first member with the id is
        // the one edited; a further one with the same id would go in neither.
        for (const Speaker &member : m_binding->value().speakers) {
            if (member.id == target->speakerID && !speaker)
                speaker = member;
            else if (member.id != target->speakerID)
                others.push_back(member);
        }
    }
    // The editor belongs to one pill and one speaker, so it closes when the target is gone or
    // differs, or when the speaker has left the cast. That last case is how it closes after its
    // own delete action.
    if (m_pillEdit && (!target || target != m_shownEditTarget || !speaker)) {
        PillPopover *open = m_pillEdit;
        m_pillEdit = nullptr;
        open->close();
    }
    m_shownEditTarget = target;
    if (!target || !speaker)
        return;
    if (m_pillEdit) {
        // The cast changed while the editor was open, perhaps by its own rename or recolour.
        // Updating it in place keeps it on screen. The cast holds because m_pillEdit is only given
        // a popup with this content, below.
        static_cast<SpeakerPillEditPopover *>(m_pillEdit->content())->setSpeaker(*speaker, others);
        return;
    }
    // The callbacks outlive this call, so they take copies of the id and target and not references
    // to the locals or the controller's state.
    const QUuid id = speaker->id;
    const ScriptEditorController::PillEditTarget edited = *target;
    m_pillEdit =
        present(new SpeakerPillEditPopover(
                    *speaker, others,
                    {.onRename =
                         [this, id](const QString &name) {
                             editCast([&](Script &script) {
                                 return ScriptCastEdits::renameSpeaker(script, id, name);
                             });
                         },
                     .onChangeColor =
                         [this, id](const QString &hex) {
                             editCast([&](Script &script) {
                                 return ScriptCastEdits::recolorSpeaker(script, id, hex);
                             });
                         },
                     .onChangeSpeaker =
                         [this, edited](const Speaker &other) { replacePill(edited, other); },
                     .onCreateAndChange =
                         [this, edited](const QString &name) {
                             const Speaker created = createSpeaker(name);
                             // The speaker joins the cast before the pill refers to it, so the
                             // text never names an id the cast does not have yet.
                             editCast([&](Script &script) {
                                 return ScriptCastEdits::addSpeaker(script, created);
                             });
                             replacePill(edited, created);
                         },
                     .onDelete = [this, id] { deleteSpeaker(id); },
                     .onDismiss = [this] { m_controller.dismissPopovers(); }}),
                target->anchor, [this] {
                    m_pillEdit = nullptr;
                    if (m_controller.pillEditTarget())
                        m_controller.clearPillEdit();
                });
}

// Works on a copy and writes it back only if the edit returns true, so an edit that reports no
// change causes no write and no change signal.
void ScriptEditorView::editCast(const std::function<bool(Script &)> &edit)
{
    if (!m_binding)
        return;
    Script script = m_binding->value();
    if (edit(script))
        m_binding->write(script);
}

// Makes a speaker with the present cast at hand but writes nothing; adding it is left to the
// caller.
Speaker ScriptEditorView::createSpeaker(const QString &name) const
{
    return ScriptCastEdits::newSpeaker(
        m_binding ? m_binding->value().speakers : std::vector<Speaker>{}, name);
}

void ScriptEditorView::insertSpeakerPill(const Speaker &speaker)
{
    if (!m_binding)
        return;
    // Runs for a speaker picked from the cast as well as for a new one; addSpeaker's answer
    // decides whether anything is written. The cast comes before the text, as the pill holds only
    // a reference to the speaker.
    editCast([&](Script &script) { return ScriptCastEdits::addSpeaker(script, speaker); });
    if (ScriptTextCoordinator *text = m_controller.coordinator())
        text->insertSpeakerPill(speaker.id, speaker.name, speaker.colorHex);
}

void ScriptEditorView::replacePill(const ScriptEditorController::PillEditTarget &target,
                                   const Speaker &speaker)
{
    // The target's location counts characters of the whole text, so a build still under way is
    // finished before it is used.
    m_text->finishBuild();
    QTextDocument *document = m_text->textEdit()->document();
    // The target may be older than the last edit. characterCount includes the closing paragraph
    // mark, so "abc" counts 4 and its last position is 3: a pill at 2 with length 1 ends at 3 and
    // passes, one at 3 ends at 4 and is left alone.
    if (!m_controller.coordinator() ||
        target.charLocation + target.charLength > document->characterCount() - 1)
        return;
    QTextCursor cursor(document);
    cursor.setPosition(int(target.charLocation));
    // Keeping the anchor selects the old pill, and insertText then replaces the selection. The
    // edit block makes removal and insertion one undo step.
    cursor.setPosition(int(target.charLocation + target.charLength), QTextCursor::KeepAnchor);
    cursor.beginEditBlock();
    cursor.insertText(QString(QChar::ObjectReplacementCharacter),
                      ScriptChipFormats::speakerPillFormat(speaker.id));
    cursor.endEditBlock();
}

// The pills leave the text first, so none is left pointing at a speaker who is gone. editCast
// takes its copy of the script only after that, so a copy made while the pills were still there is
// not written back.
void ScriptEditorView::deleteSpeaker(const QUuid &speakerID)
{
    if (ScriptTextCoordinator *text = m_controller.coordinator())
        text->removePills(speakerID);
    editCast([&](Script &script) {
        script.removeSpeaker(speakerID);
        // Asks for the write in every case, whether or not the cast still held the speaker.
        return true;
    });
}

void ScriptEditorView::toggleTagBrowser()
{
    // The browser and the command popovers are not meant to be open together.
    m_controller.dismissPopovers();
    // Flipped before anything opens or closes, so that the handlers below see the new state.
    m_tagBrowserOpen = !m_tagBrowserOpen;
    if (!m_tagBrowserOpen) {
        if (PillPopover *open = m_tagBrowser.data()) {
            // With the flag already false, the closed handler skips its own refresh and leaves it
            // to the one at the end.
            m_tagBrowser = nullptr;
            open->close();
        }
    } else if (m_model) {
        auto *content = new ExpressionTagPopover(
            *m_model, m_settings,
            ExpressionTagSupport::supportedModelNames(SpeechModelDescriptor::curatedCatalog(),
                                                      m_settings),
            {.onPick =
                 [this](const QString &label) {
                     if (ScriptTextCoordinator *text = m_controller.coordinator())
                         text->insertExpressionTag(label);
                     // Toggling a browser that is already closed would open it again, hence the
                     // check.
                     if (m_tagBrowserOpen)
                         toggleTagBrowser();
                 },
             .onDismiss =
                 [this] {
                     if (m_tagBrowserOpen)
                         toggleTagBrowser();
                 }});
        // Placed against the footer's button itself, so it does without present and its one-pixel
        // anchor.
        m_tagBrowser = new PillPopover(content, m_footer->tagsButton(),
                                       PillPopover::Placement::above, window());
        connect(m_tagBrowser, &PillPopover::closed, this, &ScriptEditorView::returnFocusToText);
        connect(m_tagBrowser, &PillPopover::closed, this, [this] {
            m_tagBrowser = nullptr;
            // The flag is still set only when the popup closed by itself, for instance on a press
            // outside it. The footer then has to learn that the browser is gone.
            if (m_tagBrowserOpen) {
                m_tagBrowserOpen = false;
                refresh();
            }
        });
        m_tagBrowser->present();
    }
    // The footer is given the browser's open state, so it is updated after each toggle.
    refresh();
}

} // namespace quenla
