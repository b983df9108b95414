#include "support/faultinject.h"

#include "support/faultinject_internal.h"

namespace {
int32_t allocbudget = -1;
int32_t filebudget = -1;

bool consume(int32_t& budget) {
    if (budget < 0) return false;
    if (budget == 0) return true;
    --budget;
    return false;
}
}  // namespace

void gfault_allocfailafter(int32_t n) { allocbudget = n; }
void gfault_filefailafter(int32_t n) { filebudget = n; }
void gfault_reset() {
    allocbudget = -1;
    filebudget = -1;
}

bool gfault_allocshouldfail() { return consume(allocbudget); }
bool gfault_fileshouldfail() { return consume(filebudget); }
