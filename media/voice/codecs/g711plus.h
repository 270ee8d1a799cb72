/* G.711 encoder with noise feedback: ordinary G.711 bytes that any decoder
 * plays, with the quantisation noise shaped by a 4th-order filter derived
 * backwards from the already reconstructed signal (nothing is transmitted),
 * and near-silent blocks coded as exact silence.
 *
 * One state per channel, owned by the caller (alloc/free); not thread-safe:
 * one encoding thread per state. Samples are consumed in blocks of 40; a
 * partial block stays in the state until the next call. */
#ifndef MEDIA_VOICE_CODECS_G711PLUS_H_
#define MEDIA_VOICE_CODECS_G711PLUS_H_

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define G711PLUS_BLOCK 40
#define G711PLUS_STATE_BYTES 272

typedef struct g711plus_enc_state g711plus_enc_state;

/* A reset state, or null when memory is short. */
g711plus_enc_state* g711plus_enc_alloc(void);
void g711plus_enc_free(g711plus_enc_state* st);   /* null accepted */
void g711plus_enc_reset(g711plus_enc_state* st);  /* null accepted */

/* law: 'u' (mu-law) or 'a' (A-law). Writes 40 codes to out for every
 * complete block; returns the number of codes written (0 for a null state,
 * a null or negative input, or an unknown law). out must hold
 * ((buffered + count) / 40) * 40 bytes. */
int g711plus_enc_encode(g711plus_enc_state* st, int law, const int16_t* samples, int count, uint8_t* out);

#ifdef __cplusplus
}
#endif

#endif /* MEDIA_VOICE_CODECS_G711PLUS_H_ */
