// Gate 2: every focusable object on the accessibility tree has a name, and the script's chips
// are read by their text.
//
// "Focusable" is the object's own focusable state on the bus, list and table items included
// (arrows reach them and a screen reader reads them). A name made only of white space or of the
// object replacement character U+FFFC is no name. A text field's text that holds U+FFFC reads a
// chip (a speaker's pill, a tag, a hint) as that character instead of its text.
#include "gates/Gate.h"

using namespace quenla::test;
using namespace quenla::test::gates;

namespace {

const std::vector<KnownFinding> kKnown = {};

} // namespace

QStringList quenla::test::gates::namingFindings(TestDesktop &desktop,
                                                const QList<AccessibleObject> &objects)
{
    QStringList findings;
    for (int i = 0; i < objects.size(); ++i) {
        const AccessibleObject &object = objects[i];
        if (!object.has(AccessibleState::focusable))
            continue;
        QString name = object.name;
        name.remove(u'\ufffc');
        if (name.trimmed().isEmpty())
            findings << QStringLiteral("%1 at %2,%3 has no name")
                            .arg(label(objects, i))
                            .arg(object.extents.x())
                            .arg(object.extents.y());
        if (object.role == QLatin1String("text") && desktop.text(object).contains(u'\ufffc'))
            findings << QStringLiteral("%1 reads a chip as U+FFFC").arg(label(objects, i));
    }
    return findings;
}

TEST_F(GateTest, naming)
{
    walkSurfaces(
        [&](const Surface &surface, QStringList &findings) {
            findings << namingFindings(desktop(), surfaceObjects(desktop(), surface));
        },
        kKnown);
}
