// Host stand-in for the gralloc buffer manager: host code registers the
// buffers it hands to the library, and the lookup maps their start address
// to a host native handle that tells an engine where the pixels are.
//
// A handle is a token, not an address: registering an address again makes
// a new handle and retires the old one, and a retired handle reads as
// retired for the life of the process, never as another buffer, even once
// its room is used again. An engine pins the handles of a request for as
// long as its work reads them; unregistering (or registering again) a
// pinned buffer waits until that work is done, as a release fence does on
// the device. The registry keeps only what is registered or pinned now.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hostplatform {

/// What the pixels of a buffer are laid out as, as gralloc knows it of its
/// buffers on the device.
enum class BufferLayout : int32_t {
	Unknown = 0, ///< the registrant did not say
	Nv12 = 1,    ///< Y plane, then interleaved U,V at 2x2 subsampling
	Nv21 = 2,    ///< as NV12 with V before U
	Y8 = 3,      ///< one 8-bit luma plane
	Raw10 = 4,   ///< packed MIPI RAW10 Bayer, 4 pixels in 5 bytes
	Raw12 = 5,   ///< packed MIPI RAW12 Bayer, 2 pixels in 3 bytes
	Raw14 = 6,   ///< packed MIPI RAW14 Bayer, 4 pixels in 7 bytes
	Raw16 = 7,   ///< 16-bit little-endian Bayer samples
	Jpeg = 8,    ///< a JPEG stream; the buffer's size is its capacity
};

/// What a buffer holds: an image of `width` x `height` pixels in `layout`,
/// rows `stride` bytes apart (0: the tightest pitch of the layout). For
/// NV12 and NV21 the chroma plane starts `height` rows after the first.
struct BufferDescription {
	BufferLayout layout;
	int32_t width;
	int32_t height;
	int32_t stride;
};
static_assert(sizeof(BufferDescription) == 16, "BufferDescription is four 32-bit fields");

/// What the registry knows of a registered buffer: the record behind its
/// handle. Written once, before the handle is handed out.
struct HostNativeHandle {
	static constexpr uint32_t kMagic = 0x48424e48; // "HNBH"
	uint32_t magic;
	void* addr;
	size_t size;
	int32_t stride;                // bytes per row, 0 when the registrant did not say
	int32_t height;                // rows of the first plane, 0 when not said
	BufferDescription description; // layout Unknown when not described
};
static_assert(offsetof(HostNativeHandle, addr) == 8, "HostNativeHandle layout");
static_assert(offsetof(HostNativeHandle, size) == 16, "HostNativeHandle layout");
static_assert(offsetof(HostNativeHandle, stride) == 24, "HostNativeHandle layout");
static_assert(offsetof(HostNativeHandle, height) == 28, "HostNativeHandle layout");
static_assert(offsetof(HostNativeHandle, description) == 32, "HostNativeHandle layout");
static_assert(sizeof(HostNativeHandle) == 48, "HostNativeHandle layout");

/// Registers the buffer [addr, addr + size) and returns its new handle (the
/// value the lookup gives from now on, and what a request's phHandle
/// carries), or null when no handle can be made (an error line says why).
/// The handle is a token: read its record with ResolveHandle. Registering an
/// address again makes a new handle and retires the old one, and returns,
/// as UnregisterBuffer does, only when no engine work reads the buffer.
void* RegisterBuffer(void* addr, size_t size, int32_t stride = 0, int32_t height = 0);

/// As above, for a buffer that says what it holds: the handle carries
/// `description`, its stride and height are the description's.
void* RegisterBuffer(void* addr, size_t size, const BufferDescription& description);

/// Retires the buffer's handle. Returns only when no engine work reads the
/// buffer, also when another thread retired it first (one log line names
/// the request it waited for); after that the caller may free the memory.
/// Work submitted afterwards is refused. A completion may retire its own
/// request's buffers, not those of other queued work (that work needs the
/// engine thread the completion runs on).
void UnregisterBuffer(void* addr);
void UnregisterAllBuffers();

/// Copies the record behind a handle of a buffer registered now into
/// `*record`; false (and `*record` untouched) for a retired handle or a
/// value that is no handle.
bool ResolveHandle(const void* handle, HostNativeHandle* record);

enum class HandleState {
	Registered, ///< a handle of a buffer registered now
	Retired,    ///< a handle whose buffer was unregistered or registered again
	Unknown,    ///< no handle the registry gave
};

HandleState StateOf(const void* handle);

/// Pins a registered handle for engine work named `user` (kept for the log
/// line of an unregistration that has to wait): until UnpinHandle, the
/// buffer cannot be unregistered. Returns the handle's state; only a
/// Registered one is pinned, and `*record` is set to its record, which
/// stays valid and unchanged until that pin ends.
HandleState PinHandle(const void* handle, const char* user, const HostNativeHandle** record);

/// Ends one pin of PinHandle.
void UnpinHandle(const void* handle);

struct LookupCall {
	void* addr;
	std::string name;
	bool withParams; // the three-argument form
};

// Every lookup is recorded while recording is on (off by default: a test
// turns it on and reads the calls; a long run keeps nothing).
void SetLookupRecording(bool on);
std::vector<LookupCall> LookupCalls();
void ClearLookupCalls();

} // namespace hostplatform
