// rp_demo: the library's main job on a workstation. An image (the built-in
// test scene, or the user's own RAW10 or NV12 file) goes through every
// client kind with the host reference engine; every result lands in the
// output folder.
#include <android/log.h>

#include <cstdio>
#include <new>
#include <string>

#include "Arguments.h"
#include "Context.h"
#include "Input.h"
#include "Output.h"
#include "Pipeline.h"
#include "TraceRecording.h"
#include "resourcepool/JpegClient.h"
#include "resourcepool/ResourcePool.h"

namespace {

// The clients log every request, and a few routine lines at error level
// (the asynchronous clients' Destroy); a step's outcome says what went
// wrong, so the library's lines are shown only when asked for.
void DropLogger(const struct __android_logger_data*, const char*)
{
}

int Run(const demo::Options& options)
{
	if (!options.verbose)
		__android_log_set_logger(DropLogger);

	// The input first: a bad file leaves no output folder behind.
	demo::Input input;
	std::string error;
	if (!demo::LoadInput(options, &input, &error)) {
		std::fprintf(stderr, "rp_demo: %s\n", error.c_str());
		return 1;
	}
	demo::OutputDir out;
	if (!out.Open(options.outputDir, &error)) {
		std::fprintf(stderr, "rp_demo: %s\n", error.c_str());
		return 1;
	}

	// Recording starts before the first client is made, so that the
	// timeline holds every call of the run.
	demo::TraceRecording trace;
	trace.Start(options.traceFile, out.path());
	std::printf("input:  %s\noutput: %s/\n\n", input.description.c_str(), out.path().c_str());
	demo::Context context(options, out, input);
	context.jpeg = GetResourcePool()->CreateJpegClient();
	if (!context.jpeg) {
		std::fprintf(stderr, "rp_demo: the pool gave no JPEG client\n");
		return 1;
	}
	context.jpeg->Init();
	return demo::RunPipeline(context, trace) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
	demo::Options options;
	std::string error;
	if (!demo::ParseArguments(argc, argv, &options, &error)) {
		std::fprintf(stderr, "rp_demo: %s; see -h\n", error.c_str());
		return 2;
	}
	if (options.help) {
		std::printf("%s", demo::Usage(argv[0]).c_str());
		return 0;
	}
	try {
		return Run(options);
	} catch (const std::bad_alloc&) {
		std::fprintf(stderr, "rp_demo: not enough memory for a %dx%d image\n",
			     options.width, options.height);
		return 1;
	}
}
