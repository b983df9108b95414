/*
 * Keeps the byte and holder counts under one mutex; a caller of reserve sleeps until a release or
 * close lets its condition pass.
 */
#include "frontend/tunedrop/soundbudget.h"

bool SOUNDBUDGET::reserve(int64_t bytes) {
    std::unique_lock<std::mutex> hold(lock);
    freed.wait(hold, [&] { return closed || holders == 0 || taken + bytes <= limit; });
    if (closed) return false;
    taken += bytes;
    holders++;
    return true;
}

void SOUNDBUDGET::release(int64_t bytes) {
    {
        std::lock_guard<std::mutex> hold(lock);
        taken -= bytes;
        holders--;
    }
    // Waiters ask for different sizes, so waking just one could pick one that still doesn't fit.
    freed.notify_all();
}

void SOUNDBUDGET::close() {
    {
        std::lock_guard<std::mutex> hold(lock);
        closed = true;
    }
    freed.notify_all();
}

int64_t SOUNDBUDGET::held() const {
    std::lock_guard<std::mutex> hold(lock);
    return taken;
}
