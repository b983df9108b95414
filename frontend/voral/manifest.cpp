/*
 * Writes and reads the JSON manifest that describes an extracted bank, patch or stream, with
 * helpers for file names, whole files and command arguments. For writing, the elements of a
 * MANIFEST are walked and each timbre becomes lines of text. For reading, jsonparse makes a tree
 * and READER checks it while filling SINFO and STIMBRE records. Both directions share two field
 * tables, so a parameter or scale table added there is written, accepted and checked without
 * further code. Reading stops at the first error; what was built by then stays with the MANIFEST,
 * whose destructor releases it.
 */
#include "frontend/voral/manifest.h"

#include <cinttypes>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "frontend/voral/jsonreader.h"
#include "frontend/voral/jsonstring.h"
#include "frontend/voral/names.h"
#include "support/consoletext.h"
#include "support/gmem.h"
#include "support/widepath.h"

const char* const manifestname = "manifest.json";

namespace {

// Indexed by the 0 to 3 that manifestplatform returns, so the order here has to match its cases.
const char* const platformnames[] = {"PC", "PSX", "N64", "MAC"};

// The patch parameters, carried as they are: name, place and width.
struct PARAMFIELD {
    const char* name;
    size_t offset;
    // 1 and 2 are told apart; getparam, setparam and the range check on reading take any other
    // width as 4 bytes.
    int bytes;
};

// Takes the manifest's name and the place in memory from the one field name. Renaming a STIMBRE
// field therefore changes the file format too, and onlyknown would refuse manifests written with
// the old name.
#define PARAM(field) \
    { #field, offsetof(STIMBRE, field), int(sizeof(STIMBRE::field)) }
const PARAMFIELD paramfields[] = {
    PARAM(param1),  PARAM(param2),   PARAM(param3),  PARAM(param4),   PARAM(param5),  PARAM(param6),  PARAM(param7),
    PARAM(param8),  PARAM(param10),  PARAM(param12), PARAM(param13),  PARAM(param14), PARAM(param15), PARAM(param16),
    PARAM(param17), PARAM(param28),  PARAM(param30), PARAM(param31),  PARAM(param33), PARAM(param34), PARAM(param35),
    PARAM(param37), PARAM(param145), PARAM(reverb),  PARAM(method3d),
};
#undef PARAM

// Reads the field through a signed type of its own width, so a byte of 0xFF comes out as -1 and
// not as 255. This matches the signed limits that READER::timbre applies on the way back.
int64_t getparam(const STIMBRE& timbre, const PARAMFIELD& field) {
    const uint8_t* at = reinterpret_cast<const uint8_t*>(&timbre) + field.offset;
    if (field.bytes == 1) return *reinterpret_cast<const int8_t*>(at);
    if (field.bytes == 2) return *reinterpret_cast<const int16_t*>(at);
    return *reinterpret_cast<const int32_t*>(at);
}

// Narrows the value without a check: the caller has to bring it into the range of the field's
// width first, as READER::timbre does through integer().
void setparam(STIMBRE* timbre, const PARAMFIELD& field, int64_t value) {
    uint8_t* at = reinterpret_cast<uint8_t*>(timbre) + field.offset;
    if (field.bytes == 1)
        *reinterpret_cast<int8_t*>(at) = int8_t(value);
    else if (field.bytes == 2)
        *reinterpret_cast<int16_t*>(at) = int16_t(value);
    else
        *reinterpret_cast<int32_t*>(at) = int32_t(value);
}

// A scale table: its name in the manifest and the STIMBRE member that points to its block. No
// length is kept with it; a null pointer means no table, and any other is taken to lead to 128
// bytes.
struct TABLEFIELD {
    const char* name;
    uint8_t* STIMBRE::*slot;
};

const TABLEFIELD tablefields[] = {
    {"scaletable18", &STIMBRE::scaletable18}, {"scaletable21", &STIMBRE::scaletable21},
    {"scaletable23", &STIMBRE::scaletable23}, {"scaletable29", &STIMBRE::scaletable29},
    {"scaletable32", &STIMBRE::scaletable32},
};

// Two lowercase digits for each byte, high half first, so 0x3A gives "3a". With a count of 0
// nothing is read, and `bytes` may then be null; storedtext depends on that for tracks without a
// block.
std::string hex(const uint8_t* bytes, int32_t count) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (int32_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// ---- writing ----

struct WRITER {
    std::string out;
    // `text` may hold line breaks of its own, as the result of storedtext does; the indent goes
    // before its first line only.
    void line(int indent, const std::string& text) { out += std::string(size_t(indent), ' ') + text + "\n"; }
};

// Builds the "stored" object to follow a key that is already on the line. The opening brace
// therefore has no padding, while the fields are set in by `indent` + 2 and the closing brace by
// `indent`, which with writetimbre's 10 lines up with the timbre's other fields.
std::string storedtext(const STIMBRE& timbre, const MANIFESTSOUND& sound, int indent) {
    std::string pad(size_t(indent), ' ');
    std::string text = "{\n";
    text += pad + "  \"file\": " + jsonstring(sound.storedfile) + ",\n";
    text += pad + "  \"format\": " + jsonstring(voral_formatname(sound.storedformat)) + ",\n";
    text += pad + "  \"samplerep\": " + jsonstring(VORAL_samplerepshortname(sound.storedsamplerep)) + ",\n";
    text += pad + "  \"sizes\": [";
    for (size_t t = 0; t < sound.storedsizes.size(); ++t)
        text += (t ? ", " : "") + std::to_string(sound.storedsizes[t]);
    text += "]";
    // The two lists below run over the timbre's channels, whereas the sizes above come from the
    // sound. The reader wants one list entry for each size, so the two counts have to agree for
    // the text to be read back.
    int tracks = timbre.numchannels;
    // Track 0 decides for the whole timbre: without a codebook there, the list is left out. A
    // later track without one still gets an entry, with empty "entries", so that the list keeps
    // one entry for each track. The loop states below follow the same rule.
    if (timbre.book[0]) {
        text += ",\n" + pad + "  \"codebooks\": [";
        for (int t = 0; t < tracks; ++t) {
            text += std::string(t ? "," : "") + "\n" + pad + "    {\"order\": " + std::to_string(timbre.bookorder[t]) +
                    ", \"predictors\": " + std::to_string(timbre.booknpred[t]) + ", \"entries\": \"" +
                    hex(timbre.book[t], timbre.book[t] ? timbre.booksize[t] : 0) + "\"}";
        }
        text += "\n" + pad + "  ]";
    }
    if (timbre.loopstate[0]) {
        text += ",\n" + pad + "  \"loopstates\": [";
        for (int t = 0; t < tracks; ++t)
            text += std::string(t ? ", " : "") + "\"" +
                    hex(timbre.loopstate[t], timbre.loopstate[t] ? timbre.loopstatesize[t] : 0) + "\"";
        text += "]";
    }
    text += "\n" + pad + "}";
    return text;
}

// Writes one timbre as an object at indent 8 with its fields at 10. The fields before "stored" can
// all end in a comma because "stored" comes last in any case, as null when the sound has no stored
// file. `last` governs only the comma after the closing brace, which JSON forbids behind the final
// item.
void writetimbre(WRITER* w, const STIMBRE& timbre, const MANIFESTSOUND& sound, bool last) {
    w->line(8, "{");
    w->line(10, "\"wave\": " + jsonstring(sound.wave) + ",");
    w->line(10, "\"hash\": " + jsonstring(sound.hash) + ",");
    w->line(10, "\"samplerep\": " + jsonstring(VORAL_samplerepshortname(timbre.samplerep)) + ",");
    w->line(10, "\"channels\": " + std::to_string(timbre.numchannels) + ",");
    w->line(10, "\"samplerate\": " + std::to_string(timbre.samplerate) + ",");
    w->line(10, "\"samples\": " + std::to_string(timbre.numsamples) + ",");
    // An end of 0 or less means no loop; the reader, for its part, takes no loop end below 1.
    if (timbre.loopend > 0)
        w->line(10, "\"loop\": {\"start\": " + std::to_string(timbre.loopstart) +
                        ", \"end\": " + std::to_string(timbre.loopend) + "},");
    else
        w->line(10, "\"loop\": null,");
    std::string envelope = "\"envelope\": [";
    // Held within 0..VORAL_MAXENVPOINTS, so that a negative or oversized count in the record does
    // not drive the loop below past the points a timbre can have.
    int points = timbre.numenvpoints < 0                         ? 0
                 : timbre.numenvpoints > int(VORAL_MAXENVPOINTS) ? int(VORAL_MAXENVPOINTS)
                                                                 : int(timbre.numenvpoints);
    for (int p = 0; p < points; ++p)
        envelope += std::string(p ? ", " : "") + "[" + std::to_string(timbre.envelope[p].time) + ", " +
                    std::to_string(timbre.envelope[p].level) + "]";
    w->line(10, envelope + "],");
    for (const PARAMFIELD& field : paramfields)
        w->line(10, std::string("\"") + field.name + "\": " + std::to_string(getparam(timbre, field)) + ",");
    for (const TABLEFIELD& table : tablefields) {
        const uint8_t* bytes = timbre.*table.slot;
        w->line(10, std::string("\"") + table.name + "\": " + (bytes ? "\"" + hex(bytes, 128) + "\"" : "null") + ",");
    }
    w->line(10, "\"stored\": " + (sound.storedfile.empty() ? std::string("null") : storedtext(timbre, sound, 10)));
    w->line(8, last ? "}" : "},");
}

}  // namespace

// The manifest owns the SINFO of each element, also one left half filled by a failed parse.
// Elements read as empty have none, hence the test. Since the pointers are plain, a second
// MANIFEST holding the same ones would release them twice.
MANIFEST::~MANIFEST() {
    for (MANIFESTELEMENT& element : elements)
        if (element.sinfo) VORAL_freesinfo(element.sinfo);
}

// Sorts the formats by platform, giving an index into platformnames, or -1 for any code not
// listed. The -1 doubles as "not a format for manifests": parsemanifest and READER::stored refuse
// a format on it. A new format has to be added here, and in manifeststream if it is a stream.
int manifestplatform(int format) {
    switch (format) {
    case VORAL_FMT_PCBANK:
    case VORAL_FMT_PCPATCH:
    case VORAL_FMT_PCSTREAM: return 0;
    case VORAL_FMT_PSXBANK:
    case VORAL_FMT_PSXPATCH:
    case VORAL_FMT_PSXSTREAM:
    case VORAL_FMT_TELMAPSSTREAM: return 1;
    case VORAL_FMT_N64BANK:
    case VORAL_FMT_N64PATCH: return 2;
    case VORAL_FMT_MACBANK:
    case VORAL_FMT_MACPATCH: return 3;
    default: return -1;
    }
}

bool manifeststream(int format) {
    return format == VORAL_FMT_PCSTREAM || format == VORAL_FMT_PSXSTREAM || format == VORAL_FMT_TELMAPSSTREAM;
}

// True when both formats belong to one platform and are either both streams or both not. PCBANK
// and PCPATCH fit each other; PCBANK and PCSTREAM do not, nor do PCBANK and MACBANK. The test for
// >= 0 is needed because two unlisted formats would both give -1 and pass as equal.
bool storedfits(int from, int to) {
    return manifestplatform(from) >= 0 && manifestplatform(from) == manifestplatform(to) &&
           manifeststream(from) == manifeststream(to);
}

// 64-bit FNV-1a over the 16-bit samples, going through the tracks at each sample position. The low
// byte is fed first by arithmetic and not by memory layout, so the result is the same on machines
// of either byte order: 0x1234 feeds 0x34, then 0x12. A track without samples counts as zeros, and
// with nothing to hash the start value itself comes out.
std::string sampleshash(const STIMBRE& timbre) {
    uint64_t hash = 0xCBF29CE484222325u;
    for (int32_t i = 0; i < timbre.numsamples; ++i) {
        for (int t = 0; t < timbre.numchannels; ++t) {
            // Unsigned, so that the shift below brings in no sign bits: -2 becomes 0xFFFE and
            // feeds FE, then FF.
            uint16_t value = timbre.samples[t] ? uint16_t(timbre.samples[t][i]) : 0;
            hash = (hash ^ (value & 0xFF)) * 0x100000001B3u;
            hash = (hash ^ (value >> 8)) * 0x100000001B3u;
        }
    }
    char text[32];
    snprintf(text, sizeof text, "fnv1a64:%016" PRIx64, hash);
    return text;
}

// Builds the whole document in memory. An element not marked empty needs a SINFO, and sounds[t]
// has to describe timbre[t] of it, because one index runs through both and the length of `sounds`
// sets how many are written. Of the fields at the head, parsemanifest uses only "version" and
// "format"; the others are accepted there without a look at their values.
std::string manifesttext(const MANIFEST& manifest, const std::string& source) {
    WRITER w;
    int platform = manifestplatform(manifest.format);
    int maxelements = voral_maxelements(manifest.format);
    // Streams are picked out first; only among the rest does the number of possible elements tell
    // a bank (more than one) from a patch.
    const char* kind = manifeststream(manifest.format) ? "stream" : maxelements > 1 ? "bank" : "patch";
    w.line(0, "{");
    w.line(2, "\"voral\": \"extracted sounds\",");
    w.line(2, "\"version\": 1,");
    w.line(2, "\"source\": " + jsonstring(source) + ",");
    w.line(2, "\"format\": " + jsonstring(voral_formatname(manifest.format)) + ",");
    w.line(2, "\"platform\": " + jsonstring(platform >= 0 ? platformnames[platform] : "?") + ",");
    w.line(2, std::string("\"kind\": \"") + kind + "\",");
    w.line(2, "\"elements\": [");
    for (size_t e = 0; e < manifest.elements.size(); ++e) {
        const MANIFESTELEMENT& element = manifest.elements[e];
        const char* end = e + 1 < manifest.elements.size() ? "," : "";
        if (element.empty) {
            // Only the number is kept, so the gap in the bank stays visible. The reader refuses
            // "timbres" beside "empty": true.
            w.line(4, "{\"element\": " + std::to_string(element.element) + ", \"empty\": true}" + end);
            continue;
        }
        const SINFO* sinfo = element.sinfo;
        w.line(4, "{");
        w.line(6, "\"element\": " + std::to_string(element.element) + ",");
        w.line(6, "\"bankparam36\": " + std::to_string(sinfo->bankparam36) + ",");
        w.line(6, "\"chunkrate\": " + jsonnumber(sinfo->chunkrate) + ",");
        w.line(6, "\"timbres\": [");
        for (size_t t = 0; t < element.sounds.size(); ++t)
            writetimbre(&w, sinfo->timbre[t], element.sounds[t], t + 1 == element.sounds.size());
        w.line(6, "]");
        w.line(4, std::string("}") + end);
    }
    w.line(2, "]");
    w.line(0, "}");
    return w.out;
}

// ---- reading ----

namespace {

// Checks the JSON tree and fills the records from it. A method returns false at the first thing
// wrong, with the message in `error`, and its callers hand the false straight up. `field` is the
// path to the value, such as elements[0].timbres[1].loop.start, and serves the messages only.
struct READER {
    std::string error;

    // Keeps the first message and drops later ones. Its result is false in all cases, so that a
    // caller can report and leave in one statement.
    bool fail(const JSONVALUE& at, const std::string& field, const std::string& what) {
        if (error.empty()) error = "line " + std::to_string(at.line) + ": " + field + ": " + what;
        return false;
    }

    bool need(const JSONVALUE& value, JSONVALUE::KIND kind, const std::string& field) {
        if (value.kind == kind) return true;
        return fail(value, field, std::string("should be ") + jsonkindname(kind) + ", not " + jsonkindname(value.kind));
    }

    // Takes a whole number in low..high, both included; *out is set only on success. JSON numbers
    // arrive as doubles, so 3.0 passes as 3 while 3.5 is refused. The limits passed in this file
    // fit in 32 bits, which a double holds exactly, so the comparison loses nothing.
    bool integer(const JSONVALUE& value, const std::string& field, int64_t low, int64_t high, int64_t* out) {
        if (!need(value, JSONVALUE::NUMBER, field)) return false;
        double n = value.number;
        if (n != std::floor(n)) return fail(value, field, "should be a whole number");
        // This has to come before the conversion to int64_t, which is undefined for a double too
        // large for it. An infinity equals its own floor, so it gets past the test above and is
        // stopped here.
        if (n < double(low) || n > double(high)) {
            char text[128];
            snprintf(text, sizeof text, "%.17g is out of range (%" PRId64 "..%" PRId64 ")", n, low, high);
            return fail(value, field, text);
        }
        *out = int64_t(n);
        return true;
    }

    // Only the names in `known` may appear in the object.
    bool onlyknown(const JSONVALUE& object, const std::string& field, const std::vector<const char*>& known) {
        // Turns a misspelt name into an error where it would otherwise be passed over and leave a
        // default in place. `field` has to end in a dot, or be empty for the root, since the
        // member's name is joined directly to it.
        for (const auto& member : object.members) {
            bool found = false;
            for (const char* name : known) found = found || member.first == name;
            if (!found) return fail(member.second, field + member.first, "is not a field of the manifest");
        }
        return true;
    }

    // The reverse of hex, accepting capitals too: "3aF0" gives 0x3A, 0xF0. An empty string is
    // valid and gives no bytes. After a bad digit *out holds the bytes before it, so its content
    // counts only when the result is true.
    bool bytes(const JSONVALUE& value, const std::string& field, std::vector<uint8_t>* out) {
        if (!need(value, JSONVALUE::STRING, field)) return false;
        const std::string& text = value.text;
        if (text.size() % 2) return fail(value, field, "should hold whole bytes as pairs of hexadecimal digits");
        out->clear();
        for (size_t i = 0; i < text.size(); i += 2) {
            int byte = 0;
            for (int k = 0; k < 2; ++k) {
                char c = text[i + size_t(k)];
                int digit = c >= '0' && c <= '9'   ? c - '0'
                            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                   : -1;
                if (digit < 0) return fail(value, field, "should hold hexadecimal digits only");
                // The first digit ends up in the high half: for "3a", 0 * 16 + 3 = 3, then 3 * 16
                // + 10 = 58, which is 0x3A.
                byte = byte * 16 + digit;
            }
            out->push_back(uint8_t(byte));
        }
        return true;
    }

    // A new block holding `data`, into *slot.
    bool block(const JSONVALUE& at, const std::string& field, const std::vector<uint8_t>& data, uint8_t** slot,
               int32_t* size) {
        // At least one byte is asked for, so that empty data still gives a block of its own. The
        // pointer is then not null, and storedtext, which goes by the pointer, sees a codebook or
        // loop state of size 0 and not a missing one.
        uint8_t* made = (uint8_t*)galloc(int32_t(data.empty() ? 1 : data.size()));
        if (!made) return fail(at, field, "not enough memory");
        if (!data.empty()) memcpy(made, data.data(), data.size());
        *slot = made;
        // Scale tables pass null here: their length is fixed and STIMBRE gets no size for them.
        if (size) *size = int32_t(data.size());
        return true;
    }

    // Reads the "stored" object: file, format, representation and sizes go to the sound, codebooks
    // and loop states to the timbre. The first four are required, the two lists optional. The
    // sizes have to be read before the lists, because their number is the track count that both
    // lists are checked against.
    bool stored(const JSONVALUE& value, const std::string& field, STIMBRE* timbre, MANIFESTSOUND* sound) {
        if (!need(value, JSONVALUE::OBJECT, field)) return false;
        if (!onlyknown(value, field + ".", {"file", "format", "samplerep", "sizes", "codebooks", "loopstates"}))
            return false;
        const JSONVALUE* file = value.find("file");
        if (!file) return fail(value, field + ".file", "is missing");
        if (!need(*file, JSONVALUE::STRING, field + ".file")) return false;
        sound->storedfile = file->text;
        const JSONVALUE* format = value.find("format");
        if (!format) return fail(value, field + ".format", "is missing");
        if (!need(*format, JSONVALUE::STRING, field + ".format")) return false;
        sound->storedformat = voral_findformat(format->text);
        if (manifestplatform(sound->storedformat) < 0)
            return fail(*format, field + ".format",
                        "should name a LUM bank, patch or stream format, not " + format->text);
        const JSONVALUE* samplerep = value.find("samplerep");
        if (!samplerep) return fail(value, field + ".samplerep", "is missing");
        if (!need(*samplerep, JSONVALUE::STRING, field + ".samplerep")) return false;
        sound->storedsamplerep = voral_findsamplerep(samplerep->text);
        if (sound->storedsamplerep < 0)
            return fail(*samplerep, field + ".samplerep", "names no sample representation: " + samplerep->text);
        const JSONVALUE* sizes = value.find("sizes");
        if (!sizes) return fail(value, field + ".sizes", "is missing");
        if (!need(*sizes, JSONVALUE::ARRAY, field + ".sizes")) return false;
        for (size_t t = 0; t < sizes->items.size(); ++t) {
            int64_t size;
            if (!integer(sizes->items[t], field + ".sizes[" + std::to_string(t) + "]", 0, INT32_MAX, &size))
                return false;
            // Appended, so the sound has to start out with no sizes; element() gives each timbre a
            // new one.
            sound->storedsizes.push_back(int32_t(size));
        }
        int tracks = int(sound->storedsizes.size());
        // Guards the loops below, which use t as an index into the timbre's per-track arrays
        // without a further check.
        if (tracks < 1 || tracks > VORAL_MAXTRACKS)
            return fail(*sizes, field + ".sizes", "should hold one size for each of 1 to 4 tracks");
        if (const JSONVALUE* books = value.find("codebooks")) {
            if (!need(*books, JSONVALUE::ARRAY, field + ".codebooks")) return false;
            if (int(books->items.size()) != tracks)
                return fail(*books, field + ".codebooks", "should hold one codebook for each track");
            for (int t = 0; t < tracks; ++t) {
                const JSONVALUE& book = books->items[size_t(t)];
                std::string name = field + ".codebooks[" + std::to_string(t) + "]";
                if (!need(book, JSONVALUE::OBJECT, name) ||
                    !onlyknown(book, name + ".", {"order", "predictors", "entries"}))
                    return false;
                const JSONVALUE* order = book.find("order");
                const JSONVALUE* predictors = book.find("predictors");
                const JSONVALUE* entries = book.find("entries");
                // The three belong together, so a partial codebook is refused as a whole and the
                // message points at the object, there being no line for what is absent.
                if (!order || !predictors || !entries)
                    return fail(book, name, "needs \"order\", \"predictors\" and \"entries\"");
                int64_t o, n;
                std::vector<uint8_t> data;
                if (!integer(*order, name + ".order", 0, 255, &o) ||
                    !integer(*predictors, name + ".predictors", 0, 255, &n) ||
                    !bytes(*entries, name + ".entries", &data))
                    return false;
                // the codebook record's length byte holds the entries and 8 bytes more
                if (data.size() + 8 > 255) return fail(*entries, name + ".entries", "holds more than 247 bytes");
                timbre->bookorder[t] = int32_t(o);
                timbre->booknpred[t] = int32_t(n);
                if (!block(*entries, name + ".entries", data, &timbre->book[t], &timbre->booksize[t])) return false;
            }
        }
        if (const JSONVALUE* states = value.find("loopstates")) {
            if (!need(*states, JSONVALUE::ARRAY, field + ".loopstates")) return false;
            if (int(states->items.size()) != tracks)
                return fail(*states, field + ".loopstates", "should hold one loop state for each track");
            for (int t = 0; t < tracks; ++t) {
                std::string name = field + ".loopstates[" + std::to_string(t) + "]";
                std::vector<uint8_t> data;
                if (!bytes(states->items[size_t(t)], name, &data)) return false;
                // The same limit of 255, here with 12 bytes set aside: 243 + 12 = 255 passes, 244
                // + 12 = 256 is refused.
                if (data.size() + 12 > 255) return fail(states->items[size_t(t)], name, "holds more than 243 bytes");
                if (!block(states->items[size_t(t)], name, data, &timbre->loopstate[t], &timbre->loopstatesize[t]))
                    return false;
            }
        }
        return true;
    }

    // Fills one STIMBRE and the sound that goes with it. Only "wave" is required; a field left out
    // keeps what the record already held. For the sample representation, channels, rate and sample
    // count, a flag in the sound also records that the manifest gave the value, so that a default
    // can be told from a stated one.
    bool timbre(const JSONVALUE& value, const std::string& field, STIMBRE* timbre, MANIFESTSOUND* sound) {
        if (!need(value, JSONVALUE::OBJECT, field)) return false;
        std::vector<const char*> known = {"wave",    "hash", "samplerep", "channels", "samplerate",
                                          "samples", "loop", "envelope",  "stored"};
        for (const PARAMFIELD& p : paramfields) known.push_back(p.name);
        for (const TABLEFIELD& t : tablefields) known.push_back(t.name);
        if (!onlyknown(value, field + ".", known)) return false;
        std::string prefix = field + ".";
        const JSONVALUE* wave = value.find("wave");
        if (!wave) return fail(value, prefix + "wave", "is missing");
        if (!need(*wave, JSONVALUE::STRING, prefix + "wave")) return false;
        if (wave->text.empty()) return fail(*wave, prefix + "wave", "names no file");
        sound->wave = wave->text;
        if (const JSONVALUE* hash = value.find("hash")) {
            if (hash->kind != JSONVALUE::NUL && !need(*hash, JSONVALUE::STRING, prefix + "hash")) return false;
            sound->hash = hash->text;
        }
        if (const JSONVALUE* samplerep = value.find("samplerep")) {
            if (!need(*samplerep, JSONVALUE::STRING, prefix + "samplerep")) return false;
            int code = voral_findsamplerep(samplerep->text);
            if (code < 0)
                return fail(*samplerep, prefix + "samplerep", "names no sample representation: " + samplerep->text);
            timbre->samplerep = int8_t(code);
            sound->samplerepgiven = true;
        }
        int64_t n;
        if (const JSONVALUE* channels = value.find("channels")) {
            if (!integer(*channels, prefix + "channels", 1, VORAL_MAXTRACKS, &n)) return false;
            timbre->numchannels = int8_t(n);
            sound->channelsgiven = true;
        }
        if (const JSONVALUE* rate = value.find("samplerate")) {
            if (!integer(*rate, prefix + "samplerate", 1, INT32_MAX, &n)) return false;
            timbre->samplerate = int32_t(n);
            sound->rategiven = true;
        }
        if (const JSONVALUE* samples = value.find("samples")) {
            if (!integer(*samples, prefix + "samples", 0, INT32_MAX, &n)) return false;
            timbre->numsamples = int32_t(n);
            sound->samplesgiven = true;
        }
        if (const JSONVALUE* loop = value.find("loop")) {
            // null, which the writer puts for a timbre without a loop, leaves loopstart and
            // loopend as they were, just as a missing "loop" does.
            if (loop->kind != JSONVALUE::NUL) {
                if (!need(*loop, JSONVALUE::OBJECT, prefix + "loop") ||
                    !onlyknown(*loop, prefix + "loop.", {"start", "end"}))
                    return false;
                const JSONVALUE* start = loop->find("start");
                const JSONVALUE* end = loop->find("end");
                if (!start || !end) return fail(*loop, prefix + "loop", "needs \"start\" and \"end\"");
                int64_t s, e;
                if (!integer(*start, prefix + "loop.start", 0, INT32_MAX, &s) ||
                    !integer(*end, prefix + "loop.end", 1, INT32_MAX, &e))
                    return false;
                if (s > e) return fail(*start, prefix + "loop.start", "lies after the loop's end");
                timbre->loopstart = int32_t(s);
                timbre->loopend = int32_t(e);
            }
        }
        if (const JSONVALUE* envelope = value.find("envelope")) {
            if (!need(*envelope, JSONVALUE::ARRAY, prefix + "envelope")) return false;
            size_t points = envelope->items.size();
            // Comes before the loop, which writes to timbre->envelope by index, and before the
            // count is narrowed to int8_t.
            if (points < 1 || points > VORAL_MAXENVPOINTS)
                return fail(*envelope, prefix + "envelope", "should hold 1 to 8 points");
            for (size_t p = 0; p < points; ++p) {
                const JSONVALUE& point = envelope->items[p];
                std::string name = prefix + "envelope[" + std::to_string(p) + "]";
                if (!need(point, JSONVALUE::ARRAY, name)) return false;
                if (point.items.size() != 2) return fail(point, name, "should be a pair [time, level]");
                int64_t time, level;
                if (!integer(point.items[0], name + "[0]", INT32_MIN, INT32_MAX, &time) ||
                    !integer(point.items[1], name + "[1]", INT32_MIN, INT32_MAX, &level))
                    return false;
                timbre->envelope[p].time = int32_t(time);
                timbre->envelope[p].level = int32_t(level);
            }
            timbre->numenvpoints = int8_t(points);
        }
        for (const PARAMFIELD& p : paramfields) {
            const JSONVALUE* param = value.find(p.name);
            if (!param) continue;
            // The width of the field sets its limits, so that setparam has nothing to cut off: a
            // 1-byte field takes -128..127, and 200 is reported with its line where it would
            // otherwise have turned into -56.
            int64_t low = p.bytes == 1 ? INT8_MIN : p.bytes == 2 ? INT16_MIN : INT32_MIN;
            int64_t high = p.bytes == 1 ? INT8_MAX : p.bytes == 2 ? INT16_MAX : INT32_MAX;
            if (!integer(*param, prefix + p.name, low, high, &n)) return false;
            setparam(timbre, p, n);
        }
        for (const TABLEFIELD& t : tablefields) {
            const JSONVALUE* table = value.find(t.name);
            // A missing name and null mean the same, no table from the manifest, and the pointer
            // stays as it was.
            if (!table || table->kind == JSONVALUE::NUL) continue;
            std::vector<uint8_t> data;
            if (!bytes(*table, prefix + t.name, &data)) return false;
            // Exactly 256 digits. writetimbre reads 128 bytes from any table present, so a shorter
            // block would be read past its end.
            if (data.size() != 128) return fail(*table, prefix + t.name, "should hold 128 bytes");
            if (!block(*table, prefix + t.name, data, &(timbre->*t.slot), nullptr)) return false;
        }
        if (const JSONVALUE* s = value.find("stored")) {
            // A null leaves sound->storedfile as it was; element() and writetimbre both go by that
            // name being empty to tell that a timbre has no stored data.
            if (s->kind != JSONVALUE::NUL && !stored(*s, prefix + "stored", timbre, sound)) return false;
        }
        return true;
    }

    // Reads one element. An empty one ends with its number and gets no SINFO; any other gets its
    // own, which goes into *out at once, so that the MANIFEST's destructor finds it even when a
    // later check fails.
    bool element(const JSONVALUE& value, const std::string& field, int maxelements, MANIFESTELEMENT* out) {
        if (!need(value, JSONVALUE::OBJECT, field)) return false;
        if (!onlyknown(value, field + ".", {"element", "empty", "bankparam36", "chunkrate", "timbres"})) return false;
        const JSONVALUE* number = value.find("element");
        if (!number) return fail(value, field + ".element", "is missing");
        int64_t n;
        // With one possible element only 0 is valid, with 512 the numbers run to 511.
        // parsemanifest relies on this range when it uses the number as an index.
        if (!integer(*number, field + ".element", 0, maxelements - 1, &n)) return false;
        out->element = int(n);
        if (const JSONVALUE* empty = value.find("empty")) {
            if (!need(*empty, JSONVALUE::BOOLEAN, field + ".empty")) return false;
            out->empty = empty->boolean;
        }
        const JSONVALUE* timbres = value.find("timbres");
        if (out->empty) {
            if (timbres) return fail(*timbres, field + ".timbres", "an empty element holds no timbres");
            return true;
        }
        out->sinfo = (SINFO*)galloc(int32_t(sizeof(SINFO)));
        if (!out->sinfo) return fail(value, field, "not enough memory");
        VORAL_initsinfo(out->sinfo);
        // Set to 0 so that a failure before the loop below leaves a SINFO that claims no timbres.
        out->sinfo->numtimbres = 0;
        if (const JSONVALUE* bank = value.find("bankparam36")) {
            if (!integer(*bank, field + ".bankparam36", INT16_MIN, INT16_MAX, &n)) return false;
            out->sinfo->bankparam36 = int16_t(n);
        }
        if (const JSONVALUE* rate = value.find("chunkrate")) {
            if (!need(*rate, JSONVALUE::NUMBER, field + ".chunkrate")) return false;
            // Put as a negation so that a NaN, for which both comparisons are false, would be
            // refused as well.
            if (!(rate->number > 0 && rate->number <= 1000))
                return fail(*rate, field + ".chunkrate", "should be above 0 and at most 1000 chunks a second");
            out->sinfo->chunkrate = float(rate->number);
        }
        if (!timbres) return fail(value, field + ".timbres", "is missing");
        if (!need(*timbres, JSONVALUE::ARRAY, field + ".timbres")) return false;
        // Has to come before the loop: it bounds the index into sinfo->timbre and keeps t + 1
        // within the uint8_t of numtimbres.
        if (timbres->items.empty() || timbres->items.size() > VORAL_MAXTIMBRES)
            return fail(*timbres, field + ".timbres", "should hold 1 to 32 timbres");
        // sounds[t] describes sinfo->timbre[t]; manifesttext counts on the same pairing.
        out->sounds.resize(timbres->items.size());
        for (size_t t = 0; t < timbres->items.size(); ++t) {
            // counted before it is filled, so that what it owns is released with the SINFO
            out->sinfo->numtimbres = uint8_t(t + 1);
            STIMBRE* made = &out->sinfo->timbre[t];
            // Set before timbre() runs, so that a given "channels" replaces it. Without one, a
            // timbre with two stored sizes goes from 1 to 2 below, and one with no stored data
            // keeps the 1.
            made->numchannels = 1;  // until the manifest or the Wave says
            if (!timbre(timbres->items[t], field + ".timbres[" + std::to_string(t) + "]", made, &out->sounds[t]))
                return false;
            // what the stored data hold decides how many tracks own blocks
            if (!out->sounds[t].storedfile.empty() && !out->sounds[t].channelsgiven)
                made->numchannels = int8_t(out->sounds[t].storedsizes.size());
        }
        return true;
    }
};

}  // namespace

// Checks the head of the document first and the elements after it, since the format decides how
// many elements there may be. Once `ok` is false the remaining steps are passed over. On failure
// *error holds the first message, and *manifest may hold partly filled elements that are of no use
// but are still released by its destructor.
bool parsemanifest(const std::string& text, MANIFEST* manifest, std::string* error) {
    JSONVALUE root;
    if (!jsonparse(text, &root, error)) return false;
    READER reader;
    bool ok = reader.need(root, JSONVALUE::OBJECT, "the manifest") &&
              reader.onlyknown(root, "", {"voral", "version", "source", "format", "platform", "kind", "elements"});
    // Null once `ok` is false, as are `format` and `elements` further down; each use of the three
    // is therefore guarded by `ok`.
    const JSONVALUE* version = ok ? root.find("version") : nullptr;
    int64_t n = 0;
    if (ok && !version) ok = reader.fail(root, "version", "is missing");
    // Takes 1 alone, the number that manifesttext writes. The two have to be changed together.
    if (ok) ok = reader.integer(*version, "version", 1, 1, &n);
    const JSONVALUE* format = ok ? root.find("format") : nullptr;
    if (ok && !format) ok = reader.fail(root, "format", "is missing");
    if (ok) ok = reader.need(*format, JSONVALUE::STRING, "format");
    if (ok) {
        manifest->format = voral_findformat(format->text);
        // Knowing the name is not enough: the format must also have a platform in manifestplatform
        // and be one that voral can write. The sign is tested first, so a failed lookup is not
        // passed on.
        if (manifest->format < 0 || manifestplatform(manifest->format) < 0 || !voral_canwrite(manifest->format))
            ok = reader.fail(*format, "format",
                             "should name a LUM bank, patch or stream format that voral writes, not " + format->text);
    }
    const JSONVALUE* elements = ok ? root.find("elements") : nullptr;
    if (ok && !elements) ok = reader.fail(root, "elements", "is missing");
    if (ok) ok = reader.need(*elements, JSONVALUE::ARRAY, "elements");
    if (ok) {
        int maxelements = voral_maxelements(manifest->format);
        if (maxelements > 512) maxelements = 512;  // the bank writer's element numbers
        // Elements already there would be kept and filled over, with the loss of their SINFO
        // pointers, so the manifest should come in with none.
        manifest->elements.resize(elements->items.size());
        std::vector<bool> seen(size_t(maxelements), false);
        for (size_t e = 0; ok && e < elements->items.size(); ++e) {
            std::string field = "elements[" + std::to_string(e) + "]";
            MANIFESTELEMENT* element = &manifest->elements[e];
            ok = reader.element(elements->items[e], field, maxelements, element);
            // Only reached after element() has brought the number into the range of `seen`. Order
            // and gaps don't matter, so 5, 0, 2 passes, while a second 5 is refused. element()
            // also made sure that the "element" member looked up for the message exists.
            if (ok && seen[size_t(element->element)])
                ok = reader.fail(*elements->items[e].find("element"), field + ".element",
                                 "element " + std::to_string(element->element) + " appears twice");
            if (ok) seen[size_t(element->element)] = true;
        }
        bool any = false;
        for (const MANIFESTELEMENT& element : manifest->elements) any = any || !element.empty;
        // A list with no items at all ends here too, because `any` then stays false.
        if (ok && !any) ok = reader.fail(*elements, "elements", "every element is empty; a file needs one sound");
    }
    if (!ok) *error = reader.error;
    return ok;
}

// Timbre 0 gets no suffix: element 7 gives "element-007", and its timbre 2 "element-007-t2". Three
// digits are the least width and not a limit, so 1000 is written in full; the buffer has room for
// any two ints.
std::string soundfilebase(int element, int timbre) {
    char name[48];
    if (timbre > 0)
        snprintf(name, sizeof name, "element-%03d-t%d", element, timbre);
    else
        snprintf(name, sizeof name, "element-%03d", element);
    return name;
}

// With an empty folder the name is returned alone, since a separator in front would make it start
// at the root. A folder ending in either kind of slash gets no second one: "out/" and "a.wav" give
// "out/a.wav".
std::string joinpath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    char last = folder.back();
    if (last == '/' || last == '\\') return folder + name;
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
}

// Reads in blocks until fread brings nothing more; ferror then tells a failed read from the end of
// the file. If the file can't be opened *bytes keeps its old content, and after a read error it
// holds the part that was read.
bool readwholefile(const std::string& path, std::vector<uint8_t>* bytes) {
    FILE* file = pathopen(path.c_str(), "rb");
    if (!file) return false;
    bytes->clear();
    uint8_t buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) bytes->insert(bytes->end(), buffer, buffer + n);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

// Opening with "wb" empties a file that exists, so after a failure the old content is gone and the
// new may be incomplete. An empty vector is valid and makes a file of no bytes.
bool writewholefile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* file = pathopen(path.c_str(), "wb");
    if (!file) return false;
    bool ok = bytes.empty() || fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that it runs even when the write failed. Its result counts as well,
    // because buffered data may not be written out until then.
    return fclose(file) == 0 && ok;
}

