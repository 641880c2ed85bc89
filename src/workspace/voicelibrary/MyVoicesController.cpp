/*
 * Keeps the contents of the voice library in step with the reference profiles, the saved designed
 * voices and the filters, and passes the user's actions on to the preview service and the owner's
 * callbacks. Each change leads to evaluate, which rebuilds the contents and emits contentsChanged.
 * The profiles are pulled through a callback, so a change to them alone shows only after the next
 * evaluation, for instance through refresh. Deleting takes two steps: a request stores a question
 * with its target, and answer carries it out or drops it.
 */
#include "workspace/voicelibrary/MyVoicesController.h"

#include "domain/SettingsService.h"
#include "workspace/voicelibrary/VoicePreviewService.h"

namespace quenla {

using namespace MyVoicesLibrary;

// m_activeID is read from the member m_collaborators, since the parameter has already been moved
// from.
MyVoicesController::MyVoicesController(Collaborators collaborators, QObject *parent)
    : QObject(parent)
    , m_collaborators(std::move(collaborators))
    , m_activeID(m_collaborators.activeReferenceProfileID)
{
    connect(&m_collaborators.settings, &SettingsService::settingsChanged, this,
            &MyVoicesController::evaluate);
    // A failure note changes a row; the other preview states only its look.
    connect(&m_collaborators.preview, &VoicePreviewService::failedVoiceIDChanged, this,
            &MyVoicesController::evaluate);
    connect(&m_collaborators.preview, &VoicePreviewService::errorMessageChanged, this,
            &MyVoicesController::evaluate);
    // Fills the contents directly instead of through the member evaluate, since nothing can be
    // connected to contentsChanged yet.
    m_contents = MyVoicesLibrary::evaluate(
        profiles(), m_collaborators.settings.settings().savedDesignedVoices, m_filters);
}

MyVoicesController::~MyVoicesController() = default;

std::vector<ReferenceVoiceProfile> MyVoicesController::profiles() const
{
    return m_collaborators.referenceProfiles ? m_collaborators.referenceProfiles()
                                             : std::vector<ReferenceVoiceProfile>{};
}

void MyVoicesController::evaluate()
{
    // The namespace has to be spelled out because the member function of the same name hides the
    // free one. The signal follows even if the result is equal to the old one.
    m_contents = MyVoicesLibrary::evaluate(
        profiles(), m_collaborators.settings.settings().savedDesignedVoices, m_filters);
    emit contentsChanged();
}

void MyVoicesController::setFilters(const Filters &filters)
{
    if (filters == m_filters)
        return;
    // filtersChanged is emitted before the contents are rebuilt, so a slot that needs the matching
    // rows should wait for contentsChanged.
    m_filters = filters;
    emit filtersChanged();
    evaluate();
}

void MyVoicesController::clearFilters()
{
    // Works on a copy, because setFilters compares with m_filters and would see no difference if
    // the member were edited directly.
    Filters filters = m_filters;
    filters.searchText.clear();
    filters.selectedGender.reset();
    filters.selectedKind = VoiceKindFilter::all;
    setFilters(filters);
}

void MyVoicesController::setActiveReferenceProfileID(std::optional<QUuid> id)
{
    if (m_activeID == id)
        return;
    m_activeID = id;
    // The id is no input to the evaluation; the call is made for its contentsChanged signal, which
    // tells listeners to read the active voice again.
    evaluate();
}

void MyVoicesController::refresh()
{
    evaluate();
}

void MyVoicesController::togglePreview(const ReferenceVoiceProfile &profile)
{
    const std::optional<QString> path =
        m_collaborators.audioURL ? m_collaborators.audioURL(profile) : std::nullopt;
    // Without a recording nothing happens at all, so a preview of another voice keeps running.
    if (!path)
        return;
    const QString id = previewIdentifier(profile);
    VoicePreviewService &preview = m_collaborators.preview;
    if (preview.isActive(id))
        preview.stop();
    else
        preview.play(*path, id, 12);
}

void MyVoicesController::useSample(const ReferenceVoiceProfile &profile)
{
    // Stops whatever preview is running, not just one of this sample, before the owner's callback
    // takes over.
    m_collaborators.preview.stop();
    if (m_collaborators.onSelectVoice)
        m_collaborators.onSelectVoice(profile);
}

void MyVoicesController::editSample(const ReferenceVoiceProfile &profile)
{
    if (m_collaborators.onEditVoice)
        m_collaborators.onEditVoice(profile);
}

// The preview service may be busy with a voice from elsewhere, so it is stopped only if its
// current id belongs to an imported profile.
void MyVoicesController::stopLibraryPreview()
{
    VoicePreviewService &preview = m_collaborators.preview;
    const std::optional<QString> &current = preview.currentlyPlayingVoiceId();
    if (!current || !(preview.isPlaying() || preview.isLoading()))
        return;
    for (const ReferenceVoiceProfile &profile : profiles()) {
        if (profile.origin == ReferenceVoiceProfile::Origin::imported &&
            previewIdentifier(profile) == *current) {
            preview.stop();
            return;
        }
    }
}

void MyVoicesController::showDesignedVoiceDetail(const SavedDesignedVoice &voice)
{
    m_designedVoiceDetail = voice;
    emit designedVoiceDetailChanged();
}

void MyVoicesController::closeDesignedVoiceDetail()
{
    // Does nothing when no detail is open, so the methods below can call it unconditionally
    // without causing a needless signal.
    if (!m_designedVoiceDetail)
        return;
    m_designedVoiceDetail.reset();
    emit designedVoiceDetailChanged();
}

void MyVoicesController::remixDesignedVoice(const SavedDesignedVoice &voice)
{
    closeDesignedVoiceDetail();
    if (m_collaborators.onRemixDesignedVoice)
        m_collaborators.onRemixDesignedVoice(voice);
}

void MyVoicesController::useDesignedVoice(const SavedDesignedVoice &voice)
{
    closeDesignedVoiceDetail();
    if (m_collaborators.onSelectDesignedVoice)
        m_collaborators.onSelectDesignedVoice(voice);
}

void MyVoicesController::requestSampleDelete(const ReferenceVoiceProfile &profile)
{
    ask({.title = QStringLiteral("Delete ") + rowDisplayName(profile) + QStringLiteral("?"),
         .message =
             QStringLiteral("The voice profile and its source audio will be permanently removed."),
         .destructiveTitle = QStringLiteral("Delete Voice")},
        profile);
}

void MyVoicesController::requestLegacyDelete(const SavedDesignedVoice &voice)
{
    // Over the detail the question names the prompt; over the page it asks in general.
    ask({.title = m_designedVoiceDetail
                      ? QStringLiteral("Delete ") + voice.name + QStringLiteral("?")
                      : QStringLiteral("Delete saved voice prompt?"),
         .message = QStringLiteral("The saved prompt cannot be restored. Already generated audio "
                                   "is not affected."),
         .destructiveTitle = QStringLiteral("Delete Saved Prompt")},
        voice);
}

// There is room for one pending question: a new one replaces the old together with its target.
// Both are stored before the signal, so a slot can read the question or answer it at once.
void MyVoicesController::ask(Question question,
                             std::variant<ReferenceVoiceProfile, SavedDesignedVoice> target)
{
    m_question = std::move(question);
    m_deletion = std::move(target);
    emit questionAsked();
}

void MyVoicesController::answer(bool confirmed)
{
    // The pending state is cleared before acting, so a second answer finds no target, and a
    // question asked from within a callback is not wiped. The explicit reset is needed because a
    // moved-from optional still counts as filled.
    const auto target = std::move(m_deletion);
    m_deletion.reset();
    m_question.reset();
    if (!confirmed || !target)
        return;
    if (const auto *profile = std::get_if<ReferenceVoiceProfile>(&*target)) {
        // A deleted sample is never left playing.
        if (m_collaborators.preview.isActive(previewIdentifier(*profile)))
            m_collaborators.preview.stop();
        if (m_collaborators.onDeleteVoice)
            m_collaborators.onDeleteVoice(*profile);
        return;
    }
    const SavedDesignedVoice &voice = std::get<SavedDesignedVoice>(*target);
    // The deletion must stay first in this condition: after the detail checks it would be skipped
    // whenever no detail is open. The detail closes only if the deletion succeeded and it shows
    // the same voice.
    if (deleteLegacyVoice(m_collaborators.settings, voice, m_collaborators.toasts) &&
        m_designedVoiceDetail && m_designedVoiceDetail->id == voice.id)
        closeDesignedVoiceDetail();
}

} // namespace quenla
