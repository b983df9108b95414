// Test-only fault injection for the support layer. Each counter lets the
// next `n` calls succeed and makes every later call fail, until it is
// disarmed with -1, so a test can walk every cleanup path of a caller by
// running it with n = 0, 1, 2, ... until it succeeds. The counters belong
// to the calling thread.
#pragma once
#include <cstdint>

// galloc: a failing call behaves exactly as when the heap is exhausted.
void gfault_allocfailafter(int32_t n);

// galloc: lets the next `n` calls succeed, fails the one after, and lets
// every later call succeed again, so a test can reach a caller's way
// around one refused allocation. gfault_allocfailed tells whether the
// armed failure has happened.
void gfault_allocfailonce(int32_t n);
bool gfault_allocfailed();

// The file layer: gopen and gwopen return null, gread and gwrite transfer
// nothing (as on a failing disk), gseek answers 0.
void gfault_filefailafter(int32_t n);

// Disarm both counters.
void gfault_reset();
