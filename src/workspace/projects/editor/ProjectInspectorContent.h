#pragma once

#include "projects/Project.h"
#include "projects/ScriptSegmenter.h"
#include "projects/TimelineClip.h"

#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>
#include <vector>

namespace quenla {

class ProjectEditor;

// What the project inspector shows, worked out without widgets from what the editor hands it:
// the project's kind and name, the script's scope and counts, the checks, the voices and the
// selected clip. The panel draws it as it stands.
namespace ProjectInspectorContent {

struct Inputs {
    const Project &project;
    // None while no script is selected.
    const Script *script = nullptr;
    // The speakers whose voices are listed: the project's cast, which a stored script's own may
    // lag behind; the script's own when none is given.
    const std::vector<Speaker> *cast = nullptr;
    // The script's segments when the caller has them already; decoded here otherwise.
    const std::vector<ScriptSegmenter::Segment> *segments = nullptr;
    // Their words when the caller keeps them counted; counted here otherwise.
    std::optional<qsizetype> words = std::nullopt;
    const TimelineClip *selectedClip = nullptr;
    QString modelName;
    bool modelSupportsTags = false;
    bool canGenerate = false;
    std::optional<QString> generateBlockReason;
    bool hasUnsupportedTags = false;
    int assignedVoiceCount = 0;
    QSet<QUuid> assignedSpeakerIDs;
};

struct KindBadge {
    QString symbol;
    // Six hexadecimal digits.
    QString colorHex;
    QString caption;
    bool operator==(const KindBadge &) const = default;
};

struct CheckRow {
    enum class Kind { warning, ready };
    Kind kind = Kind::warning;
    QString text;
    bool operator==(const CheckRow &) const = default;
};

struct VoiceRow {
    QUuid speakerID;
    QString name;
    QString colorHex;
    bool assigned = false;
    bool operator==(const VoiceRow &) const = default;
};

struct SelectedClip {
    // An imported clip is "Media", a generated one "Dialogue".
    bool isMedia = false;
    QString takeBadge;
    // Present only for a clip with source text that is not empty.
    std::optional<QString> sourceText;
    QString start;
    QString length;
    bool operator==(const SelectedClip &) const = default;
};

struct State {
    KindBadge kind;
    QString projectName;
    // The script's name, or "No script selected".
    QString scopeTitle;
    QString modelName;
    // "Ready" rather than "Blocked".
    bool ready = false;
    QString words;
    QString segments;
    QString generated;
    QString duration;
    std::vector<CheckRow> checks;
    // "2/3 assigned", or "Single narrator".
    QString voiceSummary;
    // "Tags" rather than "Plain".
    bool supportsTags = false;
    // One row per speaker of the script; empty for "Single narrator mode".
    std::vector<VoiceRow> voices;
    std::optional<SelectedClip> selectedClip;
    bool operator==(const State &) const = default;
};

inline constexpr auto kReadyText = u"Ready for generation and export checks.";
inline constexpr auto kUnsupportedTagsText = u"Expression tags need a Chatterbox or Fish voice.";
inline constexpr auto kNoSelectionText =
    u"Select a timeline clip to inspect its source, take, and timing.";

State state(const Inputs &inputs);
// The inputs the project editor hands the panel, from its current values.
State state(const ProjectEditor &editor);

// The stored kind, else the guessed one, else the "Project" badge.
KindBadge kindBadge(const Project &project);
// Words of the segments' text, an expression tag counting as a space between words.
qsizetype wordCount(const std::vector<ScriptSegmenter::Segment> &segments);
qsizetype wordCount(QStringView text);
// "0s" for nothing, "12.3s" below a minute, else whole minutes and seconds ("62:05"). A value
// that is not finite reads as nothing.
QString formatDuration(double seconds);

} // namespace ProjectInspectorContent

} // namespace quenla
