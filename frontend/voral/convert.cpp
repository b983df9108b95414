#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "frontend/voral/commands.h"
#include "frontend/shared/stagedoutput.h"
#include "frontend/voral/names.h"
#include "frontend/voral/progress.h"
#include "frontend/voral/windowcopy.h"
#include "sound/core/voral.h"
#include "sound/formats/soundstream.h"
#include "support/consoletext.h"
#include "support/diagnostics.h"
#include "support/gmem.h"

namespace {

struct CONVERTOPTIONS {
    std::string format;     // -f, empty: from OUT's extension
    std::string samplerep;  // -s, empty: the closest the format writes
    int element = 0;        // -e
    bool elementgiven = false;
    // A raw input (which no identification finds) is described by these.
    std::string rawsamplerep;  // -t, non-empty: IN is raw
    int rawchannels = 0;       // -c, 0: not given
    int rawrate = 0;           // -r, 0: not given
    int rate = 0;              // -R, 0: keep each timbre's rate
    bool interpolate = false;  // --hq
    int most = 0;              // -L, 0: no limit
    bool quiet = false;        // -q: no progress display
    int workers = 0;           // -j, 0: one per processor
    std::vector<std::string> in;
    std::string out;
};

int usageerror(const std::string& text) {
    consolefprintf(stderr, "voral: %s\n", text.c_str());
    fputs("Try 'voral --help'.\n", stderr);
    return 0;
}

// Returns 1 with the options filled, or 0 after printing the reason.
int parseoptions(int argc, char** argv, CONVERTOPTIONS* options) {
    std::vector<std::string> positional;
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
        if (!optionsended && arg == "--hq") {
            options->interpolate = true;
            continue;
        }
        if (!optionsended && arg.size() >= 2 && arg[0] == '-') {
            char letter = arg[1];
            if (!strchr("fsectrRLj", letter)) return usageerror("convert: unknown option " + arg);
            std::string value;
            if (arg.size() > 2)
                value = arg.substr(2);
            else if (i + 1 < argc)
                value = argv[++i];
            else
                return usageerror(std::string("convert: option -") + letter + " needs a value");
            if (letter == 'f') {
                options->format = value;
            } else if (letter == 's') {
                options->samplerep = value;
            } else if (letter == 't') {
                options->rawsamplerep = value;
            } else if (letter == 'c') {
                if (!voral_parseint(value, &options->rawchannels) || options->rawchannels < 1 ||
                    options->rawchannels > 4)
                    return usageerror("convert: bad channel count " + value);
            } else if (letter == 'r') {
                if (!voral_parseint(value, &options->rawrate) || options->rawrate < 1)
                    return usageerror("convert: bad sample rate " + value);
            } else if (letter == 'R') {
                if (!voral_parseint(value, &options->rate) || options->rate < 1)
                    return usageerror("convert: bad sample rate " + value);
            } else if (letter == 'j') {
                if (!voral_parseint(value, &options->workers) || options->workers < 1)
                    return usageerror("convert: bad worker count " + value);
            } else if (letter == 'L') {
                if (!voral_parseint(value, &options->most) || options->most < 1)
                    return usageerror("convert: bad sample count " + value);
            } else if (!voral_parseint(value, &options->element) || options->element < 0) {
                return usageerror("convert: bad element number " + value);
            } else {
                options->elementgiven = true;
            }
            continue;
        }
        positional.push_back(arg);
    }
    if (positional.size() < 2) return usageerror("convert needs an input and an output file");
    if (options->rawsamplerep.empty() && (options->rawchannels || options->rawrate))
        return usageerror("convert: -c and -r describe a raw input; name its representation with -t");
    if (options->interpolate && !options->rate) return usageerror("convert: --hq refines -R; give the rate too");
    options->out = positional.back();
    positional.pop_back();
    options->in = positional;
    return 1;
}

// How a raw input is to be read; samplerep < 0 when the input is not raw.
struct RAWINPUT {
    int samplerep = -1;
    int channels = 1;
    int rate = 44100;
};

