// Sphere pairs. With centre distance c, radii r_i, r_j and r = r_i + r_j,
// the lower distance is L = max(c - r, 0) and the upper U = c + r. The
// pair's term t = w_ij ((lower_ij - L)^2 + (upper_ij - U)^2) has, with
// eL = lower_ij - L and eU = upper_ij - U, and eL counted only while L > 0
// (L is constant where the spheres overlap),
//     dt/dc = -2 w_ij (eU + eL),    dt/dr_i = dt/dr_j = -2 w_ij (eU - eL),
// and c moves with x_ik as (x_ik - x_jk) / c. Coincident centres have zero
// differences, so the division is skipped there.
#include <cmath>

#include "engine/pass.h"

namespace engine {

namespace {

inline double centreDistance(const PairData& d, std::size_t i, std::size_t j)
{
    const std::size_t n = d.n;
    double s = 0.0;
    for (int k = 0; k < d.p; k++) {
        double diff = d.X[i + k * n] - d.X[j + k * n];
        s += diff * diff;
    }
    return std::sqrt(s);
}

}  // namespace

void sphereBlock(const PairData& d, int rowBegin, int rowEnd, double* stress,
                 double* grad)
{
    const std::size_t n = d.n;
    const int p = d.p;
    const double* X = d.X;
    const double* r = d.size;
    double* gX = grad;
    double* gR = grad ? grad + n * p : nullptr;
    double sum = 0.0;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        const double* lowerCol = d.lower + i * n;
        const double* upperCol = d.upper + i * n;
        const double* weightCol = d.weight ? d.weight + i * n : nullptr;
        for (std::size_t j = i + 1; j < n; j++) {
            double w = weightCol ? weightCol[j] : 1.0;
            if (w == 0.0)
                continue;
            double c = centreDistance(d, i, j);
            double rs = r[i] + r[j];
            double L = c - rs;
            bool apart = L > 0.0;
            if (!apart)
                L = 0.0;
            double U = c + rs;
            double eL = lowerCol[j] * d.dissScale - L;
            double eU = upperCol[j] * d.dissScale - U;
            sum += w * (eL * eL + eU * eU);
            if (!grad)
                continue;
            double tC = -2.0 * w * (apart ? eU + eL : eU);
            double tR = -2.0 * w * (apart ? eU - eL : eU);
            gR[i] += tR;
            gR[j] += tR;
            if (c > 0.0) {
                double f = tC / c;
                for (int k = 0; k < p; k++) {
                    std::size_t ik = i + k * n, jk = j + k * n;
                    double t = f * (X[ik] - X[jk]);
                    gX[ik] += t;
                    gX[jk] -= t;
                }
            }
        }
    }
    *stress += sum;
}

void sphereDistanceBlock(const PairData& d, int rowBegin, int rowEnd,
                         double* lowerDist, double* upperDist)
{
    const std::size_t n = d.n;
    for (std::size_t i = rowBegin; i < static_cast<std::size_t>(rowEnd); i++) {
        for (std::size_t j = i + 1; j < n; j++) {
            double c = centreDistance(d, i, j);
            double rs = d.size[i] + d.size[j];
            double L = c - rs;
            lowerDist[i + j * n] = lowerDist[j + i * n] = L > 0.0 ? L : 0.0;
            upperDist[i + j * n] = upperDist[j + i * n] = c + rs;
        }
    }
}

}  // namespace engine
