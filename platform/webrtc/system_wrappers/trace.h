// The media engines' trace: leveled lines to a file and/or a callback.
#ifndef KIT_SYSTEM_WRAPPERS_TRACE_H_
#define KIT_SYSTEM_WRAPPERS_TRACE_H_

#include <cstdint>

namespace webrtc {

enum TraceLevel {
  kTraceNone = 0x0000,
  kTraceStateInfo = 0x0001,
  kTraceWarning = 0x0002,
  kTraceError = 0x0004,
  kTraceCritical = 0x0008,
  kTraceApiCall = 0x0010,
  kTraceDefault = 0x00ff,
  kTraceModuleCall = 0x0020,
  kTraceMemory = 0x0100,
  kTraceTimer = 0x0200,
  kTraceStream = 0x0400,
  kTraceDebug = 0x0800,
  kTraceInfo = 0x1000,
  kTraceAll = 0xffff,
};

enum TraceModule {
  kTraceUndefined = 0,
  kTraceVoice = 0x0001,
  kTraceVideo = 0x0002,
  kTraceUtility = 0x0003,
  kTraceRtpRtcp = 0x0004,
  kTraceTransport = 0x0005,
  kTraceSrtp = 0x0006,
  kTraceAudioCoding = 0x0007,
  kTraceAudioMixerServer = 0x0008,
  kTraceAudioMixerClient = 0x0009,
  kTraceFile = 0x000a,
  kTraceAudioProcessing = 0x000b,
  kTraceVideoCoding = 0x0010,
  kTraceVideoMixer = 0x0011,
  kTraceAudioDevice = 0x0012,
  kTraceVideoRenderer = 0x0014,
  kTraceVideoCapture = 0x0015,
  kTraceVideoPreocessing = 0x0016,
};

class TraceCallback {
 public:
  virtual void Print(TraceLevel level, const char* message, int length) = 0;

 protected:
  virtual ~TraceCallback() = default;
};

class Trace {
 public:
  // Reference-counted use of the facility; the last ReturnTrace closes the
  // trace file.
  static void CreateTrace();
  static void ReturnTrace();

  // Switches tracing on with `filter` as the level filter, or off (level
  // filter kTraceNone). Lines still go only to the trace file and callback.
  static void EnableTrace(uint32_t filter, bool enable);

  // Bit mask of TraceLevel values to keep (default kTraceDefault).
  static int32_t SetLevelFilter(uint32_t filter);
  static int32_t LevelFilter(uint32_t& filter);

  // Null or empty closes the file. The file is created owner-only.
  static int32_t SetTraceFile(const char* file_name, bool add_file_counter = false);
  static int32_t TraceFile(char file_name[1024]);
  static int32_t SetTraceCallback(TraceCallback* callback);

  static void Add(TraceLevel level, TraceModule module, int32_t id, const char* msg, ...)
      __attribute__((format(printf, 4, 5)));

  // Lines written so far, for tests.
  static uint64_t LinesWritten();
};

#define WEBRTC_TRACE webrtc::Trace::Add

}  // namespace webrtc

#endif  // KIT_SYSTEM_WRAPPERS_TRACE_H_
