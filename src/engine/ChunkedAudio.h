#pragma once

#include <cstddef>
#include <vector>

namespace quenla {

// The audio of a long text, spoken chunk by chunk, joined into one block without ever being held
// twice. Growing one block as the chunks come would copy it at every growth, holding the old and
// the new block at once (three times the audio at the worst moment); here the chunks are kept as
// they come, silence between them takes no memory, and `join()` builds the block once, handing
// each chunk's memory back to the system as soon as it is copied.
class ChunkedAudio {
public:
    void append(std::vector<float> samples);
    void appendSilence(std::size_t count);
    std::size_t size() const { return m_size; }
    bool isEmpty() const { return m_size == 0; }

    // The whole audio in order; afterwards this holds nothing.
    std::vector<float> join();

private:
    struct Piece {
        std::vector<float> samples;
        std::size_t silence = 0;
    };
    std::vector<Piece> m_pieces;
    std::size_t m_size = 0;
};

} // namespace quenla
