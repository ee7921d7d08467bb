// Processor time of the calling thread, for benchmarks that compare two ways of doing a job in the
// same run: processor time keeps their ratio meaningful on a loaded machine.
#pragma once

#include <time.h>

namespace benchsupport {

// The calling thread's processor time in seconds.
inline double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Processor seconds the calling thread spends in body().
template <class F>
double Seconds(F body) {
    const double start = ThreadSeconds();
    body();
    return ThreadSeconds() - start;
}

}  // namespace benchsupport
