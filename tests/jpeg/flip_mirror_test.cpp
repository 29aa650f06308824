// The in-place flip against the byte-by-byte reference, on buffers that
// end at a page boundary in front of an inaccessible page, so that any
// access at or past bufSize faults at once.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "FlipMirror.h"
#include "FlipKernelLevels.h"
#include "flip/FlipMirrorRows.h"
#include "FlipReference.h"
#include "LogCapture.h"
#include "resourcepool/JpegClient.h"

using rptest::LogCapture;
using rptest::LogLine;
using rptest::RunnableKernels;

namespace {

constexpr const char* kTag = "JpegEncoderClient4RVT";
constexpr uint8_t kCanary = 0xA5;

// A region of pages with an inaccessible page on each side. A buffer is
// placed against one of the two guard pages, so that an access past that
// edge faults at once; the bytes beside its other edge hold a canary.
class GuardedArena
{
public:
	enum Edge { kEndAtGuard, kStartAtGuard };

	explicit GuardedArena(size_t capacity)
	{
		mPage = static_cast<size_t>(sysconf(_SC_PAGESIZE));
		mUsable = (capacity + mPage - 1) / mPage * mPage;
		mMap = mmap(nullptr, mUsable + 2 * mPage, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS,
			    -1, 0);
		if (mMap == MAP_FAILED) {
			mMap = nullptr;
			return;
		}
		mStart = static_cast<uint8_t*>(mMap) + mPage;
		if (mprotect(mStart, mUsable, PROT_READ | PROT_WRITE) != 0) {
			munmap(mMap, mUsable + 2 * mPage);
			mMap = nullptr;
		}
	}

	~GuardedArena()
	{
		if (mMap)
			munmap(mMap, mUsable + 2 * mPage);
	}

	GuardedArena(const GuardedArena&) = delete;
	GuardedArena& operator=(const GuardedArena&) = delete;

	bool Ok() const { return mMap != nullptr; }
	size_t Capacity() const { return mUsable; }

	// `contents` placed against the guard page at `edge`, the canary
	// beside its other end.
	uint8_t* Place(const std::vector<uint8_t>& contents, Edge edge = kEndAtGuard)
	{
		uint8_t* buffer = BufferStart(contents.size(), edge);
		std::memset(CanaryStart(contents.size(), edge), kCanary, CanaryBytes(contents.size()));
		if (!contents.empty())
			std::memcpy(buffer, contents.data(), contents.size());
		return buffer;
	}

	bool CanaryIntact(size_t bufferSize, Edge edge = kEndAtGuard) const
	{
		const uint8_t* canary = CanaryStart(bufferSize, edge);
		for (size_t i = 0; i < CanaryBytes(bufferSize); ++i)
			if (canary[i] != kCanary)
				return false;
		return true;
	}

private:
	static constexpr size_t kCanaryBytes = 256;

	size_t CanaryBytes(size_t bufferSize) const
	{
		return std::min(kCanaryBytes, mUsable - bufferSize);
	}

	uint8_t* BufferStart(size_t bufferSize, Edge edge) const
	{
		return edge == kEndAtGuard ? mStart + mUsable - bufferSize : mStart;
	}

	uint8_t* CanaryStart(size_t bufferSize, Edge edge) const
	{
		return edge == kEndAtGuard ? BufferStart(bufferSize, edge) - CanaryBytes(bufferSize)
					   : mStart + bufferSize;
	}

