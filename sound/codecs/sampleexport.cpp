// The export dispatcher, its wrappers and the size prediction, all through
// the representation's row; a row without an exporter (none exists) fails
// with the dispatcher's own message.
#include "sound/codecs/sampleexport.h"

#include <cstring>

#include "sound/codecs/samplereps.h"
#include "support/gmem.h"

// Turns a range of a timbre's tracks into encoded bytes in a file or memory block, with the row of
// its samplerep supplying the exporter and the size functions. The public wrappers build a sink,
// pass it to dispatchexport, which checks the range and calls the exporter, and then look at the
// sink's lost flag. Capacity is settled before a block is allocated or its end is set, so both
// must come from the same calculation. Here a row's worstcase takes precedence over the predicted
// size.
int32_t exportcapacity(int32_t count, int samplerep, int tracks) {
    const SAMPLEREPROW* row = samplereprow(samplerep);
    if (!row || !row->worstcase || count < 0 || tracks < 1) return exportsize(count, samplerep, tracks);
    int64_t worst = row->worstcase(count, tracks);
    if (worst > INT32_MAX) {
        VORAL_reporterror("The exported samples would exceed the largest memory block.");
        return 0;
    }
    return static_cast<int32_t>(worst);
}

static int32_t dispatchexport(exportsink* sink, int32_t start, int32_t count, int32_t options,
                              SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS],
                              const STIMBRE* timbre) {
    // Comes before the row lookup, so an empty export succeeds even for an unknown samplerep.
    if (count == 0) return 1;
    const SAMPLEREPROW* row = samplereprow(timbre->samplerep);
    if (!row) {
        VORAL_reporterror("Unsupported samplerep in export samples.");
        return 0;
    }
    // The exporters walk every track's buffer over the whole range.
    int numchannels = timbre->numchannels;
    // The sum is formed in 64 bits, as start and count near the 32-bit limit would wrap and pass
    // the test.
    bool usable = numchannels >= 1 && numchannels <= VORAL_MAXTRACKS && start >= 0 && count > 0 &&
                  int64_t(start) + count <= timbre->numsamples;
    // The usable test guards the index too: a channel count out of range never reaches the array.
    for (int t = 0; usable && t < numchannels; ++t) usable = timbre->samples[t] != nullptr;
    if (!usable) {
        VORAL_reporterror("The samples to export lie outside the timbre's sample data.");
        return 0;
    }
    int32_t last = start + count - 1;
    // A row marked EXPORTTO_FILES is refused for a memory sink, and so is a timbre with more
    // tracks than the exporter handles.
    if (row->exporter && numchannels <= row->exporttracks && (sink->file || row->exportto != EXPORTTO_FILES))
        return row->exporter(sink, start, last, offsets, states, options, timbre);
    VORAL_reporterror("Unsupported sample format in isexportsamples.");
    return 0;
}

// Tells only that an exporter exists; track limit and file-only rows are decided at the export
// itself.
int VORAL_hasexporter(int samplerep) {
    const SAMPLEREPROW* row = samplereprow(samplerep);
    return row && row->exporter;
}

int32_t isexportsamples(GFILE* file, uint8_t* memory, int32_t start, int32_t count, int32_t options,
                        SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre) {
    exportsink sink = {file, memory, nullptr, 0};
    if (!file) {
        // The memory block has the room exportcapacity gives for the range.
        int32_t size = count > 0 ? exportcapacity(count, timbre->samplerep, timbre->numchannels) : 0;
        if (count > 0 && size == 0) return 0;
        // With end equal to a null cursor the room is 0, so putexport marks the bytes lost instead
        // of writing.
        sink.end = memory ? memory + size : memory;  // no block: no room
    }
    int32_t result = dispatchexport(&sink, start, count, options, states, offsets, timbre);
    // A result of 0 already has its own error message, which must not be replaced.
    if (result != 0 && sink.lost) {
        VORAL_reporterror(file ? "Couldn't write exported samples to file stream."
                               : "Exported samples overran their memory block.");
        return 0;
    }
    return result;
}

int32_t exportsamples(GFILE* file, int32_t start, int32_t count, int32_t options, SCOMPSTATE* states[VORAL_MAXTRACKS],
                      int32_t offsets[VORAL_MAXTRACKS], const SINFO* sinfo) {
    int32_t result = isexportsamples(file, nullptr, start, count, options, states, offsets, &sinfo->timbre[0]);
    return result == -1 ? 1 : result;
}

int exporttoblock(uint8_t* memory, int32_t capacity, int32_t start, int32_t count, int32_t options,
                  SCOMPSTATE* states[VORAL_MAXTRACKS], int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre,
                  int32_t* produced) {
    // A negative capacity counts as no room, which keeps end from lying before the block's start.
    exportsink sink = {nullptr, memory, memory + (capacity > 0 ? capacity : 0), 0};
    *produced = 0;
    if (dispatchexport(&sink, start, count, options, states, offsets, timbre) == 0) return 0;
    // The block may already hold part of the output here, while *produced stays 0.
    if (sink.lost) {
        VORAL_reporterror("Exported samples overran their memory block.");
        return 0;
    }
    *produced = int32_t(sink.cursor - memory);
    return 1;
}

int32_t exporttomemory(uint8_t** block, int32_t count, int32_t options, SCOMPSTATE* states[VORAL_MAXTRACKS],
                       int32_t offsets[VORAL_MAXTRACKS], const STIMBRE* timbre) {
    int32_t size = exportcapacity(count, timbre->samplerep, timbre->numchannels);
    if (size == 0) return 0;
    uint8_t* memory = static_cast<uint8_t*>(galloc(size));
    if (!memory) {
        VORAL_reporterror("Couldn't allocate memory for audio samples.");
        return 0;
    }
    // The sink's end is computed there from the same count, samplerep and tracks, so it matches
    // the block allocated here.
    int32_t result = isexportsamples(nullptr, memory, 0, count, options, states, offsets, timbre);
    if (result == 0) {
        gfree(memory);
        return 0;
    }
    // With -1 the capacity itself is returned as the size. An exporter whose row has a worstcase
    // above its predicted size therefore has to return a byte count.
    if (result == -1 || result == size) {
        *block = memory;
        return size;
    }
    // The exporter said how many bytes it produced: hand out a block of
    // exactly that size when one can be had.
    uint8_t* exact = static_cast<uint8_t*>(galloc(result));
    // Failing to get the smaller block is no error: the larger one is handed out, with the result
    // still giving the bytes in use.
    if (!exact) {
        *block = memory;
        return result;
    }
    memcpy(exact, memory, size_t(result));
    gfree(memory);
    *block = exact;
    return result;
}

int32_t exportsize(int32_t count, int samplerep, int tracks) {
    const SAMPLEREPROW* row = samplereprow(samplerep);
    if (!row || !row->predictsize) {
        VORAL_reporterror("Unsupported compression type in memory exporter.");
        return 0;
    }
    int64_t size = row->predictsize(count, tracks);
    // Checked while still 64 bits wide, because the cast below would turn an oversized prediction
    // into a wrong but plausible size.
    if (size < 0 || size > INT32_MAX) {
        VORAL_reporterror("The exported samples would exceed the largest memory block.");
        return 0;
    }
    return int32_t(size);
}
