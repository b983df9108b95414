#include "support/faultinject.h"

#include "support/faultinject_internal.h"

namespace {
// Per thread: a test that arms a fault reaches only the work of its own
// thread, never that of conversions running beside it.
thread_local int32_t allocbudget = -1;
thread_local int32_t filebudget = -1;
thread_local bool alloconce = false, allocfired = false;

bool consume(int32_t& budget) {
    if (budget < 0) return false;
    // Zero is not decremented, so the failure repeats: a budget of 2 gives pass, pass, fail, fail.
    if (budget == 0) return true;
    --budget;
    return false;
}
}  // namespace

void gfault_allocfailafter(int32_t n) {
    allocbudget = n;
    alloconce = allocfired = false;
}
void gfault_allocfailonce(int32_t n) {
    allocbudget = n;
    alloconce = true;
    allocfired = false;
}
bool gfault_allocfailed() { return allocfired; }
void gfault_filefailafter(int32_t n) { filebudget = n; }
void gfault_reset() {
    allocbudget = -1;
    alloconce = allocfired = false;
    filebudget = -1;
}

bool gfault_allocshouldfail() {
    bool fail = consume(allocbudget);
    if (fail) {
        allocfired = true;
        // Disarming makes the failure single; allocfired stays set for gfault_allocfailed.
        if (alloconce) allocbudget = -1;
    }
    return fail;
}
bool gfault_fileshouldfail() { return consume(filebudget); }