	void* mMap = nullptr;
	uint8_t* mStart = nullptr;
	size_t mPage = 0;
	size_t mUsable = 0;
};

struct Geometry {
	int32_t rotation;
	uint8_t flipMirror;
	uint32_t width;
	uint32_t height;
	uint32_t stride;
	uint32_t scanline;
	uint32_t bufSize;
};

std::string Describe(const Geometry& g)
{
	std::ostringstream out;
	out << "rotation " << g.rotation << " flipMirror " << unsigned(g.flipMirror) << " width "
	    << g.width << " height " << g.height << " stride " << g.stride << " scanline "
	    << g.scanline << " bufSize " << g.bufSize;
	return out.str();
}

FlipMirrorInfo MakeInfo(const Geometry& g, void* addr)
{
	FlipMirrorInfo info;
	std::memset(&info, 0, sizeof(info));
	info.rotation = g.rotation;
	info.flipMirror = g.flipMirror;
	info.width = g.width;
	info.height = g.height;
	info.stride = g.stride;
	info.scanline = g.scanline;
	info.addr = addr;
	info.bufSize = g.bufSize;
	return info;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
	std::vector<uint8_t> bytes(size);
	std::mt19937 rng(seed);
	for (uint8_t& b : bytes)
		b = static_cast<uint8_t>(rng());
	return bytes;
}

std::vector<uint8_t> Iota(size_t size)
{
	std::vector<uint8_t> bytes(size);
	for (size_t i = 0; i < size; ++i)
		bytes[i] = static_cast<uint8_t>(i);
	return bytes;
}

class FlipMirrorTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		rptest::SilenceLog();
		ASSERT_TRUE(arena.Ok());
	}

	// Runs the library's flip on `contents` in the guarded arena and
	// returns the bytes it left.
	std::vector<uint8_t> Flip(const Geometry& g, const std::vector<uint8_t>& contents)
	{
		uint8_t* buffer = arena.Place(contents);
		FlipMirrorInfo info = MakeInfo(g, buffer);
		EXPECT_EQ(client.FlipMirror(&info), 0);
		EXPECT_TRUE(arena.CanaryIntact(contents.size())) << Describe(g);
		return std::vector<uint8_t>(buffer, buffer + contents.size());
	}

	// The same image work with the row kernels of one level.
	std::vector<uint8_t> FlipWith(const flipmirror::RowKernels& kernels, const Geometry& g,
				      const std::vector<uint8_t>& contents)
	{
		uint8_t* buffer = arena.Place(contents);
		jpegclient::MirrorImage(MakeInfo(g, buffer), kernels);
		EXPECT_TRUE(arena.CanaryIntact(contents.size())) << kernels.name << " " << Describe(g);
		return std::vector<uint8_t>(buffer, buffer + contents.size());
	}

	static std::vector<uint8_t> Reference(const Geometry& g, std::vector<uint8_t> contents)
	{
		FlipMirrorInfo info = MakeInfo(g, contents.data());
		rptest::FlipMirrorReference(info);
		return contents;
	}

	// The client's flip, and every kernel level the machine runs.
	void ExpectMatchesReference(const Geometry& g, uint32_t seed = 1)
	{
		ASSERT_LE(g.bufSize, arena.Capacity());
		const std::vector<uint8_t> contents = Pattern(g.bufSize, seed);
		const std::vector<uint8_t> expected = Reference(g, contents);
		ASSERT_EQ(Flip(g, contents), expected) << Describe(g);
		if (!g.flipMirror)
			return; // decided before the kernels are reached
		for (const flipmirror::RowKernels* kernels : levels)
			ASSERT_EQ(FlipWith(*kernels, g, contents), expected)
				<< kernels->name << " " << Describe(g);
	}

	GuardedArena arena{ 1 << 20 };
	JpegClient client;
	const std::vector<const flipmirror::RowKernels*> levels = RunnableKernels();
};

// The worked example: 8 x 4, stride 8, bytes numbered 0 to 47.
TEST_F(FlipMirrorTest, WorkedExample)
{
	const std::vector<uint8_t> mirrored = Flip({ 0, 1, 8, 4, 8, 4, 48 }, Iota(48));
	std::vector<uint8_t> expected;
	for (int y = 0; y < 4; ++y)
		for (int x = 7; x >= 0; --x)
			expected.push_back(static_cast<uint8_t>(y * 8 + x));
	for (uint8_t b : { 38, 39, 36, 37, 34, 35, 32, 33, 46, 47, 44, 45, 42, 43, 40, 41 })
		expected.push_back(b);
	EXPECT_EQ(mirrored, expected);

	const std::vector<uint8_t> flipped = Flip({ 90, 1, 8, 4, 8, 4, 48 }, Iota(48));
	expected.clear();
	for (int y : { 3, 2, 1, 0 })
		for (int x = 0; x < 8; ++x)
			expected.push_back(static_cast<uint8_t>(y * 8 + x));
	for (int c : { 1, 0 })
		for (int x = 0; x < 8; ++x)
			expected.push_back(static_cast<uint8_t>(32 + c * 8 + x));
	EXPECT_EQ(flipped, expected);
}

