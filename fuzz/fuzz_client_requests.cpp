// Every client's request path with fuzzer-built request records (null
// records and pointers, sizes at the limits, odd formats), engine answers
// chosen by the input (refused creates, process results, query answers)
// and completions run in an order the input chooses. After every step the
// engine stand-in must have seen no call on a destroyed or unknown
// session; at the end of an input every session the clients opened must
// be ended, once the platform has handed back what it holds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "LogCapture.h"
#include "PostprocRecords.h"
#include "adaptstub/AdaptStub.h"
#include "enginestub/EngineStub.h"
#include "hostplatform/HostBuffers.h"
#include "resourcepool/IFEClient.h"
#include "resourcepool/IPEReprocClient.h"
#include "resourcepool/IPEStreamingClient.h"
#include "resourcepool/Raw2JpegClient.h"
#include "resourcepool/RawUnpackClient.h"
#include "resourcepool/IPEReprocMultipleInstanceClient.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/MLAWBClient.h"
#include "resourcepool/Raw2yuvClientController.h"
#include "resourcepool/ResourcePool.h"

using rpfuzz::FuzzInput;

namespace {

[[noreturn]] void Fail(const std::string& what)
{
	std::fprintf(stderr, "client requests: %s\n", what.c_str());
	std::abort();
}

void CheckNoViolation(const char* step)
{
	std::vector<std::string> violations = enginestub::Violations();
	if (!violations.empty())
		Fail(std::string("engine contract broken after ") + step + ": " + violations.front());
}

// Buffers a caller would pass: registered image buffers, a metadata block,
// a buffer the lookup does not know, a misaligned address and null.
struct Buffers {
	alignas(64) uint8_t src[8192];
	alignas(64) uint8_t dst[8192];
	alignas(64) uint8_t meta[512];
	alignas(64) uint8_t unknown[256];

	Buffers()
	{
		hostplatform::SetLookupRecording(false);
		hostplatform::RegisterBuffer(src, sizeof(src), 64, 64);
		hostplatform::RegisterBuffer(dst, sizeof(dst), 64, 64);
		hostplatform::RegisterBuffer(meta, sizeof(meta));
	}

