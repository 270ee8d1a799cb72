/*
 * Builds an MP4 file through a write callback: sample bytes go out during recording, while their
 * sizes, offsets and durations are gathered per track and become the index ("moov") at close. In
 * sequential mode a track holds back its current sample until its next one starts or the file
 * closes, then sends it in an "mdat" of its own, so no byte is rewritten. Otherwise one "mdat"
 * spans all samples and its header replaces a placeholder at close. Callers open, add tracks, give
 * parameter sets and samples, then close, which frees the muxer.
 */
#include "mp4/mp4mux.h"

#include <stdlib.h>
#include <string.h>

/* Every size and offset the index stores is 32-bit. */
#define MP4E_FILE_LIMIT 0xFFFFFFFFll
/* Must equal the length stored in the first four bytes of kFtyp. */
#define MP4E_FTYP_SIZE 24
#define MP4E_MDAT_HEADER 8
#define MP4E_MAX_SPS 31   /* 5-bit count in "avcC" */
#define MP4E_MAX_PPS 255  /* 8-bit count in "avcC" */
#define MP4E_MAX_PARAM 65535
#define MP4E_BOX_DEPTH 16

/* A growable byte buffer; growth keeps the old contents when it fails. */
typedef struct mp4e_buf {
  uint8_t* data;
  size_t size;
  size_t cap;
} mp4e_buf;

/* Makes room for n more bytes, growing by half the capacity or by n, whichever is more, rounded to
   1024: a full buffer of 256 asked for 16 becomes (256 + 128 + 1024) & ~1023 = 1024. Growth may
   move the data, so pointers into the buffer do not survive it. */
static int buf_reserve(mp4e_buf* b, size_t n) {
  if (n <= b->cap - b->size) return 1;
  size_t step = b->cap / 2 > n ? b->cap / 2 : n;
  /* Keeps the sum on the next line from wrapping around. */
  if (step > (size_t)-1 / 2 - b->cap) return 0;
  size_t cap = (b->cap + step + 1024) & ~(size_t)1023;
  uint8_t* p = (uint8_t*)realloc(b->data, cap);
  if (!p) return 0;
  b->data = p;
  b->cap = cap;
  return 1;
}

static int buf_init(mp4e_buf* b, size_t cap) {
  b->size = 0;
  b->cap = 0;
  b->data = NULL;
  if (cap == 0) return 1;
  b->data = (uint8_t*)malloc(cap);
  if (!b->data) return 0;
  b->cap = cap;
  return 1;
}

static int buf_append(mp4e_buf* b, const void* p, size_t n) {
  /* Lets callers pass a null pointer with a zero length, as w_esds does for a track without
     decoder data. */
  if (n == 0) return 1;
  if (!buf_reserve(b, n)) return 0;
  memcpy(b->data + b->size, p, n);
  b->size += n;
  return 1;
}

static void buf_free(mp4e_buf* b) {
  free(b->data);
  b->data = NULL;
  b->size = b->cap = 0;
}

static void put_be32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}

typedef struct mp4e_sample {
  uint32_t size;
  uint32_t offset;
  uint32_t duration;
  uint32_t randomAccess;
} mp4e_sample;

typedef struct mp4e_track {
  MP4E_track_desc desc;
  mp4e_buf samples; /* mp4e_sample entries */
  mp4e_buf pending; /* sequential mode: the bytes of the current sample */
  mp4e_buf dsi;     /* 16-bit length + bytes per entry; the SPS list of a video track */
  mp4e_buf pps;
  unsigned dsiCount;
  unsigned ppsCount;
} mp4e_track;

struct MP4E_mux_tag {
  mp4e_buf tracks; /* mp4e_track records */
  int64_t pos;
  int64_t mdatStart;
  /* The bytes the file will hold before its index once every pending sample
   * is written: what the 32-bit limit is checked against. */
  int64_t committed;
  MP4E_write_callback write;
  void* token;
  char* comment;
  int sequential;
  int lastTrack; /* track of the last sample written in place; -1 */
};

static unsigned track_count(const MP4E_mux_t* mux) { return (unsigned)(mux->tracks.size / sizeof(mp4e_track)); }

/* The pointer is good until the next MP4E__add_track, which may move the records. */
static mp4e_track* track_at(MP4E_mux_t* mux, int track) {
  if (track < 0 || (unsigned)track >= track_count(mux)) return NULL;
  return (mp4e_track*)mux->tracks.data + track;
}

