// The frame holder client: the library's exported class over the frame
// holder library, which keeps recent camera frames for zero-shutter-lag
// capture. Callers construct it directly or get it from the pool
// (CreateTBMHolderClient); its virtual slot order, and the layouts of the
// records it fills for the frame holder, are fixed because callers and the
// frame holder are compiled against them.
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

// Argument of TBMHolder_GetTargetBuffers: the held target buffers of one
// frame number.
struct GetTargetInfo {
	int32_t frameNumber;
	uint32_t numBuffers;
	void** handles;        // numBuffers entries, zero-filled; the frame holder fills them
	uint8_t requestFlag;   // always 1
	uint8_t reserved0[3];
	uint32_t queryArg;
	uint8_t reserved1[128];
};
static_assert(sizeof(GetTargetInfo) == 152, "GetTargetInfo is 152 bytes");
static_assert(offsetof(GetTargetInfo, frameNumber) == 0, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, numBuffers) == 4, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, handles) == 8, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, requestFlag) == 16, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, reserved0) == 17, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, queryArg) == 20, "GetTargetInfo layout");
static_assert(offsetof(GetTargetInfo, reserved1) == 24, "GetTargetInfo layout");

// Search modes of FindTargetInfo.
enum : uint32_t {
	kFindByPointer = 0, // the buffer whose reference is inputs[0]
	kFindByKey = 1,     // the buffers held under searchKey
};

// Argument of TBMHolder_FindAndGetTargetBuffers: held buffers found by a
// buffer reference or by a key, with their frame numbers.
struct FindTargetInfo {
	uint32_t searchMode;
	uint32_t numBuffers;     // entries wanted
	void** inputs;           // by pointer: one entry, the caller's pointer; by key: null
	uint64_t searchKey;      // by key only
	void** tbmInfos;         // numBuffers held-buffer references, written by the frame holder
	uint32_t* frameNumbers;  // numBuffers frame numbers, written by the frame holder
	uint32_t reserved0;
	uint32_t queryArg;
	QvHdrFrameInfo* hdrInfo; // by key only; may be null
	uint8_t reserved1[128];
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

// First argument of the frame assembly calls: one frame to assemble from
// held buffers, the main camera's first, then the secondary camera's.
struct CameraFrameInfo {
	void** tbmInfos;
	uint32_t selectArg;
	uint32_t frameNumber;  // of the main camera's buffer
	uint32_t phyCamId;
	uint32_t auxPhyCamId;  // 0 when there is no secondary camera
	uint8_t reserved[8];
};
static_assert(sizeof(CameraFrameInfo) == 32, "CameraFrameInfo is 32 bytes");
static_assert(offsetof(CameraFrameInfo, tbmInfos) == 0, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, selectArg) == 8, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, frameNumber) == 12, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, phyCamId) == 16, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, auxPhyCamId) == 20, "CameraFrameInfo layout");
static_assert(offsetof(CameraFrameInfo, reserved) == 24, "CameraFrameInfo layout");

namespace qv {

// Statuses of the retrieval family besides the frame holder's own: a buffer
// count of 0 where a buffer is needed, or above kTBMHolderMaxBuffers; and
// working arrays that could not be allocated. Nothing is asked of the frame
// holder in either case.
constexpr int kTBMHolderBadValue = -22;
constexpr int kTBMHolderNoMemory = -12;
// The most entries one retrieval call lets the frame holder fill.
constexpr unsigned int kTBMHolderMaxBuffers = 1024;

// Every operation returns 0 for success. The retrieval family (slots 11 to
// 17) registers short-lived handles of its own and never uses the one that
// Register stores. The composite retrieval operations (slots 12 to 14) reach
// their building blocks (slots 11, 15, 16, 17) through the virtual table, so
// a derived class that overrides a building block changes them as well.
//
// No operation takes a lock; whether concurrent calls on one registration
// are allowed is the frame holder's concern.
class RP_EXPORT TBMHolderClient : public std::enable_shared_from_this<TBMHolderClient>
{
public:
	TBMHolderClient();
	TBMHolderClient(const TBMHolderClient&) = delete;
	TBMHolderClient& operator=(const TBMHolderClient&) = delete;

	// Forgets the registration without ending it: call Destroy first.
	virtual ~TBMHolderClient();                                          // 0, 1

	// Registers with the frame holder for a camera: 0, or 3 when refused
	// (the stored handle is then null).
	virtual int Register(int phyCamId);                                  // 2
	virtual int SelectBuffer(ZslBufferSelectInfo* info);                 // 3
	virtual int GetSelectZoZoviruFrame(void* frameOut, int arg);         // 4
	virtual int ReleaseSelectedBuffer(int bufferIndex);                  // 5
	virtual int ReleaseSelectedZslFrame();                               // 6
	// Ends the registration that Register stored.
	virtual int Destroy(int reason);                                     // 7
	virtual int GetTarget(int frameNumber, void** pHandle);              // 8
	virtual int ReleaseTarget(void* target);                             // 9
	virtual int FindAndGetTarget(void* target, void** pTbmInfo, unsigned int* pFrameNumber,
				     unsigned int queryArg);                 // 10

	// Retrieval family. Arrays the caller passes hold numBuffers (or
	// auxNumBuffers) entries and are written only on success.
	virtual int FindAndGetTarget(unsigned int phyCamId, unsigned long long searchKey,
				     unsigned int numBuffers, void** tbmInfos,
				     unsigned int* frameNumbers, unsigned int queryArg,
				     QvHdrFrameInfo* hdrInfo);               // 11
	virtual int GetZoZoviruFrame(unsigned int phyCamId, unsigned int selectArg,
				     unsigned int numBuffers, unsigned long long searchKey,
				     void* frameOut, unsigned int queryArg); // 12
	virtual int GetZoZoviruFrameHDR(unsigned int phyCamId, unsigned int selectArg,
					unsigned int numBuffers, unsigned long long searchKey,
					void* frameOut, unsigned int queryArg,
					QvHdrFrameInfo* hdrInfo);            // 13
	virtual int GetZoZoviruFrameDual(unsigned int phyCamId, unsigned int selectArg,
					 unsigned int numBuffers, unsigned long long searchKey,
					 void* frameOut, unsigned int auxPhyCamId,
					 unsigned int auxNumBuffers, unsigned int queryArg,
					 QvHdrFrameInfo* hdrInfo);           // 14
	virtual int GetTarget(int frameNumber, void** handles, unsigned int phyCamId,
			      unsigned int numBuffers, unsigned int queryArg); // 15
	virtual int GetSelectZoZoviruFrame(unsigned int phyCamId, unsigned int selectArg,
					   void** tbmInfos, unsigned int* frameNumbers,
					   int numBuffers, void* frameOut);  // 16
	virtual int GetSelectZoZoviruFrameDual(unsigned int phyCamId, unsigned int selectArg,
					       void** tbmInfos, unsigned int* frameNumbers,
					       int numBuffers, void* frameOut,
					       unsigned int auxPhyCamId, void** auxTbmInfos,
					       int auxNumBuffers);           // 17
	// The autofocus status as the frame holder reports it.
	virtual int GetAFStatus();                                           // 18

private:
	std::mutex m_mutex; // part of the layout; no operation locks it
	void* m_handle;     // what Register last stored; null before
};

} // namespace qv
