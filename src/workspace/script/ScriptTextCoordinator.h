#pragma once

#include <QString>
#include <QUuid>

namespace quenla {

// What the script editor asks of its text view: put a popover's result into the text at the
// caret, or take a speaker's pills out before the speaker leaves the script. Every operation
// writes the new body back through the script's binding.
class ScriptTextCoordinator {
public:
    virtual ~ScriptTextCoordinator() = default;

    // A chip and one space at the selection, which they replace; the caret after the space. The
    // label and colour show until the script's cast names the speaker.
    virtual void insertSpeakerPill(const QUuid &speakerID, const QString &label,
                                   const QString &colorHex) = 0;
    virtual void insertExpressionTag(const QString &name) = 0;
    virtual void insertPronunciationHint(const QString &display, const QString &phonetic) = 0;
    // Only the pill characters go; the spaces after them and the text stay.
    virtual void removePills(const QUuid &speakerID) = 0;
};

} // namespace quenla
