#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SavedDesignedVoice.h"
#include "workspace/voicelibrary/MyVoicesLibrary.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

namespace quenla {

class SettingsService;
class ToastManager;
class VoicePreviewService;

// What the My Voices page does, apart from its widgets: it narrows the stored voices by the
// user's filters, previews and uses a sample, opens the detail of an older saved prompt, and asks
// before it deletes a sample or a prompt. It changes nothing itself except deleting an older
// saved prompt; everything else goes to the window through the callbacks. Lives on the GUI
// thread as long as its page.
class MyVoicesController : public QObject {
    Q_OBJECT

public:
    struct Collaborators {
        SettingsService &settings;
        VoicePreviewService &preview;
        ToastManager &toasts;
        // The engine's voice samples, in its order; the page lists the imported ones.
        std::function<std::vector<ReferenceVoiceProfile>()> referenceProfiles;
        // The sample's playable file; nothing when it is missing or unusable.
        std::function<std::optional<QString>(const ReferenceVoiceProfile &)> audioURL;
        std::optional<QUuid> activeReferenceProfileID;
        std::function<void(const ReferenceVoiceProfile &)> onSelectVoice;
        std::function<void(const ReferenceVoiceProfile &)> onEditVoice;
        std::function<void(const ReferenceVoiceProfile &)> onDeleteVoice;
        std::function<void(const SavedDesignedVoice &)> onSelectDesignedVoice;
        std::function<void(const SavedDesignedVoice &)> onRemixDesignedVoice;
    };

    // A destructive question the page puts to the user before it deletes.
    struct Question {
        QString title;
        QString message;
        QString destructiveTitle;
        bool operator==(const Question &) const = default;
    };

    explicit MyVoicesController(Collaborators collaborators, QObject *parent = nullptr);
    ~MyVoicesController() override;

    const MyVoicesLibrary::Filters &filters() const { return m_filters; }
    void setFilters(const MyVoicesLibrary::Filters &filters);
    // The filters' defaults, keeping the sort.
    void clearFilters();
    const MyVoicesLibrary::Contents &contents() const { return m_contents; }
    const std::optional<QUuid> &activeReferenceProfileID() const { return m_activeID; }
    void setActiveReferenceProfileID(std::optional<QUuid> id);
    // The stored voices changed: works the contents out again.
    void refresh();

    const std::function<std::optional<QString>(const ReferenceVoiceProfile &)> &audioURL() const
    {
        return m_collaborators.audioURL;
    }
    bool offersRemix() const { return bool(m_collaborators.onRemixDesignedVoice); }
    bool offersLegacyUse() const { return bool(m_collaborators.onSelectDesignedVoice); }

    void togglePreview(const ReferenceVoiceProfile &profile);
    void useSample(const ReferenceVoiceProfile &profile);
    void editSample(const ReferenceVoiceProfile &profile);
    // The page left: a preview of the library's own samples ends, and only of those.
    void stopLibraryPreview();

    const std::optional<SavedDesignedVoice> &designedVoiceDetail() const
    {
        return m_designedVoiceDetail;
    }
    void showDesignedVoiceDetail(const SavedDesignedVoice &voice);
    void closeDesignedVoiceDetail();
    // From the detail or the row menu: the detail closes first.
    void remixDesignedVoice(const SavedDesignedVoice &voice);
    void useDesignedVoice(const SavedDesignedVoice &voice);

    // Asks before deleting a sample (its preview stops first when it plays on a yes) or a saved
    // prompt (deleted here, with its rollback on failure); the answer comes to answer().
    void requestSampleDelete(const ReferenceVoiceProfile &profile);
    void requestLegacyDelete(const SavedDesignedVoice &voice);
    const std::optional<Question> &question() const { return m_question; }
    void answer(bool confirmed);

signals:
    void filtersChanged();
    // The contents were worked out again: the list, its sections and the count.
    void contentsChanged();
    void designedVoiceDetailChanged();
    // A question was put; the page shows it and hands the answer back.
    void questionAsked();

private:
    void evaluate();
    void ask(Question question, std::variant<ReferenceVoiceProfile, SavedDesignedVoice> target);
    std::vector<ReferenceVoiceProfile> profiles() const;

    Collaborators m_collaborators;
    MyVoicesLibrary::Filters m_filters;
    MyVoicesLibrary::Contents m_contents;
    std::optional<QUuid> m_activeID;
    std::optional<SavedDesignedVoice> m_designedVoiceDetail;
    std::optional<Question> m_question;
    std::optional<std::variant<ReferenceVoiceProfile, SavedDesignedVoice>> m_deletion;
};

} // namespace quenla
