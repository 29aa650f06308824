// The pictures a run wrote, kept as the bytes that went into each file:
// the report shows what the run made and reads nothing back by its name,
// so a file swapped into the output folder afterwards (a link, a FIFO,
// another picture) is never followed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "HtmlReport.h"

namespace demo {

class RunPictures
{
public:
	// A JPEG picture, by its file name.
	static bool IsPicture(const std::string& name);

	// Keeps the bytes just written as `name` when it is a picture; the
	// latest write of a name is the one kept.
	void Keep(const std::string& name, const uint8_t* data, size_t size);

	// The page's thumbnail of `name`, made from the kept bytes; a picture
	// the run did not write says so.
	ReportPicture Picture(const std::string& name, int thumbnailWidth) const;

private:
	std::map<std::string, std::vector<uint8_t>> mWritten;
};

} // namespace demo
