#include "WhiteBalance.h"

#include <vector>

#include <libyuv/convert_argb.h>

#include "kernels/WhiteBalanceKernels.h"

namespace refengine {

void BalanceWhite(Planar420* image)
{
	const int32_t w = image->width;
	const int32_t h = image->height;
	std::vector<uint8_t> argb(static_cast<size_t>(w) * h * 4);
	libyuv::J420ToARGB(image->y.data(), w, image->u.data(), image->ChromaWidth(),
			   image->v.data(), image->ChromaWidth(), argb.data(), w * 4, w, h);

	const size_t pixels = argb.size() / 4;
	kernels::ApplyWhiteGains(kernels::EstimateWhiteGains(argb.data(), pixels), argb.data(), pixels);

	*image = ArgbToYuv(argb.data(), w, h);
}

} // namespace refengine
