// Runs a check over every 32-bit pattern, split across all cores, or over
// a seeded sample: 2^24 random patterns plus the given special ones.
// Usage of a sweep program: NAME [all | sample [seed]]
#ifndef KELOLIB_SWEEP_DRIVER_H
#define KELOLIB_SWEEP_DRIVER_H

#include <atomic>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../reference.h"

namespace sweep {

// The check returns false on a mismatch, after printing it.
using check_function = bool (*)(uint32_t pattern);

// Plain counts under a lock: 32-bit targets need not have 64-bit atomics.
struct totals {
    std::mutex lock;
    uint64_t checked = 0;
    uint64_t failed = 0;
};

inline std::mutex report_lock;

inline void run_range(check_function check, uint64_t first, uint64_t last, totals &t)
{
    uint64_t failed = 0;
    for (uint64_t p = first; p < last; ++p)
        if (!check(static_cast<uint32_t>(p)))
            if (++failed > 20)
                break;
    std::lock_guard<std::mutex> guard(t.lock);
    t.checked += last - first;
    t.failed += failed;
}

inline uint64_t next_random(uint64_t &state)
{
    return reference_splitmix64(&state);
}

// Checks beyond the 32-bit patterns: adds to checked and failed.
using extra_checks = void (*)(bool all, uint64_t seed, uint64_t &checked, uint64_t &failed);

// How many random patterns a sample takes: 2^24, or 2^bits with
// KELOLIB_SWEEP_SAMPLE_BITS, under emulation, where each costs twenty
// times more.
inline uint32_t sample_size()
{
    const char *bits_set = std::getenv("KELOLIB_SWEEP_SAMPLE_BITS");
    return 1u << (bits_set ? std::atoi(bits_set) : 24);
}

// Returns the process exit status; prints "N passed, N failed".
inline int run(int argc, char **argv, check_function check, const std::vector<uint32_t> &specials,
               extra_checks extra = nullptr)
{
    bool all = argc > 1 && std::strcmp(argv[1], "all") == 0;
    uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    totals t;
    if (all) {
        unsigned cores = std::thread::hardware_concurrency();
        if (cores == 0)
            cores = 1;
        // Many more slices than cores, handed out in turn, so that slow
        // stretches of patterns do not leave cores idle.
        constexpr uint32_t slices = 4096;
        std::atomic<uint32_t> next_slice{0};
        std::vector<std::thread> workers;
        for (unsigned c = 0; c < cores; ++c)
            workers.emplace_back([&] {
                for (uint64_t s; (s = next_slice++) < slices;)
                    run_range(check, (s << 32) / slices, ((s + 1) << 32) / slices, t);
            });
        for (std::thread &w : workers)
            w.join();
    } else {
        uint32_t sample = sample_size();
        uint64_t failed = 0;
        for (uint32_t p : specials)
            failed += !check(p);
        uint64_t state = seed;
        for (uint32_t i = 0; i < sample && failed <= 20; ++i)
            failed += !check(static_cast<uint32_t>(next_random(state) >> 32));
        t.checked = specials.size() + sample;
        t.failed = failed;
    }
    uint64_t failed = t.failed, checked = t.checked;
    if (extra != nullptr)
        extra(all, seed, checked, failed);
    std::printf("%" PRIu64 " passed, %" PRIu64 " failed\n", checked - failed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace sweep

#endif
