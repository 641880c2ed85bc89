/*
 * Cuts arriving bytes into lines and hands each to the handler. A line that lies whole in one
 * chunk goes out as a view of that chunk; one begun earlier is gathered in m_pending first.
 * finish() clears what feed() carries over.
 */
#include "bridges/NdjsonLineReader.h"

namespace quenla {

void NdjsonLineReader::feed(QByteArrayView bytes)
{
    qsizetype start = 0;
    const qsizetype size = bytes.size();
    const char *data = bytes.data();
    if (m_afterCarriageReturn && size > 0) {
        m_afterCarriageReturn = false;
        if (data[0] == '\n')
            start = 1;
    }
    for (qsizetype i = start; i < size; ++i) {
        const char c = data[i];
        if (c != '\n' && c != '\r')
            continue;
        if (m_pending.isEmpty()) {
            m_onLine(QByteArrayView(data + start, i - start));
        } else {
            m_pending.append(data + start, i - start);
            // Moved out first, so m_pending no longer holds the line while the handler runs.
            const QByteArray line = std::move(m_pending);
            m_pending = QByteArray();
            m_onLine(line);
        }
        if (c == '\r') {
            if (i + 1 < size) {
                if (data[i + 1] == '\n')
                    ++i;
            } else {
                // With "a\r" and then "\nb", this flag keeps the second chunk from giving an empty
                // line.
                m_afterCarriageReturn = true;
            }
        }
        start = i + 1;
    }
    if (start < size)
        m_pending.append(data + start, size - start);
}

void NdjsonLineReader::finish()
{
    m_afterCarriageReturn = false;
    if (m_pending.isEmpty())
        return;
    const QByteArray line = std::move(m_pending);
    m_pending = QByteArray();
    m_onLine(line);
}

} // namespace quenla
