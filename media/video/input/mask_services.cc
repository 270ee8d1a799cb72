/*
 * Supplies a factory set that yields null for both parts, so callers keep their ordinary creation
 * path; the recognizer's also gives a reason when error is non-null.
 */
#include "input/mask_services.h"

namespace mask {

MaskEngineFactories MaskEngineFactories::Unavailable() {
  MaskEngineFactories factories;
  factories.recognizer = [](const std::string&, webrtc::CriticalSectionWrapper*, std::string* error) {
    if (error) *error = "face recognizer not available in this build";
    return static_cast<FaceRecognizerAsync*>(nullptr);
  };
  factories.renderer = [](const std::string&, bool, Rudi3RMaskRenderObserver*) {
    return static_cast<Rudi3RMaskRender*>(nullptr);
  };
  return factories;
}

}  // namespace mask
