#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <functional>

namespace quenla {

// Splits a byte stream into lines as the bytes arrive. A line ends at a line feed, a carriage
// return, or a carriage return and line feed (also when the two arrive in separate chunks); the
// last line without a terminator is delivered by finish(). One callback per line, in order,
// without its terminator.
class NdjsonLineReader {
public:
    using LineHandler = std::function<void(QByteArrayView line)>;

    explicit NdjsonLineReader(LineHandler onLine)
        : m_onLine(std::move(onLine))
    {
    }

    void feed(QByteArrayView bytes);
    // Delivers the unterminated tail, if any. The reader can be fed again afterwards.
    void finish();

private:
    LineHandler m_onLine;
    QByteArray m_pending;
    // A carriage return ended the previous chunk: a line feed at the start of the next one
    // belongs to it.
    bool m_afterCarriageReturn = false;
};

} // namespace quenla