	void* Pick(FuzzInput& in)
	{
		void* const table[] = { src, dst, meta, nullptr, unknown, src + 1 };
		return table[in.U8() % 6];
	}
};

Buffers& TheBuffers()
{
	static Buffers* buffers = new Buffers;
	return *buffers;
}

// Integers straight from the input: libFuzzer's comparison tracing puts
// the values the clients test for right into these bytes.
//
// The parts several records share come first, each read in the order the
// records hold them.
template <typename Info>
void ReadSrcImage(FuzzInput& in, Info& info)
{
	info.srcAddr = TheBuffers().Pick(in);
	info.srcWidth = in.I32();
	info.srcHeight = in.I32();
	info.srcStride = in.I32();
	info.srcFormat = in.I32();
}

template <typename Info>
void ReadDstImage(FuzzInput& in, Info& info)
{
	info.dstAddr = TheBuffers().Pick(in);
	info.dstWidth = in.I32();
	info.dstHeight = in.I32();
	info.dstStride = in.I32();
	info.dstFormat = in.I32();
}

template <typename Info>
void ReadPassThrough(FuzzInput& in, Info& info)
{
	info.passThroughFlag = in.U8();
	in.Bytes(info.passThroughBlock, sizeof(info.passThroughBlock));
}

void ReadIPEReprocInfo(FuzzInput& in, IPEReprocInfo& info)
{
	std::memset(&info, 0, sizeof(info));
	ReadSrcImage(in, info);
	info.srcBitType = in.I32();
	ReadDstImage(in, info);
	info.dstBitType = in.I32();
	info.passThroughMode = in.I32();
	info.pCameraMetadata = TheBuffers().Pick(in);
	info.param0 = in.I32();
	ReadPassThrough(in, info);
	info.param1 = in.I32();
	info.param2 = in.I32();
	info.tailFlag = in.U8();
	in.Bytes(info.tailBlock, sizeof(info.tailBlock));
}

void ReadMLAWBInfo(FuzzInput& in, MLAWBInfo& info)
{
	std::memset(&info, 0, sizeof(info));
	ReadSrcImage(in, info);
	ReadDstImage(in, info);
	info.passThroughMode = in.I32();
	info.pCameraMetadata = TheBuffers().Pick(in);
	ReadPassThrough(in, info);
}

void ReadRaw2yuvImage(FuzzInput& in, Raw2yuvImage& image)
{
	image.width = in.I32();
	image.height = in.I32();
	image.stride = in.I32();
	image.format = in.I32();
	image.imgaddr = TheBuffers().Pick(in);
}

void ReadRaw2yuvInfo(FuzzInput& in, Raw2yuvInfo& info)
{
	std::memset(&info, 0, sizeof(info));
	info.passThroughMode = in.I32();
	ReadRaw2yuvImage(in, info.raw);
	ReadRaw2yuvImage(in, info.yuv);
	info.metabuffer = TheBuffers().Pick(in);
	info.isBpsOnly = in.U8();
	ReadPassThrough(in, info);
	info.isCustomBpsProfileId = in.U8();
	info.customBpsProfileId = in.I32();
	info.privateFlag = in.U8();
	info.privateParam0 = in.I32();
	info.yuvParam = in.I32();
	info.tailFlag = in.U8();
	in.Bytes(info.tailBlock, sizeof(info.tailBlock));
	info.privateParam1 = in.I32();
}

void ReadJpegEncodeInfo(FuzzInput& in, JpegEncodeInfo& info)
{
	Buffers& b = TheBuffers();
	std::memset(&info, 0, sizeof(info));
	info.srcWidth = in.I32();
	info.srcHeight = in.I32();
	info.srcFormat = in.I32();
	info.pCameraMetadata = b.Pick(in);
	info.srcHandle = b.Pick(in);
	info.dstHandle = b.Pick(in);
	info.jpegWidth = in.I32();
	info.jpegHeight = in.I32();
	info.frameNum = in.I32();
	info.dstWidth = in.I32();
	info.dstHeight = in.I32();
	info.sourceTag = in.U32();
	info.privateByte = in.U8();
}

std::string ReadName(FuzzInput& in)
{
	static const char* const kNames[] = { "", "ipereproc", "IPEClient", "bayer2yuv", "x" };
	return in.Pick(kNames);
}

// What the platform may hand back through the pool: a session it was
// given to hold, under the name it was given, or a null handle under any
// name. Handing back a session under another kind's name, or one it was
// never given, would be the platform's own fault.
void HandBack(FuzzInput& in)
{
	static const char* const kNames[] = { "IPEClient",   "JpegClient",
					      "Rawunpack",   "Raw2Jpeg",
					      "MLAWBClient", "IPEReprocMultipleInstance",
					      "unknown" };
	std::vector<std::pair<std::string, PostprocHandle>> held = adaptstub::HeldHandles();
	const uint8_t pick = in.U8();
	if (held.empty() || pick % 4 == 0) {
		GetResourcePool()->ReleaseClientHandle(in.Pick(kNames), nullptr);
		return;
	}
	const auto& entry = held[pick % held.size()];
	GetResourcePool()->ReleaseClientHandle(entry.first, entry.second);
}

void ConfigureEngine(FuzzInput& in)
{
	switch (in.U8() % 5) {
	case 0:
		enginestub::FailNextCreates(in.U8() % 3);
		break;
	case 1: {
		const bool present = in.Bool();
		enginestub::SetQueryAnswer(present, in.I32());
		break;
	}
	case 2:
		enginestub::SetProcessResult(in.U64());
		break;
	case 3:
		enginestub::SetCompletionMode(in.Bool() ? enginestub::CompletionMode::Manual
							: enginestub::CompletionMode::Inline);
		break;
	default:
		if (size_t pending = enginestub::PendingCompletions())
			enginestub::RunPendingCompletion(in.U8() % pending);
		break;
	}
}

// One object of every synchronous kind and the JPEG client, from the pool
// and, where the kind has one, from its bare factory.
struct Clients {
	std::shared_ptr<IPEReprocClient> ipe = GetResourcePool()->CreateIPEReprocClient();
	std::unique_ptr<IPEReprocClient> bareIpe{ GetIPEReprocClientInstance() };
	std::shared_ptr<IPEReprocMultipleInstanceClient> multi =
		GetResourcePool()->CreateIPEReprocMultipleInstanceClient();
	std::unique_ptr<IPEReprocMultipleInstanceClient> bareMulti{
		GetIPEReprocMultipleInstanceClientInstance()
	};
	std::shared_ptr<MLAWBClient> mlawb = GetResourcePool()->CreateMLAWBClient();
	std::unique_ptr<MLAWBClient> bareMlawb{ GetMLAWBClientInstance() };
	std::shared_ptr<Raw2yuvClientController> raw2yuv = GetResourcePool()->CreateRaw2yuvClient();
	std::shared_ptr<JpegClient> jpeg = GetResourcePool()->CreateJpegClient();
};

void CheckStatus(const char* what, int status, std::initializer_list<int> allowed)
{
	for (int value : allowed)
		if (status == value)
			return;
	Fail(std::string(what) + " returned " + std::to_string(status));
}

// Each asynchronous request gets a number of its own; its completion
// counts against that number, so a second call of the same completion is
// seen whatever frame numbers the caller chose.
std::vector<int> sCompletions;

template <typename Info>
void CountCompletion(Info& info, bool empty)
{
	if (empty)
		return;
	const size_t request = sCompletions.size();
	sCompletions.push_back(0);
	auto count = [request](auto...) {
		if (++sCompletions[request] > 1)
			Fail("completion of request " + std::to_string(request) + " arrived twice");
	};
	info.callback = count;
}

// The asynchronous kinds, ended as a caller must before letting go: after
// Destroy or Stop no completion of theirs runs.
struct AsyncClients {
	std::shared_ptr<RawUnpackClient> unpack = GetResourcePool()->CreateRawUnpackClient();
	std::shared_ptr<Raw2JpegClient> raw2jpeg = GetResourcePool()->CreateRaw2JpegClient();
	std::shared_ptr<IFEClient> ife = GetResourcePool()->CreateIFEClient();
	std::shared_ptr<IPEStreamingClient> streaming = GetResourcePool()->CreateIPEStreamingClient();
	std::unique_ptr<IPEStreamingClient> bareStreaming{ GetIPEStreamingClientInstance() };

