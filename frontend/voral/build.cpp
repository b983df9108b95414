// voral build: a folder made by `voral extract` (perhaps edited) back into
// a bank, patch or stream. A timbre whose Wave still holds the samples it
// was extracted with keeps the sample data the file stored; any other is
// encoded anew from its Wave, with the manifest's parameters.
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/shared/stagedoutput.h"
#include "frontend/voral/commands.h"
#include "frontend/voral/manifest.h"
#include "frontend/voral/names.h"
#include "frontend/voral/progress.h"
#include "sound/formats/wave.h"
#include "support/consoletext.h"
#include "support/gmem.h"

namespace {

// Works in two phases: voral_build first has preparetimbre complete each timbre the manifest
// lists, and only then does writeoutput create the output, so a bad Wave or field ends the run
// before the target is touched. BUILD carries the folder and the target format's limits to both
// phases. For each timbre, readsound loads the Wave and its sample hash is compared with the
// manifest's; takestored or takesamples then fills the manifest's own SINFO, which writeoutput
// hands to the library.
struct BUILD {
    std::string folder;
    std::string manifestpath;
    int format = -1;
    int platform = -1;
    // Stands when VORAL_about gives nothing for the format.
    int maxchannels = 4;
};

// The result is always false, so a caller can report and fail in one expression.
bool fieldfailure(const BUILD& build, const std::string& field, const std::string& what) {
    consolefprintf(stderr, "voral: %s: %s: %s\n", build.manifestpath.c_str(), field.c_str(), what.c_str());
    return false;
}

// The sound of a Wave (or any file the library reads) as one timbre.
SINFO* readsound(const std::string& path, std::string* why, bool* iswave) {
    GFILE* file = gopen(path.c_str());
    if (!file) {
        *why = "cannot be opened";
        return nullptr;
    }
    SINFO* sinfo = nullptr;
    SINSTANCE* instance = nullptr;
    int format = VORAL_identify(file);
    *iswave = format == VORAL_FMT_WAVE;
    if (format < 0) {
        *why = "is in no format voral reads";
    } else if (VORAL_open(file, &instance, format) <= 0) {
        // Cleared after a failed open so that the VORAL_close below is skipped.
        instance = nullptr;
        *why = VORAL_lasterror();
    } else if (!VORAL_info(instance, &sinfo, 0) || !sinfo) {
        *why = VORAL_lasterror();
    } else if (!VORAL_read(instance, sinfo, 0)) {
        *why = VORAL_lasterror();
        // Freed and nulled because preparetimbre takes a non-null result as a sound it can use.
        VORAL_freesinfo(sinfo);
        sinfo = nullptr;
    } else if (*iswave) {
        int32_t start, end;
        // Three outcomes: negative for a damaged chunk, positive with a loop in start and end,
        // zero for no loop.
        int found = wavereadloop(file, &start, &end);
        if (found < 0) {
            *why = "has a damaged sampler (smpl) chunk";
            VORAL_freesinfo(sinfo);
            sinfo = nullptr;
        } else if (found > 0) {
            sinfo->timbre[0].loopstart = start;
            sinfo->timbre[0].loopend = end;
        } else {
            // -1 marks "no loop"; preparetimbre's range check passes over it, as it looks only at
            // a loopend above 0.
            sinfo->timbre[0].loopstart = sinfo->timbre[0].loopend = -1;
        }
    }
    // The instance reads through the file, so it is closed first. The SINFO outlives both and
    // belongs to the caller.
    if (instance) VORAL_close(instance);
    gclose(file);
    return sinfo;
}

// Nulls each pointer after freeing it, so a later release of the same timbre does not free the
// block twice.
void releaseblocks(uint8_t* blocks[VORAL_MAXTRACKS], int32_t sizes[VORAL_MAXTRACKS]) {
    for (int t = 0; t < VORAL_MAXTRACKS; ++t) {
        if (blocks[t]) gfree(blocks[t]);
        blocks[t] = nullptr;
        if (sizes) sizes[t] = 0;
    }
}

// The stored data of an unchanged timbre, track by track into `encoded`.
bool takestored(const BUILD& build, const std::string& field, const MANIFESTSOUND& sound, STIMBRE* timbre) {
    std::string path = joinpath(build.folder, sound.storedfile);
    std::vector<uint8_t> bytes;
    if (!readwholefile(path, &bytes)) return fieldfailure(build, field + ".stored.file", path + " cannot be read");
    // The sizes must account for the whole file, which is settled before anything is copied.
    size_t total = 0;
    for (int32_t size : sound.storedsizes) total += size_t(size);
    if (total != bytes.size())
        return fieldfailure(
            build, field + ".stored.sizes",
            "add up to " + std::to_string(total) + " bytes, but " + path + " holds " + std::to_string(bytes.size()));
    // Tracks lie back to back in the file: with sizes 100 and 60, track 0 is copied from offset 0
    // and track 1 from offset 100.
    size_t at = 0;
    for (size_t t = 0; t < sound.storedsizes.size(); ++t) {
        int32_t size = sound.storedsizes[t];
        // An empty track still asks for one byte, so that a null result means a failed allocation
        // and not a size of zero.
        timbre->encoded[t] = (uint8_t*)galloc(size > 0 ? size : 1);
        if (!timbre->encoded[t]) return fieldfailure(build, field, "not enough memory");
        if (size > 0) memcpy(timbre->encoded[t], bytes.data() + at, size_t(size));
        timbre->encodedsize[t] = size;
        at += size_t(size);
    }
    return true;
}

// The samples of a changed (or new) timbre, from its Wave.
void takesamples(STIMBRE* timbre, STIMBRE* wave, bool unchanged, const MANIFESTSOUND& sound) {
    // codebooks and loop states belong to the stored data, which go
    releaseblocks(timbre->book, timbre->booksize);
    releaseblocks(timbre->loopstate, timbre->loopstatesize);
    releaseblocks(timbre->encoded, timbre->encodedsize);
    // The sample blocks change owner here. The Wave's pointers are cleared next, or
    // VORAL_freesinfo(wave) in preparetimbre would free blocks the timbre now uses.
    memcpy(timbre->samples, wave->samples, sizeof timbre->samples);
    memset(wave->samples, 0, sizeof wave->samples);
    timbre->numchannels = wave->numchannels;
    timbre->numsamples = wave->numsamples;
    // an unchanged Wave keeps what the manifest says of it
    if (!unchanged || !sound.rategiven) timbre->samplerate = wave->samplerate;
    // A changed Wave brings its own loop, or -1 for none, in place of the manifest's; the loop of
    // an unchanged one is ignored.
    if (!unchanged) {
        timbre->loopstart = wave->loopstart;
        timbre->loopend = wave->loopend;
    }
}

bool preparetimbre(const BUILD& build, const std::string& field, const MANIFESTSOUND& sound, STIMBRE* timbre) {
    std::string path = joinpath(build.folder, sound.wave);
    std::string why;
    bool iswave = false;
    SINFO* wave = readsound(path, &why, &iswave);
    if (!wave) return fieldfailure(build, field + ".wave", path + " " + why);
    STIMBRE* sound0 = &wave->timbre[0];
    bool ok = true;
    if (wave->numtimbres != 1) {
        ok = fieldfailure(build, field + ".wave", path + " holds more than one sound");
    } else if (sound.channelsgiven && sound0->numchannels != timbre->numchannels) {
        ok = fieldfailure(build, field + ".channels",
                          path + " has " + std::to_string(sound0->numchannels) + " channel" +
                              (sound0->numchannels == 1 ? "" : "s") + ", the manifest says " +
                              std::to_string(timbre->numchannels));
    } else if (sound0->numchannels > build.maxchannels) {
        ok = fieldfailure(build, field + ".wave",
                          path + " has " + std::to_string(sound0->numchannels) + " channels; format " +
                              voral_formatname(build.format) + " holds at most " + std::to_string(build.maxchannels));
    }
    // A manifest without a hash counts as changed, so its Wave is encoded.
    bool unchanged = ok && !sound.hash.empty() && sampleshash(*sound0) == sound.hash;
    // Matching samples are not enough: the stored data must also suit the target format and the
    // timbre's representation. If they don't, the timbre is encoded from its Wave but still keeps
    // the manifest's loop and any rate given there.
    bool keep = unchanged && !sound.storedfile.empty() && storedfits(sound.storedformat, build.format) &&
                sound.storedsamplerep == timbre->samplerep && sound.samplesgiven;
    if (ok && keep) {
        if (int(sound.storedsizes.size()) != timbre->numchannels)
            ok = fieldfailure(
                build, field + ".stored.sizes",
                "should hold one size for each of the " + std::to_string(timbre->numchannels) + " channels");
        else
            ok = takestored(build, field, sound, timbre);
    } else if (ok) {
        takesamples(timbre, sound0, unchanged, sound);
        // With no representation named, the search for the closest one the format writes starts
        // from 16-bit PCM.
        if (!sound.samplerepgiven) {
            timbre->samplerep = SREP_S16L_INT;
            if (!VORAL_closestsamplerepsound(timbre, build.format))
                ok = fieldfailure(build, field + ".samplerep", VORAL_lasterror());
        }
        // loopend is the last sample of the loop, not one past it: in 1000 samples 0..999 passes
        // and 500..1000 fails. The message names the field the loop came from, the manifest's for
        // an unchanged Wave.
        if (ok && timbre->loopend > 0 && (timbre->loopend >= timbre->numsamples || timbre->loopstart < 0))
            ok = fieldfailure(build, unchanged ? field + ".loop" : field + ".wave",
                              "the loop " + std::to_string(timbre->loopstart) + ".." + std::to_string(timbre->loopend) +
                                  " lies outside the " + std::to_string(timbre->numsamples) + " samples of " + path);
    }
    // Checked on both paths, since a representation given in the manifest has not been compared
    // with the format until now.
    if (ok && (!VORAL_canexport(build.format, timbre->samplerep) || !VORAL_hasexporter(timbre->samplerep)))
        ok = fieldfailure(build, field + ".samplerep",
                          std::string("format ") + voral_formatname(build.format) + " cannot write " +
                              VORAL_samplerepshortname(timbre->samplerep) + " (see 'voral formats')");
    // Reached on failure too; samples taken over by the timbre are no longer attached to it.
    VORAL_freesinfo(wave);
    return ok;
}

// Returns 1 only once the finished temporary file has replaced `out`; other paths discard it and
// leave `out` unreplaced.
int writeoutput(const BUILD& build, const MANIFEST& manifest, const std::string& out) {
    std::string temporary;
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    // The steps run in order and stop at the first failure, so `temporary` may still be empty,
    // with nothing to discard.
    if (!stagedtargetallowed(out) || !stagedcreate(out, temporary) || !(file = gwopen(temporary.c_str()))) {
        consolefprintf(stderr, "voral: %s: cannot create the file\n", out.c_str());
        if (!temporary.empty()) stageddiscard(temporary);
        return 0;
    }
    int ok = VORAL_create(file, &instance, build.format) > 0;
    if (!ok) instance = nullptr;
    voral_progressbegin("writing", out);
    // Empty elements are skipped without renumbering the rest: each is written under its own
    // element number. After a failure the loop writes nothing more.
    for (const MANIFESTELEMENT& element : manifest.elements)
        if (ok && !element.empty) ok = VORAL_write(instance, element.sinfo, element.element);
    // Closed even after a failed write, and a failure to close fails the build as well.
    if (instance && !VORAL_wclose(instance)) ok = 0;
    voral_progressend(ok != 0);
    if (!ok) voral_failure(out.c_str());
    // The file is closed in any case, before the commit; its failure is reported only if nothing
    // was reported earlier.
    if (!gclose(file) && ok) {
        consolefprintf(stderr, "voral: %s: cannot finish the file\n", out.c_str());
        ok = 0;
    }
    if (ok && stagedcommit(temporary, out)) return 1;
    if (ok) consolefprintf(stderr, "voral: %s: cannot replace the file\n", out.c_str());
    stageddiscard(temporary);
    return 0;
}

}  // namespace