static unsigned sample_count(const mp4e_track* t) { return (unsigned)(t->samples.size / sizeof(mp4e_sample)); }

static mp4e_sample* sample_at(mp4e_track* t, unsigned i) { return (mp4e_sample*)t->samples.data + i; }

/* Writes at the end of the file and moves the end on. The sample buffers are reused and the index
   is freed afterwards, so the callback has to consume or copy the bytes before it returns. */
static void emit(MP4E_mux_t* mux, const void* data, size_t n) {
  if (n == 0) return;
  mux->write(mux->pos, data, (int64_t)n, mux->token);
  mux->pos += (int64_t)n;
}

/* Box size 24, major brand "mp42", minor version 0, then the compatible brands "mp42" and "isom". */
static const uint8_t kFtyp[MP4E_FTYP_SIZE] = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'm', 'p', '4', '2',
                                              0, 0, 0, 0,  'm', 'p', '4', '2', 'i', 's', 'o', 'm'};

MP4E_mux_t* MP4E__open(int sequential, void* token, MP4E_write_callback write_callback) {
  if (!write_callback) return NULL;
  MP4E_mux_t* mux = (MP4E_mux_t*)calloc(1, sizeof(MP4E_mux_t));
  if (!mux) return NULL;
  if (!buf_init(&mux->tracks, 256)) {
    free(mux);
    return NULL;
  }
  mux->write = write_callback;
  mux->token = token;
  mux->sequential = sequential;
  mux->lastTrack = -1;
  /* The callback already runs here, before the caller has the muxer's handle, so whatever token
     points to must be ready before the call. */
  emit(mux, kFtyp, sizeof(kFtyp));
  if (!sequential) {
    /* Replaced by the "mdat" header at close. */
    mux->mdatStart = mux->pos;
    /* Only the count of these 8 bytes matters; their content is overwritten. */
    emit(mux, kFtyp, MP4E_MDAT_HEADER);
  }
  /* Starts at 24 in sequential mode and at 32 with the reserved "mdat" header. */
  mux->committed = mux->pos;
  return mux;
}

int MP4E__add_track(MP4E_mux_t* mux, const MP4E_track_desc* desc) {
  /* A zero time scale is refused because track_ms divides by it. */
  if (!mux || !desc || desc->timeScale == 0) return MP4E_ERR_ARG;
  mp4e_track t;
  memset(&t, 0, sizeof(t));
  t.desc = *desc;
  if (!buf_init(&t.samples, 256)) return MP4E_ERR_NOMEM;
  /* The record is copied byte by byte, so the array's copy now owns the samples buffer; it is
     freed here only when the copy could not be stored. */
  if (!buf_append(&mux->tracks, &t, sizeof(t))) {
    buf_free(&t.samples);
    return MP4E_ERR_NOMEM;
  }
  return (int)track_count(mux) - 1;
}

/* Appends a 16-bit-length entry unless an equal one is stored. */
static int add_param(mp4e_buf* list, unsigned* count, unsigned max, const void* data, int length) {
  if (!data || length <= 0 || length > MP4E_MAX_PARAM) return MP4E_ERR_ARG;
  size_t at = 0;
  /* Steps from entry to entry: an entry of 10 bytes at offset 0 puts the next one at 12. */
  while (at + 2 <= list->size) {
    size_t n = ((size_t)list->data[at] << 8) | list->data[at + 1];
    if (n == (size_t)length && at + 2 + n <= list->size && memcmp(list->data + at + 2, data, n) == 0) return MP4E_OK;
    at += 2 + n;
  }
  /* Checked after the search, so repeating a stored entry still succeeds when the list is full. */
  if (*count >= max) return MP4E_ERR_ARG;
  /* Reserving the whole entry first means the two appends cannot fail, and no length is left
     without its bytes. */
  if (!buf_reserve(list, (size_t)length + 2)) return MP4E_ERR_NOMEM;
  uint8_t len[2] = {(uint8_t)(length >> 8), (uint8_t)length};
  buf_append(list, len, 2);
  buf_append(list, data, (size_t)length);
  ++*count;
  return MP4E_OK;
}

