/*
 * Builds the two mixers, takes the engine's parts down in order of dependency, and counts the
 * references to an interface.
 */
#include "voe/shared_data.h"

#include "system_wrappers/trace.h"

namespace webrtc {
namespace voe {

SharedData::SharedData(talk_base::Thread* media, talk_base::Thread* worker) : worker_(worker) {
  if (!media || !worker) return;
  output_mixer_ = OutputMixer::CreateOutputMixer();
  transmit_mixer_ = TransmitMixer::CreateTransmitMixer(*worker, *media);
  Trace::CreateTrace();
}

SharedData::~SharedData() {
  // Channels still here use the mixers and their sessions: they go first.
  channel_manager_.DestroyAllChannels();
  // The mixers hold plain pointers to the processing module, so they are detached and destroyed
  // before it is freed.
  if (transmit_mixer_) transmit_mixer_->SetAudioProcessingModule(nullptr);
  if (output_mixer_) output_mixer_->SetAudioProcessingModule(nullptr);
  output_mixer_.reset();
  transmit_mixer_.reset();
  audio_processing_.reset();
  if (worker_) Trace::ReturnTrace();
}

int RefCount::AddRef() {
  std::lock_guard<std::mutex> lock(mutex_);
  return ++count_;
}

int RefCount::ReleaseRef(Statistics& statistics) {
  int count;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Released at 0, the local count becomes -1 while count_ goes back to 0, so a later AddRef
    // still gives 1.
    count = --count_;
    if (count < 0) count_ = 0;
  }
  if (count < 0) {
    statistics.SetLastError(VE_INTERFACE_NOT_FOUND, kTraceWarning);
    return -1;
  }
  return count;
}

int RefCount::Count() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return count_;
}

}  // namespace voe
}  // namespace webrtc
