#pragma once

#include "domain/ReferenceVoiceProfile.h"
#include "domain/SpeechModelDescriptor.h"
#include "domain/SpeechVoiceOption.h"
#include "projects/Speaker.h"
#include "workspace/projects/ScriptBinding.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>
#include <vector>

namespace quenla {

class SpeechEngineManager;

// The cast of the script open in the project editor, as the speakers panel shows it, and the
// edits the panel makes to it. Every value is derived again from the binding and the engine
// manager whenever either changes; every edit is a write through the binding, which carries it to
// the whole project. Requests name a speaker by id and act on the first speaker with that id, so
// a request for a speaker that left the cast meanwhile writes nothing.
class SpeakersPanelModel : public QObject {
    Q_OBJECT

public:
    // The count badge: the text, how it is coloured, and its tooltip (none in the calm forms).
    struct Badge {
        enum class Tone {
            // Quaternary text on the primary colour at 6 %.
            quiet,
            // Warning-coloured text on the warning colour at 12 %.
            warning,
        };
        QString text;
        Tone tone = Tone::quiet;
        std::optional<QString> tooltip;
        bool operator==(const Badge &) const = default;
    };

    // One row of the panel: the speaker and what its voice line and button read.
    struct Row {
        Speaker speaker;
        // The voice's name when the script's model can use it.
        std::optional<QString> assignmentLabel;
        bool operator==(const Row &) const = default;

        bool hasUsableVoice() const { return assignmentLabel.has_value(); }
        // "No voice assigned" or "Voice not supported by current model"; empty with a usable voice.
        QString voiceWarningText() const;
        // "Assign" for a speaker without any voice, "Change" otherwise.
        QString actionTitle() const;
        // The label, else the warning: what the voice line says and screen readers read.
        QString voiceLine() const;
    };

    SpeakersPanelModel(ScriptBinding *binding, SpeechEngineManager &engine,
                       QObject *parent = nullptr);

    // The editor's binding of the selected script, replaced on every script switch; none while
    // no script is selected.
    void setBinding(ScriptBinding *binding);
    ScriptBinding *binding() const { return m_binding; }

    const std::optional<SpeechModelDescriptor> &currentModel() const { return m_currentModel; }
    const std::vector<SpeechVoiceOption> &presetVoices() const { return m_presetVoices; }
    const std::vector<ReferenceVoiceProfile> &clonedVoices() const;
    const std::vector<Row> &rows() const { return m_rows; }
    int speakerCount() const { return int(m_rows.size()); }
    int assignedCount() const { return m_assignedCount; }
    bool needsVoices() const { return m_assignedCount < speakerCount(); }
    Badge badge() const;

    // A name no speaker of the script has, as stored: `base`, else `base` 2, 3, … (the first free).
    QString uniqueSpeakerName(const QString &base) const;
    void addSpeaker();
    void assignPreset(const SpeechVoiceOption &option, const QUuid &speakerID);
    void assignCloned(const ReferenceVoiceProfile &profile, const QUuid &speakerID);
    // Trimmed of spaces and tabs; a blank name is ignored; names need not be unique.
    void renameSpeaker(const QUuid &speakerID, const QString &name);
    // The speaker leaves the cast and its pills every script; their words stay.
    void deleteSpeaker(const QUuid &speakerID);

signals:
    // After every recomputation: a write that is more than a new text, a script switch, new
    // Kokoro voices or voice samples.
    void changed();

private:
    void onBindingChanged();
    void refresh();
    void assignInTwoWrites(const QUuid &speakerID, const std::function<void(Speaker &)> &set,
                           const std::function<void(Speaker &)> &clear);

    QPointer<ScriptBinding> m_binding;
    QMetaObject::Connection m_bindingConnection;
    // The binding's write and script the rows were last made for.
    std::optional<int> m_seenRevision;
    QUuid m_seenScriptID;
    SpeechEngineManager &m_engine;
    std::optional<SpeechModelDescriptor> m_currentModel;
    std::vector<SpeechVoiceOption> m_presetVoices;
    std::vector<Row> m_rows;
    int m_assignedCount = 0;
};

} // namespace quenla
