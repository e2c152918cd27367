// Majorization solver for spheres. Each iteration builds vMat, bMat and the
// radius sums from the current configuration, replaces every column of the
// centres by the truncated pseudo-inverse solution (one decomposition serves
// all p columns), sets each radius to radNum / radDen, optionally relaxes the
// step, and re-evaluates distances and stress, optionally after rescaling.
#include <cstddef>
#include "host/exports.h"
#include "host/assemble.h"
#include "host/iteration.h"
#include "host/pinv.h"
#include "host/workspace.h"
#include "sphere/sphere_distance.h"
#include "sphere/sphere_matrices.h"

namespace {

constexpr double kSphereCutoff = 1e-8;

std::size_t sphereWorkspaceSize(int n, int p)
{
    const std::size_t m = static_cast<std::size_t>(n);
    const std::size_t q = static_cast<std::size_t>(p > 0 ? p : 0);
    // centreDist, prevX, prevRadius, vMat, bMat with the radius sums, and
    // the scratch of the solve.
    return m * m + m * q + m + majorizationSize(n) + svdScratchSize(n);
}

class SphereSolver {
public:
    SphereSolver(double* X, double* radius, double* lowerDist,
                 double* upperDist, const double* lowerDiss,
                 const double* upperDiss, int n, int p)
        : X_(X), radius_(radius), lowerDist_(lowerDist), upperDist_(upperDist),
          lowerDiss_(lowerDiss), upperDiss_(upperDiss), n_(n), p_(p),
          ws_(sphereWorkspaceSize(n, p))
    {
        if (!ws_.ok())
            return;
        const std::size_t m = static_cast<std::size_t>(n);
        const std::size_t q = static_cast<std::size_t>(p > 0 ? p : 0);
        centreDist_ = ws_.take(m * m);
        prevX_ = ws_.take(m * q);
        prevRadius_ = ws_.take(m);
        majorizationInit(&mat_, n, ws_);
        svdScratchInit(&svd_, n, ws_);
    }

    const Workspace& workspace() const { return ws_; }

    double evaluate(bool rescale)
    {
        if (n_ < 2)
            return 0.0;
        if (rescale)
            return sphereDistancesRescaled(X_, radius_, n_, p_, centreDist_,
                                           lowerDist_, upperDist_,
                                           lowerDiss_, upperDiss_);
        centreDistances(X_, n_, p_, centreDist_);
        return sphereDistances(centreDist_, radius_, n_, lowerDist_,
                               upperDist_, lowerDiss_, upperDiss_);
    }

    int update(bool relax)
    {
        sphereMatrices(radius_, centreDist_, lowerDiss_, upperDiss_, mat_);
        const int info = svdFactor(&svd_, mat_.vMat);
        if (info != 0)
            return info;

        // Centres and radii both come from the old configuration's matrices.
        for (int k = 0; k < p_; k++)
            pinvApply(&svd_, mat_.bMat, X_, prevX_, k, kSphereCutoff);
        for (int i = 0; i < n_; i++) {
            prevRadius_[i] = radius_[i];
            radius_[i] = sizeRatio(mat_.num[i], mat_.den[i], radius_[i]);
        }

        if (relax) {
            for (int i = 0; i < n_; i++) {
                radius_[i] = relaxedSize(radius_[i], prevRadius_[i]);
                for (int k = 0; k < p_; k++) {
                    const int ik = i + k * n_;
                    X_[ik] = relaxedCentre(X_[ik], prevX_[ik]);
                }
            }
        }
        return 0;
    }

private:
    double* X_;
    double* radius_;
    double* lowerDist_;
    double* upperDist_;
    const double* lowerDiss_;
    const double* upperDiss_;
    int n_, p_;
    Workspace ws_;
    double* centreDist_ = nullptr;
    double* prevX_ = nullptr;
    double* prevRadius_ = nullptr;
    Majorization mat_{};  // vMat, bMat, radNum, radDen
    SvdScratch svd_{};
};

} // namespace

void mmSph(double* X, double* radius, double* stress, double* lowerDist,
           double* upperDist, const double* lowerDiss, const double* upperDiss,
           const double* eps, const int* relax, const int* rescale,
           const int* pn, const int* pp, const int* pmaxIter,
           const int* pprintEvery)
{
    const int n = *pn, p = *pp;
    if (startWithoutObjects(n, stress))
        return;
    SphereSolver solver(X, radius, lowerDist, upperDist, lowerDiss, upperDiss, n, p);
    majorize(solver, stress, relax, rescale,
             IterationControl{*eps, *pmaxIter, *pprintEvery});
}
