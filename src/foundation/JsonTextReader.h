#pragma once

#include "foundation/Json.h"

#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <array>
#include <cstring>
#include <string_view>

namespace quenla {

// A reader of JSON text straight from its bytes, for stores that read long documents into their
// records without building a JSON tree first. It accepts and refuses exactly what Qt's JSON
// reader does: the same white space and byte-order mark, the same lenient escapes ("\x" reads as
// "x") and raw control characters, the same strict UTF-8, the same number forms and the same
// nesting limit. What a record makes of the values is the caller's; a text Qt's reader refuses
// throws JsonDecodeError (whose offset and wording are not Qt's: a caller that shows them asks
// Qt's reader for its own).
class JsonTextReader {
public:
    // Qt's reader refuses a document whose objects and arrays nest deeper than this.
    static constexpr int kNestingLimit = 1024;

    // The first character of a value, its literal (null, true, false) already checked and taken.
    enum class Kind { Null, Boolean, String, Array, Object, Number };

    // A string as it stands in the text, between its quotes, already checked.
    struct Span {
        const char *begin = nullptr;
        qsizetype size = 0;
        bool escaped = false;
        bool ascii = true;
    };

    explicit JsonTextReader(QByteArrayView text)
        : m_begin(text.data())
        , m_at(text.data())
        , m_end(text.data() + text.size())
    {
    }

    // The text of a checked string, as Qt's reader builds it.
    static QString textOf(const Span &span);
    // Whether a key starts with a byte-order mark written as such (not escaped). Qt's reader
    // reads such a key as another key than the same text escaped or plain, depending on the
    // key's neighbours and places; readers leave a document that has one to Qt's reader whole.
    static bool startsWithByteOrderMark(const Span &key);

    // Which of `names` the key is (keys compare as text, so "i\u0064" is "id"), or -1.
    template <std::size_t N>
    static int keyIndex(const Span &key, const std::array<std::string_view, N> &names)
    {
        if (!key.escaped) {
            // Well-formed UTF-8 equals an ASCII name exactly when its bytes do.
            for (std::size_t i = 0; i < N; ++i) {
                if (names[i].size() == static_cast<std::size_t>(key.size) &&
                    std::memcmp(names[i].data(), key.begin, names[i].size()) == 0)
                    return static_cast<int>(i);
            }
            return -1;
        }
        const QString text = textOf(key);
        for (std::size_t i = 0; i < N; ++i) {
            if (text == QLatin1StringView(names[i].data(), static_cast<qsizetype>(names[i].size())))
                return static_cast<int>(i);
        }
        return -1;
    }

    [[noreturn]] void malformed(const char *what) const;

    // Steps over a leading UTF-8 byte-order mark, where Qt's reader does.
    void skipByteOrderMark();
    // Steps over white space; false at the end of the text.
    bool skipSpace()
    {
        while (m_at < m_end) {
            const char c = *m_at;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
                return true;
            ++m_at;
        }
        return false;
    }
    // The next character after white space, taken; none at the end of the text.
    char nextToken() { return skipSpace() ? *m_at++ : '\0'; }
    // After the last value: only white space may follow.
    void expectEnd();
    const char *position() const { return m_at; }

    // Called with white space behind; takes the literals and the opening quote or bracket.
    Kind startValue();
    // After the opening quote; stops after the closing one.
    Span readString();
    // Numbers take Qt's own conversions, so that every form reads, or fails, as it does there.
    QJsonValue readNumber();

    // Walks an array's elements, calling `element` at the first character of each value, after
    // the opening bracket has been taken. `depth`: that of the array, the outermost being 1.
    template <class Element> void forEachElement(int depth, Element &&element)
    {
        enter(depth);
        if (!skipSpace())
            malformed("unterminated array");
        if (*m_at == ']') {
            ++m_at;
            return;
        }
        for (;;) {
            if (!skipSpace())
                malformed("unterminated array");
            element();
            const char token = nextToken();
            if (token == ']')
                return;
            if (token != ',')
                malformed(m_at >= m_end ? "unterminated array" : "missing value separator");
        }
    }

    // Walks an object's members, calling `member(key)` at the first character of each value,
    // after the opening brace has been taken.
    template <class Member> void forEachMember(int depth, Member &&member)
    {
        enter(depth);
        char token = nextToken();
        while (token == '"') {
            const Span key = readString();
            if (nextToken() != ':')
                malformed("missing name separator");
            if (!skipSpace())
                malformed("unterminated object");
            member(key);
            token = nextToken();
            if (token != ',')
                break;
            token = nextToken();
            if (token == '}')
                malformed("object is missing after a comma");
        }
        if (token != '}')
            malformed("unterminated object");
    }

    // The rest of a value whose first character has been taken, checked and dropped. `depth`:
    // that of the container the value would open.
    void skipRest(Kind kind, int depth);
    void skipValue(int depth) { skipRest(startValue(), depth); }

private:
    void enter(int depth) const
    {
        if (depth > kNestingLimit)
            malformed("too deeply nested document");
    }

    const char *m_begin;
    const char *m_at;
    const char *m_end;
};

} // namespace quenla
