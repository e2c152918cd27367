/* Benchmark-only: times dgesvd_ where the solvers call it. Preloaded into a
 * benchmark process (LD_PRELOAD), this dgesvd_ is the one the package
 * library binds to; it forwards to LAPACK's and adds up the CPU time and the
 * number of calls, which bench.so reads through tavrexShimRead(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>
#include <time.h>

typedef void (*dgesvd_fn)(const char*, const char*, const int*, const int*,
                          double*, const int*, double*, double*, const int*,
                          double*, const int*, double*, const int*, int*,
                          size_t, size_t);

static dgesvd_fn real_dgesvd;
static double total_seconds;
static double total_calls;

static double cpu_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + 1e-9 * (double) ts.tv_nsec;
}

void dgesvd_(const char* jobu, const char* jobvt, const int* m, const int* n,
             double* a, const int* lda, double* s, double* u, const int* ldu,
             double* vt, const int* ldvt, double* work, const int* lwork,
             int* info, size_t ljobu, size_t ljobvt)
{
    if (!real_dgesvd) {
        real_dgesvd = (dgesvd_fn) dlsym(RTLD_NEXT, "dgesvd_");
        if (!real_dgesvd) {
            void* lib = dlopen("liblapack.so.3", RTLD_NOW);
            real_dgesvd = (dgesvd_fn) dlsym(lib, "dgesvd_");
        }
    }
    double t0 = cpu_seconds();
    real_dgesvd(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork,
                info, ljobu, ljobvt);
    total_seconds += cpu_seconds() - t0;
    total_calls += 1.0;
}

void tavrexShimRead(double* out)
{
    out[0] = total_seconds;
    out[1] = total_calls;
}
