/*
 * Builds each ink colour on first use and returns a reference to that one copy; secondary is
 * primary at 0.66 opacity.
 */
#include "ui/onboarding/OBInk.h"

#include "ui/design/Color.h"
#include "ui/design/QuenlaDesign.h"

namespace quenla::OBInk {

const QColor &primary()
{
    static const QColor color = Color::hex(u"0C2A4A");
    return color;
}

const QColor &secondary()
{
    static const QColor color = QuenlaDesign::withOpacity(primary(), 0.66);
    return color;
}

const QColor &accent()
{
    static const QColor color = Color::hex(u"3B5BFF");
    return color;
}

} // namespace quenla::OBInk
