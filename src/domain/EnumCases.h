#pragma once

#include "foundation/Json.h"

#include <vector>

namespace quenla {

// Every case of an enumeration, in declaration order. Each enumeration of the domain that can list
// its cases specialises this beside its declaration.
template <class E> std::vector<E> allCases();

// The cases of a raw-value table, in table order.
template <class E, std::size_t N> std::vector<E> casesIn(const RawValueTable<E, N> &table)
{
    std::vector<E> cases;
    cases.reserve(N);
    for (const auto &entry : table)
        cases.push_back(entry.first);
    return cases;
}

} // namespace quenla
