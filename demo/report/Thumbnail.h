// Small pictures for the report: a JPEG decoded at a reduced scale
// (TurboJPEG's scaled decoding does the shrinking) and encoded again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

class Thumbnail
{
public:
	// A JPEG of `jpeg` no wider than `maxWidth` where the decoder's scales
	// allow (the smallest is 1/8). False, with the reason, when `jpeg` is
	// not a JPEG the decoder reads.
	static bool Make(const std::vector<uint8_t>& jpeg, int maxWidth, std::vector<uint8_t>* out,
			 std::string* error);
};

} // namespace demo
