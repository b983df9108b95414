/*
 * Converts one element of a sound file into a new file, possibly in another format. The options
 * are parsed and checked first, then readelement loads the element into an SINFO, choosesamplerep
 * sets the representation the output will have, and writeelement stores it. The SINFO is the only
 * thing carried from the reading half to the writing half, and voral_convert frees it. Each
 * failure prints its reason where it is found, so callers only pass the result on.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include "frontend/common/voral_commands.h"
#include "frontend/common/voral_names.h"
#include "frontend/common/voral_progress.h"
#include "sound/core/voral.h"
#include "support/gmem.h"

namespace {

struct CONVERTOPTIONS {
    std::string format;     // -f, empty: from OUT's extension
    std::string samplerep;  // -s, empty: the closest the format writes
    int element = 0;        // -e
    // A raw input (which no identification finds) is described by these.
    std::string rawsamplerep;  // -t, non-empty: IN is raw
    int rawchannels = 0;       // -c, 0: not given
    int rawrate = 0;           // -r, 0: not given
    bool quiet = false;        // -q: no progress display
    std::string in, out;
};

// The result is 0 so that parseoptions can return this call directly as its own failure.
int usageerror(const std::string& text) {
    fprintf(stderr, "voral: %s\n", text.c_str());
    fputs("Try 'voral --help'.\n", stderr);
    return 0;
}

// Returns 1 with the options filled, or 0 after printing the reason.
int parseoptions(int argc, char** argv, CONVERTOPTIONS* options) {
    std::string positional[2];
    int count = 0;
    bool optionsended = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        if (!optionsended && arg == "--") {
            optionsended = true;  // so that file names may begin with '-'
            continue;
        }
        if (!optionsended && arg == "-q") {
            options->quiet = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as a file name.
        if (!optionsended && arg.size() >= 2 && arg[0] == '-') {
            char letter = arg[1];
            if (!strchr("fsectr", letter))
                return usageerror("convert: unknown option " + arg);
            std::string value;
            // Both "-e2" and "-e 2" work. In the second form the next argument is taken as the
            // value even when it begins with '-'.
            if (arg.size() > 2)
                value = arg.substr(2);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return usageerror(std::string("convert: option -") + letter + " needs a value");
            // The letter is already known to be one of the six, so the last branch of this chain
            // can only be -e.
            if (letter == 'f') {
                options->format = value;
            } else if (letter == 's') {
                options->samplerep = value;
            } else if (letter == 't') {
                options->rawsamplerep = value;
            } else if (letter == 'c') {
                // The limit of 4 also keeps the count well inside the int8_t that readsamples
                // stores it in.
                if (!voral_parseint(value, &options->rawchannels) || options->rawchannels < 1 ||
                    options->rawchannels > 4)
                    return usageerror("convert: bad channel count " + value);
            } else if (letter == 'r') {
                if (!voral_parseint(value, &options->rawrate) || options->rawrate < 1)
                    return usageerror("convert: bad sample rate " + value);
            } else if (!voral_parseint(value, &options->element) || options->element < 0) {
                return usageerror("convert: bad element number " + value);
            }
            continue;
        }
        // Checked before the store below, since positional has room for two names only.
        if (count == 2)
            return usageerror("convert: too many files");
        positional[count++] = arg;
    }
    if (count != 2)
        return usageerror("convert needs an input and an output file");
    // Zero means not given, and parsing refuses a zero for either option, so a nonzero value here
    // proves that the user typed it.
    if (options->rawsamplerep.empty() && (options->rawchannels || options->rawrate))
        return usageerror("convert: -c and -r describe a raw input; name its representation with -t");
    options->in = positional[0];
    options->out = positional[1];
    return 1;
}

// How a raw input is to be read; samplerep < 0 when the input is not raw.
struct RAWINPUT {
    int samplerep = -1;
    int channels = 1;
    int rate = 44100;
};

// The sample data of an element; a raw file's description comes first.
int readsamples(SINSTANCE* instance, SINFO* sinfo, int element, const RAWINPUT& raw,
                const std::string& path) {
    // Raw data has no header to describe it, so the user's values must be in the first timbre
    // before VORAL_read runs.
    if (raw.samplerep >= 0) {
        STIMBRE* timbre = &sinfo->timbre[0];
        timbre->samplerep = int8_t(raw.samplerep);
        timbre->numchannels = int8_t(raw.channels);
        timbre->samplerate = raw.rate;
    }
    voral_progressbegin("reading", path);
    int ok = VORAL_read(instance, sinfo, element);
    // The display is closed on failure too, before the caller prints its error message.
    voral_progressend(ok != 0);
    return ok;
}

// Reads one element of the input into a new SINFO, or null after saying why.
SINFO* readelement(const std::string& path, int element, const RAWINPUT& raw) {
    // The caller owns the returned SINFO and frees it with VORAL_freesinfo. The file and the
    // instance are both closed here on every path that opened them.
    GFILE* file = gopen(path.c_str());
    if (!file) {
        fprintf(stderr, "voral: %s: cannot open the file\n", path.c_str());
        return nullptr;
    }
    SINSTANCE* instance = nullptr;
    SINFO* sinfo = nullptr;
    int elements = 0;
    // A raw input skips identification and goes straight to the raw module.
    int format = raw.samplerep >= 0 ? voral_findformat("raw") : VORAL_identify(file);
    // Each test runs only when the ones before it passed, so elements is set before the range
    // check. Elements count from 0: asking for element 2 of a file that holds 2 is refused.
    if (format < 0) {
        fprintf(stderr, "voral: %s: format not recognized\n", path.c_str());
    } else if ((elements = VORAL_open(file, &instance, format)) <= 0) {
        voral_failure(path.c_str());
    } else if (element >= elements) {
        fprintf(stderr, "voral: %s: there is no element %d (the file holds %d)\n", path.c_str(),
                element, elements);
    } else if (!VORAL_info(instance, &sinfo, element) || !sinfo) {
        sinfo = nullptr;
        voral_failure(path.c_str());
    } else if (!readsamples(instance, sinfo, element, raw, path)) {
        voral_failure(path.c_str());
        VORAL_freesinfo(sinfo);
        sinfo = nullptr;
    }
    // The instance was opened on the file, so it is closed first. It stays null when the format
    // was not recognized or the open never made one.
    if (instance)
        VORAL_close(instance);
    gclose(file);
    return sinfo;
}

// Sets every timbre's representation for the target format.
int choosesamplerep(SINFO* sinfo, int format, int samplerep) {
    for (int t = 0; t < sinfo->numtimbres && t < VORAL_MAXTIMBRES; ++t) {
        // A representation the user named is set on every timbre without a check here;
        // voral_convert tests it against the format afterwards. Otherwise each timbre gets its own
        // closest match, so timbres may differ.
        if (samplerep >= 0) {
            sinfo->timbre[t].samplerep = int8_t(samplerep);
        } else if (!VORAL_closestsamplerepsound(&sinfo->timbre[t], format)) {
            return 0;
        }
    }
    return 1;
}

// Writes the SINFO as element 0 of a new file; a failed write leaves no file.
int writeelement(const std::string& path, int format, SINFO* sinfo) {
    GFILE* file = gwopen(path.c_str());
    if (!file) {
        fprintf(stderr, "voral: %s: cannot create the file\n", path.c_str());
        return 0;
    }
    SINSTANCE* instance = nullptr;
    voral_progressbegin("writing", path);
    // VORAL_write runs only if VORAL_create reported at least one element.
    int ok = VORAL_create(file, &instance, format) > 0 && VORAL_write(instance, sinfo, 0);
    voral_progressend(ok != 0);
    if (!ok)
        voral_failure(path.c_str());
    // The close comes before the test of ok, so it also happens after a failed write. Testing ok
    // last keeps a second message from following the first.
    if (instance && !VORAL_wclose(instance) && ok) {
        voral_failure(path.c_str());
        ok = 0;
    }
    // Closing can fail even when all the writes succeeded, and the output then counts as failed.
    // As above, the call runs whatever ok holds.
    if (!gclose(file) && ok) {
        fprintf(stderr, "voral: %s: cannot finish the file\n", path.c_str());
        ok = 0;
    }
    // Removal waits until the file is closed. When gwopen fails the function has already returned,
    // so nothing is removed then.
    if (!ok)
        remove(path.c_str());
    return ok;
}

}  // namespace

// Returns the exit status, 0 or 1, whereas the helpers above return 1 for success. Mistakes in the
// options and the output format are caught before the input is opened.
int voral_convert(int argc, char** argv) {
    CONVERTOPTIONS options;
    if (!parseoptions(argc, argv, &options))
        return 1;
    voral_progressinit(!options.quiet);

    int format;
    if (!options.format.empty()) {
        format = voral_findformat(options.format);
        if (format < 0) {
            fprintf(stderr, "voral: unknown format %s (see 'voral formats')\n",
                    options.format.c_str());
            return 1;
        }
    } else {
        // A negative result is an error, and -2 in particular means that the extension alone
        // cannot decide between formats.
        format = voral_formatfromextension(options.out);
        if (format < 0) {
            fprintf(stderr, "voral: %s: %s; name the format with -f\n", options.out.c_str(),
                    format == -2 ? "several formats use this extension"
                                 : "the extension names no format that can write");
            return 1;
        }
    }
    if (!voral_canwrite(format)) {
        fprintf(stderr, "voral: format %s cannot write files\n", voral_formatname(format).c_str());
        return 1;
    }
    int samplerep = -1;
    if (!options.samplerep.empty()) {
        samplerep = voral_findsamplerep(options.samplerep);
        if (samplerep < 0) {
            fprintf(stderr, "voral: unknown sample representation %s (see 'voral --help')\n",
                    options.samplerep.c_str());
            return 1;
        }
    }

    // Left at its default samplerep of -1, this tells readelement to identify the input itself.
    RAWINPUT raw;
    if (!options.rawsamplerep.empty()) {
        raw.samplerep = voral_findsamplerep(options.rawsamplerep);
        if (raw.samplerep < 0) {
            fprintf(stderr, "voral: unknown sample representation %s (see 'voral --help')\n",
                    options.rawsamplerep.c_str());
            return 1;
        }
        if (options.rawchannels)
            raw.channels = options.rawchannels;
        if (options.rawrate)
            raw.rate = options.rawrate;
    }
    SINFO* sinfo = readelement(options.in, options.element, raw);
    if (!sinfo)
        return 1;
    // From here on failures only clear ok, so that every path reaches the VORAL_freesinfo at the
    // end.
    int ok = choosesamplerep(sinfo, format, samplerep);
    if (!ok)
        voral_failure(options.out.c_str());
    // Refused before OUT is created, so an existing file stays as it was.
    for (int t = 0; ok && t < sinfo->numtimbres && t < VORAL_MAXTIMBRES; ++t) {
        int code = sinfo->timbre[t].samplerep;
        if (!VORAL_canexport(format, code)) {
            fprintf(stderr, "voral: %s: format %s cannot write %s (see 'voral formats')\n",
                    options.out.c_str(), voral_formatname(format).c_str(),
                    VORAL_samplerepshortname(code));
            ok = 0;
        }
    }
    if (ok)
        ok = writeelement(options.out, format, sinfo);
    VORAL_freesinfo(sinfo);
    return ok ? 0 : 1;
}