int MP4E__set_dsi(MP4E_mux_t* mux, int track, const void* dsi, int length) {
  mp4e_track* t = mux ? track_at(mux, track) : NULL;
  if (!t) return MP4E_ERR_ARG;
  /* A second call is refused even with the same bytes, so callers have to remember that the first
     one succeeded. */
  if (t->dsiCount > 0) return MP4E_ERR_DSI_SET;
  return add_param(&t->dsi, &t->dsiCount, 1, dsi, length);
}

/* The list lives in the dsi buffer, so one track takes either sequence parameter sets or a
   decoder-specific entry, not both. */
int MP4E__set_sps(MP4E_mux_t* mux, int track, const void* sps, int length) {
  mp4e_track* t = mux ? track_at(mux, track) : NULL;
  if (!t) return MP4E_ERR_ARG;
  return add_param(&t->dsi, &t->dsiCount, MP4E_MAX_SPS, sps, length);
}

int MP4E__set_pps(MP4E_mux_t* mux, int track, const void* pps, int length) {
  mp4e_track* t = mux ? track_at(mux, track) : NULL;
  if (!t) return MP4E_ERR_ARG;
  return add_param(&t->pps, &t->ppsCount, MP4E_MAX_PPS, pps, length);
}

/* Sequential mode: the track's current sample goes out in an "mdat" box of
 * its own. Bytes of a track without a sample stay and begin its first. */
static void flush_pending(MP4E_mux_t* mux, mp4e_track* t) {
  unsigned n = sample_count(t);
  if (t->pending.size == 0 || n == 0) return;
  uint8_t header[MP4E_MDAT_HEADER];
  /* A box size counts its own header: a sample of 100 bytes gives 108. */
  put_be32(header, (uint32_t)(t->pending.size + MP4E_MDAT_HEADER));
  memcpy(header + 4, "mdat", 4);
  emit(mux, header, sizeof(header));
  mp4e_sample* last = sample_at(t, n - 1);
  /* Size and offset are settled only now, since continuations may have lengthened the sample and
     other tracks may have written in between. The offset is taken after the header went out, so it
     points at the sample's first byte. */
  last->size = (uint32_t)t->pending.size;
  last->offset = (uint32_t)mux->pos;
  emit(mux, t->pending.data, t->pending.size);
  t->pending.size = 0;
}

/* Starts a sample or, with MP4E_SAMPLE_CONTINUATION, lengthens the track's current one. In
   sequential mode the bytes wait in the track's pending buffer; otherwise they go out at once. */
int MP4E__put_sample(MP4E_mux_t* mux, int track, const void* data, int length, int duration, int kind) {
  if (!mux || !data || length < 0) return MP4E_ERR_ARG;
  mp4e_track* t = track_at(mux, track);
  if (!t) return MP4E_ERR_ARG;
  /* A new sample also pays for its "mdat" header. In sequential mode, from 24, a sample of 100
     bytes and a continuation of 50 give 24 + 108 + 50 = 182, just what the file holds once it is
     flushed. */
  const int64_t need = (int64_t)length + (kind == MP4E_SAMPLE_CONTINUATION ? 0 : MP4E_MDAT_HEADER);
  if (mux->committed + need > MP4E_FILE_LIMIT) return MP4E_ERR_TOO_LARGE;

  if (kind == MP4E_SAMPLE_CONTINUATION) {
    if (mux->sequential) {
      if (!buf_append(&t->pending, data, (size_t)length)) return MP4E_ERR_NOMEM;
      mux->committed += length;
      return MP4E_OK;
    }
    unsigned n = sample_count(t);
    if (n == 0) return MP4E_ERR_NOMEM;
    /* The sample's bytes must stay contiguous in the file. */
    if (mux->lastTrack != track) return MP4E_ERR_ARG;
    sample_at(t, n - 1)->size += (uint32_t)length;
    emit(mux, data, (size_t)length);
    mux->committed = mux->pos;
    return MP4E_OK;
  }

  /* A new sample completes the track's previous one, so that goes out first. Samples of different
     tracks therefore lie in the file in the order they were completed, not begun. */
  if (mux->sequential) flush_pending(mux, t);
  mp4e_sample s;
  /* Final when samples are written in place; in sequential mode flush_pending replaces size and
     offset. */
  s.size = (uint32_t)length;
  s.offset = (uint32_t)mux->pos;
  s.duration = duration ? (uint32_t)duration : t->desc.defaultDuration;
  s.randomAccess = kind == MP4E_SAMPLE_RANDOM_ACCESS;
  /* Stored before any byte is written in place, so running out of memory leaves no bytes in the
     file that the index does not know. */
  if (!buf_append(&t->samples, &s, sizeof(s))) return MP4E_ERR_NOMEM;
  if (mux->sequential) {
    if (!buf_append(&t->pending, data, (size_t)length)) {
      /* Takes the new entry back, or the index would list a sample that has no bytes. The previous
         sample is already written and stays. */
      t->samples.size -= sizeof(s);
      return MP4E_ERR_NOMEM;
    }
    mux->committed += need;
    return MP4E_OK;
  }
  emit(mux, data, (size_t)length);
  mux->lastTrack = track;
  mux->committed = mux->pos;
  return MP4E_OK;
}

