// The format registry: dispatch of the public calls to the module in the
// requested slot, module identification, the exporter's contract check and
// the choice of a representation a format can export.
#include <cstring>

#include "sound/codecs/samplereps.h"
#include "sound/core/sinfobounds.h"
#include "sound/formats/formattable.h"
#include "support/gmem.h"

static const VORALFORMAT* const* activetable = voralformats;

void VORALI_setformattable(const VORALFORMAT* const* table) { activetable = table ? table : voralformats; }

const VORALFORMAT* VORALI_format(int format) {
    if (format < 0 || format >= VORAL_NUMFORMATS) return nullptr;
    return activetable[format];
}

// The module in `format` when it offers the operation selected by `op`.
template <typename Op>
static const VORALFORMAT* withoperation(int format, Op VORALFORMAT::*op) {
    const VORALFORMAT* module = VORALI_format(format);
    return module && module->*op ? module : nullptr;
}

// Modules check the byte counts of their sample data, but a header field or
// tag record may go out unchecked; the file layer counts every short write,
// so a call that wrote through a failing file fails here with its message.
static int unlesswritesfailed(GFILE* file, int32_t failuresbefore, int result) {
    if (result && gwritefailures(file) != failuresbefore) {
        VORAL_reporterror(gwritefailed);
        return 0;
    }
    return result;
}

// A null instance has no format, so it is answered like an unknown one.
static int instanceformat(const SINSTANCE* instance) { return instance ? instance->format : -1; }

unsigned VORAL_operations(int format) {
    const VORALFORMAT* module = VORALI_format(format);
    if (!module) return 0;
    unsigned operations = 0;
    const bool offered[] = {module->about != nullptr,  module->is != nullptr,    module->open != nullptr,
                            module->info != nullptr,   module->read != nullptr,  module->close != nullptr,
                            module->create != nullptr, module->write != nullptr, module->wclose != nullptr};
    for (unsigned op = 0; op < sizeof offered / sizeof offered[0]; op++)
        if (offered[op]) operations |= 1u << op;
    return operations;
}

const char* VORAL_extensions(int format) {
    const VORALFORMAT* module = VORALI_format(format);
    return module && module->extensions ? module->extensions : "";
}

SABOUT* VORAL_about(int format) {
    const VORALFORMAT* module = withoperation(format, &VORALFORMAT::about);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_about is not supported.");
        return nullptr;
    }
    return module->about();
}

// The winner is the highest score, and on equal scores the lower slot.
// The native modules are asked first, in slot order; then each bridge,
// only when its score could beat what they gave, so that a file a native
// module takes never loads a bridge's library.
int VORAL_identify(GFILE* file) {
    int bestscore = 0;
    int bestformat = -1;
    for (int format = 0; format < VORAL_NUMFORMATS; format++) {
        const VORALFORMAT* module = withoperation(format, &VORALFORMAT::is);
        if (!module || module->bridgescore) continue;
        int score = module->is(file);
        // strictly greater: on equal scores the lower slot keeps the file
        if (score > bestscore) {
            bestscore = score;
            bestformat = format;
        }
        // Scores end at 100, and a later slot needs a higher score to win:
        // no module after this one can take the file away.
        if (bestscore >= 100) break;
    }
    for (int format = 0; format < VORAL_NUMFORMATS; format++) {
        const VORALFORMAT* module = withoperation(format, &VORALFORMAT::is);
        if (!module || !module->bridgescore) continue;
        int score = module->bridgescore;
        bool canwin = score > bestscore || (score == bestscore && format < bestformat);
        if (canwin && module->is(file) > 0) {
            bestscore = score;
            bestformat = format;
        }
    }
    return bestformat;
}

int VORAL_open(GFILE* file, SINSTANCE** instance, int format) {
    const VORALFORMAT* module = withoperation(format, &VORALFORMAT::open);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_open is not supported.");
        return 0;
    }
    int result = module->open(instance, file);
    if (result > 0 && *instance) (*instance)->format = format;
    return result;
}

