// libasound, loaded at run time ("libasound.so.2").
#ifndef KIT_AUDIO_DEVICE_ALSA_SYMBOLS_H_
#define KIT_AUDIO_DEVICE_ALSA_SYMBOLS_H_

#include <alsa/asoundlib.h>

namespace webrtc {

// Names each libasound function the back-end may call, once, as a list that takes another macro X.
// The struct below expands it into one typed pointer per name, and LoadAlsaSymbols expands it
// again into one dlsym lookup per name, so fields and lookups can't drift apart. A name added here
// becomes required: a libasound without it makes the whole load return null.
#define CORVANE_ALSA_SYMBOLS(X)                                                                  \
  X(snd_lib_error_set_handler) X(snd_pcm_open) X(snd_pcm_close) X(snd_pcm_set_params)             \
  X(snd_pcm_readi) X(snd_pcm_writei) X(snd_pcm_get_params) X(snd_pcm_avail_update) X(snd_pcm_wait)    \
  X(snd_pcm_start) \
  X(snd_pcm_recover) X(snd_pcm_drop) X(snd_pcm_prepare) X(snd_device_name_hint)                  \
  X(snd_device_name_get_hint) X(snd_device_name_free_hint) X(snd_mixer_open) X(snd_mixer_attach) \
  X(snd_mixer_selem_register) X(snd_mixer_load) X(snd_mixer_close) X(snd_mixer_first_elem)       \
  X(snd_mixer_elem_next) X(snd_mixer_selem_has_playback_volume)                                  \
  X(snd_mixer_selem_has_capture_volume) X(snd_mixer_selem_get_playback_volume_range)             \
  X(snd_mixer_selem_get_capture_volume_range) X(snd_mixer_selem_get_playback_volume)             \
  X(snd_mixer_selem_get_capture_volume) X(snd_mixer_selem_set_playback_volume_all)               \
  X(snd_mixer_selem_set_capture_volume_all) X(snd_mixer_selem_has_playback_switch)               \
  X(snd_mixer_selem_has_capture_switch) X(snd_mixer_selem_get_playback_switch)                   \
  X(snd_mixer_selem_get_capture_switch) X(snd_mixer_selem_set_playback_switch_all)               \
  X(snd_mixer_selem_set_capture_switch_all) X(snd_mixer_handle_events)

struct AlsaSymbols {
// decltype takes the type from the header's prototype without referring to the function, so
// nothing links to libasound. The "::" is needed because the field has the same name.
#define CORVANE_ALSA_DECLARE(name) decltype(&::name) name = nullptr;
  CORVANE_ALSA_SYMBOLS(CORVANE_ALSA_DECLARE)
#undef CORVANE_ALSA_DECLARE
};

// The process's one table, loaded on first use; null when the library or a
// symbol is missing.
const AlsaSymbols* LoadAlsaSymbols();

}  // namespace webrtc

#endif  // KIT_AUDIO_DEVICE_ALSA_SYMBOLS_H_
