// The records exchanged with the post-processing engine. The engine reads
// them by layout, so every offset below is fixed; the asserts keep it so.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

#include "resourcepool/CallerFormats.h"
#include "resourcepool/PostprocTypes.h"

// The enumerators' numbers go out in PostprocSessionParams::sessionType, so a new kind needs a new
// number and an existing one must keep its own. Types 2 and 7 share one private block layout, and
// so do 5 and 6; PrivateBlockSize has to follow any addition.
enum PostprocSessionType : int32_t {
	kSessionJpegEncode = 0,
	kSessionBayerToYuv = 1,
	kSessionRawUnpack = 2,
	kSessionIpeReprocess = 3,
	kSessionOfflineIfe = 4,
	kSessionIpeStreaming = 5,
	kSessionIpeStreamingMode = 6,
	kSessionRawUnpackWithCompletion = 7,
	kSessionRawToJpeg = 8,
	kSessionMlAwb = 9,
	kSessionIpeReprocessQuery = 10,
};

enum PostprocFormat : int32_t {
	kFormatYuv54 = 54,
	kFormatYuv265 = 265,
	// Spelled low byte first: 0x59 is 'Y', 0x38 is '8' and the two 0x20 are spaces.
	kFormatY8 = 0x20203859, // "Y8  "
	kFormatRaw32 = 32,
	kFormatRaw38 = 38,
	kFormatRaw37 = 37,
	kFormatUnpacked22 = 22,
	kFormatJpeg33 = 33,
	kFormatStreamingIn35 = 35,
	kFormatStreamingOut34 = 34,
};

// Has no member initialisers, unlike PostprocProcessParams: a plain local declaration leaves every
// byte indeterminate, the reserved ones too, while `PostprocSessionParams p{}` zeroes them. The
// last int ends at byte 44, and reserved44 names the four bytes that round the record up to 48 for
// its 8-byte pointer alignment.
struct PostprocSessionParams {
	uint8_t reserved0[8];
	void* pCameraMetadata;
	int32_t sessionType;
	int32_t srcFormat;
	int32_t srcWidth;
	int32_t srcHeight;
	int32_t dstFormat;
	int32_t dstWidth;
	int32_t dstHeight;
	uint8_t reserved44[4];
};

struct PostprocBuffer {
	int32_t format;
	int32_t width;
	int32_t height;
	// The three ints end at byte 12 and the pointer must start at 16, so this names the gap
	// between. Elements of the request's vectors lie 40 bytes apart.
	uint8_t reserved12[4];
	void* phHandle;
	uint64_t handleInfo0;
	uint64_t handleInfo1;
};

// One request. Every byte is zero on construction: all scalar members have
// initialisers and every gap is a named reserved member.
struct alignas(16) PostprocProcessParams {
	std::vector<PostprocBuffer> inputBuffers;
	// Sits at 24 because a vector takes 24 bytes here. The vector objects themselves are part of
	// the layout, so replacing them by another container type changes what the engine reads.
	std::vector<PostprocBuffer> outputBuffers;
	uint8_t reserved48[8]{};
	int32_t frameNum{};
	uint8_t reserved60[4]{};
	int32_t jpegParam{};
	uint8_t requestValid{};
	uint8_t reserved69[19]{};
	uint8_t auxFlag{};
	uint8_t reserved89[3]{};
	uint8_t auxBlock[16]{};
	uint8_t auxPair[8]{};
	uint8_t sourceTag{};
	uint8_t reserved117[3]{};
	// Untyped and not owned: the session type decides which block it points to, destroying the
	// record frees nothing, and a copied record points to the same block.
	void* privateData{};
	void* pCameraMetadata{};
	int32_t jpegWidth{};
	int32_t jpegHeight{};
	// Starts at 144, a multiple of 16, so a callable aligned to 16 needs no hidden gap before it.
	// Its size depends on the standard library, hence the fixed offsets stop here.
	std::function<void(int)> cb;
	uint8_t streamingFlag{};
	uint8_t ifeFlag{};
	uint8_t reservedFlags[2]{};
	int32_t yuvParam{};
	uint8_t tailFlag{};
	uint8_t reservedTail[3]{};
	uint8_t tailBlock[16]{};
	// The members after cb fill 28 bytes; these four complete 32. Left out, the compiler would pad
	// the end itself, and those bytes would not be covered by an initialiser.
	uint8_t padding[4]{};
};

// Low 32 bits: output value; high 32 bits: status, 0 for success.
typedef uint64_t PostprocResult;

inline uint32_t PostprocResultValue(PostprocResult result)
{
	return static_cast<uint32_t>(result & 0xffffffffu);
}

inline uint32_t PostprocResultStatus(PostprocResult result)
{
	// The type is unsigned, so the shift brings in zeros: 0x0000000100000064 gives status 1 here
	// and value 100 from PostprocResultValue.
	return static_cast<uint32_t>(result >> 32);
}

// Private blocks behind privateData, one per session type.
struct IpeReprocPrivate {
	int32_t param0;
	int32_t param1;
	int32_t param2;
};

