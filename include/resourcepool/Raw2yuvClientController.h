/// @file
/// The Bayer to YUV client: one RAW image into one YUV image per process
/// call, each through an engine session of its own that is ended before
/// the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "resourcepool/CallerFormats.h"
#include "resourcepool/KindMutex.h"
#include "resourcepool/Status.h"

/// One image of a Raw2yuvInfo request; all fields are the caller's to fill.
struct Raw2yuvImage {
	int32_t width;  ///< width in pixels
	int32_t height; ///< height in rows
	int32_t stride; ///< row pitch in bytes; logged only
	/// The caller's format code: for Raw2yuvInfo::raw one of the RAW formats
	/// (rp::kRawFormatMipi10 and the others), for Raw2yuvInfo::yuv
	/// rp::kYuvFormatNv12 or rp::kYuvFormatNv21.
	int32_t format;
	void* imgaddr; ///< address of the image buffer, as registered with the platform
};

static_assert(offsetof(Raw2yuvImage, width) == 0, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, height) == 4, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, stride) == 8, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, format) == 12, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, imgaddr) == 16, "Raw2yuvImage layout");
static_assert(sizeof(Raw2yuvImage) == 24, "Raw2yuvImage size");

/// The caller's request to Raw2yuvClientController, as the library sees
/// it: the fields it reads, at their offsets, and nothing past byte 715.
/// The named fields are the caller's to fill; the `notRead` ranges belong
/// to the caller's own definition of the record and are never touched.
/// The client checks nothing in the request: sizes and addresses go to the
/// engine as they are. Packed to 4 so that the view ends where the client
/// stops reading.
#pragma pack(push, 4)
struct Raw2yuvInfo {
	uint8_t notRead0[192];        ///< not read
	int32_t passThroughMode;      ///< passed to the engine (its low byte)
	uint8_t notRead196[364];      ///< not read
	Raw2yuvImage raw;             ///< the Bayer (RGGB) input image
	Raw2yuvImage yuv;             ///< the YUV output image; the engine scales to its size
	void* metabuffer;             ///< the frame's camera metadata, passed through
	uint8_t isBpsOnly;            ///< BPS setting, passed to the engine
	uint8_t notRead617[3];        ///< not read
	uint8_t passThroughFlag;      ///< passed to the engine
	uint8_t notRead621[3];        ///< not read
	uint8_t passThroughBlock[24]; ///< passed to the engine byte for byte
	uint8_t notRead648[1];        ///< not read
	uint8_t isCustomBpsProfileId; ///< BPS setting, passed to the engine
	uint8_t notRead650[2];        ///< not read
	int32_t customBpsProfileId;   ///< BPS setting, passed to the engine
	uint8_t privateFlag;          ///< passed to the engine
	uint8_t notRead657[3];        ///< not read
	int32_t privateParam0;        ///< passed to the engine
	int32_t yuvParam;             ///< passed to the engine
	uint8_t tailFlag;             ///< passed to the engine
	uint8_t notRead669[3];        ///< not read
	uint8_t tailBlock[16];        ///< passed to the engine byte for byte
	uint8_t notRead688[24];       ///< not read
	int32_t privateParam1;        ///< passed to the engine
};
#pragma pack(pop)

static_assert(offsetof(Raw2yuvInfo, passThroughMode) == 192, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, raw) == 560, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, yuv) == 584, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, metabuffer) == 608, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, isBpsOnly) == 616, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, passThroughFlag) == 620, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, passThroughBlock) == 624, "Raw2yuvInfo layout");
static_assert(sizeof(Raw2yuvInfo::passThroughBlock) == 24, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, isCustomBpsProfileId) == 649, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, customBpsProfileId) == 652, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, privateFlag) == 656, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, privateParam0) == 660, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, yuvParam) == 664, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, tailFlag) == 668, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, tailBlock) == 672, "Raw2yuvInfo layout");
static_assert(sizeof(Raw2yuvInfo::tailBlock) == 16, "Raw2yuvInfo layout");
static_assert(offsetof(Raw2yuvInfo, privateParam1) == 712, "Raw2yuvInfo layout");
static_assert(sizeof(Raw2yuvInfo) == 716, "Raw2yuvInfo: the client reads 716 bytes");

/// Turns one Bayer RAW image into one YUV image per process call, through
/// an engine session opened for the call and ended before it returns. The
/// client keeps no session, request or completion between calls.
///
/// Get one from ResourcePool::CreateRaw2yuvClient(). Calls on one object
/// are serialised; different objects run in parallel, each with its own
/// session. No completion arrives later.
class Raw2yuvClientController
{
public:
	/// A client with the dump switch off.
	Raw2yuvClientController();
	/// Needs no engine call: no session outlives a process call.
	virtual ~Raw2yuvClientController(); // 0, 1
	/// Demosaics one image. When it returns the engine has finished with the
	/// request and its session is ended.
	/// @param info the request; null is refused
	/// @return rp::kStatusOk done by the engine;
	///         rp::kStatusUnavailable no session could be created, or memory was refused (one error
	///         line; nothing is sent, no session left open); rp::kStatusRefused null request;
	///         rp::kStatusEngineFailed the engine failed the request (the status half of its result
	///         was not 0; one error line "process: the engine failed the
	///         request (engine status N)"; the session is ended as ever)
	virtual int process(Raw2yuvInfo* info) RP_EXCLUDES(mProcessMutex); // 2
	/// Turns the dump switch off.
	/// @return rp::kStatusOk
	virtual int Deinit(); // 3
	/// Reads the dump switch.
	/// @return rp::kStatusOk
	virtual int Init(); // 4
	/// @name Reserved slots
	/// Kept for the interface's later growth; each does nothing and returns 0.
	/// @{
	virtual int Reserved5();  ///< returns 0 (slot 5)
	virtual int Reserved6();  ///< returns 0 (slot 6)
	virtual int Reserved7();  ///< returns 0 (slot 7)
	virtual int Reserved8();  ///< returns 0 (slot 8)
	virtual int Reserved9();  ///< returns 0 (slot 9)
	virtual int Reserved10(); ///< returns 0 (slot 10)
	virtual int Reserved11(); ///< returns 0 (slot 11)
	virtual int Reserved12(); ///< returns 0 (slot 12)
	virtual int Reserved13(); ///< returns 0 (slot 13)
	virtual int Reserved14(); ///< returns 0 (slot 14)
	virtual int Reserved15(); ///< returns 0 (slot 15)
	/// @}

	/// not copyable
	Raw2yuvClientController(const Raw2yuvClientController&) = delete;
	/// not copyable
	Raw2yuvClientController& operator=(const Raw2yuvClientController&) = delete;

private:
	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex;
};
