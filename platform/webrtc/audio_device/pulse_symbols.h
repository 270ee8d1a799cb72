// libpulse, loaded at run time ("libpulse.so.0"): a machine without
// PulseAudio still runs the plug-in, on another back-end.
#ifndef KIT_AUDIO_DEVICE_PULSE_SYMBOLS_H_
#define KIT_AUDIO_DEVICE_PULSE_SYMBOLS_H_

#include <pulse/pulseaudio.h>

namespace webrtc {

#define CORVANE_PULSE_SYMBOLS(X)                                                                    \
  X(pa_threaded_mainloop_new) X(pa_threaded_mainloop_free) X(pa_threaded_mainloop_start)          \
  X(pa_threaded_mainloop_stop) X(pa_threaded_mainloop_lock) X(pa_threaded_mainloop_unlock)        \
  X(pa_threaded_mainloop_wait) X(pa_threaded_mainloop_signal) X(pa_threaded_mainloop_get_api)     \
  X(pa_context_new) X(pa_context_connect) X(pa_context_disconnect) X(pa_context_unref)            \
  X(pa_context_get_state) X(pa_context_set_state_callback) X(pa_context_get_sink_info_list)       \
  X(pa_context_get_source_info_list) X(pa_context_get_sink_info_by_name)                          \
  X(pa_context_get_source_info_by_name) X(pa_context_set_sink_volume_by_name)                     \
  X(pa_context_set_source_volume_by_name) X(pa_context_set_sink_mute_by_name)                     \
  X(pa_context_set_source_mute_by_name) X(pa_context_get_server_info) X(pa_operation_get_state)   \
  X(pa_operation_unref) X(pa_stream_new) X(pa_stream_unref) X(pa_stream_connect_playback)         \
  X(pa_stream_connect_record) X(pa_stream_disconnect) X(pa_stream_get_state)                      \
  X(pa_stream_set_state_callback) X(pa_stream_set_read_callback) X(pa_stream_set_write_callback) \
  X(pa_stream_peek) X(pa_stream_drop) X(pa_stream_readable_size) X(pa_stream_writable_size)       \
  X(pa_stream_write) X(pa_cvolume_set) X(pa_cvolume_avg) X(pa_context_subscribe)                 \
  X(pa_context_set_subscribe_callback) X(pa_stream_set_underflow_callback)                        \
  X(pa_stream_set_started_callback)                                                               \
  X(pa_stream_set_buffer_attr) X(pa_stream_get_latency) X(pa_stream_drain) X(pa_operation_cancel)   \
  X(pa_stream_get_buffer_attr)

struct PulseSymbols {
#define CORVANE_PULSE_DECLARE(name) decltype(&::name) name = nullptr;
  CORVANE_PULSE_SYMBOLS(CORVANE_PULSE_DECLARE)
#undef CORVANE_PULSE_DECLARE
};

// The process's one table, loaded on first use; null when the library or a
// symbol is missing. The library stays loaded for the process.
const PulseSymbols* LoadPulseSymbols();

// A new context of `loop` named `name`, connected to the server (never
// spawning one) and ready; null when no server takes it. Called holding the
// loop's lock, with the loop running; leaves no state callback behind.
pa_context* ConnectPulseContext(const PulseSymbols& pa, pa_threaded_mainloop* loop, const char* name);

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_PULSE_SYMBOLS_H_
