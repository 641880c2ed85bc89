/*
 * Creates the shared instance on first use and never destroys it.
 */
#include "foundation/AudioFocus.h"

namespace quenla {

AudioFocus &AudioFocus::instance()
{
    static AudioFocus *focus = new AudioFocus();
    return *focus;
}

} // namespace quenla
