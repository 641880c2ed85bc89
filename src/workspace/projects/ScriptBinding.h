#pragma once

#include "projects/Script.h"
#include "projects/ScriptSegmenter.h"

#include <QObject>

#include <memory>

namespace quenla {

// The one handle through which the panes of the project editor (speakers, script text, timeline,
// transport) read and write the selected script. A pane holds the binding, never a reference into
// the project's scripts, so a script added or removed meanwhile cannot leave it pointing astray.
class ScriptBinding : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual Script value() const = 0;
    virtual void write(const Script &script) = 0;

    // The script's id and text, without a copy of the rest (its timeline can be thousands of
    // clips, and the text view asks on every key).
    virtual QUuid id() const { return value().id; }
    virtual QString text() const { return value().bodyMarkup; }
    virtual std::vector<Speaker> speakers() const { return value().speakers; }
    virtual QString modelID() const { return value().modelID; }
    // The script's text replaced, the rest as it is.
    virtual void writeText(const QString &markup)
    {
        Script script = value();
        script.bodyMarkup = markup;
        write(script);
    }

    // The script's segments, brought up to the script's text at every call: the one segmentation
    // that the panes of the editor share, so that the text of a key is cut once, and only where
    // it changed. A reader that keeps it outlives the binding safely.
    std::shared_ptr<const ScriptSegmenter::Segmentation> segmentation() const
    {
        if (!m_segmentation)
            m_segmentation = std::make_shared<ScriptSegmenter::Segmentation>();
        m_segmentation->update(text(), id());
        return m_segmentation;
    }

    // How many writes changed the project, for a binding that counts them (else always 0), and
    // whether the last one changed nothing but the text: a listener that saw the one before can
    // take the new text alone.
    int revision() const { return m_revision; }
    bool lastWriteChangedOnlyText() const { return m_lastWriteChangedOnlyText; }

signals:
    // Once per write that changed the project.
    void changed();

protected:
    // A write changed the project: counted before `changed` goes out.
    void countWrite(bool onlyText)
    {
        ++m_revision;
        m_lastWriteChangedOnlyText = onlyText;
    }

private:
    mutable std::shared_ptr<ScriptSegmenter::Segmentation> m_segmentation;
    int m_revision = 0;
    bool m_lastWriteChangedOnlyText = false;
};

} // namespace quenla
