// One way to drive each of the four asynchronous client kinds, so that
// timing, stress and benchmark code can treat them alike: submit a valid
// request with a frame number and buffer index, end the client (Destroy or
// Stop), initialise it again.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/ResourcePool.h"

namespace asynctest {

enum class Kind { RawUnpack, Raw2Jpeg, IFE, IPEStreaming };

inline const char* KindName(Kind kind)
{
	switch (kind) {
	case Kind::RawUnpack:
		return "RawUnpack";
	case Kind::Raw2Jpeg:
		return "Raw2Jpeg";
	case Kind::IFE:
		return "IFE";
	default:
		return "IPEStreaming";
	}
}

// What a caller learns at completion: the frame number and, where the
// kind reports one, the buffer index (else the one given at submission).
using Done = std::function<void(int frameNum, int bufferIndex)>;

class Driver
{
public:
	virtual ~Driver() = default;
	// Process's status. `request` observes the caller's record.
	virtual int Submit(int frameNum, int bufferIndex, Done done, std::weak_ptr<void>* request) = 0;
	// Process's status for the caller's record that Submit observed, given
	// again under `frameNum` (its other fields as they were).
	virtual int SubmitAgain(const std::weak_ptr<void>& request, int frameNum) = 0;
	virtual void End() = 0;
	virtual void Init() = 0;
	// The status of a request that found no session.
	virtual int NoSessionStatus() const = 0;
	// After End, further requests are submitted but not reported until Init.
	virtual bool DropsUntilInit() const = 0;
};

namespace detail {

// Any valid addresses do: the engine stand-in never reads the pixels.
inline void* Pixels()
{
	static unsigned char pixels[64];
	return pixels;
}

inline void* Metadata()
{
	static int metadata;
	return &metadata;
}

template <typename Info>
void Observe(const std::shared_ptr<Info>& info, std::weak_ptr<void>* request)
{
	if (request)
		*request = info;
}

// The RAW kinds' source and destination.
template <typename Info>
void FillRawBuffers(Info& info)
{
	info.srcAddr = Pixels();
	info.srcWidth = 64;
	info.srcHeight = 48;
	info.srcSize = 4096;
	info.dstAddr = Pixels();
	info.dstStride = 64;
}

// The observed record under a new number, handed to `process` again.
template <typename Info, typename Process>
int SubmitAgain(const std::weak_ptr<void>& request, int frameNum, Process process)
{
	std::shared_ptr<Info> info = std::static_pointer_cast<Info>(request.lock());
	if (!info)
		return -100;
	info->frameNum = frameNum;
	return process(std::move(info));
}

// For kinds whose completion names only the frame: the submitted buffer
// index goes back with it.
inline std::function<void(int)> WithBufferIndex(Done done, int bufferIndex)
{
	return [done = std::move(done), bufferIndex](int frame) { done(frame, bufferIndex); };
}

} // namespace detail

class RawUnpackDriver : public Driver
{
public:
	explicit RawUnpackDriver(std::shared_ptr<RawUnpackClient> client)
		: mClient(std::move(client))
	{
	}

	int Submit(int frameNum, int bufferIndex, Done done, std::weak_ptr<void>* request) override
	{
		auto info = std::make_shared<RawUnpackInfo>();
		detail::FillRawBuffers(*info);
		info->frameNum = frameNum;
		info->bufferIndex = bufferIndex;
		info->callback = std::move(done);
		detail::Observe(info, request);
		return mClient->Process(std::move(info));
	}
	int SubmitAgain(const std::weak_ptr<void>& request, int frameNum) override
	{
		return detail::SubmitAgain<RawUnpackInfo>(
			request, frameNum, [this](std::shared_ptr<RawUnpackInfo> info) {
				return mClient->Process(std::move(info));
			});
	}
	void End() override { mClient->Destroy(); }
	void Init() override { mClient->Init(0, "rawunpack"); }
	int NoSessionStatus() const override { return 2; }
	bool DropsUntilInit() const override { return true; }

private:
	std::shared_ptr<RawUnpackClient> mClient;
};

class Raw2JpegDriver : public Driver
{
public:
	explicit Raw2JpegDriver(std::shared_ptr<Raw2JpegClient> client) : mClient(std::move(client))
	{
	}

