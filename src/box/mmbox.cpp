// Majorization solver for boxes. Each iteration walks the dimensions: for
// dimension k it builds vMat, bMat and the half-width sums from column k and
// the current distances, decomposes vMat, replaces column k of the centres by
// the truncated pseudo-inverse solution and column k of the half-widths by
// widthNum / widthDen. The dimensions do not see one another's new values
// within an iteration. Then the step is optionally relaxed, and distances and
// stress are re-evaluated, optionally after rescaling.
#include <cstddef>
#include "host/exports.h"
#include "host/assemble.h"
#include "host/iteration.h"
#include "host/pinv.h"
#include "host/workspace.h"
#include "box/box_distance.h"
#include "box/box_matrices.h"

namespace {

constexpr double kBoxCutoff = 1e-5;

std::size_t boxWorkspaceSize(int n, int p)
{
    const std::size_t m = static_cast<std::size_t>(n);
    const std::size_t q = static_cast<std::size_t>(p > 0 ? p : 0);
    // prevX, prevHalfWidth, vMat, bMat with the half-width sums, and the
    // scratch of the solve.
    return 2 * m * q + majorizationSize(n) + svdScratchSize(n);
}

class BoxSolver {
public:
    BoxSolver(double* X, double* halfWidth, double* lowerDist,
              double* upperDist, const double* lowerDiss,
              const double* upperDiss, int n, int p)
        : X_(X), halfWidth_(halfWidth), lowerDist_(lowerDist),
          upperDist_(upperDist), lowerDiss_(lowerDiss), upperDiss_(upperDiss),
          n_(n), p_(p), ws_(boxWorkspaceSize(n, p))
    {
        if (!ws_.ok())
            return;
        const std::size_t m = static_cast<std::size_t>(n);
        const std::size_t q = static_cast<std::size_t>(p > 0 ? p : 0);
        prevX_ = ws_.take(m * q);
        prevHalfWidth_ = ws_.take(m * q);
        majorizationInit(&mat_, n, ws_);
        svdScratchInit(&svd_, n, ws_);
    }

    const Workspace& workspace() const { return ws_; }

    double evaluate(bool rescale)
    {
        if (n_ < 2)
            return 0.0;
        const PlainWidth h{halfWidth_, n_};
        if (!rescale)
            return boxDistances(X_, h, n_, p_, lowerDist_, upperDist_,
                                lowerDiss_, upperDiss_);

        double num = 0.0, den = 0.0;
        forEachPair(n_, [&](int i, int j) {
            const int ij = at(i, j, n_);
            double L, U;
            boxPairDistance(X_, h, n_, p_, i, j, &L, &U);
            storeSym(lowerDist_, n_, i, j, L);
            storeSym(upperDist_, n_, i, j, U);
            num += U * upperDiss_[ij] + L * lowerDiss_[ij];
            den += U * U + L * L;
        });
        const double alpha = rescaleFactor(num, den);
        for (int e = 0; e < n_ * p_; e++) {
            X_[e] *= alpha;
            halfWidth_[e] *= alpha;
        }
        // The stored distances are scaled, not recomputed.
        double stress = 0.0;
        forEachPair(n_, [&](int i, int j) {
            const int ij = at(i, j, n_);
            storeSym(lowerDist_, n_, i, j, lowerDist_[ij] * alpha);
            storeSym(upperDist_, n_, i, j, upperDist_[ij] * alpha);
            stress = boxStressTerm(lowerDist_[ij], upperDist_[ij],
                                   lowerDiss_[ij], upperDiss_[ij]) + stress;
        });
        return stress;
    }

    int update(bool relax)
    {
        for (int k = 0; k < p_; k++) {
            boxMatrices(X_, halfWidth_, lowerDist_, upperDist_, lowerDiss_,
                        upperDiss_, k, mat_);
            const int info = svdFactor(&svd_, mat_.vMat);
            if (info != 0)
                return info;
            pinvApply(&svd_, mat_.bMat, X_, prevX_, k, kBoxCutoff);
            for (int r = 0; r < n_; r++) {
                const int rk = r + k * n_;
                prevHalfWidth_[rk] = halfWidth_[rk];
                halfWidth_[rk] = sizeRatio(mat_.num[r], mat_.den[r],
                                           halfWidth_[rk]);
            }
        }
        if (relax) {
            for (int r = 0; r < n_; r++) {
                for (int k = 0; k < p_; k++) {
                    const int rk = r + k * n_;
                    X_[rk] = relaxedCentre(X_[rk], prevX_[rk]);
                    halfWidth_[rk] = relaxedSize(halfWidth_[rk],
                                                 prevHalfWidth_[rk]);
                }
            }
        }
        return 0;
    }

private:
    double* X_;
    double* halfWidth_;
    double* lowerDist_;
    double* upperDist_;
    const double* lowerDiss_;
    const double* upperDiss_;
    int n_, p_;
    Workspace ws_;
    double* prevX_ = nullptr;
    double* prevHalfWidth_ = nullptr;
    Majorization mat_{};  // vMat, bMat, widthNum, widthDen
    SvdScratch svd_{};
};

} // namespace

void mmBox(double* X, double* halfWidth, double* stress, double* lowerDist,
           double* upperDist, const double* lowerDiss, const double* upperDiss,
           const double* eps, const int* relax, const int* rescale,
           const int* pn, const int* pp, const int* pmaxIter,
           const int* pprintEvery)
{
    const int n = *pn, p = *pp;
    if (startWithoutObjects(n, stress))
        return;
    BoxSolver solver(X, halfWidth, lowerDist, upperDist, lowerDiss, upperDiss, n, p);
    majorize(solver, stress, relax, rescale,
             IterationControl{*eps, *pmaxIter, *pprintEvery});
}
