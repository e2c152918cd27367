// Between the stub's dgesvd_ wrapper and LAPACK: calls a probe, when one is
// set, as each decomposition starts, then LAPACK's dgesvd_. The fault
// program's probe copies the host vectors at that moment.
#include <cstddef>
#include <dlfcn.h>
#include "svd_probe.h"

namespace probe {
void (*onDecompose)() = nullptr;
}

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
    if (probe::onDecompose)
        probe::onDecompose();
    lapack(jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info,
           jobuLength, jobvtLength);
}
