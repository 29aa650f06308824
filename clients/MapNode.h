// A node for a std::map made on its own, to be inserted later: whoever
// must not fail at the insertion (under a lock, after a number was taken)
// makes the node first, where a refusal can still be reported.
#pragma once

#include <utility>

namespace rp {

// A node holding `key` and `value`. Throws std::bad_alloc.
template <typename Map>
typename Map::node_type NewMapNode(typename Map::key_type key, typename Map::mapped_type value)
{
	Map scratch;
	scratch.emplace(std::move(key), std::move(value));
	return scratch.extract(scratch.begin());
}

} // namespace rp
