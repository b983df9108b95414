// voral extract: a LUM bank, patch or stream taken apart into one 16-bit
// Wave file a timbre, the stored sample data beside them, and a manifest
// of everything else, so that `voral build` can put it back together.
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#ifdef _WIN32
#include <direct.h>
#endif

#include "frontend/voral/commands.h"
#include "frontend/voral/manifest.h"
#include "frontend/voral/names.h"
#include "frontend/voral/progress.h"
#include "sound/formats/lum/patchreader.h"
#include "sound/formats/lum/streamcontainer.h"
#include "sound/formats/wave.h"
#include "support/consoletext.h"
#include "support/gmem.h"
#include "support/widepath.h"

namespace {

// The result of the create call is ignored; what counts is whether a folder stands at the path
// afterwards. A folder that was there already is therefore accepted, and a plain file of that name
// is refused. Just the last part of the path is created, so its parent has to exist.
bool makefolder(const std::string& path) {
#ifdef _WIN32
    _wmkdir(utf8towide(path).c_str());
#else
    mkdir(path.c_str(), 0777);
#endif
    unsigned mode = 0;
    return pathmode(path.c_str(), mode) && S_ISDIR(mode);
}

// One timbre as a 16-bit Wave file, its loop in a sampler chunk.
bool writewavefile(const std::string& path, const STIMBRE& timbre) {
    SINFO* sinfo = (SINFO*)galloc(int32_t(sizeof(SINFO)));
    if (!sinfo) {
        consolefprintf(stderr, "voral: %s: not enough memory\n", path.c_str());
        return false;
    }
    VORAL_initsinfo(sinfo);
    STIMBRE* wave = &sinfo->timbre[0];
    wave->numchannels = timbre.numchannels;
    wave->samplerate = timbre.samplerate;
    wave->numsamples = timbre.numsamples;
    // The samples are described as 16-bit whatever timbre.samplerep says, so they must have been
    // decoded before this is called. The stored representation is kept apart, in storedsamplerep.
    wave->samplerep = SREP_S16L_INT;
    memcpy(wave->samples, timbre.samples, sizeof wave->samples);  // lent, not owned
    GFILE* file = gwopen(path.c_str());
    SINSTANCE* instance = nullptr;
    bool ok = file && VORAL_create(file, &instance, VORAL_FMT_WAVE) > 0;
    ok = ok && VORAL_write(instance, sinfo, 0);
    // The writer is closed before the loop is appended, because waveappendloop works on the file
    // itself and needs the Wave to be complete. A close that fails makes the whole write fail.
    if (instance && !VORAL_wclose(instance)) ok = false;
    // A loopend of 0 means no loop, and then no sampler chunk is added.
    if (ok && timbre.loopend > 0) ok = waveappendloop(file, timbre.loopstart, timbre.loopend, timbre.samplerate) != 0;
    if (file && !gclose(file)) ok = false;
    // Just the block itself is released here; the sample pointers in it still belong to the timbre
    // that lent them.
    gfree(sinfo);
    if (!ok) consolefprintf(stderr, "voral: %s: cannot write the Wave file: %s\n", path.c_str(), VORAL_lasterror());
    return ok;
}

// Puts the encoded channels one after another, not interleaved, and notes each size so the file
// can be split again. Two channels of 4096 bytes give a file of 8192, the second channel starting
// at byte 4096.
bool writestored(const std::string& path, const STIMBRE& timbre, MANIFESTSOUND* sound) {
    std::vector<uint8_t> bytes;
    for (int t = 0; t < timbre.numchannels; ++t) {
        sound->storedsizes.push_back(timbre.encodedsize[t]);
        bytes.insert(bytes.end(), timbre.encoded[t], timbre.encoded[t] + timbre.encodedsize[t]);
    }
    if (!writewholefile(path, bytes)) {
        consolefprintf(stderr, "voral: %s: cannot write the file\n", path.c_str());
        return false;
    }
    return true;
}

// Reads element `e` and writes its Waves; an empty element gets only its
// number.
bool extractelement(SINSTANCE* instance, const std::string& source, const std::string& folder, int e,
                    MANIFESTELEMENT* element) {
    element->element = e;
    std::string context = source + ": element " + std::to_string(e);
    SINFO* sinfo = nullptr;
    // There are three outcomes: failure, where a partly filled sinfo may have to be freed here;
    // success with a null sinfo, which is an empty element; and success with a sinfo to read into.
    if (!VORAL_info(instance, &sinfo, e)) {
        if (sinfo) VORAL_freesinfo(sinfo);
        voral_failure(context.c_str());
        return false;
    }
    if (!sinfo) {
        element->empty = true;
        return true;
    }
    // The element holds the sinfo from here on, so the returns below do not free it. manifesttext
    // is given the element after the instance has been closed.
    element->sinfo = sinfo;
    voral_progressbegin("reading", source);
    int ok = VORAL_read(instance, sinfo, e);
    voral_progressend(ok != 0);
    if (ok) {
        // VORAL_read has filled in the decoded samples; this second step fetches the encoded bytes
        // into the same sinfo, and where they are found depends on whether the format is a stream.
        ok = manifeststream(instance->format)
                 ? readstreamencoded(instance, sinfo, instance->format == VORAL_FMT_PSXSTREAM)
                 : readpatchencoded(instance, sinfo, e);
    }
    if (!ok) {
        voral_failure(context.c_str());
        return false;
    }
    int timbres = sinfo->numtimbres > int(VORAL_MAXTIMBRES) ? int(VORAL_MAXTIMBRES) : int(sinfo->numtimbres);
    element->sounds.resize(size_t(timbres));
    for (int t = 0; t < timbres; ++t) {
        const STIMBRE& timbre = sinfo->timbre[t];
        MANIFESTSOUND* sound = &element->sounds[size_t(t)];
        std::string base = soundfilebase(e, t);
        sound->wave = base + ".wav";
        sound->hash = sampleshash(timbre);
        if (!writewavefile(joinpath(folder, sound->wave), timbre)) return false;
        // Without encoded data for the first channel the timbre gets just its Wave and its hash,
        // and the stored fields of the sound stay unset.
        if (timbre.encoded[0]) {
            sound->storedfile = base + ".stored";
            sound->storedformat = instance->format;
            sound->storedsamplerep = timbre.samplerep;
            if (!writestored(joinpath(folder, sound->storedfile), timbre, sound)) return false;
        }
    }
    return true;
}

}  // namespace

