// Readers of uncompressed PCM sample data, rows of the import dispatcher.
#pragma once
#include "sound/codecs/samplecodec.h"

// Interleaved: one frame after another, one value per track in track order.
SAMPLEREADFN readinterleaved16le;
SAMPLEREADFN readinterleaved16be;
SAMPLEREADFN readinterleaveds8;
SAMPLEREADFN readinterleavedu8;

// Block: each track's values as one run.
SAMPLEREADFN readblock16be;
SAMPLEREADFN readblock16le;
SAMPLEREADFN readblocks8;

// Stored forms that have no sample representation of their own: the Wave
// and AIFF modules read them straight into 16-bit track buffers.
enum PCMFORM {
    PCMFORM_S24LE = 1,
    PCMFORM_S24BE,
    PCMFORM_S32LE,
    PCMFORM_S32BE,
    PCMFORM_F32LE,
    PCMFORM_F32BE,
    PCMFORM_F64LE,
    PCMFORM_F64BE,
    PCMFORM_ULAW,
    PCMFORM_ALAW,
};

// Bytes of one value of a form, 0 for no form; its name for messages and
// info ("24-bit PCM"), or null.
int pcmformbytes(int form);
const char* pcmformname(int form);

// Interleaved frames first..last of `form` from the file's position into
// buffers[0..numchannels-1], with the progress reports of the interleaved
// readers. 1, or 0 with "Couldn't read N-bit samples from file.".
int readpcmform(GFILE* file, int form, int32_t first, int32_t last, int numchannels, int16_t* buffers[VORAL_MAXTRACKS]);

// One value: a float sample (1.0 full scale) as FFmpeg reduces it, and the
// G.711 expansions.
int16_t pcmfloatto16(double x);
int16_t pcmulawto16(uint8_t code);
int16_t pcmalawto16(uint8_t code);
