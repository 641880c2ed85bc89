#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "workspace/window/NavigationItem.h"

#include <QString>

#include <optional>
#include <vector>

namespace quenla::ComposerRules {

// True in the clone mode while no voice sample is chosen.
bool cloneNeedsVoice(ContentViewWorkspaceMode mode,
                     const std::optional<ReferenceVoiceProfile> &activeProfile);
// The caption under "No voice selected".
QString noVoiceCaption(const SpeechModelDescriptor &model);
// The status line's warning look: a cloning model whose sample policy asks for a transcript, and
// a blank transcript.
bool transcriptMissing(const SpeechModelDescriptor &model,
                       const std::optional<ReferenceSamplePolicy> &policy,
                       const ReferenceVoiceProfile &profile);
// The first six demo samples, in the order given.
std::vector<ReferenceVoiceProfile>
quickPickProfiles(const std::vector<ReferenceVoiceProfile> &demos);
// A quick-pick chip's hover help: the transcript, or the notes when it is empty.
QString quickPickHelp(const ReferenceVoiceProfile &profile);
// Edit is offered for the user's own samples, never while a community voice is chosen.
bool showsEditButton(const ReferenceVoiceProfile &profile, bool hasCommunityVoice);
// The transcript shown on one line.
QString singleLineTranscript(const QString &transcript);

} // namespace quenla::ComposerRules