int MP4E__set_text_comment(MP4E_mux_t* mux, const char* comment) {
  if (!mux) return MP4E_ERR_ARG;
  char* copy = NULL;
  if (comment) {
    size_t n = strlen(comment) + 1;
    /* The copy is made before the old comment is freed, so a failure keeps the old one. A null
       comment removes it. */
    copy = (char*)malloc(n);
    if (!copy) return MP4E_ERR_NOMEM;
    memcpy(copy, comment, n);
  }
  free(mux->comment);
  mux->comment = copy;
  return MP4E_OK;
}

/* ---- index ---------------------------------------------------------------
 * Boxes go into one growable buffer; a failed growth marks the writer and
 * every later write is dropped, so the index is either whole or refused. */

typedef struct box_writer {
  mp4e_buf* out;
  int ok;
  int depth;
  /* Start offsets of the boxes still open, innermost last. They are offsets and not pointers
     because the buffer moves as it grows. */
  size_t open[MP4E_BOX_DEPTH];
} box_writer;

static void w_bytes(box_writer* w, const void* p, size_t n) {
  if (w->ok && !buf_append(w->out, p, n)) w->ok = 0;
}

static void w_zeros(box_writer* w, size_t n) {
  static const uint8_t zeros[32] = {0};
  while (n > 0) {
    size_t k = n < sizeof(zeros) ? n : sizeof(zeros);
    w_bytes(w, zeros, k);
    n -= k;
  }
}

static void w_u8(box_writer* w, uint32_t v) {
  uint8_t b = (uint8_t)v;
  w_bytes(w, &b, 1);
}

static void w_u16(box_writer* w, uint32_t v) {
  uint8_t b[2] = {(uint8_t)(v >> 8), (uint8_t)v};
  w_bytes(w, b, 2);
}

static void w_u24(box_writer* w, uint32_t v) {
  uint8_t b[3] = {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v};
  w_bytes(w, b, 3);
}

static void w_u32(box_writer* w, uint32_t v) {
  uint8_t b[4];
  put_be32(b, v);
  w_bytes(w, b, 4);
}

/* Writes a zero size that box_close fills in once the content is known, so each open needs its
   close. Depth is counted even after a failed write, which keeps later closes balanced. */
static void box_open(box_writer* w, const char* type) {
  if (w->depth >= MP4E_BOX_DEPTH) {
    w->ok = 0;
    return;
  }
  w->open[w->depth++] = w->out->size;
  w_u32(w, 0);
  w_bytes(w, type, 4);
}

static void full_box_open(box_writer* w, const char* type, uint32_t version, uint32_t flags) {
  box_open(w, type);
  w_u8(w, version);
  w_u24(w, flags);
}

static void box_close(box_writer* w) {
  if (w->depth <= 0) {
    w->ok = 0;
    return;
  }
  size_t start = w->open[--w->depth];
  /* After a failure the recorded start may lie beyond the written data, so nothing is patched. */
  if (w->ok) put_be32(w->out->data + start, (uint32_t)(w->out->size - start));
}

static void w_matrix(box_writer* w) {
  /* The identity transform: 1.0 is 0x00010000 in 16.16 fixed point, and 0x40000000 in the last
     column's 2.30. */
  static const uint32_t unity[9] = {0x00010000, 0, 0, 0, 0x00010000, 0, 0, 0, 0x40000000};
  for (int i = 0; i < 9; ++i) w_u32(w, unity[i]);
}

