#pragma once

// A stand-in for OpenSSL 1.0.2 that has only what starting it takes, and remembers what it was given.
struct OldSeriesState {
    int starts;
    void (*locking)(int mode, int lock, const char* file, int line);
    unsigned long (*threadId)();
};

constexpr int kOldSeriesLocks = 41;
