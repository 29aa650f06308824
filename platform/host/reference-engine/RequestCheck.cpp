/*
 * Decides whether a request can run and, if so, records where each of its images lies inside a
 * pinned buffer. Run goes from the counts and metadata to the input, then the outputs, then the
 * JPEG size, and stops at the first step that answers false. Every entry passes the same chain of
 * format code, pin, buffer description, size and fit, where later steps rely on what earlier ones
 * settled. All steps share the placed request and the refusal, and a failing step fills the
 * refusal through Fail, which also gives up the pins. After a refusal the placed request may hold
 * some images already, so read it only on true.
 */
#include "RequestCheck.h"

#include <cinttypes>
#include <cstdio>

#include "refengine/ReferenceEngine.h"

namespace refengine {
namespace {

using hostplatform::HandleState;
using hostplatform::HostNativeHandle;

// These lists are only text for the refusal line; CodeLayout decides what is accepted, so a format
// added there has to be added here too.
const char* kYuvFormats = "54, 265, 34, 35 or 0x20203859";
const char* kBayerFormats = "32, 37 or 38";
const char* kJpegFormats = "33";
const char* kUnpackedFormats = "22 or 32";

std::string Number(int64_t value)
{
	return std::to_string(value);
}

std::string EntryName(const char* list, size_t index)
{
	return std::string(list) + " " + std::to_string(index);
}

// The checks of one request, each a step that either places something or
// fills `refusal` and answers false.
class Checker
{
public:
	Checker(const Request& request, const SessionContract& contract, PlacedRequest* placed,
		Refusal* refusal)
		: mRequest(request), mContract(contract), mPlaced(placed), mRefusal(refusal),
		  mName(RequestName(contract, request.frameNum))
	{
	}

	bool Run()
	{
		if (!CheckCounts() || !CheckMetadata())
			return false;
		// An entry pins at most one buffer, so this count covers the whole request.
		mPlaced->pins.Reserve(mRequest.inputs.size() + mRequest.outputs.size());
		if (!PlaceInput() || !PlaceOutputs() || !CheckJpegSize())
			return false;
		// Only the address is kept, so the contract has to outlive the placed request.
		mPlaced->contract = &mContract;
		mPlaced->name = mName;
		return true;
	}

private:
	// Answers false so that a check can refuse and return in one statement. Releasing here drops
	// the pins of earlier entries as well: when output 1 fails, the input and output 0 are let go
	// too.
	bool Fail(Reason reason, std::initializer_list<Field> fields)
	{
		*mRefusal = Refuse(reason, fields);
		mPlaced->pins.Release();
		return false;
	}

	bool CheckCounts()
	{
		const size_t inputs = mRequest.inputs.size();
		const size_t outputs = mRequest.outputs.size();
		if (inputs != 1)
			return Fail(Reason::InputCount,
				    { { "request", mName },
				      { "count", Number(static_cast<int64_t>(inputs)) } });
		// No outputs is refused for every session type; more than one only where the contract
		// takes exactly one.
		if (outputs == 0 || (mContract.oneOutput && outputs != 1))
			return Fail(Reason::OutputCount,
				    { { "request", mName },
				      { "count", Number(static_cast<int64_t>(outputs)) },
				      { "takes", mContract.oneOutput ? "exactly 1" : "1 or more" } });
		return true;
	}

	bool CheckMetadata()
	{
		// Only the presence of metadata is tested, not its content.
		if (mContract.needsMetadata && !mRequest.hasMetadata)
			return Fail(Reason::NoMetadata, { { "request", mName } });
		return true;
	}