static uint64_t track_ticks(mp4e_track* t) {
  uint64_t sum = 0;
  for (unsigned i = 0; i < sample_count(t); ++i) sum += sample_at(t, i)->duration;
  return sum;
}

/* Converts the sum, not each sample, so rounding happens once: 3000 ticks at 90000 per second give
   33 ms. */
static uint32_t track_ms(mp4e_track* t) { return (uint32_t)(track_ticks(t) * 1000 / t->desc.timeScale); }

static void w_mvhd(box_writer* w, MP4E_mux_t* mux) {
  mp4e_track* first = track_at(mux, 0);
  full_box_open(w, "mvhd", 0, 0);
  w_u32(w, 0);
  w_u32(w, 0);
  /* Ticks per second of the movie; the durations from track_ms rely on it being 1000. */
  w_u32(w, 1000);
  w_u32(w, first ? track_ms(first) : 0);
  w_u32(w, 0x00010000);
  w_u16(w, 0x0100);
  w_zeros(w, 10);
  w_matrix(w);
  w_zeros(w, 24);
  /* The next free track id, as ids are the track's index plus one. */
  w_u32(w, track_count(mux) + 1);
  box_close(w);
}

static void w_tkhd(box_writer* w, mp4e_track* t, unsigned id) {
  const int video = t->desc.mediaKind == MP4E_KIND_VIDEO;
  /* Flags 7 mark the track as enabled, used in the movie and used in the preview. */
  full_box_open(w, "tkhd", 0, 7);
  w_u32(w, 0);
  w_u32(w, 0);
  w_u32(w, id);
  w_u32(w, 0);
  w_u32(w, track_ms(t));
  w_zeros(w, 8);
  w_u16(w, 0);
  w_u16(w, 0);
  w_u16(w, 0x0100);
  w_u16(w, 0);
  w_matrix(w);
  /* Width and height are 16.16 fixed point: 640 is stored as 640 * 65536 = 41943040. */
  w_u32(w, video ? t->desc.channelsOrWidth * 65536u : 0);
  w_u32(w, video ? t->desc.height * 65536u : 0);
  box_close(w);
}

static void w_mdhd(box_writer* w, mp4e_track* t) {
  const char* l = t->desc.language;
  full_box_open(w, "mdhd", 0, 0);
  w_u32(w, 0);
  w_u32(w, 0);
  w_u32(w, t->desc.timeScale);
  /* In the track's own time scale, unlike the milliseconds of "tkhd". */
  w_u32(w, (uint32_t)track_ticks(t));
  /* Three letters of 5 bits each, 'a' being 1: "und" is 21, 14, 4 and packs to 0x55C4. */
  w_u16(w, ((uint32_t)(l[0] & 31) << 10) | ((uint32_t)(l[1] & 31) << 5) | (uint32_t)(l[2] & 31));
  w_u16(w, 0);
  box_close(w);
}

static void w_hdlr(box_writer* w, const char* type, const char* name, size_t nameBytes) {
  full_box_open(w, "hdlr", 0, 0);
  w_u32(w, 0);
  w_bytes(w, type, 4);
  w_zeros(w, 12);
  /* nameBytes includes the terminating zero, 13 for the 12 letters of "VideoHandler". */
  w_bytes(w, name, nameBytes);
  box_close(w);
}

/* Expandable size of ISO/IEC 14496-1: 7 bits a byte, high bit "more". */
static unsigned size_bytes(uint32_t n) {
  unsigned k = 1;
  /* Stops at four bytes, which hold sizes up to 28 bits. */
  while (n >= 128 && k < 4) {
    n >>= 7;
    ++k;
  }
  return k;
}

static void w_descriptor(box_writer* w, uint32_t tag, uint32_t size) {
  w_u8(w, tag);
  /* Highest 7 bits first: a size of 200 is written as 0x81 0x48. */
  for (unsigned k = size_bytes(size); k > 0; --k) w_u8(w, ((size >> (7 * (k - 1))) & 0x7F) | (k > 1 ? 0x80 : 0));
}