int VORAL_info(SINSTANCE* instance, SINFO** sinfo, int element) {
    const VORALFORMAT* module = withoperation(instanceformat(instance), &VORALFORMAT::info);
    if (!module) {
        *sinfo = nullptr;
        VORAL_reporterror("The file format passed to VORAL_info is not supported.");
        return 0;
    }
    return module->info(instance, sinfo, element);
}

int VORAL_read(SINSTANCE* instance, SINFO* sinfo, int element) {
    const VORALFORMAT* module = withoperation(instanceformat(instance), &VORALFORMAT::read);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_read is not supported.");
        return 0;
    }
    if (!sinfo) {
        VORAL_reporterror("A NULL SINFO structure was passed to VORAL_read.");
        return 0;
    }
    return module->read(instance, sinfo, element);
}

int VORAL_close(SINSTANCE* instance) {
    const VORALFORMAT* module = withoperation(instanceformat(instance), &VORALFORMAT::close);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_close is not supported.");
        return 0;
    }
    return module->close(instance);
}

int VORAL_create(GFILE* file, SINSTANCE** instance, int format) {
    const VORALFORMAT* module = withoperation(format, &VORALFORMAT::create);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_create is not supported.");
        return 0;
    }
    int result = module->create(instance, file);
    if (result > 0 && *instance) (*instance)->format = format;
    return result;
}

int VORAL_write(SINSTANCE* instance, SINFO* sinfo, int element) {
    if (!sinfo) {
        VORAL_reporterror("A NULL SINFO structure was passed to VORAL_write.");
        return 0;
    }
    int format = instanceformat(instance);
    int numtimbres = timbresinuse(sinfo);
    for (int t = 0; t < numtimbres; t++) {
        if (!VORAL_canexport(format, sinfo->timbre[t].samplerep)) {
            VORAL_reporterror("This exporter does not support the sample representation specified.");
            return 0;
        }
    }

    // Exporters must leave the caller's SINFO exactly as it was; a copy of
    // the record (not of the blocks it points to) catches any change.
    SINFO* before = static_cast<SINFO*>(galloc(sizeof(SINFO)));
    if (!before) {
        VORAL_reporterror("Couldn't allocate memory for testing SINFO.\n");
        return 0;
    }
    memcpy(before, sinfo, sizeof(SINFO));

    int result = 0;
    const VORALFORMAT* module = withoperation(format, &VORALFORMAT::write);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_write is not supported.");
    } else {
        int32_t failures = gwritefailures(instance->file);
        result = module->write(instance, sinfo, element);
        result = unlesswritesfailed(instance->file, failures, result);
        if (memcmp(before, sinfo, sizeof(SINFO)) != 0) {
            VORAL_reporterror("INTERNAL ERROR: Source SINFO was modified by exporter.");
            result = 0;
        }
    }
    gfree(before);
    return result;
}

int VORAL_wclose(SINSTANCE* instance) {
    const VORALFORMAT* module = withoperation(instanceformat(instance), &VORALFORMAT::wclose);
    if (!module) {
        VORAL_reporterror("The file format passed to VORAL_wclose is not supported.");
        return 0;
    }
    GFILE* file = instance->file;  // the instance is gone after wclose
    int32_t failures = gwritefailures(file);
    return unlesswritesfailed(file, failures, module->wclose(instance));
}

int VORAL_canexport(int format, int samplerep) {
    SABOUT* about = VORAL_about(format);
    if (!about) return 0;
    int found = 0;
    for (int i = 0; i < (int)sizeof(about->exportreps); i++) {
        int8_t code = about->exportreps[i];
        if (code < 0) break;
        if (code == samplerep) {
            found = 1;
            break;
        }
    }
    gfree(about);
    return found;
}

int VORAL_closestsamplerepsound(STIMBRE* timbre, int format) {
    if (const SAMPLEREPROW* row = samplereprow(timbre->samplerep)) {
        for (int8_t code : row->preferences) {
            if (VORAL_canexport(format, code)) {
                timbre->samplerep = code;
                return 1;
            }
        }
    }
    VORAL_reporterror("Couldn't find appropriate samplerep in VORAL_closestsamplerepsound.");
    return 0;
}
