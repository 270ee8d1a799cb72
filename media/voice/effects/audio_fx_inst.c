/*
 * Turns arbitrary block sizes into fixed hops with a sliding buffer whose two indices persist
 * between calls. audio_fx_inst_run checks its arguments, snapshots the slots and cuts the block
 * into chunks; run_block queues each chunk, and run_hop processes whole hops in place, spectral
 * chain first, then the time-domain slots. Init must succeed before run does anything, and the
 * id/name lookups need no instance.
 */
#include "effects/audio_fx_inst.h"

#include <math.h>
#include <string.h>

const char* const audio_fx_display_names[] = {
    "None", "Chorus", "Echo", "Enhancer", "Exiter", "Flanger", "Fullwave rectifier",
    "Halfwave rectifier", "Moorer reverb", "Network reverb", "Phaser", "Slapback", "Tremolo",
    "Wah-wah", NULL};

static const char* const kParsed[AUDIO_FX_NUM_IDS] = {
    NULL, "CHORUS", "ECHO", "ENHANCER", "EXCITER", "FLANGER", "FULLWAVE_RECTIFIER",
    "HALFWAVE_RECTIFIER", "MOORER_REVERB", "NETWORK_REVERB", "PHASER", "SLAPBACK", "TREMOLO",
    "WAHWAH", "OLD_PHONE", "DEESSER", "TROLL_VOICE"};

const char* audio_fx_effect_name(int id) {
  return id >= 0 && id < AUDIO_FX_NUM_IDS ? kParsed[id] : NULL;
}

int audio_fx_effect_from_name(const char* name) {
  if (!name) return -1;
  /* Starts at 1 because entry 0 is NULL, which strcmp must not receive. */
  for (int i = 1; i < AUDIO_FX_NUM_IDS; ++i)
    if (strcmp(kParsed[i], name) == 0) return i;
  return -1;
}

int audio_fx_inst_size(void) { return (int)sizeof(audio_fx_inst); }

int audio_fx_inst_init(audio_fx_inst* inst) {
  if (!inst) return AUDIO_FX_INST_ERR_ARG;
  /* ready is read before the memset, so memory that never held an instance must arrive with it
     zero. */
  if (inst->ready) STFT_PS_pitch_shift_chirpz_close(&inst->ps);
  memset(inst, 0, sizeof(*inst));
  int r = STFT_PS_pitch_shift_chirpz_init(&inst->ps, AUDIO_FX_BUFFER, 8);
  if (r != STFT_OK) {
    /* ready is still 0 here, so after a failure run returns an argument error and close does
       nothing. */
    STFT_PS_pitch_shift_chirpz_close(&inst->ps);
    return r == STFT_ERR_ALLOC ? AUDIO_FX_INST_ERR_ALLOC : AUDIO_FX_INST_ERR_ARG;
  }
  STFT_NS_init(&inst->ns, 16000, NULL);
  /* The fixed delay: the first hop handed back is this much silence. */
  inst->wpos = AUDIO_FX_DELAY;
  inst->ready = 1;
  return AUDIO_FX_INST_OK;
}

void audio_fx_inst_close(audio_fx_inst* inst) {
  if (!inst || !inst->ready) return;
  STFT_PS_pitch_shift_chirpz_close(&inst->ps);
  inst->ready = 0;
}