// Width 7 leaves 3 when divided by 4: the last two chroma swaps of a row
// share a byte, so the middle three bytes rotate (c d e -> d e c).
TEST_F(FlipMirrorTest, ChromaRowWhoseLastSwapsShareAByte)
{
	// Height 2: two luma rows of 7, then one chroma row (bytes 14 to 20).
	const std::vector<uint8_t> out = Flip({ 0, 1, 7, 2, 7, 2, 21 }, Iota(21));
	const std::vector<uint8_t> chroma(out.begin() + 14, out.end());
	EXPECT_EQ(chroma, (std::vector<uint8_t>{ 19, 20, 17, 18, 16, 14, 15 }));
}

TEST_F(FlipMirrorTest, EdgeCasesMatchTheReference)
{
	const std::vector<Geometry> table = {
		{ 0, 1, 8, 4, 8, 4, 48 }, // worked example
		{ 180, 1, 8, 4, 8, 4, 48 },
		{ 90, 1, 8, 4, 8, 4, 48 },
		{ 270, 7, 8, 4, 8, 4, 48 }, // any non-zero flipMirror byte
		{ -90, 255, 8, 4, 8, 4, 48 },
		{ 45, 1, 8, 4, 8, 4, 48 },
		{ 360, 1, 8, 4, 8, 4, 48 },
		{ INT_MIN, 1, 8, 4, 8, 4, 48 },
		{ -180, 1, 8, 4, 8, 4, 48 },
		{ 0, 1, 100, 6, 0, 0, 128 * 9 }, // stride 0: pitch 128; scanline 0
		{ 90, 1, 100, 6, 0, 0, 128 * 9 },
		{ 0, 1, 100, 6, 0, 8, 128 * 12 }, // chroma after 8 rows
		{ 90, 1, 8, 2, 8, 2, 24 },        // height 2 and 3: no chroma flip
		{ 90, 1, 8, 3, 8, 3, 36 },
		{ 0, 1, 8, 3, 8, 3, 36 },
		{ 0, 1, 1, 4, 1, 4, 6 }, // width 1
		{ 90, 1, 1, 4, 1, 4, 6 },
		{ 0, 1, 8, 4, 8, 4, 32 }, // bufSize S*L: luma only
		{ 90, 1, 8, 4, 8, 4, 32 },
		{ 0, 1, 8, 4, 8, 4, 13 }, // ends inside a luma row
		{ 0, 1, 8, 4, 8, 4, 14 },
		{ 0, 1, 8, 4, 8, 4, 37 }, // ends inside a chroma row
		{ 0, 1, 8, 4, 8, 4, 38 },
		{ 90, 1, 8, 4, 8, 4, 29 },
		{ 90, 1, 8, 8, 8, 8, 90 },
		{ 0, 1, 7, 4, 7, 4, 42 }, // width % 4 == 3
		{ 0, 1, 11, 6, 11, 6, 99 },
		{ 0, 1, 3, 2, 3, 2, 9 },
		{ 0, 1, 7, 2, 7, 2, 19 }, // cut inside the rotated bytes
		{ 0, 1, 7, 2, 7, 2, 18 },
		{ 0, 1, 9, 4, 9, 4, 54 },   // width % 4 == 1
		{ 0, 1, 10, 4, 10, 4, 60 }, // odd number of pairs
		{ 0, 1, 8, 4, 3, 4, 24 },   // stride below width: rows overlap
		{ 90, 1, 8, 5, 3, 5, 30 },
		{ 90, 1, 8, 8, 5, 8, 60 },
		{ 0, 1, 8, 6, 8, 2, 48 }, // scanline below height: planes overlap
		{ 90, 1, 8, 8, 8, 3, 64 },
		{ 90, 1, 8, 0, 8, 0, 64 }, // height 0, width 0
		{ 0, 1, 0, 4, 0, 0, 64 },
		{ 0, 1, 8, 4, 8, 4, 0 }, // bufSize 0
		// Strides whose 32-bit products wrap onto the start of the buffer.
		{ 90, 1, 8, 3, 0x80000004u, 3, 64 },
		{ 0, 1, 8, 3, 0x80000004u, 1, 64 },
		{ 0, 1, 16, 5, 0x40000000u, 4, 64 },
		{ 90, 1, 4, 4, 0xFFFFFFFFu, 0xFFFFFFFFu, 64 },
	};
	for (const Geometry& g : table)
		ExpectMatchesReference(g);
}

