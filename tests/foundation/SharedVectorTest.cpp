#include "foundation/SharedVector.h"

#include <gtest/gtest.h>

#include <QString>

#include <functional>
#include <vector>

using namespace quenla;

namespace {

using Strings = SharedVector<QString>;
using Plain = std::vector<QString>;

Strings abc()
{
    return Strings(Plain{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
}

// Every change made to a copy leaves the vector it was copied from as it was, and gives the copy
// what the same change gives a plain vector; until then the two share their elements.
TEST(SharedVector, aChangedCopyLeavesTheOriginalAlone)
{
    struct Case {
        const char *name;
        std::function<void(Strings &)> change;
        std::function<void(Plain &)> same;
    };
    const QString x = QStringLiteral("x");
    const Case cases[] = {
        {"element", [&](Strings &v) { v[1] = x; }, [&](Plain &v) { v[1] = x; }},
        {"front", [&](Strings &v) { v.front() = x; }, [&](Plain &v) { v.front() = x; }},
        {"back", [&](Strings &v) { v.back() = x; }, [&](Plain &v) { v.back() = x; }},
        {"loop",
         [&](Strings &v) {
             for (QString &s : v)
                 s += x;
         },
         [&](Plain &v) {
             for (QString &s : v)
                 s += x;
         }},
        {"push", [&](Strings &v) { v.push_back(x); }, [&](Plain &v) { v.push_back(x); }},
        {"emplace", [&](Strings &v) { v.emplace_back(x); }, [&](Plain &v) { v.emplace_back(x); }},
        {"pop", [](Strings &v) { v.pop_back(); }, [](Plain &v) { v.pop_back(); }},
        {"clear", [](Strings &v) { v.clear(); }, [](Plain &v) { v.clear(); }},
        {"resize", [](Strings &v) { v.resize(5); }, [](Plain &v) { v.resize(5); }},
        // Places taken from the const members while the elements are still shared.
        {"insert at a shared place", [&](Strings &v) { v.insert(std::as_const(v).begin() + 1, x); },
         [&](Plain &v) { v.insert(v.begin() + 1, x); }},
        {"insert a range",
         [&](Strings &v) {
             const Plain more{x, x};
             v.insert(std::as_const(v).end(), more.begin(), more.end());
         },
         [&](Plain &v) {
             v.insert(v.end(), {x, x});
         }},
        {"erase at a shared place", [](Strings &v) { v.erase(std::as_const(v).begin()); },
         [](Plain &v) { v.erase(v.begin()); }},
        {"erase a shared span",
         [](Strings &v) { v.erase(std::as_const(v).begin() + 1, std::as_const(v).end()); },
         [](Plain &v) { v.erase(v.begin() + 1, v.end()); }},
        {"erase_if", [](Strings &v) { erase_if(v, [](const QString &s) { return s == u"b"; }); },
         [](Plain &v) { std::erase_if(v, [](const QString &s) { return s == u"b"; }); }},
        {"sort", [](Strings &v) { std::sort(v.begin(), v.end(), std::greater<>()); },
         [](Plain &v) { std::sort(v.begin(), v.end(), std::greater<>()); }},
        {"assign", [&](Strings &v) { v = {x}; }, [&](Plain &v) { v = {x}; }},
        {"edit", [&](Strings &v) { v.edit().push_back(x); }, [&](Plain &v) { v.push_back(x); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Strings original = abc();
        Strings copy = original;
        EXPECT_TRUE(copy.sharesWith(original));
        c.change(copy);
        Plain expected = abc().get();
        c.same(expected);
        EXPECT_EQ(copy.get(), expected);
        EXPECT_EQ(original.get(), abc().get());
        EXPECT_EQ(copy == original, expected == abc().get());
    }
}

// Reading, copying and comparing never copy the elements; a change makes them the copy's own once.
TEST(SharedVector, readingSharesAndAChangeOwnsOnce)
{
    Strings a = abc();
    const Strings b = a;
    const QString *elements = b.data();
    EXPECT_EQ(std::as_const(a).data(), elements);
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(std::as_const(a)[2], u"c");
    EXPECT_TRUE(a == b);
    const Plain &read = a;
    EXPECT_EQ(read.data(), elements);
    // The first change copies, the next ones change the copy in place.
    a[0] = QStringLiteral("z");
    const QString *own = std::as_const(a).data();
    EXPECT_NE(own, elements);
    a[1] = QStringLiteral("y");
    a.push_back(QStringLiteral("w"));
    EXPECT_EQ(b.data(), elements);
    EXPECT_EQ(b.get(), abc().get());
    // A vector alone changes its elements where they are.
    Strings alone = abc();
    const QString *before = std::as_const(alone).data();
    alone[0] = QStringLiteral("q");
    EXPECT_EQ(std::as_const(alone).data(), before);
}

// A holder of the shared elements keeps them as they were, whatever later changes the vector.
TEST(SharedVector, aHolderKeepsTheElementsItWasGiven)
{
    Strings v = abc();
    const std::shared_ptr<const Plain> held = v.shared();
    v[0] = QStringLiteral("changed");
    v.erase(std::as_const(v).begin() + 1);
    EXPECT_EQ(*held, abc().get());
    EXPECT_EQ(v.get(), (Plain{QStringLiteral("changed"), QStringLiteral("c")}));
    const Strings none;
    EXPECT_TRUE(none.shared()->empty());
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.begin(), none.end());
}

} // namespace
