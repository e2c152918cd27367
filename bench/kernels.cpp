// Benchmark-only entry point: the four evaluators called directly from C,
// without the argument copies .C makes, so that the kernel's own time can be
// told apart from the cost of the call. Each repetition is timed alone.
//
// Compiled into bench/build/ together with the library's sources of the
// evaluators; never part of the package library.
#include <chrono>
#include <vector>

#include "host/exports.h"

extern "C" {

// which: 0 bidist, 1 boxobj, 2 boxgrad, 3 sphgrad. size holds the
// half-widths (bidist, boxobj), their roots (boxgrad) or the radius roots
// (sphgrad); centreDist, lowerDist, upperDist are read by sphgrad only.
// sec[reps] out; out[n*p + n*p] out: the gradient or the stress (out[0])
// of the last repetition.
void benchKernel(const int* which, const double* X, const double* size,
                 const double* centreDist, const double* lowerDist,
                 const double* upperDist, const double* lowerDiss,
                 const double* upperDiss, const int* pn, const int* pp,
                 const int* preps, double* sec, double* out)
{
    using Clock = std::chrono::steady_clock;
    const int n = *pn;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    std::vector<double> lo, up;
    if (*which == 0) {
        lo.resize(nn);
        up.resize(nn);
    }
    for (int r = 0; r < *preps; r++) {
        const Clock::time_point t0 = Clock::now();
        switch (*which) {
        case 0:
            bidist(X, size, lo.data(), up.data(), pn, pp);
            break;
        case 1:
            boxobj(out, X, size, lowerDiss, upperDiss, pn, pp);
            break;
        case 2:
            boxgrad(out, X, size, lowerDiss, upperDiss, pn, pp);
            break;
        default:
            sphgrad(out, X, size, centreDist, lowerDist, upperDist, lowerDiss,
                    upperDiss, pn, pp);
        }
        sec[r] = std::chrono::duration<double>(Clock::now() - t0).count();
    }
    if (*which == 0)
        out[0] = up[nn - 2];
}

}
