#pragma once

#include "projects/ScriptDocument.h"

#include <QString>
#include <QStringView>

// The inline markup of a script body:
//   speaker pill        <<speaker:0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D>>
//   expression tag      [soft laugh]
//   pronunciation hint  ((tomato|tuh-may-toh))
// Decoding is total: whatever does not form a well-formed token is text. Encoding never escapes,
// so a text run shaped like a token reads back as that token.
namespace quenla::ScriptMarkupCodec {

ScriptDocument decode(const QString &markup);

// The runs of a markup string in order, as views into it: what `decode` makes runs of, for a
// reader (the segmenter) that needs no run of its own. The views live as long as the markup.
class RunVisitor {
public:
    virtual void text(QStringView text) = 0;
    virtual void speakerPill(const QUuid &speakerID) = 0;
    virtual void expressionTag(QStringView name) = 0;
    virtual void pronunciationHint(QStringView display, QStringView phonetic) = 0;
    // Asked after every run: true ends the visit there, for a reader that needs only the start.
    // The runs given until then are those a whole visit gives first.
    virtual bool hasEnough() const { return false; }

protected:
    ~RunVisitor() = default;
};
void visitRuns(const QString &markup, RunVisitor &visitor);

QString encode(const ScriptDocument &document);
// One run's markup after `markup`: encoding a document appends its runs in turn.
void appendRun(QString &markup, const ScriptDocument::Run &run);

} // namespace quenla::ScriptMarkupCodec