	// The layout an entry's code names in its role, before its buffer is
	// asked.
	bool CodeLayout(const PostprocBuffer& entry, const std::string& name, bool input, Layout* layout)
	{
		const char* formats = nullptr;
		// The role counts as much as the code: 32 on a Bayer input is packed as givenRawBppType
		// says, while on an unpacked output it means plain 16-bit samples.
		if (input && mContract.input == InputKind::Bayer) {
			*layout = BayerLayout(entry.format, mRequest.givenRawBppType);
			// Here the code is one the session takes and only the packing is unknown, so the line
			// names the bpp value instead of listing formats.
			if (*layout == Layout::Unsupported && entry.format == kFormatRaw32)
				return Fail(Reason::BayerPacking,
					    { { "request", mName },
					      { "entry", name },
					      { "bpp", Number(mRequest.givenRawBppType) } });
			formats = kBayerFormats;
		} else if (input || mContract.output == OutputKind::Yuv) {
			*layout = PixelLayout(entry.format);
			// Any answer that is not YUV becomes Unsupported, so the shared test at the end
			// refuses it.
			if (!IsYuv(*layout))
				*layout = Layout::Unsupported;
			formats = kYuvFormats;
		} else if (mContract.output == OutputKind::Jpeg) {
			*layout = entry.format == kFormatJpeg33 ? Layout::Jpeg : Layout::Unsupported;
			formats = kJpegFormats;
		} else {
			const bool unpacked =
				entry.format == kFormatUnpacked22 || entry.format == kFormatRaw32;
			*layout = unpacked ? Layout::Raw16 : Layout::Unsupported;
			formats = kUnpackedFormats;
		}
		if (*layout == Layout::Unsupported)
			return Fail(Reason::Format, { { "request", mName },
						      { "entry", name },
						      { "format", FormatCode(entry.format) },
						      { "formats", formats } });
		return true;
	}

	// On true the buffer is pinned and `*handle` may be read. The pin belongs to the placed
	// request and outlasts this call.
	bool PinBuffer(const PostprocBuffer& entry, const std::string& name,
		       const HostNativeHandle** handle)
	{
		if (!entry.phHandle)
			return Fail(Reason::NoHandle, { { "request", mName }, { "entry", name } });
		switch (mPlaced->pins.Pin(entry.phHandle, mName.c_str(), handle)) {
		case HandleState::Registered:
			return true;
		case HandleState::Retired:
			return Fail(Reason::RetiredHandle,
				    { { "request", mName },
				      { "entry", name },
				      { "handle", PointerText(entry.phHandle) } });
		// Every state other than registered or retired is reported as an unknown handle.
		default:
			return Fail(Reason::UnknownHandle,
				    { { "request", mName },
				      { "entry", name },
				      { "handle", PointerText(entry.phHandle) } });
		}
	}

	// A buffer that says what it holds: a generic YUV code takes its
	// layout; any other code must name what it holds.
	bool MatchDescription(const PostprocBuffer& entry, const std::string& name,
			      const HostNativeHandle& handle, Layout* layout)
	{
		const Layout described = DescribedLayout(handle.description);
		// A buffer whose description gives no supported layout cannot contradict the entry, so the
		// layout from the code stands.
		if (described == Layout::Unsupported || described == *layout)
			return true;
		// A generic code such as 35 on a buffer registered as NV12 is read as NV12 from here on.
		// Code 54 on an NV21 buffer is refused instead, because that code already fixes the order
		// of U and V.
		if (IsGenericYuv(entry.format) && IsYuv(described)) {
			*layout = described;
			return true;
		}
		return Fail(Reason::LayoutMismatch, { { "request", mName },
						      { "entry", name },
						      { "layout", LayoutName(*layout) },
						      { "format", FormatCode(entry.format) },
						      { "bufferLayout", LayoutName(described) } });
	}

	bool CheckSize(const PostprocBuffer& entry, const std::string& name,
		       const HostNativeHandle& handle)
	{
		// Multiplied in 64 bits, since two large 32-bit sides would overflow an int. The limits
		// are inclusive: 32768 x 8192 is exactly kMaxPixels and passes, 32768 x 8193 does not.
		const int64_t pixels = static_cast<int64_t>(entry.width) * entry.height;
		if (entry.width < 1 || entry.height < 1 || entry.width > kMaxSide ||
		    entry.height > kMaxSide || pixels > kMaxPixels)
			return Fail(Reason::ImageSize, { { "request", mName },
							 { "entry", name },
							 { "width", Number(entry.width) },
							 { "height", Number(entry.height) },
							 { "maxSide", Number(kMaxSide) },
							 { "maxPixels", Number(kMaxPixels) } });
		const hostplatform::BufferDescription& described = handle.description;
		// A description of 0 x 0 claims no size and is not compared. If just one side is 0 it is
		// compared, and fails, as the entry's sides are at least 1 here.
		const bool sized = described.layout != hostplatform::BufferLayout::Unknown &&
				   (described.width != 0 || described.height != 0);
		if (sized && (described.width != entry.width || described.height != entry.height))
			return Fail(Reason::DescribedSize,
				    { { "request", mName },
				      { "entry", name },
				      { "width", Number(entry.width) },
				      { "height", Number(entry.height) },
				      { "bufferWidth", Number(described.width) },
				      { "bufferHeight", Number(described.height) } });
		return true;
	}

