// The in-place flip, through the client and at every kernel level the CPU
// runs, against the byte-by-byte reference over fuzzer-chosen geometries.
// The buffer ends where an inaccessible page begins, so any read or write
// at or past bufSize faults at once; the bytes in front of it hold a
// canary, so a write before the start is seen too.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "FlipKernelLevels.h"
#include "FlipMirror.h"
#include "FlipReference.h"
#include "FuzzInput.h"
#include "LogCapture.h"
#include "resourcepool/JpegClient.h"

namespace {

// Small enough that the reference, which walks every pixel whatever
// bufSize says, keeps each input to a fraction of a millisecond.
constexpr uint32_t kMaxSide = 2048;
constexpr uint64_t kMaxPixels = 1u << 14;
constexpr uint32_t kMaxBufSize = 1u << 16;
constexpr uint8_t kCanary = 0xA5;

class GuardedArena
{
public:
	GuardedArena()
	{
		mPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		mUsable = (kMaxBufSize + mPage - 1) / mPage * mPage;
		void* map = mmap(nullptr, mUsable + 2 * mPage, PROT_NONE,
				 MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
		if (map == MAP_FAILED) {
			std::perror("mmap");
			std::abort();
		}
		mStart = static_cast<uint8_t*>(map) + mPage;
		if (mprotect(mStart, mUsable, PROT_READ | PROT_WRITE) != 0) {
			std::perror("mprotect");
			std::abort();
		}
	}

	// `contents` placed to end at the guard page, the canary in front.
	uint8_t* Place(const std::vector<uint8_t>& contents)
	{
		uint8_t* buffer = mStart + mUsable - contents.size();
		std::memset(mStart, kCanary, mUsable - contents.size());
		if (!contents.empty())
			std::memcpy(buffer, contents.data(), contents.size());
		return buffer;
	}

	bool CanaryIntact(size_t bufferSize) const
	{
		static const std::vector<uint8_t> canary(mUsable, kCanary);
		return std::memcmp(mStart, canary.data(), mUsable - bufferSize) == 0;
	}

private:
	size_t mPage = 0;
	size_t mUsable = 0;
	uint8_t* mStart = nullptr;
};

// Around `base`: the value itself, a little above or below it, anything.
uint32_t Around(rpfuzz::FuzzInput& in, uint32_t base)
{
	const uint8_t mode = in.U8();
	const uint32_t raw = in.U32();
	switch (mode % 5) {
	case 0:
		return 0; // the default: derived from width or height
	case 1:
		return base + raw % 256;
	case 2:
		return base - raw % (base + 1);
	case 3:
		return raw;
	default:
		return raw % 4096;
	}
}

uint32_t PickBufSize(rpfuzz::FuzzInput& in, uint64_t extent)
{
	const uint8_t mode = in.U8();
	const uint32_t raw = in.U32();
	uint64_t size;
	switch (mode % 5) {
	case 0:
		size = extent;
		break;
	case 1:
		size = extent - raw % (extent + 1);
		break;
	case 2:
		size = raw;
		break;
	case 3:
		size = 0;
		break;
	default:
		size = extent + raw % 256;
		break;
	}
	return static_cast<uint32_t>(size % (uint64_t{ kMaxBufSize } + 1));
}

FlipMirrorInfo ReadInfo(rpfuzz::FuzzInput& in)
{
	static const int32_t kRotations[] = { rp::kRotation0, rp::kRotation90, rp::kRotation180,
					      rp::kRotation270 };
	FlipMirrorInfo info;
	std::memset(&info, 0, sizeof(info));
	const uint8_t rotation = in.U8();
	info.rotation = rotation % 5 < 4 ? kRotations[rotation % 5] : in.I32();
	info.flipMirror = in.U8();
	info.width = in.U16() % (kMaxSide + 1);
	info.height = in.U16() % (kMaxSide + 1);
	if (info.width && uint64_t{ info.width } * info.height > kMaxPixels)
		info.height = static_cast<uint32_t>(kMaxPixels / info.width);
	info.stride = Around(in, info.width);
	info.scanline = Around(in, info.height);

	// What the image spans as the flip reads it, to place bufSize near.
	const uint64_t stride =
		info.stride ? info.stride : (uint64_t{ info.width } + 63) & ~uint64_t{ 63 };
	const uint64_t scanline = info.scanline ? info.scanline : info.height;
	const uint64_t extent = stride * scanline + stride * ((info.height + 1) / 2);
	info.bufSize = PickBufSize(in, extent);
	return info;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
	std::vector<uint8_t> bytes(size);
	uint32_t x = seed | 1;
	for (size_t i = 0; i < size; ++i) {
		x ^= x << 13;
		x ^= x >> 17;
		x ^= x << 5;
		bytes[i] = static_cast<uint8_t>(x >> 24);
	}
	return bytes;
}

[[noreturn]] void Fail(const char* what, const char* kernels, const FlipMirrorInfo& info, long at)
{
	std::fprintf(stderr,
		     "flip (%s kernels): %s at %ld: rotation %d flipMirror %u width %u height %u "
		     "stride %u scanline %u bufSize %u\n",
		     kernels, what, at, info.rotation, unsigned{ info.flipMirror }, info.width,
		     info.height, info.stride, info.scanline, info.bufSize);
	std::abort();
}

void ExpectReference(const GuardedArena& arena, const uint8_t* buffer,
		     const std::vector<uint8_t>& expected, const char* kernels,
		     const FlipMirrorInfo& info)
{
	if (!arena.CanaryIntact(info.bufSize))
		Fail("write in front of the buffer", kernels, info, -1);
	if (!expected.empty() && std::memcmp(buffer, expected.data(), expected.size()) != 0) {
		size_t at = 0;
		while (buffer[at] == expected[at])
			++at;
		Fail("byte differs from the reference", kernels, info, static_cast<long>(at));
	}
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	rptest::SilenceLog();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static GuardedArena arena;
	rpfuzz::FuzzInput in(data, size);
	FlipMirrorInfo info = ReadInfo(in);
	const bool nullAddr = (in.U8() & 7) == 7;
	const std::vector<uint8_t> original = Pattern(info.bufSize, in.U32());

	std::vector<uint8_t> expected = original;
	FlipMirrorInfo reference = info;
	reference.addr = nullAddr ? nullptr : expected.data();
	rptest::FlipMirrorReference(reference);

	uint8_t* buffer = arena.Place(original);
	info.addr = nullAddr ? nullptr : buffer;
	const char* chosen = "chosen";
	if (jpegclient::FlipMirror(&info) != 0)
		Fail("status not 0", chosen, info, -1);
	ExpectReference(arena, buffer, expected, chosen, info);

	// The same image work at every other kernel level the CPU runs.
	if (!info.flipMirror || !info.addr)
		return 0;
	static const std::vector<const flipmirror::RowKernels*> levels = rptest::RunnableKernels();
	for (const flipmirror::RowKernels* kernels : levels) {
		buffer = arena.Place(original);
		info.addr = buffer;
		jpegclient::MirrorImage(info, *kernels);
		ExpectReference(arena, buffer, expected, kernels->name, info);
	}
	return 0;
}
