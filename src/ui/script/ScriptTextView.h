#pragma once

#include "domain/SpeechModelDescriptor.h"
#include "projects/Script.h"
#include "ui/script/ScriptRichText.h"
#include "ui/script/SpeakerPillAppearance.h"
#include "workspace/projects/ScriptBinding.h"
#include "workspace/script/ScriptChipRules.h"
#include "workspace/script/ScriptTextCoordinator.h"
#include "workspace/script/SpeakerPaste.h"

#include <QPointer>
#include <QTextCharFormat>
#include <QTimer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

class QTextDocument;

namespace quenla {

class DefaultsStore;
class ScriptEditorController;
class ScriptFindBar;
class ScriptTextEdit;

// One script's body as rich text with chips for pills, tags and hints. Every edit is read back,
// encoded and written into the script's body through its binding; a change that reaches the
// binding from elsewhere rebuilds the text only when the body differs from what it shows or the
// layout changes between prose and dialogue, and a rename or recolour only repaints the pills.
// The text column is at most 760 wide and centred. The caret's segment is reported, and the
// segment the timeline asks for is revealed.
class ScriptTextView : public QWidget, public ScriptTextCoordinator {
    Q_OBJECT

public:
    static constexpr qreal kColumnWidth = 760;
    static constexpr qreal kMinimumInset = 24;
    static constexpr qreal kTopInset = 44;
    static constexpr int kFindIndicatorMilliseconds = 1000;

    ScriptTextView(ScriptBinding &script, ScriptEditorController &controller,
                   const DefaultsStore &settings, QWidget *parent = nullptr);
    ~ScriptTextView() override;

    ScriptTextEdit *textEdit() const { return m_edit; }
    ScriptFindBar *findBar() const { return m_findBar; }
    ScriptEditorController &controller() const { return m_controller; }
    const SpeakerPillAppearance &pillAppearance() const { return m_appearance; }
    ScriptChipRules::LayoutMode lastAppliedLayoutMode() const { return m_lastAppliedLayout; }

    // The model of the script, which decides whether "[" opens the tag picker.
    void setModel(const std::optional<SpeechModelDescriptor> &model);
    bool offersExpressionTags() const;
    // The timeline's segment; a new token asks for the same segment again.
    void setLinkedSegment(const std::optional<QUuid> &segmentID, int pulseToken);

    // Brings the text in line with the script.
    void refresh();
    // A long script shows its start at once and is made whole on a worker thread; the whole text
    // takes the start's place when it is ready, the caret, the selection and the scroll kept.
    // Meanwhile whatever would edit the text, search it or read all of it waits for it first.
    bool isBuilding() const { return m_build != nullptr; }
    // The whole text now, waited for if it is still being made.
    void finishBuild();
    std::vector<ScriptRichText::SegmentLocation> segmentLocations();
    // The markup of the characters from `from` to `to`.
    QString markup(int from, int to) const;

    void insertSpeakerPill(const QUuid &speakerID, const QString &label,
                           const QString &colorHex) override;
    void insertExpressionTag(const QString &name) override;
    void insertPronunciationHint(const QString &display, const QString &phonetic) override;
    void removePills(const QUuid &speakerID) override;

    // What a paste or drop does with its text: dialogue lines become pills (new speakers join
    // the cast first), anything else is read as markup.
    void pasteText(const QString &text);
    std::optional<SpeakerPaste::Result> parseSpeakerPaste(const QString &text) const;
    bool insertPlainPaste(const QString &text);
    void openFindBar();
    void applyColumnRule();

signals:
    // The segment under the caret, or none; one turn after every selection change.
    void segmentSelectionChanged(const std::optional<QUuid> &segmentID);

private:
    std::optional<Script> script() const;
    std::optional<QUuid> scriptID() const;
    // The text's body as markup, computed once per change of the text.
    const QString &currentMarkup() const;
    // Where a rebuild leaves the caret: where it was (the end when it was there), or at the start
    // of the text, as a script opens.
    enum class Caret { kept, atStart };
    void rebuild(const QString &body, ScriptChipRules::LayoutMode layout,
                 Caret caret = Caret::kept);
    struct Build;
    struct WholeText;
    // The start of a long `body` shown now, the whole made on a worker thread.
    void startBuild(const QString &body, ScriptChipRules::LayoutMode layout, int caret, int anchor,
                    bool caretAtEnd);
    void stopBuild();
    void adopt(const std::shared_ptr<WholeText> &whole);
    // The document's own settings: the body font and the inset above and below the text.
    static void prepare(QTextDocument &document);
    static void setInsets(QTextDocument &document);
    void replaceSelection(const ScriptDocument &document, ScriptChipRules::LayoutMode layout);
    void insertChip(const QTextCharFormat &format);
    void onTextChanged();
    void onCursorPositionChanged();
    void revealLinkedSegmentIfNeeded();
    void find(const QString &text, bool backward);
    void showFindIndicator(int start, int length);

    QPointer<ScriptBinding> m_binding;
    ScriptEditorController &m_controller;
    const DefaultsStore &m_settings;
    std::optional<SpeechModelDescriptor> m_model;
    ScriptFindBar *m_findBar = nullptr;
    ScriptTextEdit *m_edit = nullptr;
    SpeakerPillAppearance m_appearance;
    ScriptChipRules::LayoutMode m_lastAppliedLayout = ScriptChipRules::LayoutMode::prose;
    // The body the text was last built from and what the text read back as then: a body whose
    // read-back differs only by the separators it drops is not rebuilt again.
    QString m_builtBody;
    QString m_builtReadBack;
    // What the text reads back as, kept block by block.
    std::unique_ptr<ScriptRichText::MarkupReader> m_reader;
    // Where the segments lie, kept segment by segment.
    std::unique_ptr<ScriptRichText::SegmentMap> m_segmentMap;
    // The whole text still being made, if it is.
    std::unique_ptr<Build> m_build;
    bool m_rebuilding = false;
    bool m_pasting = false;
    bool m_suppressSelectionReports = false;
    // The latest caret probe still to be reported: a run of moves in one turn is looked up once.
    std::optional<int> m_pendingProbe;
    std::optional<QUuid> m_linkedSegmentID;
    int m_linkedPulseToken = 0;
    std::optional<QUuid> m_lastLinkedSegmentID;
    int m_lastLinkedPulseToken = 0;
    QTimer m_findIndicatorTimer;
};

} // namespace quenla
