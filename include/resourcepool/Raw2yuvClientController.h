// The Bayer to YUV client: one RAW image into one YUV image per process
// call, each through an engine session of its own that is ended before
// the call returns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "resourcepool/KindMutex.h"

// One image of the request.
struct Raw2yuvImage {
	int32_t width;
	int32_t height;
	int32_t stride; // logged only
	int32_t format; // the caller's code; see the client's format tables
	void* imgaddr;
};

static_assert(offsetof(Raw2yuvImage, width) == 0, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, height) == 4, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, stride) == 8, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, format) == 12, "Raw2yuvImage layout");
static_assert(offsetof(Raw2yuvImage, imgaddr) == 16, "Raw2yuvImage layout");
static_assert(sizeof(Raw2yuvImage) == 24, "Raw2yuvImage size");

// The library's view of the caller's request record: the fields it reads,
// at their offsets, and nothing past byte 715. The unnamed ranges belong
// to the caller's own definition of the record and are never touched.
// Packed to 4 so that the view ends where the client stops reading.
#pragma pack(push, 4)
struct Raw2yuvInfo {
	uint8_t notRead0[192];
	int32_t passThroughMode;
	uint8_t notRead196[364];
	Raw2yuvImage raw;
	Raw2yuvImage yuv;
	void* metabuffer;
	uint8_t isBpsOnly;
	uint8_t notRead617[3];
	uint8_t passThroughFlag;
	uint8_t notRead621[3];
	uint8_t passThroughBlock[24];
	uint8_t notRead648[1];
	uint8_t isCustomBpsProfileId;
	uint8_t notRead650[2];
	int32_t customBpsProfileId;
	uint8_t privateFlag;
	uint8_t notRead657[3];
	int32_t privateParam0;
	int32_t yuvParam;
	uint8_t tailFlag;
	uint8_t notRead669[3];
	uint8_t tailBlock[16];
	uint8_t notRead688[24];
	int32_t privateParam1;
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

class Raw2yuvClientController
{
public:
	Raw2yuvClientController();
	virtual ~Raw2yuvClientController();                                   // 0, 1
	// 0: through the engine; 1: no session could be created; 2: no request.
	virtual int process(Raw2yuvInfo* info) RP_EXCLUDES(mProcessMutex);    // 2
	virtual int Deinit();                                                 // 3
	virtual int Init();                                                   // 4
	// Slots kept for the interface's later growth; each returns 0.
	virtual int Reserved5();                                              // 5
	virtual int Reserved6();                                              // 6
	virtual int Reserved7();                                              // 7
	virtual int Reserved8();                                              // 8
	virtual int Reserved9();                                              // 9
	virtual int Reserved10();                                             // 10
	virtual int Reserved11();                                             // 11
	virtual int Reserved12();                                             // 12
	virtual int Reserved13();                                             // 13
	virtual int Reserved14();                                             // 14
	virtual int Reserved15();                                             // 15

	Raw2yuvClientController(const Raw2yuvClientController&) = delete;
	Raw2yuvClientController& operator=(const Raw2yuvClientController&) = delete;

private:
	int32_t mDumpEnable;
	std::string mName;
	std::mutex mProcessMutex;
};