// Geometries far larger than their buffer: every swap has a byte past the
// end, so nothing changes, and the loops stop at the end of the buffer
// rather than walking the whole described image.
TEST_F(FlipMirrorTest, HugeGeometryOverASmallBuffer)
{
	const std::vector<Geometry> table = {
		{ 0, 1, 0xFFFFFFF0u, 2, 0, 0, 4096 }, // pitch 2^32, not 0
		{ 90, 1, 0xFFFFFFF0u, 2, 0, 0, 4096 },
		{ 90, 1, 8, 0xFFFFFFFFu, 8, 0, 4096 },
		{ 90, 1, 0x80000000u, 0x80000000u, 0x80000000u, 0, 4096 },
	};
	for (const Geometry& g : table) {
		const std::vector<uint8_t> contents = Pattern(g.bufSize, 7);
		EXPECT_EQ(Flip(g, contents), contents) << Describe(g);
	}

	// Only the rows inside the buffer are mirrored: the same as an image
	// of just those rows.
	const std::vector<uint8_t> contents = Pattern(4096, 8);
	EXPECT_EQ(Flip({ 0, 1, 8, 0xFFFFFFFFu, 8, 0, 4096 }, contents),
		  Reference({ 0, 1, 8, 512, 8, 0, 4096 }, contents));
}

// Every cut of the buffer for every small geometry: the bufSize rule is
// applied swap by swap, so a partial row is where a fast path goes wrong.
TEST_F(FlipMirrorTest, EveryBufferEndOfSmallImages)
{
	for (int32_t rotation : { 0, 90 })
		for (uint32_t width = 1; width <= 19; ++width)
			for (uint32_t height = 1; height <= 6; ++height)
				for (uint32_t stride : { width, width + 3, 0u }) {
					const uint32_t pitch = stride ? stride : (width + 63) / 64 * 64;
					const uint32_t full = pitch * height + pitch * (height / 2);
					for (uint32_t size = 0; size <= full + 2; ++size)
						ExpectMatchesReference({ rotation, 1, width, height,
									 stride, 0, size });
				}
}

