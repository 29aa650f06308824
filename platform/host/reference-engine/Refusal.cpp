/*
 * Holds one table row per refusal reason, with its status, short name and message template, and
 * builds log lines from it. Refuse is the usual way in: it pairs the reason with the line LineOf
 * makes, and LineOf finds the template through InfoOf. The table is constant and its order is
 * checked at compile time, so lookups are plain indexing and need no lock.
 */
#include "Refusal.h"

#include <cstring>

#include "refengine/ReferenceEngine.h"

namespace refengine {
namespace {

// A row's position is its reason's enum value, so a new reason needs its row at the matching
// place. The names in braces must equal the field names passed to LineOf, letter for letter.
constexpr ReasonInfo kReasons[] = {
	{ Reason::NoRequest, kStatusBadRequest, "no_request",
	  "session {handle}: no request record (null)" },
	{ Reason::SessionNotOpen, kStatusBadRequest, "session_not_open",
	  "session {handle} frame {frame}: no open session has this handle" },
	{ Reason::InputCount, kStatusBadRequest, "input_count",
	  "{request}: has {count} inputs; the session type takes exactly 1" },
	{ Reason::OutputCount, kStatusBadRequest, "output_count",
	  "{request}: has {count} outputs; the session type takes {takes}" },
	{ Reason::NoMetadata, kStatusBadRequest, "no_metadata",
	  "{request}: pCameraMetadata is null; the session type needs the camera metadata" },
	{ Reason::Format, kStatusUnsupported, "format",
	  "{request}: {entry} has format {format}; the session type takes {formats} there" },
	{ Reason::BayerPacking, kStatusUnsupported, "bayer_packing",
	  "{request}: {entry} has format 32 with givenRawBppType {bpp}; "
	  "the packings are 0 (RAW10), 12, 14 and 16" },
	{ Reason::NoHandle, kStatusBadBuffer, "no_handle",
	  "{request}: {entry} has no buffer handle (phHandle is null)" },
	{ Reason::UnknownHandle, kStatusBadBuffer, "unknown_handle",
	  "{request}: {entry} handle {handle} is no registered buffer" },
	{ Reason::RetiredHandle, kStatusBadBuffer, "retired_handle",
	  "{request}: {entry} handle {handle} was unregistered "
	  "(or its address registered again)" },
	{ Reason::LayoutMismatch, kStatusBadBuffer, "layout_mismatch",
	  "{request}: {entry} is {layout} (format {format}); its buffer holds {bufferLayout}" },
	{ Reason::ImageSize, kStatusBadBuffer, "image_size",
	  "{request}: {entry} is {width}x{height}; "
	  "the engine takes 1 to {maxSide} a side and at most {maxPixels} pixels" },
	{ Reason::DescribedSize, kStatusBadBuffer, "described_size",
	  "{request}: {entry} is {width}x{height}; "
	  "its buffer holds a {bufferWidth}x{bufferHeight} image" },
	{ Reason::OddSize, kStatusUnsupported, "odd_size",
	  "{request}: {entry} is {width}x{height}; "
	  "the RGGB demosaic needs an even width and height" },
	{ Reason::Stride, kStatusBadBuffer, "stride",
	  "{request}: {entry} is {width} pixels wide {layout} and needs {rowBytes} bytes a row; "
	  "its buffer's stride is {stride}" },
	{ Reason::BufferTooSmall, kStatusBadBuffer, "buffer_too_small",
	  "{request}: {entry} is {width}x{height} {layout} at stride {stride} "
	  "and needs {bytes} bytes; its buffer holds {size}" },
	{ Reason::UnpackSize, kStatusBadRequest, "unpack_size",
	  "{request}: {entry} is {width}x{height}; "
	  "the unpack writes the input's {inputWidth}x{inputHeight}" },
	{ Reason::JpegSize, kStatusBadRequest, "jpeg_size",
	  "{request}: the JPEG size {width}x{height} is beyond the engine's limits "
	  "({maxSide} a side, {maxPixels} pixels)" },
	{ Reason::JpegTooLarge, kStatusJpegTooLarge, "jpeg_too_large",
	  "{request}: the JPEG takes {bytes} bytes; {entry}'s buffer holds {size}" },
	{ Reason::EncoderFailed, kStatusEncoderFailed, "encoder_failed",
	  "{request}: the JPEG encoder refused the image: {error}" },
	{ Reason::NoMemory, kStatusNoMemory, "no_memory",
	  "{request}: no working memory for the request ({error})" },
	{ Reason::NoThread, kStatusNoMemory, "no_thread",
	  "{request}: no engine thread could be started for its work" },
	{ Reason::Failed, kStatusFailed, "failed", "{request}: the work failed: {error}" },
};

// Compares each row's reason with a running index, so a swapped, repeated or skipped row stops the
// build. The last comparison catches rows absent from the end, which the loop cannot see; for
// that, Failed has to stay the last enumerator.
constexpr bool InEnumOrder()
{
	size_t i = 0;
	for (const ReasonInfo& info : kReasons)
		if (static_cast<size_t>(info.reason) != i++)
			return false;
	return i == static_cast<size_t>(Reason::Failed) + 1;
}
static_assert(InEnumOrder(), "one table row per reason, in the order of the enum");

} // namespace

const ReasonInfo* Reasons(size_t* count)
{
	*count = sizeof(kReasons) / sizeof(kReasons[0]);
	// The table has static storage, so the pointer stays valid and is not to be freed.
	return kReasons;
}

const ReasonInfo& InfoOf(Reason reason)
{
	// The index is not range-checked: the reason must be one of the enumerators, not an arbitrary
	// number cast to the type.
	return kReasons[static_cast<size_t>(reason)];
}

// Copies the template and replaces each {name} by the value of the field so named. With count
// given as 2, "has {count} inputs" becomes "has 2 inputs". Building the string may throw when
// memory is short, so callers that must not throw have to catch.
std::string LineOf(Reason reason, std::initializer_list<Field> fields)
{
	std::string line;
	for (const char* p = InfoOf(reason).line; *p;) {
		// An opening brace with no closing one after it is copied like any other character.
		const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
		if (!close) {
			line += *p++;
			continue;
		}
		std::string name(p + 1, close);
		// The search does not stop at a match, so of two fields with the same name the later one
		// wins.
		const Field* field = nullptr;
		for (const Field& f : fields)
			if (name == f.name)
				field = &f;
		// A field the refusal does not give stays as its placeholder.
		line += field ? field->value : std::string(p, close + 1);
		// Continues behind the placeholder in the template, so an inserted value is not scanned
		// itself and braces in an error text stay as they are.
		p = close + 1;
	}
	return line;
}

Refusal Refuse(Reason reason, std::initializer_list<Field> fields)
{
	return { reason, LineOf(reason, fields) };
}

} // namespace refengine