// The sample data of an element; a raw file's description comes first.
void describeraw(SINFO* sinfo, const RAWINPUT& raw) {
    if (raw.samplerep >= 0) {
        STIMBRE* timbre = &sinfo->timbre[0];
        timbre->samplerep = int8_t(raw.samplerep);
        timbre->numchannels = int8_t(raw.channels);
        timbre->samplerate = raw.rate;
    }
}

int readsamples(SINSTANCE* instance, SINFO* sinfo, int element, const RAWINPUT& raw, const std::string& path) {
    describeraw(sinfo, raw);
    voral_progressbegin("reading", path);
    int ok = VORAL_read(instance, sinfo, element);
    voral_progressend(ok != 0);
    return ok;
}

// An input file opened for reading, with its element count.
struct INPUTFILE {
    std::string path;
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    int elements = 0;
    bool isbank = false;  // its format holds more than one element
};

// The input, and the element when the file holds several, for messages.
std::string elementcontext(const INPUTFILE* input, int element) {
    return input->elements > 1 ? input->path + ": element " + std::to_string(element) : input->path;
}

void closeinput(INPUTFILE* input) {
    if (input->instance) VORAL_close(input->instance);
    if (input->file) gclose(input->file);
    input->instance = nullptr;
    input->file = nullptr;
}

// Opens and identifies the input; 0 after saying why.
int openinput(INPUTFILE* input, const std::string& path, const RAWINPUT& raw) {
    input->path = path;
    input->file = gopen(path.c_str());
    if (!input->file) {
        consolefprintf(stderr, "voral: %s: cannot open the file\n", path.c_str());
        return 0;
    }
    int format = raw.samplerep >= 0 ? voral_findformat("raw") : VORAL_identify(input->file);
    if (format == -2) {
        consolefprintf(stderr, "voral: %s: not enough memory to look up the raw format\n", path.c_str());
        return 0;
    }
    if (format < 0) {
        consolefprintf(stderr, "voral: %s: format not recognized\n", path.c_str());
        return 0;
    }
    input->elements = VORAL_open(input->file, &input->instance, format);
    if (input->elements <= 0) {
        input->instance = nullptr;
        voral_failure(path.c_str());
        return 0;
    }
    input->isbank = voral_maxelements(format) > 1;
    return 1;
}

// Describes one element in a new SINFO through *sinfo, its samples still
// in the file. 1 with a SINFO, 1 without one for an empty bank element, or
// 0 after saying why.
int describeelement(INPUTFILE* input, int element, SINFO** sinfo) {
    *sinfo = nullptr;
    const char* path = input->path.c_str();
    if (element >= input->elements) {
        consolefprintf(stderr, "voral: %s: there is no element %d (the file holds %d)\n", path, element,
                       input->elements);
        return 0;
    }
    if (!VORAL_info(input->instance, sinfo, element)) {
        if (*sinfo) VORAL_freesinfo(*sinfo);
        *sinfo = nullptr;
        voral_failure(elementcontext(input, element).c_str());
        return 0;
    }
    return 1;
}

// Reads the samples of the element describeelement gave; 0 after saying
// why, with the SINFO freed.
int readelement(INPUTFILE* input, int element, const RAWINPUT& raw, SINFO** sinfo) {
    if (!readsamples(input->instance, *sinfo, element, raw, input->path)) {
        voral_failure(elementcontext(input, element).c_str());
        VORAL_freesinfo(*sinfo);
        *sinfo = nullptr;
        return 0;
    }
    return 1;
}

// Resamples to -R's rate, then shrinks each timbre to -L's sample count.
int resizesinfo(SINFO* sinfo, const CONVERTOPTIONS& options) {
    int ok = 1;
    if (options.rate)
        ok = options.interpolate ? VORAL_resamplesinfointerpolated(sinfo, options.rate)
                                 : VORAL_resamplesinfo(sinfo, options.rate);
    if (ok && options.most) ok = VORAL_filterdownsampletofitsinfo(sinfo, options.most);
    return ok;
}

int changerate(SINFO* sinfo, const CONVERTOPTIONS& options, const std::string& path) {
    int ok = resizesinfo(sinfo, options);
    if (!ok) voral_failure(path.c_str());
    return ok;
}