	AsyncClients()
	{
		if (!unpack || !raw2jpeg || !ife || !streaming || !bareStreaming)
			Fail("an asynchronous client is missing");
	}
	~AsyncClients()
	{
		unpack->Destroy();
		raw2jpeg->Destroy();
		ife->Destroy();
		streaming->Stop();
		bareStreaming->Stop();
	}
	AsyncClients(const AsyncClients&) = delete;
	AsyncClients& operator=(const AsyncClients&) = delete;
};

void RunAsync(FuzzInput& in, AsyncClients& c)
{
	Buffers& b = TheBuffers();
	const uint8_t what = in.U8();
	const bool null = (what >> 4) == 15;
	const bool noCallback = (what >> 4) == 14;
	int status = 0;
	switch (what % 8) {
	case 0: {
		auto info = std::make_shared<RawUnpackInfo>();
		ReadSrcImage(in, *info);
		info->srcSize = in.I32();
		info->bitType = in.I32();
		info->dstAddr = b.Pick(in);
		info->dstStride = in.I32();
		info->dstFormat = in.I32();
		info->bufSize = in.I32();
		info->dstBitType = in.I32();
		info->passThroughMode = in.U32();
		info->extendedMaxZoom = in.Bool();
		info->pCameraMetadata = b.Pick(in);
		ReadPassThrough(in, *info);
		info->frameNum = in.I32();
		info->bufferIndex = in.I32();
		CountCompletion(*info, noCallback);
		status = c.unpack->Process(null ? nullptr : info);
		break;
	}
	case 1: {
		auto info = std::make_shared<Raw2JpegInfo>();
		ReadSrcImage(in, *info);
		info->srcSize = in.I32();
		info->dstAddr = b.Pick(in);
		info->dstStride = in.I32();
		info->bufSize = in.I32();
		info->passThroughMode = in.U32();
		info->extendedMaxZoom = in.Bool();
		info->pCameraMetadata = b.Pick(in);
		ReadPassThrough(in, *info);
		info->frameNum = in.I32();
		info->jpegWidth = in.I32();
		info->jpegHeight = in.I32();
		info->dstWidth = in.I32();
		info->dstHeight = in.I32();
		CountCompletion(*info, noCallback);
		status = c.raw2jpeg->Process(null ? nullptr : info);
		break;
	}
	case 2: {
		auto info = std::make_shared<IfeProcInfo>();
		info->passThroughMode = in.U32();
		info->width = in.I32();
		info->height = in.I32();
		info->stride = in.I32();
		info->format = in.I32();
		info->addr = b.Pick(in);
		info->outputs.resize(in.U8() % 4);
		for (IfeOutputInfo& output : info->outputs) {
			output.width = in.I32();
			output.height = in.I32();
			output.addr = b.Pick(in);
		}
		info->pCameraMetadata = b.Pick(in);
		ReadPassThrough(in, *info);
		info->frameNum = in.I32();
		info->ifeFlag = in.U8();
		CountCompletion(*info, noCallback);
		status = c.ife->process(null ? nullptr : info);
		break;
	}
	case 3: {
		auto info = std::make_shared<IPEStreamingInfo>();
		for (IPEStreamingImage* image : { &info->src, &info->dst }) {
			image->addr = b.Pick(in);
			image->width = in.I32();
			image->height = in.I32();
			image->stride = in.I32();
			image->format = in.I32();
			image->bitType = in.I32();
		}
		info->passThroughMode = in.U32();
		info->pCameraMetadata = b.Pick(in);
		info->privateValue = in.I32();
		ReadPassThrough(in, *info);
		info->frameNum = in.I32();
		info->streamingMode = in.U8();
		CountCompletion(*info, noCallback);
		IPEStreamingClient& client = in.Bool() ? *c.bareStreaming : *c.streaming;
		status = client.Process(null ? nullptr : info);
		break;
	}
	case 4:
		c.unpack->Destroy();
		c.raw2jpeg->Destroy();
		break;
	case 5:
		c.ife->Destroy();
		c.streaming->Stop();
		break;
	case 6:
		c.unpack->Init(in.I32(), ReadName(in));
		c.raw2jpeg->Init(in.I32(), ReadName(in));
		c.ife->Init();
		break;
	default:
		c.streaming->Init(in.I32(), ReadName(in));
		c.bareStreaming->Init(in.I32(), ReadName(in));
		break;
	}
	CheckStatus("asynchronous Process", status, { 0, 1, 2 });
}

void RunIPEReproc(FuzzInput& in, Clients& c)
{
	IPEReprocInfo info;
	ReadIPEReprocInfo(in, info);
	const uint8_t how = in.U8();
	const IPEReprocInfo* request = how & 1 ? nullptr : &info;
	int status;
	switch ((how >> 1) % 4) {
	case 0:
		status = c.ipe->Process(request);
		break;
	case 1:
		status = c.bareIpe->Process(request);
		break;
	case 2:
		status = c.multi->Process(request);
		break;
	default:
		status = c.bareMulti->Process(request);
		break;
	}
	CheckStatus("IPE reprocess Process", status, { 0, 1, 2, 3 });
}

void RunMLAWB(FuzzInput& in, Clients& c)
{
	MLAWBInfo info;
	ReadMLAWBInfo(in, info);
	const uint8_t how = in.U8();
	const MLAWBInfo* request = how & 1 ? nullptr : &info;
	MLAWBClient& client = how & 2 ? *c.bareMlawb : *c.mlawb;
	CheckStatus("ML AWB Process", client.Process(request), { 0, 1, 2, 3 });
}

void RunRaw2yuv(FuzzInput& in, Clients& c)
{
	// The caller's record is larger than the part the client reads; give
	// it only what the view covers, so that a read past it is seen.
	std::unique_ptr<Raw2yuvInfo> info(new Raw2yuvInfo);
	ReadRaw2yuvInfo(in, *info);
	const bool null = in.U8() & 1;
	CheckStatus("Bayer to YUV process", c.raw2yuv->process(null ? nullptr : info.get()),
		    { 0, 1, 2, 3 });
}

void RunJpeg(FuzzInput& in, Clients& c)
{
	JpegEncodeInfo info;
	ReadJpegEncodeInfo(in, info);
	const uint8_t how = in.U8();
	uint64_t output = 0;
	int status = c.jpeg->JpegEncode(how & 1 ? nullptr : &info, how & 2 ? nullptr : &output);
	CheckStatus("JpegEncode", status, { 0, -1 });
	if (how & 4)
		CheckStatus("FlipMirror(null)", c.jpeg->FlipMirror(nullptr), { 0 });
}

void RunLifecycle(FuzzInput& in, Clients& c)
{
	const uint8_t what = in.U8();
	const std::string name = ReadName(in);
	switch (what % 12) {
	case 0:
		c.ipe->Init(0, name);
		break;
	case 1:
		c.ipe->Stop();
		break;
	case 2:
		c.ipe->SetPostprocHandle(nullptr);
		break;
	case 3:
		c.multi->Init(0, name);
		c.multi->SetPostprocHandle(nullptr);
		break;
	case 4:
		c.bareMulti->Stop();
		break;
	case 5:
		c.mlawb->Init(0, name);
		break;
	case 6:
		c.bareMlawb->SetPostprocHandle(nullptr);
		break;
	case 7:
		c.mlawb->Stop();
		break;
	case 8:
		CheckStatus("Bayer to YUV Init", c.raw2yuv->Init(), { 0 });
		break;
	case 9:
		CheckStatus("Bayer to YUV Deinit", c.raw2yuv->Deinit(), { 0 });
		break;
	case 10:
		CheckStatus("JpegClient Init", c.jpeg->Init(), { 1 });
		c.jpeg->SetPostprocHandle(nullptr);
		CheckStatus("JpegClient Stop", c.jpeg->Stop(), { 0 });
		break;
	default:
		// A caller lets go of its objects and takes new ones; sessions
		// the kinds share stay as they are.
		c = Clients();
		break;
	}
}

// Ends what is still open the way a platform would: completions run, and
// every session handed over to be held comes back through the pool.
void Finish(std::unique_ptr<AsyncClients> async)
{
	enginestub::RunPendingCompletions();
	CheckNoViolation("the last completions");
	async.reset();
	CheckNoViolation("the asynchronous clients were ended");
	for (const auto& entry : adaptstub::HeldHandles())
		GetResourcePool()->ReleaseClientHandle(entry.first, entry.second);
	CheckNoViolation("the sessions were handed back");
	for (const enginestub::Session& session : enginestub::Sessions())
		if (!session.destroyed)
			Fail("session " + std::to_string(session.id) + " of type " +
			     std::to_string(session.params.sessionType) + " left open");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	rptest::SilenceLog();
	TheBuffers();
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	enginestub::Reset();
	adaptstub::Reset();
	FuzzInput in(data, size);
	sCompletions.clear();
	{
		Clients clients;
		auto async = std::make_unique<AsyncClients>();
		while (!in.Empty()) {
			const uint8_t step = in.U8();
			if (step >= 0xC0) {
				// A caller that ends its asynchronous clients, lets go of
				// them and takes new ones.
				if (step == 0xFF)
					async = std::make_unique<AsyncClients>();
				else
					RunAsync(in, *async);
				CheckNoViolation("an asynchronous step");
				continue;
			}
			switch (step % 7) {
			case 0:
				RunIPEReproc(in, clients);
				break;
			case 1:
				RunMLAWB(in, clients);
				break;
			case 2:
				RunRaw2yuv(in, clients);
				break;
			case 3:
				RunJpeg(in, clients);
				break;
			case 4:
				RunLifecycle(in, clients);
				break;
			case 5:
				HandBack(in);
				break;
			default:
				ConfigureEngine(in);
				break;
			}
			CheckNoViolation("a step");
		}
		Finish(std::move(async));
	}
	enginestub::Reset();
	adaptstub::Reset();
	return 0;
}