/* The track's single decoder-specific entry, or none. */
static void dsi_entry(const mp4e_track* t, const uint8_t** bytes, uint32_t* length) {
  *bytes = NULL;
  *length = 0;
  /* Too short for a length prefix: the track has no entry, and the caller sees length 0. */
  if (t->dsi.size < 2) return;
  size_t n = ((size_t)t->dsi.data[0] << 8) | t->dsi.data[1];
  if (2 + n > t->dsi.size) return;
  *bytes = t->dsi.data + 2;
  *length = (uint32_t)n;
}

static void w_esds(box_writer* w, mp4e_track* t) {
  const int audio = t->desc.mediaKind == MP4E_KIND_AUDIO;
  const uint8_t* dsi;
  uint32_t dsiLength;
  dsi_entry(t, &dsi, &dsiLength);
  /* The sizes are worked out from the inside out, because each descriptor states its length before
     its content and the length field itself varies. With 2 bytes of decoder data this is 13 + 1 +
     1 + 2 = 17, and the enclosing size 3 + 1 + 1 + 17 = 22. Adding a field below means changing
     these sums. */
  const uint32_t dcdSize = 13 + 1 + size_bytes(dsiLength) + dsiLength;
  const uint32_t esSize = 3 + 1 + size_bytes(dcdSize) + dcdSize;
  full_box_open(w, "esds", 0, 0);
  w_descriptor(w, 0x03, esSize);
  w_u16(w, 0);
  w_u8(w, 0);
  w_descriptor(w, 0x04, dcdSize);
  w_u8(w, audio ? 0x40 : 0xD0);
  w_u8(w, audio ? 0x14 : 0x80);
  w_u24(w, 768u * t->desc.channelsOrWidth);
  w_u32(w, 0);
  w_u32(w, 0);
  w_descriptor(w, 0x05, dsiLength);
  w_bytes(w, dsi, dsiLength);
  box_close(w);
}

static void w_avcc(box_writer* w, mp4e_track* t) {
  /* Profile, compatibility and level come from the first SPS after its
   * header byte; a track without a whole one writes zeros there. */
  uint8_t plc[3] = {0, 0, 0};
  if (t->dsi.size >= 2) {
    size_t n = ((size_t)t->dsi.data[0] << 8) | t->dsi.data[1];
    /* Index 3 skips the 16-bit length and the header byte; the bounds stop at the end of a short
       entry. */
    for (size_t i = 0; i < 3 && i + 1 < n && 3 + i < t->dsi.size; ++i) plc[i] = t->dsi.data[3 + i];
  }
  box_open(w, "avcC");
  w_u8(w, 1);
  w_bytes(w, plc, 3);
  /* The low two bits, 3, declare 4-byte lengths before each NAL unit, so the samples given to a
     video track must be in that form and not carry start codes. */
  w_u8(w, 0xFF);
  /* The upper three bits are reserved ones; MP4E_MAX_SPS keeps the count within the lower five. */
  w_u8(w, 0xE0 | t->dsiCount);
  /* The list is stored in the form this box needs, 16-bit length before each entry, so it is
     copied as a whole. */
  w_bytes(w, t->dsi.data, t->dsi.size);
  w_u8(w, t->ppsCount);
  w_bytes(w, t->pps.data, t->pps.size);
  box_close(w);
}

static void w_sample_entry(box_writer* w, mp4e_track* t) {
  switch (t->desc.mediaKind) {
    case MP4E_KIND_VIDEO:
      box_open(w, "avc1");
      w_zeros(w, 6);
      /* Here and in the other entries the 1 selects the single "dref" entry written by w_trak. */
      w_u16(w, 1);
      w_zeros(w, 16);
      w_u16(w, t->desc.channelsOrWidth);
      w_u16(w, t->desc.height);
      /* 72 dots per inch in 16.16 fixed point. */
      w_u32(w, 0x00480000);
      w_u32(w, 0x00480000);
      w_u32(w, 0);
      w_u16(w, 1);
      w_zeros(w, 32);
      w_u16(w, 0x0018);
      w_u16(w, 0xFFFF);
      w_avcc(w, t);
      box_close(w);
      break;
    case MP4E_KIND_AUDIO:
      box_open(w, "mp4a");
      w_zeros(w, 6);
      w_u16(w, 1);
      w_zeros(w, 8);
      w_u16(w, t->desc.channelsOrWidth);
      w_u16(w, 16);
      w_u32(w, 0);
      /* The sample rate in 16.16 fixed point; 48000 fits its 16 integer bits. */
      w_u32(w, (t->desc.timeScale & 0xFFFF) << 16);
      w_esds(w, t);
      box_close(w);
      break;
    default:
      box_open(w, "mp4s");
      w_zeros(w, 6);
      w_u16(w, 1);
      w_esds(w, t);
      box_close(w);
      break;
  }
}