static void run_hop(audio_fx_inst* in, int16_t* hop, int rate, const int32_t* slots, float pitch,
                    int spectral, int pitched) {
  if (spectral || pitched) {
    int troll = 0;
    for (int s = 0; s < AUDIO_FX_SLOTS; ++s) troll |= slots[s] == AUDIO_FX_TROLL_VOICE;
    /* The pitch swings by 0.1 either way, one cycle in about 40 hops (5120 samples, 320 ms at 16
       kHz). */
    float v = troll ? pitch + 0.1f * (float)sin(in->hops * 3.14 / 20) : pitch;
    int peak = STFT_pcm_hop_max_abs(hop, AUDIO_FX_HOP);
    float* spec = STFT_PS_pitch_shift_chirpz_pcm2freq(&in->ps, hop, v);
    /* Noise suppression runs whenever the spectral chain does, even for a pitch change alone. */
    STFT_NS_estimate(&in->ns, spec, peak);
    STFT_NS_apply(&in->ns, spec);
    STFT_FLT_bandpass_apply(spec, 150, rate / 2, rate);
    for (int s = 0; s < AUDIO_FX_SLOTS; ++s) {
      if (slots[s] == AUDIO_FX_OLD_PHONE) STFT_FLT_bandpass_apply(spec, 300, 3500, rate);
      else if (slots[s] == AUDIO_FX_DEESSER) STFT_FLT_deesser_apply(spec, rate);
    }
    memcpy(hop, STFT_freq2pcm(&in->ps.st), sizeof(int16_t) * AUDIO_FX_HOP);
  }
  for (int s = 0; s < AUDIO_FX_SLOTS; ++s) {
    /* Spectral and unknown ids become 0, yet audio_fx_run is still called, so the id change clears
       what the slot's previous effect left. */
    int id = slots[s] >= 1 && slots[s] <= AUDIO_FX_TIME_DOMAIN_LAST ? slots[s] : 0;
    audio_fx_run(&in->fx[s], id, rate, hop, AUDIO_FX_HOP, hop);
  }
  in->hops++;
}

/* wpos is 128 on entry and again on exit. With count 100 on the first call, wpos reaches 228, one
   hop runs, 100 samples leave, and wpos and rpos end at 128 and 28. The loop stops only once rpos
   exceeds count, so every sample handed back has been processed. */
static void run_block(audio_fx_inst* in, int16_t* pcm, int count, int rate, const int32_t* slots,
                      float pitch, int spectral, int pitched) {
  memcpy(in->pcm + in->wpos, pcm, sizeof(int16_t) * count);
  in->wpos += count;
  while (in->wpos >= in->rpos + AUDIO_FX_HOP) {
    run_hop(in, in->pcm + in->rpos, rate, slots, pitch, spectral, pitched);
    in->rpos += AUDIO_FX_HOP;
  }
  memcpy(pcm, in->pcm, sizeof(int16_t) * count);
  in->wpos -= count;
  in->rpos -= count;
  /* The ranges overlap when count is below 128, hence memmove. */
  memmove(in->pcm, in->pcm + count, sizeof(int16_t) * in->wpos);
}

int audio_fx_inst_run(audio_fx_inst* in, int16_t* pcm, int count, int rate, const int32_t slots[3],
                      float pitch) {
  if (!in || !in->ready || (!pcm && count) || count < 0 || !slots || rate < 8000 || rate > 192000)
    return AUDIO_FX_INST_ERR_ARG;
  if (rate != in->ns.rate) STFT_NS_init(&in->ns, rate, NULL);
  /* Read each slot once: the setters store them from other threads. */
  int32_t sl[AUDIO_FX_SLOTS];
  int active = 0, spectral = 0;
  for (int s = 0; s < AUDIO_FX_SLOTS; ++s) {
    /* One snapshot keeps the flags and all chunks of this call consistent. */
    sl[s] = __atomic_load_n(&slots[s], __ATOMIC_RELAXED);
    active |= sl[s] != 0;
    spectral |= sl[s] >= AUDIO_FX_OLD_PHONE && sl[s] <= AUDIO_FX_TROLL_VOICE;
  }
  int pitched = fabs((double)pitch - 1.0) > 1e-6;
  if (!active && !pitched) return AUDIO_FX_INST_OK;
  for (int done = 0; done < count;) {
    /* 128 held samples plus 640 make 768, which fits the 1024-sample buffer; a count of 1500 runs
       as 640, 640 and 220. */
    int n = count - done > AUDIO_FX_CHUNK ? AUDIO_FX_CHUNK : count - done;
    run_block(in, pcm + done, n, rate, sl, pitch, spectral, pitched);
    done += n;
  }
  return AUDIO_FX_INST_OK;
}