// Representations that hold every sample as it is.
bool isuncompressed(int samplerep) {
    switch (samplerep) {
    case SREP_S16L_INT:
    case SREP_S16B_INT:
    case SREP_S8_INT:
    case SREP_S16B_BLK:
    case SREP_S16L_BLK:
    case SREP_S8_BLK:
    case SREP_U8_INT: return true;
    default: return false;
    }
}

// The representation written when -s names none. A format that writes the
// input's own keeps it. A compressed input the format cannot write goes to
// the format's 16-bit PCM, as sox decodes to 16 bits: another codec would
// cost quality a second time, and may be one other tools cannot read (DVI
// in an AIFC). Uncompressed input, and formats without 16-bit PCM, take the
// library's preference table (which keeps 8-bit input at 8 bits).
int choosedefault(STIMBRE* timbre, int format) {
    static const int pcm16[] = {SREP_S16L_INT, SREP_S16B_INT, SREP_S16L_BLK, SREP_S16B_BLK};
    if (!VORAL_canexport(format, timbre->samplerep) && !isuncompressed(timbre->samplerep)) {
        for (int code : pcm16) {
            if (VORAL_canexport(format, code)) {
                timbre->samplerep = int8_t(code);
                return 1;
            }
        }
    }
    return VORAL_closestsamplerepsound(timbre, format);
}

// Sets every timbre's representation for the target format.
int choosesamplerep(SINFO* sinfo, int format, int samplerep) {
    for (int t = 0; t < sinfo->numtimbres && t < VORAL_MAXTIMBRES; ++t) {
        if (samplerep >= 0) {
            sinfo->timbre[t].samplerep = int8_t(samplerep);
        } else if (!choosedefault(&sinfo->timbre[t], format)) {
            return 0;
        }
    }
    return 1;
}

// The output file, written beside OUT under a temporary name that replaces
// OUT only when everything has been written: a failed conversion leaves no
// partial file and an existing OUT as it was, even when OUT is also an
// input being read.
struct OUTPUTFILE {
    std::string path;
    std::string temporary;
    int format = -1;
    int samplerep = -1;  // -s, or -1
    GFILE* file = nullptr;
    SINSTANCE* instance = nullptr;
    int written = 0;
};

int openoutput(OUTPUTFILE* output) {
    const char* path = output->path.c_str();
    if (!stagedtargetallowed(output->path) || !stagedcreate(output->path, output->temporary) ||
        !(output->file = gwopen(output->temporary.c_str()))) {
        consolefprintf(stderr, "voral: %s: cannot create the file\n", path);
        return 0;
    }
    if (VORAL_create(output->file, &output->instance, output->format) <= 0) {
        output->instance = nullptr;
        voral_failure(path);
        return 0;
    }
    return 1;
}

// The first timbre representation the format cannot write, or -1.
int unwritablesamplerep(const SINFO* sinfo, int format) {
    for (int t = 0; t < sinfo->numtimbres && t < VORAL_MAXTIMBRES; ++t) {
        int code = sinfo->timbre[t].samplerep;
        if (!VORAL_canexport(format, code) || !VORAL_hasexporter(code)) return code;
    }
    return -1;
}

// Stores the SINFO as `element` of the output in a representation the
// format writes.
int writeelement(OUTPUTFILE* output, SINFO* sinfo, int element) {
    const char* path = output->path.c_str();
    if (!choosesamplerep(sinfo, output->format, output->samplerep)) {
        voral_failure(path);
        return 0;
    }
    int code = unwritablesamplerep(sinfo, output->format);
    if (code >= 0) {
        consolefprintf(stderr, "voral: %s: format %s cannot write %s (see 'voral formats')\n", path,
                       voral_formatname(output->format).c_str(), VORAL_samplerepshortname(code));
        return 0;
    }
    voral_progressbegin("writing", output->path);
    int written = VORAL_write(output->instance, sinfo, element);
    voral_progressend(written != 0);
    if (!written) {
        voral_failure(path);
        return 0;
    }
    output->written++;
    return 1;
}