static void w_stbl(box_writer* w, mp4e_track* t) {
  const unsigned n = sample_count(t);
  box_open(w, "stbl");

  full_box_open(w, "stsd", 0, 0);
  w_u32(w, 1);
  w_sample_entry(w, t);
  box_close(w);

  full_box_open(w, "stts", 0, 0);
  size_t countAt = w->out->size;
  /* The number of runs is known only after the loop, which is why its place is filled in later. */
  w_u32(w, 0);
  uint32_t runs = 0;
  /* Neighbouring samples of equal duration share an entry: 3000, 3000, 2700 become (2, 3000) and
     (1, 2700). */
  for (unsigned i = 0; i < n;) {
    unsigned j = i + 1;
    while (j < n && sample_at(t, j)->duration == sample_at(t, i)->duration) ++j;
    w_u32(w, j - i);
    w_u32(w, sample_at(t, i)->duration);
    ++runs;
    i = j;
  }
  if (w->ok) put_be32(w->out->data + countAt, runs);
  box_close(w);

  full_box_open(w, "stsc", 0, 0);
  /* One rule for the whole track: from chunk 1 on, one sample per chunk, using sample description
     1. That is why "stco" below can list one offset per sample. */
  w_u32(w, 1);
  w_u32(w, 1);
  w_u32(w, 1);
  w_u32(w, 1);
  box_close(w);

  full_box_open(w, "stsz", 0, 0);
  /* Zero says that the sizes differ and follow one by one. */
  w_u32(w, 0);
  w_u32(w, n);
  for (unsigned i = 0; i < n; ++i) w_u32(w, sample_at(t, i)->size);
  box_close(w);

  full_box_open(w, "stco", 0, 0);
  w_u32(w, n);
  /* These entries are 32-bit, which is what MP4E_FILE_LIMIT protects. */
  for (unsigned i = 0; i < n; ++i) w_u32(w, sample_at(t, i)->offset);
  box_close(w);

  unsigned sync = 0;
  for (unsigned i = 0; i < n; ++i) sync += sample_at(t, i)->randomAccess ? 1 : 0;
  /* Without "stss" a reader takes every sample as a random access point, so the box is left out
     when that is true, as for AAC tracks. */
  if (sync != n) {
    full_box_open(w, "stss", 0, 0);
    w_u32(w, sync);
    for (unsigned i = 0; i < n; ++i) {
      /* Sample numbers start at 1. */
      if (sample_at(t, i)->randomAccess) w_u32(w, i + 1);
    }
    box_close(w);
  }
  box_close(w);
}

static void w_trak(box_writer* w, mp4e_track* t, unsigned id) {
  box_open(w, "trak");
  w_tkhd(w, t, id);
  box_open(w, "mdia");
  w_mdhd(w, t);
  switch (t->desc.mediaKind) {
    case MP4E_KIND_VIDEO:
      w_hdlr(w, "vide", "VideoHandler", 13);
      break;
    case MP4E_KIND_AUDIO:
      w_hdlr(w, "soun", "SoundHandler", 13);
      break;
    default:
      w_hdlr(w, "gesm", "\0\0\0", 4);
      break;
  }
  box_open(w, "minf");
  if (t->desc.mediaKind == MP4E_KIND_VIDEO) {
    full_box_open(w, "vmhd", 0, 1);
    w_zeros(w, 8);
    box_close(w);
  } else if (t->desc.mediaKind == MP4E_KIND_AUDIO) {
    full_box_open(w, "smhd", 0, 0);
    w_zeros(w, 4);
    box_close(w);
  }
  box_open(w, "dinf");
  full_box_open(w, "dref", 0, 0);
  w_u32(w, 1);
  /* Flag 1 says the media is in this same file, so no address follows. */
  full_box_open(w, "url ", 0, 1);
  box_close(w);
  box_close(w);
  box_close(w);
  w_stbl(w, t);
  box_close(w);
  box_close(w);
  box_close(w);
}

