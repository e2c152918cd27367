// Between the stub's dgesvd_ wrapper and LAPACK. Reference LAPACK 3.11 (and
// OpenBLAS 0.3.21) may never return from dgesvd for a matrix holding a NaN or
// an infinity, and the solvers hand such matrices over unchecked. With
// TAVREX_SVD_NONFINITE=divert (set by `make fuzz`) such a decomposition is not
// attempted: it fails with status 1, as a non-converged LAPACK call would, so
// the fuzzer goes on exploring; the count is printed at exit. Unset (as in
// `make corpus-check`), every call reaches LAPACK and the hang is a timeout.
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>

namespace {

using Dgesvd = void (*)(const char*, const char*, const int*, const int*,
                        double*, const int*, double*, double*, const int*,
                        double*, const int*, double*, const int*, int*,
                        std::size_t, std::size_t);

std::atomic<long> diverted{0};

bool divert()
{
    static const bool on = [] {
        const char* v = std::getenv("TAVREX_SVD_NONFINITE");
        return v && std::strcmp(v, "divert") == 0;
    }();
    return on;
}

struct Report {
    ~Report()
    {
        if (divert())
            std::fprintf(stderr, "non-finite decompositions diverted: %ld\n",
                         diverted.load());
    }
} report;

} // namespace

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m,
                        const int* n, double* a, const int* lda, double* s,
                        double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* info,
                        std::size_t jobuLength, std::size_t jobvtLength)
{
    static const Dgesvd lapack = reinterpret_cast<Dgesvd>(dlsym(RTLD_NEXT, "dgesvd_"));
    if (divert()) {
        bool finite = true;
        for (int j = 0; j < *n && finite; j++)
            for (int i = 0; i < *m && finite; i++)
                finite = std::isfinite(a[i + j * *lda]);
        if (!finite) {
            diverted++;
            const int mn = *m < *n ? *m : *n;
            for (int l = 0; l < mn; l++)
                s[l] = NAN;
            for (int e = 0; e < *ldu * *m; e++)
                u[e] = NAN;
            for (int e = 0; e < *ldvt * *n; e++)
                vt[e] = NAN;
            *info = 1;
            return;
        }
    }
    lapack(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info,
           jobuLength, jobvtLength);
}
