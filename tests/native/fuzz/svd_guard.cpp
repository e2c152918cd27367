// Between the stub's dgesvd_ wrapper and LAPACK. A matrix holding an
// infinity or a NaN must never reach dgesvd: the solvers refuse it as a
// failed decomposition (status -5), since LAPACK 3.11 and OpenBLAS 0.3.21 may
// iterate forever on it. Such a call aborts here, which the fuzzer records
// as a crash, instead of hanging; every other call goes on to LAPACK.
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {
using Dgesvd = void (*)(const char*, const char*, const int*, const int*,
                        double*, const int*, double*, double*, const int*,
                        double*, const int*, double*, const int*, int*,
                        std::size_t, std::size_t);
}

extern "C" void dgesvd_(const char* jobu, const char* jobvt, const int* m,
                        const int* n, double* a, const int* lda, double* s,
                        double* u, const int* ldu, double* vt, const int* ldvt,
                        double* work, const int* lwork, int* info,
                        std::size_t jobuLength, std::size_t jobvtLength)
{
    static const Dgesvd lapack = reinterpret_cast<Dgesvd>(dlsym(RTLD_NEXT, "dgesvd_"));
    for (int j = 0; j < *n; j++)
        for (int i = 0; i < *m; i++)
            if (!std::isfinite(a[i + j * *lda])) {
                std::fprintf(stderr, "invariant violated: dgesvd called on a "
                             "matrix with A[%d,%d] = %g\n", i, j, a[i + j * *lda]);
                std::abort();
            }
    lapack(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info,
           jobuLength, jobvtLength);
}