// Each one-byte flag is followed by three named bytes, which puts the next int on a multiple of 4:
// flags at 0, 8 and 16, ints at 4, 12, 20 and 24, 28 bytes in total.
struct Raw2yuvPrivate {
	uint8_t isBpsOnly;
	uint8_t reserved1[3];
	int32_t givenRawBppType;
	uint8_t isCustomBpsProfileId;
	uint8_t reserved9[3];
	int32_t customBpsProfileId;
	uint8_t privateFlag;
	uint8_t reserved17[3];
	int32_t privateParam0;
	int32_t privateParam1;
};

struct RawUnpackPrivate {
	int32_t givenRawBppType;
	int32_t dstBitType;
	uint8_t extendedMaxZoom;
	uint8_t reserved9[3];
};

// Carries two of RawUnpackPrivate's fields at other offsets: the zoom byte is at 0 and the bits
// per pixel at 4, against 8 and 0 there. One block cannot stand in for the other.
struct Raw2JpegPrivate {
	uint8_t extendedMaxZoom;
	uint8_t reserved1[3];
	int32_t givenRawBppType;
};

struct IpeStreamingPrivate {
	int32_t value;
};

// Size of the private block that a request of `sessionType` points to;
// 0 where privateData stays null.
constexpr size_t PrivateBlockSize(int32_t sessionType)
{
	switch (sessionType) {
	case kSessionJpegEncode:
		// A single byte, for which no struct is declared here.
		return 1;
	case kSessionBayerToYuv:
		return sizeof(Raw2yuvPrivate);
	case kSessionRawUnpack:
	case kSessionRawUnpackWithCompletion:
		return sizeof(RawUnpackPrivate);
	case kSessionIpeReprocess:
		return sizeof(IpeReprocPrivate);
	case kSessionIpeStreaming:
	case kSessionIpeStreamingMode:
		return sizeof(IpeStreamingPrivate);
	case kSessionRawToJpeg:
		return sizeof(Raw2JpegPrivate);
	// Reached by offline IFE, ML AWB and the reprocess query, but also by a number outside the
	// enum, so 0 does not prove that the type is known.
	default:
		return 0;
	}
}

// The RAW bits per pixel that the RAW clients derive from a RAW type.
constexpr int32_t GivenRawBppType(int32_t rawType)
{
	switch (rawType) {
	case rp::kRawFormatMipi12:
		return 12;
	case rp::kRawFormatMipi14:
		return 14;
	case rp::kRawFormatPlain16:
		return 16;
	// Also the answer for the 10-bit MIPI and Raw12 types, which RawInputFormat does list: 0 means
	// that no depth was derived, not that the type is unknown.
	default:
		return 0;
	}
}

// Engine input format of a RAW type (RAW unpack, RAW to JPEG, Bayer to YUV).
constexpr int32_t RawInputFormat(int32_t rawType)
{
	switch (rawType) {
	case rp::kRawFormatMipi10:
	case rp::kRawFormatMipi12:
	case rp::kRawFormatMipi14:
	case rp::kRawFormatPlain16:
		// Four packings share this number, so the format alone does not tell the depth. MIPI 12
		// and MIPI 14 both give 32 here and differ only in GivenRawBppType, 12 against 14.
		return kFormatRaw32;
	case rp::kRawFormatRaw12:
		return kFormatRaw38;
	default:
		// An unlisted type ends here too; callers get a format for any input and no sign of
		// failure.
		return kFormatRaw37;
	}
}

// The caller's YUV format number 0x20 is the engine's 54, anything else 265.
constexpr int32_t YuvEngineFormat(int32_t callerFormat)
{
	return callerFormat == rp::kYuvFormatNv12 ? kFormatYuv54 : kFormatYuv265;
}

// Lets the record be copied byte by byte. PostprocProcessParams cannot promise this, since its
// vectors and callable have copy operations of their own.
static_assert(std::is_trivially_copyable<PostprocSessionParams>::value, "plain record");
static_assert(sizeof(PostprocSessionParams) == 48, "PostprocSessionParams size");
static_assert(offsetof(PostprocSessionParams, pCameraMetadata) == 8, "layout");
static_assert(offsetof(PostprocSessionParams, sessionType) == 16, "layout");
static_assert(offsetof(PostprocSessionParams, srcFormat) == 20, "layout");
static_assert(offsetof(PostprocSessionParams, srcWidth) == 24, "layout");
static_assert(offsetof(PostprocSessionParams, srcHeight) == 28, "layout");
static_assert(offsetof(PostprocSessionParams, dstFormat) == 32, "layout");
static_assert(offsetof(PostprocSessionParams, dstWidth) == 36, "layout");
static_assert(offsetof(PostprocSessionParams, dstHeight) == 40, "layout");

