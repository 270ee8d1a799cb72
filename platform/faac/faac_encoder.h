/* AAC encoder entry points in the shape the MP4 recorder calls (open,
 * configuration get and set, encode, decoder-specific information, close),
 * served by libavcodec's native AAC encoder.
 *
 * One handle belongs to one thread at a time; nothing is shared between
 * handles. Input is 16-bit PCM, interleaved when there are two channels.
 * Output frames are raw AAC (no ADTS header) and lag the input by the
 * encoder's priming of one frame: the first calls return 0 bytes. */
#ifndef PLATFORM_FAAC_FAAC_ENCODER_H_
#define PLATFORM_FAAC_FAAC_ENCODER_H_

#ifdef __cplusplus
extern "C" {
#endif

/* Constants, not macros: short names such as LOW must not rewrite other
 * headers' code. */
enum { MPEG4 = 0, MPEG2 = 1 };
enum { LOW = 2 };
enum { RAW_STREAM = 0, ADTS_STREAM = 1 };
enum { FAAC_INPUT_16BIT = 1 };

typedef void* faacEncHandle;

typedef struct faacEncConfiguration {
  unsigned int mpegVersion;   /* MPEG4 only */
  unsigned int aacObjectType; /* LOW only */
  unsigned int allowMidside;
  unsigned int useLfe; /* must be 0 */
  unsigned int useTns;
  unsigned long bitRate; /* bits per second and channel */
  unsigned int bandWidth; /* 0: the encoder's choice */
  unsigned int outputFormat; /* RAW_STREAM only */
  unsigned int inputFormat;  /* FAAC_INPUT_16BIT only */
} faacEncConfiguration, *faacEncConfigurationPtr;

/* Null for an unsupported rate or channel count (1 or 2). *inputSamples is
 * the number of samples (all channels) one encode call takes, and
 * *maxOutputBytes the largest frame it can return. */
faacEncHandle faacEncOpen(unsigned long sampleRate, unsigned int numChannels, unsigned long* inputSamples,
                          unsigned long* maxOutputBytes);

faacEncConfigurationPtr faacEncGetCurrentConfiguration(faacEncHandle handle);

/* 1 when taken, 0 when refused (an option the encoder does not offer). */
int faacEncSetConfiguration(faacEncHandle handle, faacEncConfigurationPtr config);

/* Encodes samplesInput samples (the 16-bit input format reads inputBuffer
 * as 16-bit samples) and returns the bytes written, 0 while the encoder is
 * priming or has nothing, -1 on an error or a bufferSize too small for the
 * frame. Fewer samples than a frame are padded with silence. */
int faacEncEncode(faacEncHandle handle, int* inputBuffer, unsigned int samplesInput, unsigned char* outputBuffer,
                  unsigned int bufferSize);

/* The AudioSpecificConfig in a buffer the caller frees with free(); 0 on
 * success, -1 before the configuration is taken or without memory. */
int faacEncGetDecoderSpecificInfo(faacEncHandle handle, unsigned char** buffer, unsigned long* size);

int faacEncClose(faacEncHandle handle);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_FAAC_FAAC_ENCODER_H_ */
