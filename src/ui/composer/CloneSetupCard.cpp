/*
 * Shows the reference voice used for cloning, or ways to choose one while none is active.
 * refresh() hides the card outside clone mode, reduces the state to a Shown, and calls rebuild()
 * only when that differs from the last one. rebuild() makes the rows anew from the state and the
 * callbacks in m_env, and the buttons act through the host, m_env or m_openVoicePicker. A value
 * that rebuild() draws but Shown lacks does not cause a redraw by itself, so a new input to the
 * rows belongs in shownOf() too.
 */
#include "ui/composer/CloneSetupCard.h"

#include "ui/design/CardFrame.h"
#include "ui/composer/ComposerStyle.h"
#include "ui/design/DesignLayout.h"
#include "ui/design/DesignText.h"
#include "ui/design/QuenlaButton.h"
#include "workspace/composer/CloneSetupRules.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quenla {

using namespace ComposerStyle;
using QuenlaDesign::Foreground;

// Only the empty frame is made here; the rows come with the first refresh() in clone mode. The
// browse and change buttons call openVoicePicker without testing it, so it must hold a callable.
CloneSetupCard::CloneSetupCard(ComposerHost *host, const ComposerEnvironment &environment,
                               std::function<void()> openVoicePicker, QWidget *parent)
    : QWidget(parent)
    , m_host(host)
    , m_env(environment)
    , m_openVoicePicker(std::move(openVoicePicker))
{
    auto *slot = new QVBoxLayout(this);
    slot->setContentsMargins(24, 0, 24, 12);
    m_card = new CardFrame(20, this);
    m_card->setObjectName(QStringLiteral("cloneSetupCard"));
    m_layout = new QVBoxLayout(m_card);
    m_layout->setContentsMargins(16, 16, 16, 16);
    m_layout->setSpacing(12);
    slot->addWidget(m_card);
}

// Gathers what decides the rows. The audio path, the playing preview and the community flag come
// from callbacks and not from the state, so they are asked for at each call, which lets refresh()
// notice a change in them even when the state is the same.
CloneSetupCard::Shown CloneSetupCard::shownOf(const ComposerState &state) const
{
    Shown shown;
    shown.model = state.currentModel;
    shown.profile = state.activeReferenceProfile;
    shown.demoProfiles = state.demoProfiles;
    // Without a profile these fields keep their defaults, since the empty card draws none of them;
    // a preview starting or stopping then causes no rebuild.
    if (shown.profile) {
        shown.audio =
            m_env.profileAudioPath ? m_env.profileAudioPath(*shown.profile) : std::nullopt;
        shown.playingPreview =
            m_env.playingPreviewIdentifier ? m_env.playingPreviewIdentifier() : std::nullopt;
        shown.communityVoice = m_env.selectedCommunityVoice && m_env.selectedCommunityVoice();
    }
    return shown;
}

void CloneSetupCard::refresh(const ComposerState &state)
{
    const bool clone = state.workspaceMode == ContentViewWorkspaceMode::clone;
    setVisible(clone);
    // Stored ahead of both early returns because click handlers read m_state later. The Edit
    // button takes its language from it even when that change did not rebuild the rows.
    m_state = state;
    if (!clone)
        return;
    // The card's rows are made for what it shows; a keystroke in the text changes none of it.
    Shown shown = shownOf(state);
    // m_shown also survives a spell outside clone mode, so coming back with the same voice and
    // model reuses the existing rows.
    if (m_shown && *m_shown == shown)
        return;
    m_shown = std::move(shown);
    rebuild(state);
}

