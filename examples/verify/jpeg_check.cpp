// Checks a JPEG that an example wrote against the picture it should show:
// decodes it with TurboJPEG, checks its size, and computes the PSNR of each
// plane against the reference. CI runs it on both examples' output.
// Usage: jpeg_check JPEG WIDTH HEIGHT --nv12 FILE [MIN_DB]
//          the reference is an NV12 frame; compared as Y, U and V planes
//        jpeg_check JPEG WIDTH HEIGHT --ppm FILE [MIN_DB]
//          the reference is a binary PPM; compared as R, G and B
// Exit 0 when every plane reaches MIN_DB (default 30), else 1.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <turbojpeg.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct Plane {
	const char* name;
	Bytes decoded;
	Bytes expected;
};

bool ReadFile(const std::string& path, Bytes* out)
{
	std::ifstream in(path, std::ios::binary);
	out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	return in.good() || in.eof();
}

double Psnr(const Bytes& a, const Bytes& b)
{
	double sum = 0;
	for (size_t i = 0; i < a.size(); i++)
		sum += (a[i] - b[i]) * (a[i] - b[i]);
	double mse = sum / static_cast<double>(a.size());
	return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Every other byte of `from`, starting at `first`.
Bytes Interleaved(const uint8_t* from, size_t count, int first)
{
	Bytes out(count);
	for (size_t i = 0; i < count; i++)
		out[i] = from[2 * i + first];
	return out;
}

bool Nv12Planes(tjhandle tj, const Bytes& jpeg, int w, int h, const Bytes& ref,
		std::vector<Plane>* planes)
{
	size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
	if (ref.size() != luma + 2 * chroma) {
		std::fprintf(stderr, "jpeg_check: the NV12 reference has %zu bytes, not %zu\n",
			     ref.size(), luma + 2 * chroma);
		return false;
	}
	Bytes yuv(tjBufSizeYUV2(w, 1, h, TJSAMP_420));
	if (tjDecompressToYUV2(tj, jpeg.data(), jpeg.size(), yuv.data(), w, 1, h, 0) != 0)
		return false;
	planes->push_back({ "Y", Bytes(yuv.begin(), yuv.begin() + luma),
			    Bytes(ref.begin(), ref.begin() + luma) });
	planes->push_back({ "U", Bytes(yuv.begin() + luma, yuv.begin() + luma + chroma),
			    Interleaved(ref.data() + luma, chroma, 0) });
	planes->push_back({ "V", Bytes(yuv.begin() + luma + chroma, yuv.end()),
			    Interleaved(ref.data() + luma, chroma, 1) });
	return true;
}

bool PpmPlanes(tjhandle tj, const Bytes& jpeg, int w, int h, const Bytes& ref, std::vector<Plane>* planes)
{
	std::string header = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
	size_t pixels = static_cast<size_t>(w) * h;
	if (ref.size() != header.size() + 3 * pixels ||
	    std::string(ref.begin(), ref.begin() + header.size()) != header) {
		std::fprintf(stderr, "jpeg_check: the reference is not a %dx%d binary PPM\n", w, h);
		return false;
	}
	Bytes rgb(3 * pixels);
	if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) != 0)
		return false;
	const char* names[] = { "R", "G", "B" };
	for (int c = 0; c < 3; c++) {
		Plane plane{ names[c], Bytes(pixels), Bytes(pixels) };
		for (size_t i = 0; i < pixels; i++) {
			plane.decoded[i] = rgb[3 * i + c];
			plane.expected[i] = ref[header.size() + 3 * i + c];
		}
		planes->push_back(plane);
	}
	return true;
}

} // namespace

int main(int argc, char** argv)
{
	if (argc < 6 || (std::string(argv[4]) != "--nv12" && std::string(argv[4]) != "--ppm")) {
		std::fprintf(
			stderr,
			"usage: jpeg_check JPEG WIDTH HEIGHT --nv12|--ppm REFERENCE [MIN_DB]\n");
		return 2;
	}
	const std::string path = argv[1];
	const int width = std::atoi(argv[2]), height = std::atoi(argv[3]);
	const double minDb = argc > 6 ? std::atof(argv[6]) : 30.0;
	Bytes jpeg, ref;
	if (!ReadFile(path, &jpeg) || jpeg.empty() || !ReadFile(argv[5], &ref)) {
		std::fprintf(stderr, "jpeg_check: cannot read %s or %s\n", path.c_str(), argv[5]);
		return 1;
	}
	tjhandle tj = tjInitDecompress();
	int w = 0, h = 0, subsampling = 0, colourspace = 0;
	if (!tj || tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsampling,
				       &colourspace) != 0) {
		std::fprintf(stderr, "jpeg_check: %s does not decode: %s\n", path.c_str(),
			     tjGetErrorStr2(tj));
		return 1;
	}
	if (w != width || h != height || subsampling != TJSAMP_420) {
		std::fprintf(stderr, "jpeg_check: %s is %dx%d (subsampling %d), expected %dx%d 4:2:0\n",
			     path.c_str(), w, h, subsampling, width, height);
		return 1;
	}
	std::vector<Plane> planes;
	bool decoded = std::string(argv[4]) == "--nv12" ? Nv12Planes(tj, jpeg, w, h, ref, &planes)
							: PpmPlanes(tj, jpeg, w, h, ref, &planes);
	if (!decoded) {
		std::fprintf(stderr, "jpeg_check: %s: %s\n", path.c_str(), tjGetErrorStr2(tj));
		return 1;
	}
	tjDestroy(tj);
	bool ok = true;
	std::printf("jpeg_check: %s %dx%d 4:2:0, %zu bytes, PSNR", path.c_str(), w, h, jpeg.size());
	for (const Plane& plane : planes) {
		double db = Psnr(plane.decoded, plane.expected);
		ok = ok && db >= minDb;
		std::printf(" %s %.1f", plane.name, db);
	}
	std::printf(" dB (at least %.1f): %s\n", minDb, ok ? "ok" : "TOO LOW");
	return ok ? 0 : 1;
}