// Closes the output; OUT is replaced only when `ok` and the close succeed.
int finishoutput(OUTPUTFILE* output, int ok) {
    const char* path = output->path.c_str();
    if (output->instance && !VORAL_wclose(output->instance) && ok) {
        voral_failure(path);
        ok = 0;
    }
    if (output->file && !gclose(output->file) && ok) {
        consolefprintf(stderr, "voral: %s: cannot finish the file\n", path);
        ok = 0;
    }
    if (output->temporary.empty()) return 0;
    if (ok && stagedcommit(output->temporary, output->path)) return 1;
    if (ok) consolefprintf(stderr, "voral: %s: cannot replace the file\n", path);
    stageddiscard(output->temporary);
    return 0;
}

// The representation the output gets, worked out on a copy of the timbre
// as writeelement will on the SINFO; -1 when that gives none the output
// takes a window at a time.
int windowsamplerep(const STIMBRE* timbre, const OUTPUTFILE* output) {
    STIMBRE chosen = *timbre;
    if (output->samplerep >= 0)
        chosen.samplerep = int8_t(output->samplerep);
    else if (!choosedefault(&chosen, output->format))
        return -1;
    int code = chosen.samplerep;
    return VORAL_hasexporter(code) && VORAL_canwritewindowsas(output->format, code) ? code : -1;
}

// Converts the described element a window at a time when its input reads
// so and the output writes its representation so: 1 when it was, with *ok
// the outcome (messages said); 0 when the whole sound is to be read
// instead, with nothing changed. A -R or -L the resampler refuses goes the
// whole way too, where a read that fails is said first, as it always was.
int convertwindows(INPUTFILE* input, int element, const CONVERTOPTIONS& options, OUTPUTFILE* output, SINFO* sinfo,
                   int* ok) {
    if (!VORAL_canwritewindows(output->format)) return 0;
    int samplerep = windowsamplerep(&sinfo->timbre[0], output);
    if (samplerep < 0) return 0;
    SOUNDREADER* reader = VORAL_openreader(input->instance, sinfo);
    if (!reader) return 0;
    STIMBRE* timbre = &sinfo->timbre[0];
    const STIMBRE described = *timbre;
    timbre->numsamples = VORAL_readerframes(reader);  // a raw file's, from its size
    READERWINDOWS frames(reader);
    WINDOWCOPY copied = WINDOWS_READFAILED;
    bool windowed = false;
    {
        RESIZEDWINDOWS resized;
        if (resized.open(timbre, options.rate, options.interpolate, options.most, &frames.windows)) {
            windowed = true;
            timbre->samplerep = int8_t(samplerep);
            copied = voral_copywindows(resized.source, frames, output->instance, sinfo, input->path, output->path);
        }
    }
    VORAL_closereader(reader);
    if (!windowed) {
        *timbre = described;
        return 0;
    }
    if (copied == WINDOWS_READFAILED) voral_failure(elementcontext(input, element).c_str());
    if (copied == WINDOWS_WRITEFAILED) voral_failure(output->path.c_str());
    if (copied == WINDOWS_COPIED) output->written++;
    *ok = copied == WINDOWS_COPIED;
    return 1;
}

// Reads element `element` of the input and writes it as `to`; an empty
// element is passed over when `skipempty`, else refused. A single element
// into a file of one (`single`) may go a window at a time.
int convertelement(INPUTFILE* input, int element, const RAWINPUT& raw, const CONVERTOPTIONS& options,
                   OUTPUTFILE* output, int to, bool skipempty, bool single = false) {
    SINFO* sinfo = nullptr;
    if (!describeelement(input, element, &sinfo)) return 0;
    if (!sinfo) {
        if (skipempty) return 1;
        consolefprintf(stderr, "voral: %s: element %d is empty\n", input->path.c_str(), element);
        return 0;
    }
    int ok = 0;
    describeraw(sinfo, raw);
    if (!(single && convertwindows(input, element, options, output, sinfo, &ok)))
        ok = readelement(input, element, raw, &sinfo) && changerate(sinfo, options, input->path) &&
             writeelement(output, sinfo, to);
    if (sinfo) VORAL_freesinfo(sinfo);
    return ok;
}

// Input i's chosen element as element i of the output.
int convertinput(const CONVERTOPTIONS& options, const RAWINPUT& raw, OUTPUTFILE* output, size_t i) {
    INPUTFILE input;
    int ok = openinput(&input, options.in[i], raw) &&
             convertelement(&input, options.element, raw, options, output, int(i), false);
    closeinput(&input);
    return ok;
}