// Sorts the arguments of a command that takes two paths and -q, which may stand before, between or
// after them. *first and *second are set only when the result is true; *quiet may already have
// changed on failure. Messages go to stderr, so the caller need not print its own.
bool parsefolderarguments(int argc, char** argv, const char* command, const char* needs, std::string* first,
                          std::string* second, bool* quiet) {
    std::vector<std::string> positional;
    bool optionsended = false;
    *quiet = false;
    // Starts at 0, so argv has to begin after the names of the program and the command.
    for (int i = 0; i < argc; ++i) {
        std::string arg = argv[i];
        // What follows "--" is taken as a path even with a leading dash: "-- -q out" gives the
        // paths "-q" and "out". A second "--" is a path as well.
        if (!optionsended && arg == "--") {
            optionsended = true;
        } else if (!optionsended && arg == "-q") {
            *quiet = true;
        } else if (!optionsended && arg.size() >= 2 && arg[0] == '-') {
            consolefprintf(stderr, "voral: %s: unknown option %s\nTry 'voral %s --help'.\n", command, arg.c_str(),
                           command);
            return false;
        } else {
            // A lone "-" also comes here, being too short to count as an option.
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2) {
        consolefprintf(stderr, "voral: %s needs %s\nTry 'voral %s --help'.\n", command, needs, command);
        return false;
    }
    *first = positional[0];
    *second = positional[1];
    return true;
}
