#include "AsyncRequestCore.h"

#include "MapNode.h"

namespace rp {

std::shared_ptr<PostprocProcessParams> NewRequestRecord(size_t outputs)
{
	// Value-initialised: zeroed as a whole, then constructed. The record
	// shares the ownership of its whole block.
	auto whole = std::make_shared<InFlightRecord>();
	std::shared_ptr<PostprocProcessParams> record(whole, &whole->params);
	ReserveRecordEntries(*record, outputs);
	return record;
}

InFlightMap::node_type NewInFlightEntry(int frameNum, std::shared_ptr<PostprocProcessParams> record)
{
	return NewMapNode<InFlightMap>(frameNum, std::move(record));
}

} // namespace rp
