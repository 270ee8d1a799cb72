/* Bit writer and CAVLC residual coding. */
#include <arpa/inet.h>
#include <stdlib.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "h264e_internal.h"
#include "h264e_vlc_tables.h"

void h264e_bs_init_bits_sse2(h264e_bs_t* bs, void* buffer) {
  bs->p = bs->start = (uint32_t*)buffer;
  bs->acc = 0;
  bs->free = 32;
}

void h264e_bs_put_bits_sse2(h264e_bs_t* bs, int n, uint32_t value) {
  if (n <= 0) return;
  if (n < bs->free) {
    bs->acc = (bs->acc << n) | value;
    bs->free -= n;
    return;
  }
  /* Fill the word, store it, keep the rest. */
  int rest = n - bs->free;
  uint32_t word = bs->free == 32 ? 0 : bs->acc << bs->free;
  word |= rest ? value >> rest : value;
  *bs->p++ = htonl(word);
  bs->acc = rest ? value & ((1u << rest) - 1) : 0;
  bs->free = 32 - rest;
}

void h264e_bs_put_golomb_sse2(h264e_bs_t* bs, uint32_t v) {
  uint32_t x = v + 1;
  int len = 0;
  while ((x >> len) > 1) len++;
  /* len zeros, then x in len + 1 bits */
  if (len + 1 + len <= 32) {
    h264e_bs_put_bits_sse2(bs, 2 * len + 1, x);
  } else {
    h264e_bs_put_bits_sse2(bs, len, 0);
    h264e_bs_put_bits_sse2(bs, len + 1, x);
  }
}

void h264e_bs_put_sgolomb_sse2(h264e_bs_t* bs, int v) {
  uint32_t code = v > 0 ? 2u * (uint32_t)v - 1u : 2u * (uint32_t)(-(int64_t)v);
  h264e_bs_put_golomb_sse2(bs, code);
}

int h264e_bs_get_pos_bits_sse2(const h264e_bs_t* bs) {
  return (int)(bs->p - bs->start) * 32 + (32 - bs->free);
}

int h264e_bs_byte_align_sse2(h264e_bs_t* bs) {
  int pad = (32 - bs->free) & 7;
  if (pad) h264e_bs_put_bits_sse2(bs, 8 - pad, 0);
  return h264e_bs_get_pos_bits_sse2(bs);
}

void h264e_bs_flush_sse2(h264e_bs_t* bs) {
  if (bs->free < 32) *bs->p = htonl(bs->acc << bs->free);
}

static void put_code(h264e_bs_t* bs, const h264e_vlc_t* c) { h264e_bs_put_bits_sse2(bs, c->len, c->code); }

/* level_prefix zeros and a one, then the suffix. */
static void put_level(h264e_bs_t* bs, int level_code, int suffix_len) {
  int prefix, suffix_bits, suffix;
  if (suffix_len == 0) {
    if (level_code < 14) {
      prefix = level_code, suffix_bits = 0, suffix = 0;
    } else if (level_code < 30) {
      prefix = 14, suffix_bits = 4, suffix = level_code - 14;
    } else {
      prefix = 15, suffix_bits = 12, suffix = level_code - 30;
    }
  } else if (level_code < (15 << suffix_len)) {
    prefix = level_code >> suffix_len;
    suffix_bits = suffix_len;
    suffix = level_code & ((1 << suffix_len) - 1);
  } else {
    prefix = 15, suffix_bits = 12, suffix = level_code - (15 << suffix_len);
  }
  /* 8-bit pictures never need a longer escape: the largest level the
   * quantiser makes codes with a 12-bit suffix. */
  if (suffix > 4095) suffix = 4095;
  h264e_bs_put_bits_sse2(bs, prefix + 1, 1);
  h264e_bs_put_bits_sse2(bs, suffix_bits, (uint32_t)suffix);
}

/* Bit i set when levels[i] is not zero (n is 4, 15 or 16; the vector
 * loads stay inside the n values). */
static unsigned nonzero_mask(const int16_t* levels, int n) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  if (n >= 8) {
    __m128i lo = _mm_loadu_si128((const __m128i*)levels);
    __m128i hi = _mm_loadu_si128((const __m128i*)(levels + n - 8));
    __m128i e = _mm_packs_epi16(_mm_cmpeq_epi16(lo, z), _mm_cmpeq_epi16(hi, z));
    unsigned zero = (unsigned)_mm_movemask_epi8(e);
    /* the upper eight start at n - 8 */
    unsigned m = (~zero & 0xFFu) | ((~zero >> 8) & 0xFFu) << (n - 8);
    return m & ((1u << n) - 1);
  }
#endif
  unsigned m = 0;
  for (int i = 0; i < n; i++) m |= (unsigned)(levels[i] != 0) << i;
  return m;
}

/* Set bits of a 16-bit mask, in a few register operations: without a
 * population-count instruction in the baseline the builtin is a library
 * call. */
static int bit_count16(unsigned m) {
  m = m - ((m >> 1) & 0x5555u);
  m = (m & 0x3333u) + ((m >> 2) & 0x3333u);
  m = (m + (m >> 4)) & 0x0F0Fu;
  return (int)((m + (m >> 8)) & 0x1Fu);
}

int h264e_count_levels(const int16_t* levels, int from) {
  return bit_count16(nonzero_mask(levels, 16) >> from);
}

int h264e_vlc_encode_sse2(h264e_bs_t* bs, const int16_t* levels, int n, int nc) {
  /* one bit per non-zero level, walked from the highest frequency down */
  unsigned m = nonzero_mask(levels, n);
  int tab = nc < 0 ? 4 : nc < 2 ? 0 : nc < 4 ? 1 : nc < 8 ? 2 : 3;
  if (!m) {
    put_code(bs, &h264e_g_coeff_token[tab][0][0]);
    return 0;
  }
  const int total = bit_count16(m), last = 31 - __builtin_clz(m);
  const int zeros = last + 1 - total;
  /* Non-zero levels from the highest frequency down, with the zero runs
   * below each. */
  int lev[16], run[16], k = 0;
  while (m) {
    int i = 31 - __builtin_clz(m);
    m &= ~(1u << i);
    int below = m ? 31 - __builtin_clz(m) : -1;
    lev[k] = levels[i];
    run[k] = i - below - 1;
    k++;
  }
  int t1 = 0;
  while (t1 < 3 && t1 < total && abs(lev[t1]) == 1) t1++;

  put_code(bs, &h264e_g_coeff_token[tab][total][t1]);
  for (int i = 0; i < t1; i++) h264e_bs_put_bits_sse2(bs, 1, lev[i] < 0);

  int suffix_len = (total > 10 && t1 < 3) ? 1 : 0;
  for (int i = t1; i < total; i++) {
    int v = lev[i];
    int code = v > 0 ? 2 * v - 2 : -2 * v - 1;
    if (i == t1 && t1 < 3) code -= 2;
    put_level(bs, code, suffix_len);
    if (suffix_len == 0) suffix_len = 1;
    if (abs(v) > (3 << (suffix_len - 1)) && suffix_len < 6) suffix_len++;
  }

  if (total < n) {
    if (n == 4) put_code(bs, &h264e_g_total_zeros_cr_2x2[total][zeros]);
    else put_code(bs, &h264e_g_total_zeros[total][zeros]);
  }
  int left = zeros;
  for (int i = 0; i < total - 1 && left > 0; i++) {
    put_code(bs, &h264e_g_run_before[left > 6 ? 6 : left - 1][run[i]]);
    left -= run[i];
  }
  return total;
}
