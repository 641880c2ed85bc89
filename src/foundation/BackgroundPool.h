#pragma once

class QThreadPool;

namespace quenla {

// The threads that run the program's own background work: reading and sweeping folders, parsing,
// decoding, hashing, clean-ups. Qt's global pool is left to Qt: the raster engine splits every
// large fill over it and the GUI thread waits for all the parts, so a paint would otherwise wait
// behind whatever long task of ours had taken the pool's threads.
QThreadPool &backgroundPool();

} // namespace quenla
