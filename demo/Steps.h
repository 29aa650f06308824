// The demo's steps, one client kind each. A step runs its client on the
// context's images, writes its results and says how it went.
#pragma once

#include "Context.h"
#include "Output.h"

namespace demo {

// Synchronous clients (SyncSteps.cpp).
StepResult BayerToYuvStep(Context& context);  // Raw2yuvClientController; makes the base image
StepResult ConvertNv12Step(Context& context); // IPEReprocClient, NV12 to NV21; makes the base image
StepResult IpeReprocessStep(Context& context); // IPEReprocClient, scaled to half size
StepResult MirrorStep(Context& context);       // JpegClient::FlipMirror, left to right
StepResult FlipStep(Context& context);         // JpegClient::FlipMirror, top to bottom
StepResult JpegEncodeStep(Context& context);   // JpegClient::JpegEncode
StepResult MlAwbStep(Context& context);        // MLAWBClient

// Asynchronous clients (AsyncSteps.cpp): each waits for its completions.
StepResult RawUnpackStep(Context& context);    // RawUnpackClient
StepResult RawToJpegStep(Context& context);    // Raw2JpegClient
StepResult OfflineIfeStep(Context& context);   // IFEClient, two outputs
StepResult IpeStreamingStep(Context& context); // IPEStreamingClient

// Zero-shutter-lag selection (ZslStep.cpp): qv::TBMHolderClient over the
// host frame holder.
StepResult ZslSelectionStep(Context& context);

} // namespace demo