// Everything convertinput does before the write, without a word: the
// element read, resized, given its representation and encoded ahead
// (VORAL_preparewrite). 1 with the SINFO, or 0.
int prepareinput(const CONVERTOPTIONS& options, const RAWINPUT& raw, OUTPUTFILE* output, size_t i, SINFO** sinfo) {
    *sinfo = nullptr;
    INPUTFILE input;
    input.file = gopen(options.in[i].c_str());
    int format = -1;
    if (input.file) format = raw.samplerep >= 0 ? voral_findformat("raw") : VORAL_identify(input.file);
    if (format >= 0) input.elements = VORAL_open(input.file, &input.instance, format);
    if (input.elements <= 0) input.instance = nullptr;
    SINFO* made = nullptr;
    int ok = options.element < input.elements && VORAL_info(input.instance, &made, options.element) && made;
    if (ok) describeraw(made, raw);
    ok = ok && VORAL_read(input.instance, made, options.element) && resizesinfo(made, options) &&
         choosesamplerep(made, output->format, output->samplerep) && unwritablesamplerep(made, output->format) < 0;
    if (ok) VORAL_preparewrite(output->instance, made, int(i));
    closeinput(&input);
    if (!ok) {
        if (made) VORAL_freesinfo(made);
        return 0;
    }
    *sinfo = made;
    return 1;
}

// The elements of a bank made from several inputs side by side, with the
// file and the messages of making them one at a time: workers prepare the
// inputs' elements silently (their encoding included), and this thread
// writes them in order. An input whose preparation failed is converted
// again here the ordinary way, which prints its messages; a failure there
// ends the run as it ends one at a time.
class BANKBUILD {
public:
    BANKBUILD(const CONVERTOPTIONS& options, const RAWINPUT& raw, OUTPUTFILE* output)
        : options(options), raw(raw), output(output), jobs(options.in.size()) {}

    int run(int workers) {
        ahead = size_t(2 * workers);
        try {
            for (int w = 0; w < workers; ++w) threads.emplace_back(&BANKBUILD::work, this);
        } catch (const std::system_error&) {
            // the system gives no more threads: the ones there are do the work
        }
        if (threads.empty()) {
            for (size_t i = 0; i < jobs.size(); ++i)
                if (!convertinput(options, raw, output, i)) return 0;
            return 1;
        }
        int ok = 1;
        for (size_t i = 0; ok && i < jobs.size(); ++i) {
            JOB& job = jobs[i];
            {
                std::unique_lock<std::mutex> hold(lock);
                changed.wait(hold, [&] { return job.done; });
            }
            if (job.sinfo) {
                consolewrite(stdout, job.diagnostics);
                // the reading, done already, as one at a time shows it
                voral_progressbegin("reading", options.in[i]);
                voral_progressend(true);
                ok = writeelement(output, job.sinfo, int(i));
                VORAL_freesinfo(job.sinfo);
                job.sinfo = nullptr;
            } else {
                ok = convertinput(options, raw, output, i);
            }
            {
                std::lock_guard<std::mutex> hold(lock);
                written = i + 1;
                if (!ok) stopped = true;
            }
            changed.notify_all();
        }
        for (std::thread& thread : threads) thread.join();
        for (JOB& job : jobs)
            if (job.sinfo) VORAL_freesinfo(job.sinfo);
        return ok;
    }

private:
    struct JOB {
        SINFO* sinfo = nullptr;
        std::string diagnostics;  // the support layer's lines, printed in turn
        bool done = false;
    };

    static void collect(void* context, const char* text) { static_cast<std::string*>(context)->append(text); }

    void work() {
        for (;;) {
            std::unique_lock<std::mutex> hold(lock);
            // a bounded number of decoded elements wait for their write
            changed.wait(hold, [&] { return stopped || next >= jobs.size() || next < written + ahead; });
            if (stopped || next >= jobs.size()) return;
            size_t i = next++;
            hold.unlock();
            JOB& job = jobs[i];
            gsetdiagnosticsink(collect, &job.diagnostics);
            SINFO* sinfo = nullptr;
            prepareinput(options, raw, output, i, &sinfo);
            gsetdiagnosticsink(nullptr, nullptr);
            hold.lock();
            job.sinfo = sinfo;
            job.done = true;
            hold.unlock();
            changed.notify_all();
        }
    }