// Rows of up to a thousand bytes reach every vector loop and its tails;
// the seed is fixed so that a failure can be replayed.
TEST_F(FlipMirrorTest, RandomGeometriesMatchTheReference)
{
	std::mt19937 rng(20240517u);
	auto pick = [&](uint32_t lo, uint32_t hi) {
		return std::uniform_int_distribution<uint32_t>(lo, hi)(rng);
	};
	const int32_t rotations[] = { 0, 180, 90, 270, -90, 45 };
	for (int i = 0; i < 4000; ++i) {
		Geometry g{};
		g.rotation = rotations[pick(0, 5)];
		g.flipMirror = pick(0, 9) == 0 ? 0 : static_cast<uint8_t>(pick(1, 255));
		// Widths near multiples of 4 (and 3 past them) are the delicate ones.
		switch (pick(0, 3)) {
		case 0:
			g.width = pick(0, 12);
			break;
		case 1:
			g.width = pick(0, 250) * 4 + pick(0, 3);
			break;
		default:
			g.width = pick(0, 80) * 4 + pick(0, 3);
			break;
		}
		g.height = g.width > 400 ? pick(0, 12) : pick(0, 40);
		switch (pick(0, 3)) {
		case 0:
			g.stride = 0;
			break;
		case 1:
			g.stride = g.width;
			break;
		case 2:
			g.stride = g.width + pick(1, 80);
			break;
		default:
			g.stride = pick(1, g.width + 1);
			break; // may overlap
		}
		switch (pick(0, 2)) {
		case 0:
			g.scanline = 0;
			break;
		case 1:
			g.scanline = g.height + pick(0, 4);
			break;
		default:
			g.scanline = pick(1, g.height + 1);
			break;
		}
		const uint64_t pitch = g.stride ? g.stride : (uint64_t{ g.width } + 63) / 64 * 64;
		const uint64_t rows = (g.scanline ? g.scanline : g.height) + g.height / 2;
		const uint64_t full = pitch * rows;
		switch (pick(0, 2)) {
		case 0:
			g.bufSize = static_cast<uint32_t>(full);
			break;
		case 1:
			g.bufSize = static_cast<uint32_t>(full + pick(0, 64));
			break;
		default:
			g.bufSize = pick(0, static_cast<uint32_t>(full));
			break;
		}
		ExpectMatchesReference(g, static_cast<uint32_t>(i));
		if (HasFatalFailure())
			return;
	}
}

// Plain loops that say what each row kernel does.
std::vector<uint8_t> ReversedRow(std::vector<uint8_t> row)
{
	std::reverse(row.begin(), row.end());
	return row;
}

// Pair i of the first block trades with pair i from the end of the second.
std::vector<uint8_t> SwappedReversedPairs(std::vector<uint8_t> bytes, size_t pairs)
{
	const size_t farEnd = bytes.size();
	for (size_t i = 0; i < pairs; ++i) {
		std::swap(bytes[2 * i], bytes[farEnd - 2 * i - 2]);
		std::swap(bytes[2 * i + 1], bytes[farEnd - 2 * i - 1]);
	}
	return bytes;
}

std::vector<uint8_t> SwappedRows(std::vector<uint8_t> bytes, size_t count)
{
	std::swap_ranges(bytes.begin(), bytes.begin() + count, bytes.end() - count);
	return bytes;
}

struct KernelCase {
	const flipmirror::RowKernels* kernels;
	GuardedArena::Edge edge;
	size_t length;
	size_t gap; // bytes between the two blocks of the pair and row swaps
};

std::string Describe(const KernelCase& c)
{
	std::ostringstream out;
	out << c.kernels->name << (c.edge == GuardedArena::kEndAtGuard ? " end" : " start")
	    << " at the guard page, length " << c.length << " gap " << c.gap;
	return out.str();
}

class FlipMirrorRowsTest : public ::testing::Test
{
protected:
	// Runs `kernel` on `contents` placed against the guard page at the
	// case's edge; returns the bytes it left.
	template <class Kernel>
	std::vector<uint8_t> Run(const KernelCase& c, const std::vector<uint8_t>& contents, Kernel kernel)
	{
		uint8_t* buffer = arena.Place(contents, c.edge);
		kernel(buffer);
		EXPECT_TRUE(arena.CanaryIntact(contents.size(), c.edge)) << Describe(c);
		return std::vector<uint8_t>(buffer, buffer + contents.size());
	}

