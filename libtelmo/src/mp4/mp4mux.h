/* MP4 file muxer for snap recordings (ISO base media file format with the
 * MP4 and AVC additions): an "ftyp" box, the samples in one "mdat" box (or
 * one "mdat" box per sample in the sequential mode, so the file is written
 * strictly front to back) and the "moov" index at the end.
 *
 * The muxer never touches a file: every piece of output goes to the write
 * callback with its absolute file offset. It owns its track records, sample
 * tables, parameter-set lists and the copy of the comment; MP4E__close frees
 * all of it, whatever the result. No locks: one thread at a time (the
 * recording writer's, "m.mp4async").
 *
 * Results: 0 or a negative MP4E_ERR_* code. A failed call leaves the muxer
 * usable; the sample or parameter set it carried is missing.
 *
 * Sizes and offsets in the file are 32-bit: a sample that would end past
 * 4 GiB - 1 is refused (MP4E_ERR_TOO_LARGE) and the file closes cleanly
 * without it. */
#ifndef LIBTELMO_SRC_MP4_MP4MUX_H_
#define LIBTELMO_SRC_MP4_MP4MUX_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MP4E_OK 0
#define MP4E_ERR_ARG (-1)       /* null or invalid argument; a continuation of another track's sample */
#define MP4E_ERR_NOMEM (-2)     /* out of memory; a continuation without a sample; index not built */
#define MP4E_ERR_TOO_LARGE (-3) /* the sample would end past the 32-bit offsets of the file */
#define MP4E_ERR_DSI_SET (-4)   /* the track already has its decoder-specific information */

/* mediaKind of a track. */
#define MP4E_KIND_AUDIO 0
#define MP4E_KIND_VIDEO 1
#define MP4E_KIND_PRIVATE 2

/* kind of a sample. */
#define MP4E_SAMPLE_DEFAULT 0
#define MP4E_SAMPLE_RANDOM_ACCESS 1
#define MP4E_SAMPLE_CONTINUATION 2

typedef struct MP4E_mux_tag MP4E_mux_t;

/* Returns are ignored: a failing sink is the caller's to notice. */
typedef int (*MP4E_write_callback)(int64_t offset, const void* data, int64_t size, void* token);

typedef struct MP4E_track_desc {
  uint32_t objectType; /* kept, not written: the sample entry fixes its own values */
  char language[4];    /* ISO 639-2; the 4th character is not read */
  int32_t mediaKind;   /* MP4E_KIND_* */
  uint32_t timeScale;  /* ticks per second, not 0 */
  uint32_t defaultDuration;
  uint32_t channelsOrWidth;
  uint32_t height;
} MP4E_track_desc;

/* Writes "ftyp" (and, unless sequential, the placeholder of the "mdat"
 * header at offset 24). Null when out of memory or without a callback. */
MP4E_mux_t* MP4E__open(int sequential, void* token, MP4E_write_callback write_callback);

/* The new track's id (0, 1, ...), MP4E_ERR_ARG for a null muxer or
 * description or a zero time scale, MP4E_ERR_NOMEM. */
int MP4E__add_track(MP4E_mux_t* mux, const MP4E_track_desc* desc);

/* The one decoder-specific entry of an audio or private track. */
int MP4E__set_dsi(MP4E_mux_t* mux, int track, const void* dsi, int length);

/* H.264 parameter sets without start code; an entry equal to a stored one is
 * not stored again. At most 31 SPS and 255 PPS per track (the counts of the
 * "avcC" box), each at most 65535 bytes: more is MP4E_ERR_ARG. */
int MP4E__set_sps(MP4E_mux_t* mux, int track, const void* sps, int length);
int MP4E__set_pps(MP4E_mux_t* mux, int track, const void* pps, int length);

/* duration in track ticks, 0 for the track's default; kind MP4E_SAMPLE_*. A
 * continuation extends the track's last sample and must directly follow it
 * (no other track's sample in between, outside the sequential mode). */
int MP4E__put_sample(MP4E_mux_t* mux, int track, const void* data, int length, int duration, int kind);

/* Copies the text; null removes the comment. */
int MP4E__set_text_comment(MP4E_mux_t* mux, const char* comment);

/* Writes the pending samples and the index, then frees the muxer on every
 * path: 0, MP4E_ERR_NOMEM (index not built), MP4E_ERR_ARG (a track of an
 * unknown kind; null muxer). */
int MP4E__close(MP4E_mux_t* mux);

#ifdef __cplusplus
}
#endif

#endif /* LIBTELMO_SRC_MP4_MP4MUX_H_ */