// Fills a cleared layout with the sample row, and adds the quick picks and the browse button only
// while no profile is active. It does not compare anything itself; refresh() has already decided
// that the rows are out of date.
void CloneSetupCard::rebuild(const ComposerState &state)
{
    QuenlaDesign::clearLayout(m_layout);
    const SpeechModelDescriptor &model = state.currentModel;
    const QColor secondary = QuenlaDesign::foreground(Foreground::secondary, palette());

    auto *sampleRow = new QFrame(m_card);
    sampleRow->setObjectName(QStringLiteral("cloneSampleRow"));
    auto *row = new QHBoxLayout(sampleRow);
    row->setContentsMargins(12, 12, 12, 12);
    const std::optional<ReferenceVoiceProfile> &profile = state.activeReferenceProfile;
    if (!profile) {
        // The object name in the selector confines the dashed border to the row; an unscoped rule
        // would also reach the labels inside it.
        sampleRow->setStyleSheet(QStringLiteral("#cloneSampleRow { border: 1.5px dashed "
                                                "rgba(128,128,128,0.35); border-radius: 12px; }"));
        row->setSpacing(12);
        row->addWidget(symbolLabel(QStringLiteral("person.crop.circle"), secondary, 20, sampleRow));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("No voice selected"), 10,
                                                      QFont::Medium, Foreground::primary,
                                                      sampleRow));
        texts->addWidget(QuenlaDesign::pointTextLabel(ComposerRules::noVoiceCaption(model), 8.5,
                                                      QFont::Normal, Foreground::secondary,
                                                      sampleRow));
        row->addLayout(texts, 1);
        auto *import = new QuenlaButton(QStringLiteral("Import"),
                                        QuenlaButtonStyle::Variant::secondary, sampleRow);
        import->setObjectName(QStringLiteral("importSampleButton"));
        connect(import, &QPushButton::clicked, this, [this] { m_host->startImportProfileFlow(); });
        row->addWidget(import);
    } else {
        sampleRow->setStyleSheet(
            QStringLiteral("#cloneSampleRow { background: rgba(128,128,128,0.12); "
                           "border-radius: 12px; }"));
        row->setSpacing(10);
        row->addWidget(
            symbolLabel(QStringLiteral("person.crop.circle"), accent(this), 22, sampleRow));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *nameRow = new QHBoxLayout;
        nameRow->setSpacing(6);
        nameRow->addWidget(QuenlaDesign::pointTextLabel(profile->name, 10, QFont::Medium,
                                                        Foreground::primary, sampleRow));
        const bool temporary = profile->origin == ReferenceVoiceProfile::Origin::temporary;
        if (temporary) {
            QLabel *badge = QuenlaDesign::pointTextLabel(
                QStringLiteral("Temporary"), 7.5, QFont::DemiBold, Foreground::primary, sampleRow);
            QuenlaDesign::setTextColor(badge, accent(this));
            // The accent is split into its channels because the badge fill needs the same colour
            // with an alpha of its own, 0.12.
            badge->setStyleSheet(QStringLiteral("QLabel { background: rgba(%1,%2,%3,0.12); "
                                                "border-radius: 4px; padding: 2px 6px; }")
                                     .arg(accent(this).red())
                                     .arg(accent(this).green())
                                     .arg(accent(this).blue()));
            nameRow->addWidget(badge);
        }
        nameRow->addStretch(1);
        texts->addLayout(nameRow);
        if (!profile->transcript.isEmpty()) {
            // One line at most 420 wide; a longer transcript ends in an ellipsis, not mid-letter.
            constexpr int kTranscriptWidth = 420;
            // The label starts empty because the text has to be shortened with the metrics of the
            // font the label really has, which is known only once it exists.
            QLabel *transcript = QuenlaDesign::pointTextLabel(QString(), 8.5, QFont::Normal,
                                                              Foreground::secondary, sampleRow);
            transcript->setText(
                QFontMetrics(transcript->font())
                    .elidedText(ComposerRules::singleLineTranscript(profile->transcript),
                                Qt::ElideRight, kTranscriptWidth));
            transcript->setObjectName(QStringLiteral("cloneSampleTranscript"));
            transcript->setMaximumWidth(kTranscriptWidth);
            texts->addWidget(transcript);
        }
        if (temporary)
            texts->addWidget(QuenlaDesign::pointTextLabel(
                QStringLiteral("From Explore. Import it to add this speaker "
                               "to My Voices."),
                8, QFont::Normal, Foreground::secondary, sampleRow));
        const DefaultsStore &defaults = *m_env.defaults;
        // A memory size given by the environment takes precedence over the machine's own. The same
        // figure goes to the policy and to the status text, so that icon and wording judge the
        // same case.
        const int memoryGB = m_env.systemMemoryGB.value_or(SpeechModelDescriptor::systemMemoryGB());
        const std::optional<ReferenceSamplePolicy> policy =
            model.referenceSamplePolicy(defaults, memoryGB);
        // When the model has no status for this transcript, the whole line is left out.
        if (const std::optional<QString> status =
                model.referenceSampleStatusText(profile->transcript, defaults, memoryGB)) {
            // This picks only the icon and its colour; the wording comes from the model.
            const bool missing = ComposerRules::transcriptMissing(model, policy, *profile);
            auto *statusRow = new QHBoxLayout;
            statusRow->setSpacing(4);
            statusRow->addWidget(symbolLabel(missing
                                                 ? QStringLiteral("exclamationmark.triangle.fill")
                                                 : QStringLiteral("checkmark.circle.fill"),
                                             missing ? orange() : secondary, 10, sampleRow));
            QLabel *statusText = QuenlaDesign::pointTextLabel(*status, 8, QFont::Normal,
                                                              Foreground::secondary, sampleRow);
            statusText->setObjectName(QStringLiteral("sampleStatus"));
            statusRow->addWidget(statusText);
            statusRow->addStretch(1);
            texts->addLayout(statusRow);
        }
        row->addLayout(texts, 1);
        const std::optional<QString> audio =
            m_env.profileAudioPath ? m_env.profileAudioPath(*profile) : std::nullopt;
        // The button exists only with both a path and playPreview, so its handler may call
        // playPreview untested. stopPreview is optional: without it, a click during playback calls
        // playPreview again.
        if (audio && m_env.playPreview) {
            // This spelling is both handed to playPreview() and compared with
            // playingPreviewIdentifier(), so it must be the same on both sides: an id starting
            // {3f2a becomes 3F2A, without braces.
            const QString identifier = profile->id.toString(QUuid::WithoutBraces).toUpper();
            const bool playing =
                m_env.playingPreviewIdentifier && m_env.playingPreviewIdentifier() == identifier;
            auto *preview =
                new QuenlaButton(playing ? QStringLiteral("Stop") : QStringLiteral("Play"),
                                 QuenlaButtonStyle::Variant::secondary, sampleRow);
            preview->setObjectName(QStringLiteral("previewSampleButton"));
            // The playing flag is captured along with the title it produced, so a click does what
            // the button says even if the preview has ended since. The refresh() afterwards
            // changes the title only if playingPreviewIdentifier() gives a new answer by then.
            connect(preview, &QPushButton::clicked, this,
                    [this, path = *audio, identifier, playing] {
                        if (playing && m_env.stopPreview)
                            m_env.stopPreview();
                        else
                            m_env.playPreview(path, identifier);
                        // The button's title follows the preview.
                        refresh(m_state);
                    });
            row->addWidget(preview);
        }
        const bool community = m_env.selectedCommunityVoice && m_env.selectedCommunityVoice();
        // Besides the rule for this profile, the callback must be set, because the click handler
        // calls it without a test.
        if (ComposerRules::showsEditButton(*profile, community) && m_env.setProfileEditorState) {
            auto *edit = new QuenlaButton(QStringLiteral("Edit"),
                                          QuenlaButtonStyle::Variant::secondary, sampleRow);
            edit->setObjectName(QStringLiteral("editSampleButton"));
            // The profile is copied because the reference points into the caller's state, which
            // the button may outlive. The language is read at click time instead, as a change of
            // language alone does not rebuild the card.
            connect(edit, &QPushButton::clicked, this, [this, p = *profile] {
                m_env.setProfileEditorState(
                    ReferenceProfileEditorState::editing(p, m_state.selectedLanguage));
            });
            row->addWidget(edit);
        }
        auto *change = new QuenlaButton(QStringLiteral("Change"),
                                        QuenlaButtonStyle::Variant::secondary, sampleRow);
        change->setObjectName(QStringLiteral("changeSampleButton"));
        connect(change, &QPushButton::clicked, this, [this] { m_openVoicePicker(); });
        row->addWidget(change);
    }
    m_layout->addWidget(sampleRow);

    // With a voice active, the Change button above already opens the picker, so the rows below are
    // left out.
    if (profile)
        return;
    auto *pick = new QVBoxLayout;
    pick->setSpacing(10);
    const auto picks = ComposerRules::quickPickProfiles(state.demoProfiles);
    // An empty list drops the heading together with the strip, leaving only the browse row.
    if (!picks.empty()) {
        pick->addWidget(QuenlaDesign::pointTextLabel(QStringLiteral("Quick Pick"), 8.5,
                                                     QFont::Normal, Foreground::secondary, m_card));
        // sidewaysStrip() fills this pointer; the chips are parented to the content widget, not to
        // the strip.
        QWidget *stripContent = nullptr;
        QScrollArea *strip = sidewaysStrip(QStringLiteral("quickPickStrip"), m_card, &stripContent);
        auto *chips = new QHBoxLayout(stripContent);
        chips->setContentsMargins(0, 0, 0, 0);
        chips->setSpacing(8);
        for (const ReferenceVoiceProfile &demo : picks) {
            QPushButton *button = chip(demo.name, ComposerRules::quickPickHelp(demo), stripContent);
            button->setObjectName(QStringLiteral("quickPickChip"));
            // The id is copied because demo refers into picks, which ends with this function. The
            // click changes only the preference; the card itself follows at the next refresh()
            // that brings the new profile.
            connect(button, &QPushButton::clicked, this, [this, id = demo.id] {
                m_host->updateCurrentPreferences([id](SpeechModelPreferences &preferences) {
                    preferences.selectedReferenceProfileID = id;
                });
            });
            chips->addWidget(button);
        }
        chips->addStretch(1);
        // The content is handed over once its layout is filled, so the scroll area sees its real
        // size. The strip is then fixed to the height of the chips, which keeps it from taking
        // spare height in the card.
        strip->setWidget(stripContent);
        strip->setFixedHeight(stripContent->sizeHint().height());
        pick->addWidget(strip);
    }
    // A full-width row: symbol, title, and the chevron at the far end.
    auto *browse = new QPushButton(m_card);
    browse->setObjectName(QStringLiteral("browseVoicesButton"));
    // The button has no text of its own, as its title is a child label, so assistive tools need
    // the name set here.
    browse->setAccessibleName(QStringLiteral("Browse all voices"));
    browse->setCursor(Qt::PointingHandCursor);
    browse->setStyleSheet(
        QStringLiteral("#browseVoicesButton { background: rgba(128,128,128,0.12); "
                       "border: none; border-radius: 10px; }"
                       "#browseVoicesButton:hover { background: "
                       "rgba(128,128,128,0.2); }"));
    auto *browseRow = new QHBoxLayout(browse);
    browseRow->setContentsMargins(10, 10, 10, 10);
    browseRow->setSpacing(8);
    for (QWidget *part : std::initializer_list<QWidget *>{
             symbolLabel(QStringLiteral("person.crop.circle"), secondary, 16, browse),
             QuenlaDesign::pointTextLabel(QStringLiteral("Browse all voices"), 9.5, QFont::Normal,
                                          Foreground::primary, browse)}) {
        // The labels lie on top of the button and must let the mouse through, so that hovering or
        // clicking on them counts as the button's own.
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
        browseRow->addWidget(part);
    }
    browseRow->addStretch(1);
    QLabel *chevron =
        symbolLabel(QStringLiteral("chevron.right"),
                    QuenlaDesign::foreground(Foreground::tertiary, palette()), 11, browse);
    chevron->setAttribute(Qt::WA_TransparentForMouseEvents);
    browseRow->addWidget(chevron);
    // A push button takes its size hint from its own text and icon and ignores a layout placed
    // inside it, so without this minimum the row could be lower than its contents.
    browse->setMinimumHeight(browseRow->sizeHint().height());
    connect(browse, &QPushButton::clicked, this, [this] { m_openVoicePicker(); });
    pick->addWidget(browse);
    m_layout->addLayout(pick);
}

} // namespace quenla