	void ExpectKernelsMatchTheLoops(const KernelCase& c)
	{
		const flipmirror::RowKernels& k = *c.kernels;
		const std::vector<uint8_t> row = Pattern(c.length, static_cast<uint32_t>(c.length));
		ASSERT_EQ(Run(c, row, [&](uint8_t* p) { k.reverseRow(p, c.length); }), ReversedRow(row))
			<< "reverseRow, " << Describe(c);

		// Two blocks of `length / 2` pairs with the gap between them.
		const size_t pairs = c.length / 2;
		const std::vector<uint8_t> chroma =
			Pattern(4 * pairs + c.gap, static_cast<uint32_t>(c.gap));
		ASSERT_EQ(Run(c, chroma,
			      [&](uint8_t* p) { k.swapReversedPairs(p, p + chroma.size(), pairs); }),
			  SwappedReversedPairs(chroma, pairs))
			<< "swapReversedPairs, " << Describe(c);

		const std::vector<uint8_t> rows = Pattern(2 * c.length + c.gap, 3);
		ASSERT_EQ(Run(c, rows,
			      [&](uint8_t* p) { k.swapRows(p, p + c.length + c.gap, c.length); }),
			  SwappedRows(rows, c.length))
			<< "swapRows, " << Describe(c);
	}

	GuardedArena arena{ 1 << 16 };
};

// Every level the machine runs, at every length through two rounds of the
// widest loop and its tails, against the plain loops, with either end of
// the bytes it may touch at an inaccessible page.
TEST_F(FlipMirrorRowsTest, EveryLevelMatchesThePlainLoops)
{
	ASSERT_TRUE(arena.Ok());
	const std::vector<const flipmirror::RowKernels*> levels = RunnableKernels();
	std::string names;
	for (const flipmirror::RowKernels* kernels : levels)
		names += std::string(names.empty() ? "" : " ") + kernels->name;
	RecordProperty("kernel_levels", names);
#if defined(__x86_64__) || defined(__aarch64__)
	// The baseline vector level (SSE2, NEON) runs on every such CPU.
	ASSERT_GE(levels.size(), 2u) << names;
#endif
	for (const flipmirror::RowKernels* kernels : levels)
		for (GuardedArena::Edge edge :
		     { GuardedArena::kEndAtGuard, GuardedArena::kStartAtGuard })
			for (size_t length = 0; length <= 520; ++length)
				for (size_t gap : { 0, 1, 3 }) {
					ExpectKernelsMatchTheLoops({ kernels, edge, length, gap });
					if (HasFatalFailure())
						return;
				}
}

class FlipMirrorLogTest : public ::testing::Test
{
protected:
	LogCapture log;
	JpegClient client;
};

TEST_F(FlipMirrorLogTest, LogsFirstAndLeavesTheImageWhenNotMirrored)
{
	std::vector<uint8_t> image = Iota(48);
	FlipMirrorInfo info = MakeInfo({ -90, 0, 8, 4, 8, 4, 48 }, image.data());
	EXPECT_EQ(client.FlipMirror(&info), 0);
	EXPECT_EQ(image, Iota(48));
	EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
				       { ANDROID_LOG_DEBUG, kTag,
					 "width = 8, height = 4, flipMirror:0, rotation:-90" } }));

	log.Clear();
	info.flipMirror = 255;
	info.rotation = 180;
	EXPECT_EQ(client.FlipMirror(&info), 0);
	EXPECT_NE(image, Iota(48));
	EXPECT_EQ(log.Lines(),
		  (std::vector<LogLine>{
			  { ANDROID_LOG_DEBUG, kTag,
			    "width = 8, height = 4, flipMirror:255, rotation:180" } }));
}

TEST_F(FlipMirrorLogTest, NullRequestOrAddressTouchesNothing)
{
	EXPECT_EQ(client.FlipMirror(nullptr), 0);
	EXPECT_TRUE(log.Lines().empty());

	// bufSize says there is a buffer, addr says there is none.
	FlipMirrorInfo info = MakeInfo({ 0, 1, 8, 4, 8, 4, 48 }, nullptr);
	EXPECT_EQ(client.FlipMirror(&info), 0);
	EXPECT_EQ(log.Lines(),
		  (std::vector<LogLine>{ { ANDROID_LOG_DEBUG, kTag,
					   "width = 8, height = 4, flipMirror:1, rotation:0" } }));
}

} // namespace