int voral_build(int argc, char** argv) {
    std::string folderarg, out;
    bool quiet;
    if (!parsefolderarguments(argc, argv, "build", "a folder made by 'voral extract' and an output file", &folderarg,
                              &out, &quiet))
        return 1;
    voral_progressinit(!quiet);
    BUILD build;
    build.folder = folderarg;
    build.manifestpath = joinpath(build.folder, manifestname);
    std::vector<uint8_t> bytes;
    if (!readwholefile(build.manifestpath, &bytes)) {
        consolefprintf(stderr, "voral: %s: cannot read the manifest\n", build.manifestpath.c_str());
        return 1;
    }
    MANIFEST manifest;
    std::string error;
    if (!parsemanifest(std::string(bytes.begin(), bytes.end()), &manifest, &error)) {
        consolefprintf(stderr, "voral: %s: %s\n", build.manifestpath.c_str(), error.c_str());
        return 1;
    }
    build.format = manifest.format;
    build.platform = manifestplatform(build.format);
    // The description is the caller's to free, so the one limit needed is copied out first.
    if (SABOUT* about = VORAL_about(build.format)) {
        build.maxchannels = about->maxchannels;
        gfree(about);
    }
    for (size_t e = 0; e < manifest.elements.size(); ++e) {
        MANIFESTELEMENT& element = manifest.elements[e];
        for (size_t t = 0; t < element.sounds.size(); ++t) {
            // Indexes count from 0, so the second timbre of the first element is reported as
            // elements[0].timbres[1].
            std::string field = "elements[" + std::to_string(e) + "].timbres[" + std::to_string(t) + "]";
            if (!preparetimbre(build, field, element.sounds[t], &element.sinfo->timbre[t])) return 1;
        }
    }
    return writeoutput(build, manifest, out) ? 0 : 1;
}
