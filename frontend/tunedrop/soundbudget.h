// The memory that decoded sounds may take at once, shared by the
// conversions of a batch.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

class SOUNDBUDGET {
public:
    explicit SOUNDBUDGET(int64_t limit) : limit(limit) {}

    // Waits until `bytes` fit beside what the others hold; a sound alone
    // always fits, however large. False (nothing taken) once closed.
    bool reserve(int64_t bytes);
    void release(int64_t bytes);

    // Refuses every waiting and later reservation.
    void close();

    int64_t held() const;

private:
    const int64_t limit;
    mutable std::mutex lock;
    std::condition_variable freed;
    int64_t taken = 0;
    int holders = 0;
    bool closed = false;
};