	int Submit(int frameNum, int bufferIndex, Done done, std::weak_ptr<void>* request) override
	{
		auto info = std::make_shared<Raw2JpegInfo>();
		detail::FillRawBuffers(*info);
		info->dstWidth = 64;
		info->dstHeight = 48;
		info->frameNum = frameNum;
		info->callback = detail::WithBufferIndex(std::move(done), bufferIndex);
		detail::Observe(info, request);
		return mClient->Process(std::move(info));
	}
	int SubmitAgain(const std::weak_ptr<void>& request, int frameNum) override
	{
		return detail::SubmitAgain<Raw2JpegInfo>(
			request, frameNum, [this](std::shared_ptr<Raw2JpegInfo> info) {
				return mClient->Process(std::move(info));
			});
	}
	void End() override { mClient->Destroy(); }
	void Init() override { mClient->Init(0, "raw2jpeg"); }
	int NoSessionStatus() const override { return 2; }
	bool DropsUntilInit() const override { return true; }

private:
	std::shared_ptr<Raw2JpegClient> mClient;
};

class IFEDriver : public Driver
{
public:
	explicit IFEDriver(std::shared_ptr<IFEClient> client) : mClient(std::move(client)) {}

	int Submit(int frameNum, int bufferIndex, Done done, std::weak_ptr<void>* request) override
	{
		auto info = std::make_shared<IfeProcInfo>();
		info->width = 64;
		info->height = 48;
		info->stride = 64;
		info->addr = detail::Pixels();
		IfeOutputInfo output;
		output.width = 32;
		output.height = 24;
		output.addr = detail::Pixels();
		info->outputs.push_back(output);
		info->frameNum = frameNum;
		info->callback = detail::WithBufferIndex(std::move(done), bufferIndex);
		detail::Observe(info, request);
		return mClient->process(std::move(info));
	}
	int SubmitAgain(const std::weak_ptr<void>& request, int frameNum) override
	{
		return detail::SubmitAgain<IfeProcInfo>(
			request, frameNum, [this](std::shared_ptr<IfeProcInfo> info) {
				return mClient->process(std::move(info));
			});
	}
	void End() override { mClient->Destroy(); }
	void Init() override { mClient->Init(); }
	int NoSessionStatus() const override { return 1; }
	bool DropsUntilInit() const override { return false; }

private:
	std::shared_ptr<IFEClient> mClient;
};

class IPEStreamingDriver : public Driver
{
public:
	explicit IPEStreamingDriver(std::shared_ptr<IPEStreamingClient> client)
		: mClient(std::move(client))
	{
	}

	int Submit(int frameNum, int bufferIndex, Done done, std::weak_ptr<void>* request) override
	{
		auto info = std::make_shared<IPEStreamingInfo>();
		info->src = { detail::Pixels(), 64, 48, 64, 0x20, 8, {} };
		info->dst = { detail::Pixels(), 32, 24, 32, 0x20, 8, {} };
		info->pCameraMetadata = detail::Metadata();
		info->frameNum = frameNum;
		info->callback = detail::WithBufferIndex(std::move(done), bufferIndex);
		detail::Observe(info, request);
		return mClient->Process(std::move(info));
	}
	int SubmitAgain(const std::weak_ptr<void>& request, int frameNum) override
	{
		return detail::SubmitAgain<IPEStreamingInfo>(
			request, frameNum, [this](std::shared_ptr<IPEStreamingInfo> info) {
				return mClient->Process(std::move(info));
			});
	}
	void End() override { mClient->Stop(); }
	void Init() override { mClient->Init(0, "ipestreaming"); }
	int NoSessionStatus() const override { return 1; }
	bool DropsUntilInit() const override { return false; }

private:
	std::shared_ptr<IPEStreamingClient> mClient;
};

// A new client of `kind` from the pool, wrapped.
inline std::unique_ptr<Driver> MakeDriver(Kind kind)
{
	ResourcePool* pool = GetResourcePool();
	switch (kind) {
	case Kind::RawUnpack:
		return std::make_unique<RawUnpackDriver>(pool->CreateRawUnpackClient());
	case Kind::Raw2Jpeg:
		return std::make_unique<Raw2JpegDriver>(pool->CreateRaw2JpegClient());
	case Kind::IFE:
		return std::make_unique<IFEDriver>(pool->CreateIFEClient());
	default:
		return std::make_unique<IPEStreamingDriver>(pool->CreateIPEStreamingClient());
	}
}

inline std::vector<Kind> AllKinds()
{
	return { Kind::RawUnpack, Kind::Raw2Jpeg, Kind::IFE, Kind::IPEStreaming };
}

} // namespace asynctest
