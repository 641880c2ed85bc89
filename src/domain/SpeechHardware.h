#pragma once

#include <QtGlobal>

#include <functional>

namespace quenla::SpeechHardware {

// Whether this computer runs the MLX engines (an Apple-silicon machine). It decides which engine
// serves the catalogue's models: on such a host the MLX bridges, elsewhere the Torch servers and
// the native Fish Audio S2 Pro server. Always false on this platform; tests swap the answer in.
bool runsMLXEngines();

// The physical memory in bytes, as the operating system reports it; 0 when it cannot be read.
quint64 physicalMemoryBytes();

// Physical memory in whole GiB, a half GiB rounding up: (bytes + 2^29) >> 30.
int memoryGBFromBytes(quint64 bytes);

// For tests: replaces the host's answers until reset with empty functions.
void setRunsMLXEnginesForTesting(std::function<bool()> provider);
void setPhysicalMemoryBytesForTesting(std::function<quint64()> provider);

} // namespace quenla::SpeechHardware