// Returns 0 when everything was written and 1 otherwise. The manifest comes last, after every
// element has succeeded, so a run that fails on an element leaves the files written so far but
// writes no manifest.
int voral_extract(int argc, char** argv) {
    std::string source, folder;
    bool quiet;
    if (!parsefolderarguments(argc, argv, "extract", "a bank, patch or stream and a folder", &source, &folder, &quiet))
        return 1;
    voral_progressinit(!quiet);
    GFILE* file = gopen(source.c_str());
    if (!file) {
        consolefprintf(stderr, "voral: %s: cannot open the file\n", source.c_str());
        return 1;
    }
    MANIFEST manifest;
    manifest.format = VORAL_identify(file);
    // A format that is recognized but has no platform in the manifest is turned down with the same
    // message as an unknown one.
    if (manifest.format < 0 || manifestplatform(manifest.format) < 0) {
        consolefprintf(stderr, "voral: %s: not a LUM bank, patch or stream\n", source.c_str());
        gclose(file);
        return 1;
    }
    SINSTANCE* instance = nullptr;
    int elements = VORAL_open(file, &instance, manifest.format);
    bool ok = elements > 0;
    if (!ok) voral_failure(source.c_str());
    // The folder is made once the source has opened with at least one element, so a file that
    // cannot be used leaves no folder behind.
    if (ok && !makefolder(folder)) {
        consolefprintf(stderr, "voral: %s: cannot create the folder\n", folder.c_str());
        ok = false;
    }
    if (ok) manifest.elements.resize(size_t(elements));
    for (int e = 0; ok && e < elements; ++e)
        ok = extractelement(instance, source, folder, e, &manifest.elements[size_t(e)]);
    if (instance) VORAL_close(instance);
    gclose(file);
    if (!ok) return 1;
    std::string text = manifesttext(manifest, source);
    std::string path = joinpath(folder, manifestname);
    if (!writewholefile(path, std::vector<uint8_t>(text.begin(), text.end()))) {
        consolefprintf(stderr, "voral: %s: cannot write the file\n", path.c_str());
        return 1;
    }
    return 0;
}