    const CONVERTOPTIONS& options;
    const RAWINPUT& raw;
    OUTPUTFILE* output;
    std::vector<JOB> jobs;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable changed;
    size_t next = 0, written = 0, ahead = 0;
    bool stopped = false;
};

// Every input element the command names, into the open output.
int convertall(const CONVERTOPTIONS& options, const RAWINPUT& raw, OUTPUTFILE* output) {
    int capacity = voral_maxelements(output->format);
    if (options.in.size() > 1) {
        // element i of the output is the chosen element of input i
        if (int(options.in.size()) > capacity) {
            consolefprintf(stderr, "voral: %s: format %s holds %d element%s, not %d; name a bank format with -f\n",
                           output->path.c_str(), voral_formatname(output->format).c_str(), capacity,
                           capacity == 1 ? "" : "s", int(options.in.size()));
            return 0;
        }
        int workers = options.workers ? options.workers : int(std::thread::hardware_concurrency());
        if (workers > int(options.in.size())) workers = int(options.in.size());
        if (workers > 1) return BANKBUILD(options, raw, output).run(workers);
        for (size_t i = 0; i < options.in.size(); ++i)
            if (!convertinput(options, raw, output, i)) return 0;
        return 1;
    }
    INPUTFILE input;
    int ok = openinput(&input, options.in[0], raw);
    if (ok && input.isbank && capacity > 1 && !options.elementgiven) {
        // a bank into a bank: every element keeps its number
        for (int e = 0; ok && e < input.elements; ++e) ok = convertelement(&input, e, raw, options, output, e, true);
        if (ok && output->written == 0) {
            consolefprintf(stderr, "voral: %s: every element is empty\n", input.path.c_str());
            ok = 0;
        }
    } else if (ok) {
        ok = convertelement(&input, options.element, raw, options, output, 0, false, true);
    }
    closeinput(&input);
    return ok;
}

}  // namespace

int voral_convert(int argc, char** argv) {
    CONVERTOPTIONS options;
    if (!parseoptions(argc, argv, &options)) return 1;
    voral_progressinit(!options.quiet);

    int format;
    if (!options.format.empty()) {
        format = voral_findformat(options.format);
        if (format == -2) {
            consolefprintf(stderr, "voral: not enough memory to look up format %s\n", options.format.c_str());
            return 1;
        }
        if (format < 0) {
            consolefprintf(stderr, "voral: unknown format %s (see 'voral formats')\n", options.format.c_str());
            return 1;
        }
    } else {
        format = voral_formatfromextension(options.out);
        if (format < 0) {
            consolefprintf(
                stderr, "voral: %s: %s; name the format with -f\n", options.out.c_str(),
                format == -2 ? "several formats use this extension" : "the extension names no format that can write");
            return 1;
        }
    }
    if (!voral_canwrite(format)) {
        consolefprintf(stderr, "voral: format %s cannot write files\n", voral_formatname(format).c_str());
        return 1;
    }
    int samplerep = -1;
    if (!options.samplerep.empty()) {
        samplerep = voral_findsamplerep(options.samplerep);
        if (samplerep < 0) {
            consolefprintf(stderr, "voral: unknown sample representation %s (see 'voral --help')\n",
                           options.samplerep.c_str());
            return 1;
        }
    }

    RAWINPUT raw;
    if (!options.rawsamplerep.empty()) {
        raw.samplerep = voral_findsamplerep(options.rawsamplerep);
        if (raw.samplerep < 0) {
            consolefprintf(stderr, "voral: unknown sample representation %s (see 'voral --help')\n",
                           options.rawsamplerep.c_str());
            return 1;
        }
        if (options.rawchannels) raw.channels = options.rawchannels;
        if (options.rawrate) raw.rate = options.rawrate;
    }
    OUTPUTFILE output;
    output.path = options.out;
    output.format = format;
    output.samplerep = samplerep;
    int ok = openoutput(&output) && convertall(options, raw, &output);
    return finishoutput(&output, ok) ? 0 : 1;
}
