#include "voe/voe_call_report_impl.h"

#include <cstdio>
#include <cstring>
#include <memory>

namespace webrtc {

namespace {

using Apm = voe::AudioProcessing;

void Fill(StatVal& to, const Apm::Statistic& from) {
  to.min = from.minimum;
  to.max = from.maximum;
  to.average = from.average;
}

// A heading and its underline.
void Heading(std::FILE* f, const char* text, char line) {
  std::fprintf(f, "%s\n", text);
  for (size_t i = 0; i < std::strlen(text); ++i) std::fputc(line, f);
  std::fputc('\n', f);
}

}  // namespace

int VoECallReportImpl::Release() { return ReleaseRef(statistics_); }

int VoECallReportImpl::ResetCallReportStatistics(int /*channel*/) {
  if (!statistics_.Initialized() || !audio_processing_) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  // Switching the metrics on starts them anew; the previous state returns.
  Apm::EchoCancellation* ec = audio_processing_->echo_cancellation();
  const bool was_on = ec->are_metrics_enabled();
  if (ec->enable_metrics(true) != 0 || ec->enable_metrics(was_on) != 0) {
    statistics_.SetLastError(VE_APM_ERROR, kTraceError, "ResetCallReportStatistics() unable to reset echo metrics");
    return -1;
  }
  return 0;
}

void VoECallReportImpl::EchoSummary(EchoStatistics& stats) {
  Apm::EchoCancellation* ec = audio_processing_->echo_cancellation();
  Apm::EchoCancellation::Metrics metrics;
  if (ec->are_metrics_enabled() && ec->GetMetrics(&metrics) == 0) {
    Fill(stats.erl, metrics.echo_return_loss);
    Fill(stats.erle, metrics.echo_return_loss_enhancement);
    Fill(stats.rerl, metrics.residual_echo_return_loss);
    Fill(stats.a_nlp, metrics.a_nlp);
    return;
  }
  for (StatVal* v : {&stats.erl, &stats.erle, &stats.rerl, &stats.a_nlp}) {
    v->min = v->max = v->average = kNoMetric;
  }
}

int VoECallReportImpl::GetEchoMetricSummary(EchoStatistics& stats) {
  if (!statistics_.Initialized() || !audio_processing_) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  EchoSummary(stats);
  return 0;
}

int VoECallReportImpl::WriteReportToFile(const char* file_name) {
  if (!statistics_.Initialized() || !audio_processing_) {
    statistics_.SetLastError(VE_NOT_INITED, kTraceError);
    return -1;
  }
  if (!file_name) {
    statistics_.SetLastError(VE_INVALID_ARGUMENT, kTraceError, "WriteReportToFile() invalid filename");
    return -1;
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(file_name, "w"), &std::fclose);
  if (!file) {
    statistics_.SetLastError(VE_BAD_FILE, kTraceError, "WriteReportToFile() unable to open the file");
    return -1;
  }
  std::FILE* f = file.get();
  Heading(f, "Voice Engine Call Report", '=');
  std::fputc('\n', f);
  Heading(f, "Round Trip Time (RTT)", '-');
  std::fputc('\n', f);
  if (channel_manager_.NumOfChannels() > 0) {
    EchoStatistics echo;
    EchoSummary(echo);
    Heading(f, "Echo Metrics", '-');
    const struct {
      const char* name;
      const StatVal& value;
    } blocks[] = {{"erl:", echo.erl}, {"erle:", echo.erle}, {"rerl:", echo.rerl}, {"a_nlp:", echo.a_nlp}};
    for (const auto& b : blocks) {
      std::fprintf(f, "\n%s\n", b.name);
      std::fprintf(f, "  min:%5d [dB]\n", b.value.min);
      std::fprintf(f, "  max:%5d [dB]\n", b.value.max);
      std::fprintf(f, "  avg:%5d [dB]\n", b.value.average);
    }
    std::fputc('\n', f);
  }
  std::fprintf(f, "<END>\n");
  if (std::fflush(f) != 0 || std::ferror(f)) {
    statistics_.SetLastError(VE_BAD_FILE, kTraceError, "WriteReportToFile() unable to write the file");
    return -1;
  }
  return 0;
}

}  // namespace webrtc
