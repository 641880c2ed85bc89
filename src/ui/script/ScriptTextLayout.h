#pragma once

// Qt's rich-text layout itself, from its private headers (qt6-base-private-dev): the script keeps
// everything that layout draws and answers, and only takes a shorter way for one kind of change.
#include <QtGui/private/qtextdocumentlayout_p.h>

namespace quenla {

// The script text's layout. Qt's rich-text layout visits every paragraph below a change after
// each change, moving them down or up although nothing moved: with a pill at the start of every
// line of dialogue, that is thousands of paragraphs for each typed letter. Letters typed into one
// paragraph that leave each of its lines as tall and as wide as before move nothing, so then only
// that paragraph is laid out again, on the lines it had; anything else goes the long way.
class ScriptTextLayout : public QTextDocumentLayout {
public:
    explicit ScriptTextLayout(QTextDocument *document);

    // Puts a layout of this kind on `document`, drawing for `device` (the text's viewport).
    static ScriptTextLayout *install(QTextDocument &document, QPaintDevice *device);

    // How many changes were laid out the short way.
    int inPlaceCount() const { return m_inPlace; }

protected:
    void documentChanged(int from, int oldLength, int length) override;

private:
    bool layOutInPlace(int from, int length);

    int m_inPlace = 0;
};

} // namespace quenla
