/*
 * Keeps the bytes of each .jpg the run writes and turns them into data: URIs of thumbnails on
 * request.
 */
#include "RunPictures.h"

#include "HtmlText.h"
#include "Thumbnail.h"

namespace demo {

bool RunPictures::IsPicture(const std::string& name)
{
	// The length test comes first, as size() - 4 would wrap on a shorter name.
	return name.size() > 4 && name.compare(name.size() - 4, 4, ".jpg") == 0;
}

void RunPictures::Keep(const std::string& name, const uint8_t* data, size_t size)
{
	if (IsPicture(name))
		mWritten[name].assign(data, data + size);
}

ReportPicture RunPictures::Picture(const std::string& name, int thumbnailWidth) const
{
	ReportPicture picture;
	picture.file = name;
	auto written = mWritten.find(name);
	if (written == mWritten.end()) {
		picture.problem = "the run wrote no such picture";
		return picture;
	}
	std::vector<uint8_t> thumbnail;
	// On failure Make has filled in the problem, and dataUri stays empty.
	if (!Thumbnail::Make(written->second, thumbnailWidth, &thumbnail, &picture.problem))
		return picture;
	picture.dataUri = "data:image/jpeg;base64," + Base64(thumbnail.data(), thumbnail.size());
	return picture;
}

} // namespace demo