static void w_udta(box_writer* w, const char* comment) {
  box_open(w, "udta");
  full_box_open(w, "meta", 0, 0);
  full_box_open(w, "hdlr", 0, 0);
  w_u32(w, 0);
  /* This handler type tells readers to expect the "ilst" list; the 16 zeros after it are 12
     reserved bytes and an empty name. */
  w_bytes(w, "mdir", 4);
  w_zeros(w, 16);
  box_close(w);
  box_open(w, "ilst");
  /* The literal is split because a hex escape takes in all hex digits that follow, and the 'c' of
     "cmt" is one. */
  box_open(w, "\xA9" "cmt");
  box_open(w, "data");
  /* Type 1 marks the value as UTF-8 text; the next field is the locale. */
  w_u32(w, 1);
  w_u32(w, 0);
  w_bytes(w, comment, strlen(comment) + 1);
  box_close(w);
  box_close(w);
  box_close(w);
  box_close(w);
  box_close(w);
}

static void free_mux(MP4E_mux_t* mux) {
  /* Each track's buffers go before the array, which holds the only pointers to them. */
  for (unsigned i = 0; i < track_count(mux); ++i) {
    mp4e_track* t = track_at(mux, (int)i);
    buf_free(&t->samples);
    buf_free(&t->pending);
    buf_free(&t->dsi);
    buf_free(&t->pps);
  }
  buf_free(&mux->tracks);
  free(mux->comment);
  free(mux);
}

/* Frees the muxer on success and on failure alike, so the handle is dead after any call with one. */
int MP4E__close(MP4E_mux_t* mux) {
  if (!mux) return MP4E_ERR_ARG;
  const unsigned tracks = track_count(mux);
  if (mux->sequential) {
    /* Has to come before the index is built, as it settles the last samples' sizes and offsets. */
    for (unsigned i = 0; i < tracks; ++i) flush_pending(mux, track_at(mux, (int)i));
  }
  /* Just a starting capacity; the buffer grows if it falls short. Below, 16 bytes per sample and
     half again make 24, while the tables need at most 8 + 4 + 4 + 4 = 20. */
  size_t estimate = mux->comment ? strlen(mux->comment) + 384 : 256;
  for (unsigned i = 0; i < tracks; ++i) {
    mp4e_track* t = track_at(mux, (int)i);
    /* The kind is not checked when the track is added, so a bad one shows up here, after the
       samples have gone out. */
    if (t->desc.mediaKind < MP4E_KIND_AUDIO || t->desc.mediaKind > MP4E_KIND_PRIVATE) {
      free_mux(mux);
      return MP4E_ERR_ARG;
    }
    estimate += t->samples.size + t->samples.size / 2 + t->dsi.size + t->pps.size + 512;
  }

  /* The index is completed in memory first, so a failure never puts part of it in the file. */
  mp4e_buf moov;
  if (!buf_init(&moov, estimate)) {
    free_mux(mux);
    return MP4E_ERR_NOMEM;
  }
  box_writer w;
  memset(&w, 0, sizeof(w));
  w.out = &moov;
  w.ok = 1;
  box_open(&w, "moov");
  w_mvhd(&w, mux);
  for (unsigned i = 0; i < tracks; ++i) {
    mp4e_track* t = track_at(mux, (int)i);
    /* Tracks without samples are skipped but keep their number: with an empty track 0, track 1
       still gets id 2. */
    if (sample_count(t) > 0) w_trak(&w, t, i + 1);
  }
  if (mux->comment) w_udta(&w, mux->comment);
  box_close(&w);
  if (!w.ok || w.depth != 0) {
    buf_free(&moov);
    free_mux(mux);
    return MP4E_ERR_NOMEM;
  }

  if (!mux->sequential) {
    uint8_t header[MP4E_MDAT_HEADER];
    /* Needs the end of the samples, so it comes before the index moves pos: samples ending at 1032
       with the box at 24 give 1008, header included. This is the one write that goes back in the
       file. */
    put_be32(header, (uint32_t)(mux->pos - mux->mdatStart));
    memcpy(header + 4, "mdat", 4);
    mux->write(mux->mdatStart, header, sizeof(header), mux->token);
  }
  emit(mux, moov.data, moov.size);
  buf_free(&moov);
  free_mux(mux);
  return MP4E_OK;
}
