// Media-engine device codes turned into the codes of the statistics records.
// Each converter writes its output only for the inputs its table lists; any
// other input leaves the output as it was.
#pragma once

#include "frame/video_types.h"
#include "services/callstat_services.h"
#include "services/transport_services.h"
#include "services/video_services.h"

namespace voip2 {
namespace WebrtcToStatNamespaceConverter {

using voip::call_stat::CallStatInt;

// 0..4 map onto themselves.
void AudioDeviceState(const voip::AudioDeviceState& state, CallStatInt::DeviceStatusCode& code);
// 0→0, 1→2, 2→1, 3→3.
void AudioPath(voip::AudioRoute route, CallStatInt::AudioDevicePathCode& code);
// Type 0..2 and location 0..1 map onto themselves; capture state
// 0→0, 1→2, 2→3, 3→5, 4→5, 5→4.
void VideoCaptureDevice(const webrtc::VideoCaptureDeviceType& type, const webrtc::VideoCaptureDeviceLocation& location,
                        const webrtc::VideoCaptureState& state, CallStatInt::VideoCaptureDeviceType& statType,
                        CallStatInt::VideoCaptureDeviceLocation& statLocation, CallStatInt::DeviceStatusCode& status);

}  // namespace WebrtcToStatNamespaceConverter
}  // namespace voip2
