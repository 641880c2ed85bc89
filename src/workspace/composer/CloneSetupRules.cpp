/*
 * Answers what the composer's clone setup asks about voice samples: whether one is still needed,
 * which caption, help or warning to show, and which demos to offer. The functions keep no state
 * and read only their arguments, so they can be called in any order.
 */
#include "workspace/composer/CloneSetupRules.h"

#include "foundation/Text.h"

namespace quenla::ComposerRules {

namespace {
constexpr size_t kQuickPickCount = 6;
}

bool cloneNeedsVoice(ContentViewWorkspaceMode mode,
                     const std::optional<ReferenceVoiceProfile> &activeProfile)
{
    return mode == ContentViewWorkspaceMode::clone && !activeProfile;
}

QString noVoiceCaption(const SpeechModelDescriptor &model)
{
    if (model.features.requiresReferenceTranscript)
        return QStringLiteral("Pick a sample and include its spoken transcript for ") +
               model.displayName + u'.';
    return QStringLiteral("Pick a demo or import your own");
}

bool transcriptMissing(const SpeechModelDescriptor &model,
                       const std::optional<ReferenceSamplePolicy> &policy,
                       const ReferenceVoiceProfile &profile)
{
    // Without a policy, or with one that asks for no transcript, a blank transcript raises no
    // warning.
    return model.features.supportsReferenceCloning && policy && policy->requiresTranscript &&
           !nilIfBlank(profile.transcript);
}

std::vector<ReferenceVoiceProfile>
quickPickProfiles(const std::vector<ReferenceVoiceProfile> &demos)
{
    // Clamping to the list's size keeps the end iterator valid: three demos give three, ten give
    // six.
    const size_t count = std::min(demos.size(), kQuickPickCount);
    return {demos.begin(), demos.begin() + static_cast<std::ptrdiff_t>(count)};
}

QString quickPickHelp(const ReferenceVoiceProfile &profile)
{
    return profile.transcript.isEmpty() ? profile.notes : profile.transcript;
}

bool showsEditButton(const ReferenceVoiceProfile &profile, bool hasCommunityVoice)
{
    return profile.origin == ReferenceVoiceProfile::Origin::imported && !hasCommunityVoice;
}

QString singleLineTranscript(const QString &transcript)
{
    QString line = transcript;
    for (QChar &c : line) {
        // Each newline is replaced in place, so the length stays the same and two in a row leave
        // two spaces.
        if (isNewline(c.unicode()))
            c = u' ';
    }
    return line;
}

} // namespace quenla::ComposerRules
