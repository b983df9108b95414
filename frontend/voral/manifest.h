// The manifest of an extracted bank, patch or stream (DIR/manifest.json):
// everything the file stores besides the sounds themselves, which lie
// beside it as Wave files. `voral extract` writes it, `voral build` reads
// it back; the layout is in the manual page voral(1).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sound/core/voral.h"

// What a timbre of the manifest says beyond its STIMBRE fields.
struct MANIFESTSOUND {
    std::string wave;  // the Wave file, relative to the manifest's folder
    std::string hash;  // of the Wave's samples as extracted; empty: none given
    bool channelsgiven = false, rategiven = false, samplerepgiven = false, samplesgiven = false;
    // The sample data as the file stored it, in `storedfile` beside the
    // manifest: one run of `storedsizes[t]` bytes a track, as the file of
    // `storedformat` holds them, in `storedsamplerep`.
    std::string storedfile;  // empty: none
    int storedformat = -1;
    int storedsamplerep = -1;
    std::vector<int32_t> storedsizes;
};

struct MANIFESTELEMENT {
    int element = 0;
    bool empty = false;
    SINFO* sinfo = nullptr;             // the element's parameters; owned; null for an empty one
    std::vector<MANIFESTSOUND> sounds;  // one a timbre
};

struct MANIFEST {
    int format = -1;
    std::vector<MANIFESTELEMENT> elements;

    MANIFEST() = default;
    MANIFEST(const MANIFEST&) = delete;
    MANIFEST& operator=(const MANIFEST&) = delete;
    ~MANIFEST();
};

// The manifest's own name inside the folder.
extern const char* const manifestname;

// The platform code of a LUM bank, patch or stream format (0 PC, 1 PSX,
// 2 N64, 3 MAC), or -1 for any other format.
int manifestplatform(int format);

// Whether the format is one of the LUM streams (their sample data travel
// in data chunks, not as one run a track).
bool manifeststream(int format);

// Whether sample data stored by a file of format `from` can go into one
// of format `to` as they are: the same platform, and both streams or both
// patches and banks.
bool storedfits(int from, int to);

// "fnv1a64:" and 16 hexadecimal digits: the FNV-1a hash of a timbre's
// samples, interleaved, each as two bytes little-endian.
std::string sampleshash(const STIMBRE& timbre);

// Reads and checks the manifest text. False with "line N: FIELD: what is
// wrong" in *error (FIELD as in elements[2].timbres[0].param7).
bool parsemanifest(const std::string& text, MANIFEST* manifest, std::string* error);

// The manifest text of `manifest`, whose sounds name their Waves, hashes
// and stored data; `source` is the name of the file it was extracted from.
std::string manifesttext(const MANIFEST& manifest, const std::string& source);

// "element-NNN" for timbre 0 of element NNN (three digits or more), and
// "element-NNN-tK" for timbre K > 0: the names of its files.
std::string soundfilebase(int element, int timbre);

// `name` inside `folder`.
std::string joinpath(const std::string& folder, const std::string& name);

// A whole file in and out; false when it cannot be read or written.
bool readwholefile(const std::string& path, std::vector<uint8_t>* bytes);
bool writewholefile(const std::string& path, const std::vector<uint8_t>& bytes);

// The arguments of extract and build: -q, then exactly two names (FIRST
// and SECOND), "--" ending the options. False after printing the reason,
// with `needs` saying what the command takes.
bool parsefolderarguments(int argc, char** argv, const char* command, const char* needs, std::string* first,
                          std::string* second, bool* quiet);
