/*
 * Describes sound files on the console, as text or as JSON. voral_info sorts its arguments into
 * options and paths, then takes the files one at a time: describe opens a file and copies what it
 * learns into a FILEREPORT, and printtext or printjson turns that record into output. Gathering
 * and printing stay apart, so no library handle is open while a report is printed. Failures travel
 * in the error strings of the report, go to stderr as messages, and decide the exit status through
 * succeeded.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "frontend/voral/jsonstring.h"
#include "frontend/voral/commands.h"
#include "sound/core/voral.h"
#if VORAL_FFMPEG
#include "sound/formats/ffmpeg/ffmpegmodule.h"
#endif
#include "support/consoletext.h"
#include "support/gmem.h"

namespace {

// What info tells of one timbre, one element and one file; the text and
// the JSON output are two views of the same record.
struct TIMBREREPORT {
    // A loopend of 0 stands for no loop. The printers divide samples by samplerate alone, without
    // the channels, to get the length in seconds.
    int channels, samplerate, samples, samplerep, loopstart, loopend, reverb;
    std::vector<std::pair<int, int>> envelope;  // time and level; empty for the default one
    std::string stored;                         // how the file stores samples read converted to 16 bits, or empty
};

// An element has an error, is empty, or has its timbres listed; describe fills in just one of the
// three.
struct ELEMENTREPORT {
    std::vector<TIMBREREPORT> timbres;
    std::string error;   // empty when the element could be described
    bool empty = false;  // a bank element that holds no sound
};

struct FILEREPORT {
    std::string path;
    // The format stays set when the file is recognized but then fails to open, so the JSON output
    // can still name it beside the error.
    int format = -1;  // -1: not recognized
    std::string shortname, longname;
    std::vector<ELEMENTREPORT> elements;
    std::string error;  // why the file could not be opened, or empty
};

// Copies the values out, so the report can outlive the sinfo that describe frees. stored is left
// empty here because it is known by the instance and not by the timbre.
TIMBREREPORT timbrereport(const STIMBRE& timbre) {
    TIMBREREPORT report{timbre.numchannels,
                        timbre.samplerate,
                        timbre.numsamples,
                        timbre.samplerep,
                        timbre.loopstart,
                        timbre.loopend,
                        timbre.reverb,
                        {},
                        {}};
    // the envelope a timbre ends up with, shown unless it is the default one
    int points = timbre.numenvpoints > int(VORAL_MAXENVPOINTS) ? int(VORAL_MAXENVPOINTS) : int(timbre.numenvpoints);
    // The default is a single point at level 127 that lasts 0x7FFFFFFF, the largest signed 32-bit
    // number. One point of the same time at level 100 is not the default and is listed as
    // 2147483647:100. With no points at all the list also ends up empty, so nothing is shown in
    // either case.
    bool isdefault = points == 1 && timbre.envelope[0].time == 0x7FFFFFFF && timbre.envelope[0].level == 127;
    for (int p = 0; p < points && !isdefault; ++p)
        report.envelope.emplace_back(timbre.envelope[p].time, timbre.envelope[p].level);
    return report;
}

// Fills in a report and prints nothing. Once the file is open, each way out closes it, and the
// instance is closed before the file it reads from.
FILEREPORT describe(const std::string& path) {
    FILEREPORT report;
    report.path = path;
    GFILE* file = gopen(path.c_str());
    if (!file) {
        report.error = "cannot open the file";
        return report;
    }
    report.format = VORAL_identify(file);
    if (report.format < 0) {
        report.error = "format not recognized";
        gclose(file);
        return report;
    }
    if (SABOUT* about = VORAL_about(report.format)) {
        // The name may fill its field without a closing null, so strnlen sets the length. The copy
        // is made before about is freed.
        report.shortname.assign(about->shortname, strnlen(about->shortname, sizeof about->shortname));
        report.longname.assign(about->longname, strnlen(about->longname, sizeof about->longname));
        gfree(about);
    } else {
        report.shortname = report.longname = "?";
    }
    SINSTANCE* instance = nullptr;
    int elements = VORAL_open(file, &instance, report.format);
    // Zero elements count as a failure as well as a negative result, and in both cases the loop
    // below does not run.
    if (elements <= 0) report.error = VORAL_lasterror();
    for (int element = 0; element < elements; ++element) {
        ELEMENTREPORT described;
        SINFO* sinfo = nullptr;
        // An element that fails keeps its message and the loop goes on, so the remaining elements
        // are still described. The message is copied at once, before later library calls can
        // replace it.
        if (!VORAL_info(instance, &sinfo, element)) {
            if (sinfo) VORAL_freesinfo(sinfo);
            described.error = VORAL_lasterror();
        } else if (!sinfo) {
            described.empty = true;
        } else {
            int timbres = sinfo->numtimbres > int(VORAL_MAXTIMBRES) ? int(VORAL_MAXTIMBRES) : sinfo->numtimbres;
            for (int t = 0; t < timbres; ++t) described.timbres.push_back(timbrereport(sinfo->timbre[t]));
            // The stored form belongs to the instance, so it is noted on the first timbre alone.
            // The check for an empty list guards the index 0.
            if (instance->storedform && !described.timbres.empty()) described.timbres[0].stored = instance->storedform;
            VORAL_freesinfo(sinfo);
#if VORAL_FFMPEG
            // a file read through FFmpeg is named by its container and codec
            char contents[128];
            // This replaces the module's long name for the whole file. It is asked inside the
            // loop, while the instance is open, and the last element that gives a description
            // decides the name.
            if (ffmpegdescription(instance, contents, sizeof contents)) report.longname = contents;
#endif
        }
        report.elements.push_back(described);
    }
    if (instance) VORAL_close(instance);
    gclose(file);
    return report;
}

// An empty element is no failure; one element with an error is enough to fail the file.
bool succeeded(const FILEREPORT& report) {
    if (!report.error.empty()) return false;
    for (const ELEMENTREPORT& element : report.elements)
        if (!element.error.empty()) return false;
    return true;
}

// An element below 0 selects the error of the file itself; otherwise it must be a valid index into
// report.elements.
void printerror(const FILEREPORT& report, int element) {
    if (element < 0)
        consolefprintf(stderr, "voral: %s: %s\n", report.path.c_str(), report.error.c_str());
    else
        consolefprintf(stderr, "voral: %s: element %d: %s\n", report.path.c_str(), element,
                       report.elements[size_t(element)].error.c_str());
}

void printerrors(const FILEREPORT& report) {
    if (!report.error.empty()) printerror(report, -1);
    for (size_t e = 0; e < report.elements.size(); ++e)
        if (!report.elements[e].error.empty()) printerror(report, int(e));
}

void printtimbre(const TIMBREREPORT& timbre, int index) {
    consoleprintf("    timbre %d\n", index);
    consoleprintf("      channels:       %d\n", timbre.channels);
    consoleprintf("      sample rate:    %d Hz\n", timbre.samplerate);
    // A rate of 0 would make the division meaningless, so the length is then left out. With 22050
    // samples at 44100 Hz the line ends in "22050 (0.500 s)".
    if (timbre.samplerate > 0)
        consoleprintf("      samples:        %d (%.3f s)\n", timbre.samples,
                      double(timbre.samples) / timbre.samplerate);
    else
        consoleprintf("      samples:        %d\n", timbre.samples);
    consoleprintf("      representation: %s (%s)\n", VORAL_samplerepname(timbre.samplerep),
                  VORAL_samplerepshortname(timbre.samplerep));
    if (!timbre.stored.empty()) consoleprintf("      stored as:      %s, read as 16-bit\n", timbre.stored.c_str());
    if (timbre.loopend > 0)
        consoleprintf("      loop:           %d..%d\n", timbre.loopstart, timbre.loopend);
    else
        consoleprintf("      loop:           none\n");
    consoleprintf("      reverb:         %d\n", timbre.reverb);
    if (!timbre.envelope.empty()) {
        // The label has one space fewer than the others because each point brings its own leading
        // space; points 0:127 and 500:0 print as " 0:127 500:0" and line up with the values above.
        consoleprintf("      envelope:      ");
        for (const auto& point : timbre.envelope) consoleprintf(" %d:%d", point.first, point.second);
        consoleprintf("\n");
    }
}

void printtext(const FILEREPORT& report) {
    // a file that cannot be opened gets only its message
    if (report.format < 0 || !report.error.empty()) {
        printerrors(report);
        return;
    }
    consoleprintf("%s\n", report.path.c_str());
    consoleprintf("  format:         %s (%s, index %d)\n", report.longname.c_str(), report.shortname.c_str(),
                  report.format);
    consoleprintf("  elements:       %d\n", int(report.elements.size()));
    for (size_t e = 0; e < report.elements.size(); ++e) {
        const ELEMENTREPORT& element = report.elements[e];
        if (!element.error.empty()) {
            // stdout may still hold earlier lines in its buffer while stderr writes straight away;
            // without the flush the message could overtake them.
            fflush(stdout);  // the message stands where the element would
            printerror(report, int(e));
            continue;
        }
        if (element.empty) {
            consoleprintf("  element %d: empty\n", int(e));
            continue;
        }
        consoleprintf("  element %d\n", int(e));
        consoleprintf("    timbres:        %d\n", int(element.timbres.size()));
        for (size_t t = 0; t < element.timbres.size(); ++t) printtimbre(element.timbres[t], int(t));
    }
}

std::string jsonerror(const std::string& error) { return error.empty() ? "null" : jsonstring(error); }

// Ends without a comma or a newline, because printjson writes the separator once it knows whether
// another timbre follows.
void printjsontimbre(const TIMBREREPORT& timbre, int index) {
    consoleprintf("          {\n");
    consoleprintf("            \"timbre\": %d,\n", index);
    consoleprintf("            \"channels\": %d,\n", timbre.channels);
    consoleprintf("            \"samplerate\": %d,\n", timbre.samplerate);
    consoleprintf("            \"samples\": %d,\n", timbre.samples);
    // Seconds become null for a rate of 0, since JSON has no way to write an infinite or undefined
    // number.
    consoleprintf("            \"seconds\": %s,\n",
                  timbre.samplerate > 0 ? jsonnumber(double(timbre.samples) / timbre.samplerate).c_str() : "null");
    consoleprintf("            \"samplerep\": {\"code\": %d, \"name\": %s, \"longname\": %s},\n", timbre.samplerep,
                  jsonstring(VORAL_samplerepshortname(timbre.samplerep)).c_str(),
                  jsonstring(VORAL_samplerepname(timbre.samplerep)).c_str());
    consoleprintf("            \"stored\": %s,\n", timbre.stored.empty() ? "null" : jsonstring(timbre.stored).c_str());
    if (timbre.loopend > 0)
        consoleprintf("            \"loop\": {\"start\": %d, \"end\": %d},\n", timbre.loopstart, timbre.loopend);
    else
        consoleprintf("            \"loop\": null,\n");
    consoleprintf("            \"reverb\": %d\n", timbre.reverb);
    consoleprintf("          }");
}

void printjson(const FILEREPORT& report) {
    consoleprintf("  {\n");
    consoleprintf("    \"file\": %s,\n", jsonstring(report.path).c_str());
    if (report.format >= 0)
        consoleprintf("    \"format\": {\"index\": %d, \"name\": %s, \"longname\": %s},\n", report.format,
                      jsonstring(report.shortname).c_str(), jsonstring(report.longname).c_str());
    else
        consoleprintf("    \"format\": null,\n");
    consoleprintf("    \"elements\": [");
    for (size_t e = 0; e < report.elements.size(); ++e) {
        const ELEMENTREPORT& element = report.elements[e];
        // The comma goes in front of each element but the first, so none is left hanging after the
        // last one, which JSON forbids.
        consoleprintf("%s\n      {\n", e ? "," : "");
        consoleprintf("        \"element\": %d,\n", int(e));
        consoleprintf("        \"timbres\": [");
        for (size_t t = 0; t < element.timbres.size(); ++t) {
            consoleprintf("%s\n", t ? "," : "");
            printjsontimbre(element.timbres[t], int(t));
        }
        // With no timbres the bracket closes on the same line, giving "[]"; otherwise it gets a
        // line of its own. The elements list below does the same.
        consoleprintf("%s],\n", element.timbres.empty() ? "" : "\n        ");
        consoleprintf("        \"error\": %s\n", jsonerror(element.error).c_str());
        consoleprintf("      }");
    }
    consoleprintf("%s],\n", report.elements.empty() ? "" : "\n    ");
    consoleprintf("    \"error\": %s\n", jsonerror(report.error).c_str());
    consoleprintf("  }");
}

}  // namespace

// Options and file names may be mixed in any order. A file that fails sets the status to 1 but
// does not stop the others from being reported.
int voral_info(int argc, char** argv) {
    bool json = false;
    std::vector<std::string> paths;
    bool optionsended = false;
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // A lone "-" is shorter than two characters and counts as a file name. After "--" even
        // "--json" is taken as a path.
        if (optionsended || arg.size() < 2 || arg[0] != '-')
            paths.push_back(arg);
        else if (arg == "--")
            optionsended = true;  // so that file names may begin with '-'
        else if (arg == "--json")
            json = true;
        else {
            consolefprintf(stderr, "voral: info: unknown option %s\nTry 'voral info --help'.\n", arg.c_str());
            return 1;
        }
    }
    if (paths.empty()) {
        fputs("voral: info needs at least one file\n", stderr);
        return 1;
    }
    int status = 0;
    // The output is one array even for a single file, so a reader can handle one and many alike.
    if (json) consoleprintf("[");
    for (size_t i = 0; i < paths.size(); ++i) {
        FILEREPORT report = describe(paths[i]);
        if (!succeeded(report)) status = 1;
        if (json) {
            // The errors are also part of the JSON; repeating them on stderr keeps stdout a single
            // JSON document.
            printerrors(report);
            consoleprintf("%s\n", i ? "," : "");
            printjson(report);
        } else {
            printtext(report);
        }
    }
    if (json) consoleprintf("\n]\n");
    return status;
}