	// Where the image lies in its buffer, all in 64 bits: the sizes are
	// limited, the stride and the registered rows are not.
	bool Fit(const PostprocBuffer& entry, const std::string& name,
		 const HostNativeHandle& handle, Layout layout, Image* image)
	{
		image->layout = layout;
		image->data = static_cast<uint8_t*>(handle.addr);
		image->size = handle.size;
		if (layout == Layout::Jpeg) // only bytes: the entry's sizes describe the allocation
			return true;
		image->width = entry.width;
		image->height = entry.height;
		// A registered stride of 0 or less means none was given, and the rows are then taken as
		// tightly packed.
		const uint64_t rowBytes = MinRowBytes(layout, entry.width);
		const uint64_t stride =
			handle.stride > 0 ? static_cast<uint64_t>(handle.stride) : rowBytes;
		if (stride < rowBytes)
			return Fail(Reason::Stride,
				    { { "request", mName },
				      { "entry", name },
				      { "width", Number(entry.width) },
				      { "layout", LayoutName(layout) },
				      { "rowBytes", Number(static_cast<int64_t>(rowBytes)) },
				      { "stride", Number(handle.stride) } });
		const uint64_t rows = static_cast<uint64_t>(entry.height);
		// The last row needs only its own bytes, not a full stride: 50 rows of 100 bytes at stride
		// 128 take 49 * 128 + 100 = 6372. CheckSize must have run before, because with 0 rows the
		// unsigned subtraction would wrap.
		uint64_t bytes = (rows - 1) * stride + rowBytes;
		uint64_t chromaOffset = 0;
		if (layout == Layout::Nv12 || layout == Layout::Nv21) {
			// Chroma starts after the registered rows, which may include padding; a registered
			// height below the image's is ignored. For 1920-byte rows, 1080 of them in a buffer
			// registered with 1088, chroma starts at 1920 * 1088 = 2088960 and the image ends at
			// 3125760.
			const uint64_t scanline = handle.height >= entry.height
							  ? static_cast<uint64_t>(handle.height)
							  : rows;
			chromaOffset = stride * scanline;
			// An odd number of rows rounds up, so 5 luma rows have 3 chroma rows.
			bytes = chromaOffset + ((rows + 1) / 2 - 1) * stride + rowBytes;
		}
		if (bytes > handle.size)
			return Fail(Reason::BufferTooSmall,
				    { { "request", mName },
				      { "entry", name },
				      { "width", Number(entry.width) },
				      { "height", Number(entry.height) },
				      { "layout", LayoutName(layout) },
				      { "stride", Number(static_cast<int64_t>(stride)) },
				      { "bytes", std::to_string(bytes) },
				      { "size", std::to_string(handle.size) } });
		// Both fit the buffer's size_t now.
		image->stride = static_cast<size_t>(stride);
		// Stays 0 for a layout without a chroma plane.
		image->chromaOffset = static_cast<size_t>(chromaOffset);
		return true;
	}

	// The code is judged before the pin, so an entry with a wrong format never touches its buffer.
	// `layout` may change in MatchDescription, which is why the size and fit steps come after it.
	bool Place(const PostprocBuffer& entry, const std::string& name, bool input, Image* image)
	{
		Layout layout = Layout::Unsupported;
		const HostNativeHandle* handle = nullptr;
		if (!CodeLayout(entry, name, input, &layout) || !PinBuffer(entry, name, &handle) ||
		    !MatchDescription(entry, name, *handle, &layout))
			return false;
		if (layout != Layout::Jpeg && !CheckSize(entry, name, *handle))
			return false;
		return Fit(entry, name, *handle, layout, image);
	}