static_assert(std::is_trivially_copyable<PostprocBuffer>::value, "plain record");
static_assert(sizeof(PostprocBuffer) == 40, "PostprocBuffer size");
static_assert(offsetof(PostprocBuffer, format) == 0, "layout");
static_assert(offsetof(PostprocBuffer, width) == 4, "layout");
static_assert(offsetof(PostprocBuffer, height) == 8, "layout");
static_assert(offsetof(PostprocBuffer, phHandle) == 16, "layout");
static_assert(offsetof(PostprocBuffer, handleInfo0) == 24, "layout");
static_assert(offsetof(PostprocBuffer, handleInfo1) == 32, "layout");

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(PostprocProcessParams, inputBuffers) == 0, "layout");
static_assert(offsetof(PostprocProcessParams, outputBuffers) == 24, "layout");
static_assert(offsetof(PostprocProcessParams, frameNum) == 56, "layout");
static_assert(offsetof(PostprocProcessParams, jpegParam) == 64, "layout");
static_assert(offsetof(PostprocProcessParams, requestValid) == 68, "layout");
static_assert(offsetof(PostprocProcessParams, auxFlag) == 88, "layout");
static_assert(offsetof(PostprocProcessParams, auxBlock) == 92, "layout");
static_assert(offsetof(PostprocProcessParams, auxPair) == 108, "layout");
static_assert(offsetof(PostprocProcessParams, sourceTag) == 116, "layout");
static_assert(offsetof(PostprocProcessParams, privateData) == 120, "layout");
static_assert(offsetof(PostprocProcessParams, pCameraMetadata) == 128, "layout");
static_assert(offsetof(PostprocProcessParams, jpegWidth) == 136, "layout");
static_assert(offsetof(PostprocProcessParams, jpegHeight) == 140, "layout");
static_assert(offsetof(PostprocProcessParams, cb) == 144, "layout");
// After the completion callable the offsets follow the standard library's
// std::function; the target's (libc++: 48 bytes, aligned 16) gives these.
constexpr size_t kAfterCb = 144 + sizeof(std::function<void(int)>);
// Relative to the callable's end, so the check holds for other libraries too: 48 bytes give 144 +
// 48 = 192, while a 32-byte std::function would give 176.
static_assert(offsetof(PostprocProcessParams, streamingFlag) == kAfterCb, "layout");
static_assert(offsetof(PostprocProcessParams, ifeFlag) == kAfterCb + 1, "layout");
static_assert(offsetof(PostprocProcessParams, yuvParam) == kAfterCb + 4, "layout");
static_assert(offsetof(PostprocProcessParams, tailFlag) == kAfterCb + 8, "layout");
static_assert(offsetof(PostprocProcessParams, tailBlock) == kAfterCb + 12, "layout");
// The tail adds 1 + 1 + 2 + 4 + 1 + 3 + 16 + 4 = 32 bytes. With libc++ the total is 224, a
// multiple of the alignment of 16.
static_assert(sizeof(PostprocProcessParams) == kAfterCb + 32, "PostprocProcessParams size");
static_assert(alignof(PostprocProcessParams) == 16, "PostprocProcessParams alignment");
#if defined(_LIBCPP_VERSION)
static_assert(sizeof(std::function<void(int)>) == 48 && alignof(std::function<void(int)>) == 16,
	      "the target's std::function");
static_assert(offsetof(PostprocProcessParams, streamingFlag) == 192, "layout");
static_assert(offsetof(PostprocProcessParams, yuvParam) == 196, "layout");
static_assert(offsetof(PostprocProcessParams, tailFlag) == 200, "layout");
static_assert(offsetof(PostprocProcessParams, tailBlock) == 204, "layout");
static_assert(sizeof(PostprocProcessParams) == 224, "PostprocProcessParams size");
#endif
#pragma GCC diagnostic pop

static_assert(sizeof(IpeReprocPrivate) == 12, "private block size");
static_assert(sizeof(Raw2yuvPrivate) == 28, "private block size");
static_assert(offsetof(Raw2yuvPrivate, givenRawBppType) == 4, "layout");
static_assert(offsetof(Raw2yuvPrivate, isCustomBpsProfileId) == 8, "layout");
static_assert(offsetof(Raw2yuvPrivate, customBpsProfileId) == 12, "layout");
static_assert(offsetof(Raw2yuvPrivate, privateFlag) == 16, "layout");
static_assert(offsetof(Raw2yuvPrivate, privateParam0) == 20, "layout");
static_assert(offsetof(Raw2yuvPrivate, privateParam1) == 24, "layout");
static_assert(sizeof(RawUnpackPrivate) == 12, "private block size");
static_assert(offsetof(RawUnpackPrivate, dstBitType) == 4, "layout");
static_assert(offsetof(RawUnpackPrivate, extendedMaxZoom) == 8, "layout");
static_assert(sizeof(Raw2JpegPrivate) == 8, "private block size");
// The size check alone would miss a swap: with the int first and the flag after it, the block
// would still take 8 bytes.
static_assert(offsetof(Raw2JpegPrivate, givenRawBppType) == 4, "layout");
static_assert(sizeof(IpeStreamingPrivate) == 4, "private block size");
