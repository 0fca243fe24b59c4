// Wall time of each routine beside the bare C library call it wraps, in one
// run. Output goes to /dev/null and input comes from a generated file, so
// neither a terminal nor a disk is what is measured.
#include "kelolib.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/time.h>

namespace {

constexpr int array_length = 16;
int ints[array_length] = {1, -22, 333, -4444, 55555, -666666, 7777777, -88888888,
                          999999999, 0, 12, -345, 6789, -10, 2147483647, -2147483647};
float floats[array_length];

// The input files: integers, hexadecimal floats, and counted integer arrays.
std::string integers_file, floats_file, int_arrays_file;
constexpr int values_in_file = 1 << 16;

std::string generate(const char *name, void (*write)(FILE *))
{
    std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/kelo-bench-" + name;
    FILE *file = std::fopen(path.c_str(), "w");
    write(file);
    std::fclose(file);
    return path;
}

void use_input(const std::string &path)
{
    if (!std::freopen(path.c_str(), "r", stdin))
        std::abort();
}

// Starts the input over before it runs out; both sides of a pair pay the same.
void rewind_every(int &reads, int period)
{
    if (++reads == period) {
        std::rewind(stdin);
        reads = 0;
    }
}

void BM_putint(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state)
        putint(n++ * 7919);
}
void BM_printf_d(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state)
        std::printf("%d", n++ * 7919);
}

void BM_putarray(benchmark::State &state)
{
    for (auto _ : state)
        putarray(array_length, ints);
}
void BM_printf_array(benchmark::State &state)
{
    for (auto _ : state) {
        std::printf("%d:", array_length);
        for (int i = 0; i < array_length; ++i)
            std::printf(" %d", ints[i]);
        std::putchar('\n');
    }
}

void BM_putfloat(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state)
        putfloat(floats[n++ % array_length]);
}
void BM_printf_a(benchmark::State &state)
{
    int n = 0;
    for (auto _ : state)
        std::printf("%a", static_cast<double>(floats[n++ % array_length]));
}

void BM_getint(benchmark::State &state)
{
    use_input(integers_file);
    int reads = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getint());
        rewind_every(reads, values_in_file);
    }
}
void BM_scanf_d(benchmark::State &state)
{
    use_input(integers_file);
    int reads = 0, value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::scanf("%d", &value));
        rewind_every(reads, values_in_file);
    }
}

void BM_getarray(benchmark::State &state)
{
    use_input(int_arrays_file);
    int reads = 0, values[array_length];
    for (auto _ : state) {
        benchmark::DoNotOptimize(getarray(values));
        rewind_every(reads, values_in_file / array_length);
    }
}
void BM_scanf_array(benchmark::State &state)
{
    use_input(int_arrays_file);
    int reads = 0, values[array_length];
    for (auto _ : state) {
        int count;
        if (std::scanf("%d", &count) == 1)
            for (int i = 0; i < count; ++i)
                if (std::scanf("%d", &values[i]) == EOF)
                    break;
        benchmark::DoNotOptimize(values);
        rewind_every(reads, values_in_file / array_length);
    }
}

void BM_getfloat(benchmark::State &state)
{
    use_input(floats_file);
    int reads = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(getfloat());
        rewind_every(reads, values_in_file);
    }
}
void BM_scanf_a(benchmark::State &state)
{
    use_input(floats_file);
    int reads = 0;
    float value;
    for (auto _ : state) {
        benchmark::DoNotOptimize(std::scanf("%a", &value));
        rewind_every(reads, values_in_file);
    }
}

// A pair records one interval; the cursor is put back before the table fills
// so that every pair takes the recording path.
void BM_timer_pair(benchmark::State &state)
{
    for (auto _ : state) {
        _kelo_starttime(1);
        _kelo_stoptime(2);
        if (_kelo_idx == KELOLIB_TIMER_SLOTS - 1)
            _kelo_idx = 1;
    }
    before_main();
}
void BM_two_clock_reads(benchmark::State &state)
{
    struct timeval start, end;
    for (auto _ : state) {
        gettimeofday(&start, nullptr);
        gettimeofday(&end, nullptr);
        benchmark::DoNotOptimize(end);
        if (_kelo_idx == KELOLIB_TIMER_SLOTS - 1) // the same test as the pair's loop
            _kelo_idx = 1;
    }
}

} // namespace

BENCHMARK(BM_putint);
BENCHMARK(BM_printf_d);
BENCHMARK(BM_putarray);
BENCHMARK(BM_printf_array);
BENCHMARK(BM_putfloat);
BENCHMARK(BM_printf_a);
BENCHMARK(BM_getint);
BENCHMARK(BM_scanf_d);
BENCHMARK(BM_getarray);
BENCHMARK(BM_scanf_array);
BENCHMARK(BM_getfloat);
BENCHMARK(BM_scanf_a);
BENCHMARK(BM_timer_pair);
BENCHMARK(BM_two_clock_reads);

int main(int argc, char **argv)
{
    for (int i = 0; i < array_length; ++i)
        floats[i] = static_cast<float>(ints[i]) / 7.0f;
    integers_file = generate("integers", [](FILE *file) {
        for (int i = 0; i < values_in_file; ++i)
            std::fprintf(file, "%d\n", ints[i % array_length]);
    });
    floats_file = generate("floats", [](FILE *file) {
        for (int i = 0; i < values_in_file; ++i)
            std::fprintf(file, "%a\n", static_cast<double>(floats[i % array_length]));
    });
    int_arrays_file = generate("int-arrays", [](FILE *file) {
        for (int a = 0; a < values_in_file / array_length; ++a) {
            std::fprintf(file, "%d", array_length);
            for (int i = 0; i < array_length; ++i)
                std::fprintf(file, " %d", ints[i]);
            std::fputc('\n', file);
        }
    });

    // The routines write to the C stream stdout; the report goes through
    // std::cout, which keeps the stream it was given at start-up.
    stdout = std::fopen("/dev/null", "w");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
