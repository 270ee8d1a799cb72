// The voice engine's call report: the desktop echo canceller's metrics
// summed up (minimum, maximum, average of each measure) and a text report
// file. Nothing in the call path uses it; it is a diagnostic.
#ifndef MEDIA_VOICE_VOE_VOE_CALL_REPORT_IMPL_H_
#define MEDIA_VOICE_VOE_VOE_CALL_REPORT_IMPL_H_

#include "voe/shared_data.h"
#include "voe/voice_engine.h"

namespace webrtc {

class VoECallReportImpl : public VoECallReport, public voe::RefCount, public virtual voe::SharedData {
 public:
  // The value of every measure while the metrics are off or unreadable.
  static constexpr int kNoMetric = -100;

  int Release() override;
  int ResetCallReportStatistics(int channel) override;
  int GetEchoMetricSummary(EchoStatistics& stats) override;
  int WriteReportToFile(const char* file_name) override;

 protected:
  ~VoECallReportImpl() override = default;

 private:
  void EchoSummary(EchoStatistics& stats);
};

}  // namespace webrtc

#endif  // MEDIA_VOICE_VOE_VOE_CALL_REPORT_IMPL_H_
