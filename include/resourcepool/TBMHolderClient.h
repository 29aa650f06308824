/// @file
/// The frame holder client: the library's exported class over the frame
/// holder library, which keeps recent camera frames for zero-shutter-lag
/// capture. Callers construct it directly or get it from the pool
/// (ResourcePool::CreateTBMHolderClient()); its virtual slot order, and the
/// layouts of the records it fills for the frame holder, are fixed because
/// callers and the frame holder are compiled against them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "resourcepool/Export.h"

// The frame holder's own types. This library passes pointers to them
// through and reads nothing of them but the first 32-bit field of
// QvHdrFrameInfo (the number of HDR frames wanted).
struct ZslBufferSelectInfo;
struct QvHdrFrameInfo;

/// Argument of the frame holder's TBMHolder_GetTargetBuffers: the held
/// target buffers of one frame number. qv::TBMHolderClient fills it; it is
/// public for the frame holder's side.
struct GetTargetInfo {
	int32_t frameNumber;    ///< frame number of the wanted target
	uint32_t numBuffers;    ///< entries in `handles`
	void** handles;         ///< numBuffers entries, zero-filled; the frame holder fills them
	uint8_t requestFlag;    ///< always 1
	uint8_t reserved0[3];   ///< zero
	uint32_t queryArg;      ///< the caller's query value
	uint8_t reserved1[128]; ///< zero
};
static_assert(sizeof(GetTargetInfo) == 152, "GetTargetInfo is 152 bytes");
static_assert(offsetof(GetTargetInfo, frameNumber) == 0, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, numBuffers) == 4, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, handles) == 8, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, requestFlag) == 16, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, reserved0) == 17, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, queryArg) == 20, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, reserved1) == 24, "GetTargetInfo layout");

/// Search modes of FindTargetInfo::searchMode.
enum : uint32_t {
	kFindByPointer = 0, // the buffer whose reference is inputs[0]
	kFindByKey = 1,     // the buffers held under searchKey
};

/// Argument of the frame holder's TBMHolder_FindAndGetTargetBuffers: held
/// buffers found by a buffer reference or by a key, with their frame
/// numbers. qv::TBMHolderClient fills it; it is public for the frame
/// holder's side.
struct FindTargetInfo {
	uint32_t searchMode;     ///< kFindByPointer or kFindByKey
	uint32_t numBuffers;     ///< entries wanted
	void** inputs;           ///< by pointer: one entry, the caller's pointer; by key: null
	uint64_t searchKey;      ///< by key only
	void** tbmInfos;         ///< numBuffers held-buffer references, written by the frame holder
	uint32_t* frameNumbers;  ///< numBuffers frame numbers, written by the frame holder
	uint32_t reserved0;      ///< zero
	uint32_t queryArg;       ///< the caller's query value
	QvHdrFrameInfo* hdrInfo; ///< by key only; may be null
	uint8_t reserved1[128];  ///< zero
};
static_assert(sizeof(FindTargetInfo) == 184, "FindTargetInfo is 184 bytes");
static_assert(offsetof(FindTargetInfo, searchMode) == 0, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, numBuffers) == 4, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, inputs) == 8, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, searchKey) == 16, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, tbmInfos) == 24, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, frameNumbers) == 32, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, reserved0) == 40, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, queryArg) == 44, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, hdrInfo) == 48, "FindTargetInfo layout");
static_assert(offsetof(FindTargetInfo, reserved1) == 56, "FindTargetInfo layout");

/// First argument of the frame holder's frame assembly calls: one frame to
/// assemble from held buffers, the main camera's first, then the secondary
/// camera's. qv::TBMHolderClient fills it; it is public for the frame
/// holder's side.
struct CameraFrameInfo {
	void** tbmInfos;      ///< the held-buffer references of this frame
	uint32_t selectArg;   ///< the caller's selection value
	uint32_t frameNumber; ///< of the main camera's buffer
	uint32_t phyCamId;    ///< main physical camera
	uint32_t auxPhyCamId; ///< 0 when there is no secondary camera
	uint8_t reserved[8];  ///< zero
};
static_assert(sizeof(CameraFrameInfo) == 32, "CameraFrameInfo is 32 bytes");
static_assert(offsetof(CameraFrameInfo, tbmInfos) == 0, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, selectArg) == 8, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, frameNumber) == 12, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, phyCamId) == 16, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, auxPhyCamId) == 20, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, reserved) == 24, "CameraFrameInfo layout");

