#include "engine/ChunkedAudio.h"

#include <malloc.h>

namespace quenla {

namespace {

// How much freed chunk memory may pile up before it is handed back to the system: chunks of
// a few megabytes come from the allocator's heap, which keeps what is freed in its middle.
constexpr std::size_t kReleaseEvery = std::size_t(8) * 1024 * 1024;

} // namespace

void ChunkedAudio::append(std::vector<float> samples)
{
    if (samples.empty())
        return;
    m_size += samples.size();
    m_pieces.push_back({std::move(samples), 0});
}

void ChunkedAudio::appendSilence(std::size_t count)
{
    if (count == 0)
        return;
    m_size += count;
    m_pieces.push_back({{}, count});
}

std::vector<float> ChunkedAudio::join()
{
    std::vector<float> joined;
    if (m_pieces.size() == 1 && m_pieces.front().silence == 0) {
        joined = std::move(m_pieces.front().samples);
    } else {
        // A fresh block: its pages take memory only as they are written, while the chunks
        // already copied give theirs back.
        joined.reserve(m_size);
        std::size_t freed = 0;
        for (Piece &piece : m_pieces) {
            if (piece.silence > 0) {
                joined.insert(joined.end(), piece.silence, 0.0f);
                continue;
            }
            joined.insert(joined.end(), piece.samples.begin(), piece.samples.end());
            freed += piece.samples.size() * sizeof(float);
            std::vector<float>().swap(piece.samples);
            if (freed >= kReleaseEvery) {
                malloc_trim(0);
                freed = 0;
            }
        }
        if (freed > 0)
            malloc_trim(0);
    }
    m_pieces.clear();
    m_size = 0;
    return joined;
}

} // namespace quenla