	bool PlaceInput()
	{
		// Exists because CheckCounts let through exactly one input.
		const PostprocBuffer& entry = mRequest.inputs[0];
		const std::string name = EntryName("input", 0);
		if (!Place(entry, name, true, &mPlaced->input))
			return false;
		const Image& image = mPlaced->input;
		// Demosaicing works on whole 2x2 cells of the Bayer pattern, so 5 x 4 is refused although
		// it may fit its buffer.
		if (mContract.demosaic && (image.width < 2 || image.height < 2 ||
					   image.width % 2 != 0 || image.height % 2 != 0))
			return Fail(Reason::OddSize, { { "request", mName },
						       { "entry", name },
						       { "width", Number(image.width) },
						       { "height", Number(image.height) } });
		// Taken from the code and not from the layout, since code 37 stores 10 significant bits in
		// 16-bit words.
		mPlaced->bayerBits = BayerBits(entry.format, mRequest.givenRawBppType);
		return true;
	}

	bool PlaceOutputs()
	{
		mPlaced->outputs.reserve(mRequest.outputs.size());
		for (size_t i = 0; i < mRequest.outputs.size(); i++) {
			const PostprocBuffer& entry = mRequest.outputs[i];
			const std::string name = EntryName("output", i);
			const Image& input = mPlaced->input;
			// Unpacked samples are not scaled, so the sizes must match. The input has to be placed
			// already, and the test comes before the output's buffer is pinned.
			if (mContract.output == OutputKind::Unpacked &&
			    (entry.width != input.width || entry.height != input.height))
				return Fail(Reason::UnpackSize,
					    { { "request", mName },
					      { "entry", name },
					      { "width", Number(entry.width) },
					      { "height", Number(entry.height) },
					      { "inputWidth", Number(input.width) },
					      { "inputHeight", Number(input.height) } });
			Image image;
			if (!Place(entry, name, false, &image))
				return false;
			// Only completely placed images are added, in the order of the request's outputs.
			mPlaced->outputs.push_back(image);
		}
		return true;
	}

	// The request's JPEG size when it gives one, else the source's.
	bool CheckJpegSize()
	{
		if (mContract.output != OutputKind::Jpeg)
			return true;
		// Both sides must be positive to count: 800 x 0 with a 4000 x 3000 source gives a JPEG of
		// 4000 x 3000.
		const bool given = mRequest.jpegWidth > 0 && mRequest.jpegHeight > 0;
		const int32_t width = given ? mRequest.jpegWidth : mPlaced->input.width;
		const int32_t height = given ? mRequest.jpegHeight : mPlaced->input.height;
		// The source passed these limits in CheckSize, so only a size given by the request can
		// fail here.
		if (width > kMaxSide || height > kMaxSide ||
		    static_cast<int64_t>(width) * height > kMaxPixels)
			return Fail(Reason::JpegSize, { { "request", mName },
							{ "width", Number(width) },
							{ "height", Number(height) },
							{ "maxSide", Number(kMaxSide) },
							{ "maxPixels", Number(kMaxPixels) } });
		mPlaced->jpegWidth = width;
		mPlaced->jpegHeight = height;
		return true;
	}

	const Request& mRequest;
	const SessionContract& mContract;
	PlacedRequest* mPlaced;
	Refusal* mRefusal;
	const std::string mName;
};

} // namespace

// `placed` should arrive empty: outputs are appended, and entries left from an earlier request
// would stay in front of the new ones.
bool CheckRequest(const Request& request, const SessionContract& contract, PlacedRequest* placed,
		  Refusal* refusal)
{
	return Checker(request, contract, placed, refusal).Run();
}

std::string FormatCode(int32_t format)
{
	// A negative code is printed as its unsigned bits, so -1 gives 0xffffffff, which with its
	// terminator fits the 16 bytes.
	if (format < 0 || format > 0xffff) {
		char text[16];
		std::snprintf(text, sizeof(text), "0x%" PRIx32, static_cast<uint32_t>(format));
		return text;
	}
	return std::to_string(format);
}

std::string PointerText(const void* pointer)
{
	char text[32];
	std::snprintf(text, sizeof(text), "%p", pointer);
	return text;
}

} // namespace refengine
