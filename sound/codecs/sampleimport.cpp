// The import dispatcher: the reader of the representation's row. A row
// without a reader (none exists) fails with the dispatcher's own message,
// never silently.
#include "sound/codecs/sampleimport.h"

#include "sound/codecs/samplereps.h"

namespace {

const char* const unsupportedformat = "Unsupported sample import format.";

}  // namespace

int importsamples(GFILE* file, int32_t positions[VORAL_MAXTRACKS], int32_t startframe, int32_t start, int32_t count,
                  int numchannels, int samplerep, SCOMPSTATE* states[VORAL_MAXTRACKS],
                  int16_t* buffers[VORAL_MAXTRACKS]) {
    if (startframe != 0) {
        int64_t bytesperframe;
        if (samplerep == SREP_S16B_INT) {
            bytesperframe = int64_t(numchannels) * 2;
        } else if (samplerep == SREP_S8_INT) {
            bytesperframe = numchannels;
        } else {
            VORAL_reporterror("Unsupported sample representation for computing startframedisk.");
            return 0;
        }
        int64_t advanced = positions[0] + int64_t(startframe) * bytesperframe;
        if (advanced < 0 || advanced > INT32_MAX) {
            VORAL_reporterror(samplerep == SREP_S8_INT ? "Couldn't read 8-bit samples from file."
                                                       : "Couldn't read 16-bit samples from file.");
            return 0;
        }
        positions[0] = int32_t(advanced);
    }

    gseek(file, positions[0]);

    // A range outside what 32-bit frame indexes can address, or more
    // tracks than a timbre holds, would send a reader outside its buffers.
    const SAMPLEREPROW* row = samplereprow(samplerep);
    if (!row || !row->reader || numchannels < 1 || numchannels > row->readtracks || start < 0 || count < 0 ||
        int64_t(start) + count > INT32_MAX) {
        VORAL_reporterror(unsupportedformat);
        return 0;
    }
    int32_t last = start + count - 1;
    return row->reader(file, positions, start, last, numchannels, states, buffers);
}
