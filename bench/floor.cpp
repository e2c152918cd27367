// Benchmark-only entry point: the cost floor of one solver iteration.
//
// Builds the very matrices the solvers decompose in their first iteration,
// with the library's own routines (the sphere solver's vMat, or the box
// solver's vMat of every dimension), then decomposes each of them `reps`
// times with a bare dgesvd call carrying the solvers' arguments: jobu =
// jobvt = 'A', n x n, lwork = 5 n. dgesvd overwrites its matrix, so every
// repetition first copies the matrix; the copy and the decomposition are
// timed separately, and only the decomposition is the floor.
//
// Compiled into bench/build/floor.so; never part of the package library.
#define USE_FC_LEN_T
#include <chrono>
#include <cstddef>
#include <ctime>
#include <cstring>
#include <vector>
#include <dlfcn.h>
#include <R_ext/Lapack.h>
#ifndef FCONE
# define FCONE
#endif

#include "host/assemble.h"
#include "host/workspace.h"
#include "sphere/sphere_distance.h"
#include "sphere/sphere_matrices.h"
#include "box/box_distance.h"
#include "box/box_matrices.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

// CPU time of the process (all its threads), in seconds.
double cpuSeconds()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

// vMat of the sphere solver's first iteration: centre distances of the
// start, then the assembly.
void sphereFirstMatrix(const double* X, const double* radius,
                       const double* lowerDiss, const double* upperDiss,
                       int n, int p, double* out)
{
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    Workspace ws(nn + majorizationSize(n));
    double* centreDist = ws.take(nn);
    Majorization m;
    majorizationInit(&m, n, ws);
    centreDistances(X, n, p, centreDist);
    sphereMatrices(radius, centreDist, lowerDiss, upperDiss, m);
    std::memcpy(out, m.vMat, nn * sizeof(double));
}

// vMat of every dimension in the box solver's first iteration. Dimension k
// reads column k of the start and the start's distances only, so the
// matrices do not depend on the updates of earlier dimensions.
void boxFirstMatrices(const double* X, const double* halfWidth,
                      const double* lowerDiss, const double* upperDiss,
                      int n, int p, double* out)
{
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    Workspace ws(2 * nn + majorizationSize(n));
    double* lowerDist = ws.take(nn);
    double* upperDist = ws.take(nn);
    Majorization m;
    majorizationInit(&m, n, ws);
    boxDistances(X, PlainWidth{halfWidth, n}, n, p, lowerDist, upperDist,
                 nullptr, nullptr);
    for (int k = 0; k < p; k++) {
        boxMatrices(X, halfWidth, lowerDist, upperDist, lowerDiss, upperDiss,
                    k, m);
        std::memcpy(out + k * nn, m.vMat, nn * sizeof(double));
    }
}

} // namespace

extern "C" {

// model: 0 sphere (one matrix), 1 box (p matrices).
// evict: when 1, six n x n matrices are written and read before each
// repetition (untimed), as much as the box solver's assembly reads (four
// distance and dissimilarity matrices) and writes (vMat, bMat) between two
// decompositions, so that the decomposition starts from the caches an
// iteration leaves behind rather than from its own previous run.
// mats[n*n*m] out: the matrices; svdSec, svdCpu, copySec[reps*m] out
// (wall-clock and CPU seconds), repetition major; sv[n*m] out: singular
// values of each matrix; info[m] out.
void benchFloor(const int* model, const double* X, const double* size,
                const double* lowerDiss, const double* upperDiss,
                const int* pn, const int* pp, const int* preps,
                const int* evict, double* mats, double* svdSec,
                double* svdCpu, double* copySec, double* sv, int* info)
{
    const int n = *pn, p = *pp, reps = *preps;
    const int m = *model == 0 ? 1 : p;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    if (*model == 0)
        sphereFirstMatrix(X, size, lowerDiss, upperDiss, n, p, mats);
    else
        boxFirstMatrices(X, size, lowerDiss, upperDiss, n, p, mats);

    // The solvers' argument set: n is M, N, LDA, LDU and LDVT.
    char jobu = 'A', jobvt = 'A';
    int order = n, lwork = 5 * n, status = 0;
    std::vector<double> A(nn), s(n), U(nn), Vt(nn), work(5 * n);
    std::vector<double> passes(*evict == 1 ? 6 * nn : 0);
    volatile double sink = 0.0;

    for (int r = 0; r < reps; r++) {
        for (int k = 0; k < m; k++) {
            if (*evict == 1) {
                for (std::size_t e = 0; e < passes.size(); e++)
                    passes[e] = static_cast<double>(e + r);
                double sum = 0.0;
                for (std::size_t e = 0; e < passes.size(); e++)
                    sum += passes[e];
                sink = sink + sum;
            }
            const Clock::time_point t0 = Clock::now();
            std::memcpy(A.data(), mats + k * nn, nn * sizeof(double));
            const Clock::time_point t1 = Clock::now();
            const double c1 = cpuSeconds();
            F77_CALL(dgesvd)(&jobu, &jobvt, &order, &order, A.data(), &order,
                             s.data(), U.data(), &order, Vt.data(), &order,
                             work.data(), &lwork, &status FCONE FCONE);
            const double c2 = cpuSeconds();
            const Clock::time_point t2 = Clock::now();
            svdCpu[r * m + k] = c2 - c1;
            copySec[r * m + k] = seconds(t0, t1);
            svdSec[r * m + k] = seconds(t1, t2);
            info[k] = status;
            std::memcpy(sv + k * n, s.data(), n * sizeof(double));
        }
    }
}

// CPU seconds of the process so far, for timing calls made from R.
void benchCpuTime(double* out) { *out = cpuSeconds(); }

// CPU seconds spent in dgesvd_ and the number of calls so far, as counted
// by build/svdshim.so when it is preloaded; -1 when it is not.
void benchSvdInSitu(double* out)
{
    typedef void (*ReadFn)(double*);
    ReadFn read = reinterpret_cast<ReadFn>(dlsym(RTLD_DEFAULT, "tavrexShimRead"));
    if (read) {
        read(out);
    } else {
        out[0] = -1.0;
        out[1] = -1.0;
    }
}

}
