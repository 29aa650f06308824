#include "AsyncRequestCore.h"

#include "MapNode.h"

namespace rp {

std::shared_ptr<PostprocProcessParams> NewRequestRecord(size_t outputs)
{
	// Value-initialised: zeroed as a whole, then constructed.
	std::shared_ptr<PostprocProcessParams> record = std::make_shared<InFlightRecord>();
	ReserveRecordEntries(*record, outputs);
	return record;
}

InFlightMap::node_type NewInFlightEntry(int frameNum, std::shared_ptr<PostprocProcessParams> record)
{
	return NewMapNode<InFlightMap>(frameNum, std::move(record));
}

} // namespace rp
