// The host's growable array. The add-on only appends, indexes and iterates,
// so a standard vector stands in for it.
#pragma once

#include <utility>
#include <vector>

namespace GS {

template <class T> using Array = std::vector<T>;

template <class A, class B> using Pair = std::pair<A, B>;

} // namespace GS