/// The frame holder client's namespace.
namespace qv {

/// Status of the retrieval family: a buffer count of 0 where a buffer is
/// needed, above kTBMHolderMaxBuffers, or a null array. Nothing is asked of
/// the frame holder.
constexpr int kTBMHolderBadValue = -22;
/// Status of the retrieval family: working arrays could not be allocated.
/// Nothing is asked of the frame holder.
constexpr int kTBMHolderNoMemory = -12;
/// Status of Register: the frame holder refused the registration.
constexpr int kTBMHolderRegisterRefused = 3;
/// Status of the retrieval family: the short-lived registration it makes
/// was refused.
constexpr int kTBMHolderShortLivedRefused = 1;
/// Status of GetZoZoviruFrame: the find of the held frames failed.
constexpr int kTBMHolderFindFailed = -1;
/// The most entries one retrieval call lets the frame holder fill.
constexpr unsigned int kTBMHolderMaxBuffers = 1024;

/// The library's exported class over the frame holder library: register for
/// a camera, select and release held buffers, and find, fetch and assemble
/// held frames for single-camera, HDR and dual-camera captures.
///
/// Every operation returns 0 for success; other statuses are the frame
/// holder's own unless stated. The retrieval family (slots 11 to 17)
/// registers short-lived handles of its own and never uses the one that
/// Register stores; it returns kTBMHolderShortLivedRefused (1) when such a registration is refused, and
/// kTBMHolderBadValue or kTBMHolderNoMemory without asking the frame holder.
/// The composite retrieval operations (slots 12 to 14) reach their building
/// blocks (slots 11, 15, 16, 17) through the virtual table, so a derived
/// class that overrides a building block changes them as well.
///
/// Construct it directly or get it from ResourcePool::CreateTBMHolderClient()
/// (which also sets up shared_from_this()). Call Destroy before the last
/// reference goes: destruction does not unregister. No operation takes a
/// lock; whether concurrent calls on one registration are allowed is the
/// frame holder's concern.
class RP_EXPORT TBMHolderClient : public std::enable_shared_from_this<TBMHolderClient>
{
public:
	/// A client with no registration.
	TBMHolderClient();
	TBMHolderClient(const TBMHolderClient&) = delete;            ///< not copyable
	TBMHolderClient& operator=(const TBMHolderClient&) = delete; ///< not copyable

	/// Forgets the registration without ending it: call Destroy first.
	virtual ~TBMHolderClient(); // 0, 1

	/// Registers with the frame holder for a camera and stores the handle
	/// that the operations of slots 3 to 10 and 18 use.
	/// @return 0, or kTBMHolderRegisterRefused when refused (the stored handle is then null)
	virtual int Register(int phyCamId); // 2
	/// Hands a buffer selection to the frame holder.
	/// @return 0, whatever the frame holder answered
	virtual int SelectBuffer(ZslBufferSelectInfo* info); // 3
	/// Assembles the selected frame into @p frameOut.
	/// @return the frame holder's status
	virtual int GetSelectZoZoviruFrame(void* frameOut, int arg); // 4
	/// Does nothing.
	/// @return 0
	virtual int ReleaseSelectedBuffer(int bufferIndex); // 5
	/// Releases the selected zero-shutter-lag frame.
	/// @return 0, whatever the frame holder answered
	virtual int ReleaseSelectedZslFrame(); // 6
	/// Ends the registration that Register stored and forgets it (@p reason
	/// is not used): later operations pass no registration, as before
	/// Register, and Destroy again (or before Register) calls nothing.
	/// @return 0
	virtual int Destroy(int reason); // 7
	/// Fetches the held target buffer of a frame number into @p pHandle,
	/// which is written only on success.
	/// @return the frame holder's status
	virtual int GetTarget(int frameNumber, void** pHandle); // 8
	/// Gives a fetched target buffer back.
	/// @return 0, whatever the frame holder answered
	virtual int ReleaseTarget(void* target); // 9
	/// Finds the held buffer that @p target refers to; @p pTbmInfo and
	/// @p pFrameNumber are written only on success (0xFFFFFFFF when the
	/// frame holder gave no frame number).
	/// @return the frame holder's status
	virtual int FindAndGetTarget(void* target, void** pTbmInfo, unsigned int* pFrameNumber,
				     unsigned int queryArg); // 10

	/// @name Retrieval family
	/// Arrays the caller passes hold numBuffers (or auxNumBuffers) entries
	/// and are written only on success. A count above kTBMHolderMaxBuffers,
	/// 0 where a buffer is needed, or a null array gives kTBMHolderBadValue.
	/// @{

	/// Finds @p numBuffers held buffers of a camera by @p searchKey (as many
	/// as the first field of @p hdrInfo asks for, when it is given) and
	/// writes their references and frame numbers.
	/// @return the frame holder's status; kTBMHolderShortLivedRefused when registering was refused
	virtual int FindAndGetTarget(unsigned int phyCamId, unsigned long long searchKey,
				     unsigned int numBuffers, void** tbmInfos,
				     unsigned int* frameNumbers, unsigned int queryArg,
				     QvHdrFrameInfo* hdrInfo); // 11
	/// Finds held buffers by key (slot 11) and assembles each into
	/// @p frameOut (slot 16).
	/// @return 0; kTBMHolderFindFailed when the find failed; the assembly's status when it failed
	virtual int GetZoZoviruFrame(unsigned int phyCamId, unsigned int selectArg,
				     unsigned int numBuffers, unsigned long long searchKey,
				     void* frameOut, unsigned int queryArg); // 12
	/// As GetZoZoviruFrame, for an HDR capture described by @p hdrInfo.
	/// @return 0, or the status of the step that failed
	virtual int GetZoZoviruFrameHDR(unsigned int phyCamId, unsigned int selectArg,
					unsigned int numBuffers, unsigned long long searchKey,
					void* frameOut, unsigned int queryArg,
					QvHdrFrameInfo* hdrInfo); // 13
	/// Finds the main camera's held buffers by key, fetches the secondary
	/// camera's buffers of the first one's frame number, and assembles dual
	/// frames (slots 11, 15, 17). Without a main buffer to look the
	/// secondary camera up by (@p numBuffers 0, or the first field of
	/// @p hdrInfo 0) it gives kTBMHolderBadValue.
	/// @return 0, or the status of the step that failed
	virtual int GetZoZoviruFrameDual(unsigned int phyCamId, unsigned int selectArg,
					 unsigned int numBuffers, unsigned long long searchKey,
					 void* frameOut, unsigned int auxPhyCamId,
					 unsigned int auxNumBuffers, unsigned int queryArg,
					 QvHdrFrameInfo* hdrInfo); // 14
	/// Fetches @p numBuffers held target buffers of a frame number of a
	/// camera into @p handles.
	/// @return the frame holder's status; kTBMHolderShortLivedRefused when registering was refused
	virtual int GetTarget(int frameNumber, void** handles, unsigned int phyCamId,
			      unsigned int numBuffers, unsigned int queryArg); // 15
	/// Assembles each found buffer into @p frameOut, one call per buffer;
	/// a failure does not stop the others.
	/// @return the bitwise OR of the statuses; 0 when @p numBuffers is below 1
	virtual int GetSelectZoZoviruFrame(unsigned int phyCamId, unsigned int selectArg,
					   void** tbmInfos, unsigned int* frameNumbers,
					   int numBuffers, void* frameOut); // 16
	/// As the single-camera GetSelectZoZoviruFrame, with the secondary
	/// camera's buffers attached to the first frame.
	/// @return the bitwise OR of the statuses; 0 when @p numBuffers is below 1
	virtual int GetSelectZoZoviruFrameDual(unsigned int phyCamId, unsigned int selectArg,
					       void** tbmInfos, unsigned int* frameNumbers,
					       int numBuffers, void* frameOut,
					       unsigned int auxPhyCamId, void** auxTbmInfos,
					       int auxNumBuffers); // 17
	/// @}

	/// The autofocus status as the frame holder reports it.
	virtual int GetAFStatus(); // 18

private:
	std::mutex m_mutex; ///< part of the layout; no operation locks it
	void* m_handle;     ///< what Register last stored; null before it and after Destroy
};

} // namespace qv
