// Placing one new box or sphere against fixed ones (place.h).
#include "engine/place.h"

#include <cmath>
#include <cstring>

#include "engine/lbfgs.h"
#include "engine/threads.h"

namespace engine {

namespace {

// The mean over unit directions of |e|_1 in p dimensions, which turns a
// half-range of the dissimilarities into a half-width per dimension (as
// the classical-scaling start does).
double meanL1Norm(int p)
{
    return std::exp(std::log(static_cast<double>(p)) + std::lgamma(p / 2.0) -
                    std::lgamma((p + 1) / 2.0)) /
           std::sqrt(M_PI);
}

struct Objective {
    const PlaceTarget* t;
    const double* l;
    const double* u;
    const double* w;
    double scale;  // 1 / norm
};

double scaledStress(void* ctx, const double* v, double* g)
{
    const Objective& o = *static_cast<const Objective*>(ctx);
    const double f = placeBoxSphereStress(*o.t, o.l, o.u, o.w, v, g);
    const int np = placeParams(o.t->p, o.t->sphere);
    for (int i = 0; i < np; i++)
        g[i] *= o.scale;
    return f * o.scale;
}

// Solves the p x p symmetric system A x = b in place by Cholesky (A's lower
// triangle is overwritten); false when A is not clearly positive definite.
bool choleskySolve(int p, double* A, double* b)
{
    double trace = 0.0;
    for (int i = 0; i < p; i++)
        trace += A[i + i * p];
    for (int j = 0; j < p; j++) {
        double d = A[j + j * p];
        for (int k = 0; k < j; k++)
            d -= A[j + k * p] * A[j + k * p];
        if (!(d > 1e-12 * trace))
            return false;
        d = std::sqrt(d);
        A[j + j * p] = d;
        for (int i = j + 1; i < p; i++) {
            double s = A[i + j * p];
            for (int k = 0; k < j; k++)
                s -= A[i + k * p] * A[j + k * p];
            A[i + j * p] = s / d;
        }
    }
    for (int i = 0; i < p; i++) {  // L y = b
        double s = b[i];
        for (int k = 0; k < i; k++)
            s -= A[i + k * p] * b[k];
        b[i] = s / A[i + i * p];
    }
    for (int i = p - 1; i >= 0; i--) {  // L' x = y
        double s = b[i];
        for (int k = i + 1; k < p; k++)
            s -= A[k + i * p] * b[k];
        b[i] = s / A[i + i * p];
    }
    return true;
}

}  // namespace

namespace {

// The stress and gradient for P dimensions (P = 0: any, t.p), so that the
// loops over the dimensions unroll where P is known.
template <int P>
double stressIn(const PlaceTarget& t, const double* l, const double* u,
                const double* w, const double* v, double* g)
{
    const int L = t.L, p = P > 0 ? P : t.p;
    const double* c = v;
    const double* s = v + p;
    const int np = placeParams(p, t.sphere);
    // the gradient is summed in a local array where P is known (the
    // compiler then keeps it in registers), else in g itself
    double local[P > 0 ? 2 * P : 1];
    double* G = P > 0 ? local : g;
    if (g)
        for (int i = 0; i < np; i++)
            G[i] = 0.0;
    double f = 0.0;
    for (int j = 0; j < L; j++) {
        const double wj = w ? w[j] : 1.0;
        if (wj == 0.0)
            continue;
        if (t.sphere) {
            // e = |c - x_j|, dL = max(e - r - R_j, 0), dU = e + r + R_j
            double e2 = 0.0;
            for (int k = 0; k < p; k++) {
                const double D = c[k] - t.X[j + k * L];
                e2 += D * D;
            }
            const double e = std::sqrt(e2);
            const double gap = e - s[0] - t.size[j];
            const double dL = gap > 0.0 ? gap : 0.0;
            const double dU = e + s[0] + t.size[j];
            const double rl = l[j] - dL, ru = u[j] - dU;
            f += wj * (rl * rl + ru * ru);
            if (!g)
                continue;
            // df/ddL and df/ddU; dL and dU move with e at rate 1, with r
            // at rates -1 (while gap > 0) and 1
            const double cL = gap > 0.0 ? -2.0 * wj * rl : 0.0;
            const double cU = -2.0 * wj * ru;
            if (e > 0.0)
                for (int k = 0; k < p; k++)
                    G[k] += (cL + cU) * (c[k] - t.X[j + k * L]) / e;
            G[p] += cU - cL;
        } else {
            // a_k = |c_k - x_jk|, w_k = h_k + H_jk, g_k = max(a_k - w_k, 0):
            // dL = |g|, dU = |a + w|
            double sumL = 0.0, sumU = 0.0;
            for (int k = 0; k < p; k++) {
                const double a = std::fabs(c[k] - t.X[j + k * L]);
                const double wk = s[k] + t.size[j + k * L];
                const double gk = a - wk > 0.0 ? a - wk : 0.0;
                sumL += gk * gk;
                sumU += (a + wk) * (a + wk);
            }
            const double dL = std::sqrt(sumL), dU = std::sqrt(sumU);
            const double rl = l[j] - dL, ru = u[j] - dU;
            f += wj * (rl * rl + ru * ru);
            if (!g)
                continue;
            // ddL/dc_k = g_k sign / dL, ddL/dh_k = -g_k / dL; ddU/dc_k =
            // (a_k + w_k) sign / dU, ddU/dh_k = (a_k + w_k) / dU; a zero dL
            // is flat
            const double cL = dL > 0.0 ? -2.0 * wj * rl / dL : 0.0;
            const double cU = dU > 0.0 ? -2.0 * wj * ru / dU : 0.0;
            for (int k = 0; k < p; k++) {
                const double D = c[k] - t.X[j + k * L];
                const double a = std::fabs(D);
                const double wk = s[k] + t.size[j + k * L];
                const double gk = a - wk > 0.0 ? a - wk : 0.0;
                const double sg = static_cast<double>((D > 0.0) - (D < 0.0));
                G[k] += (cL * gk + cU * (a + wk)) * sg;
                G[p + k] += cU * (a + wk) - cL * gk;
            }
        }
    }
    if (g && G != g)
        for (int i = 0; i < np; i++)
            g[i] = G[i];
    return f;
}

}  // namespace

double placeBoxSphereStress(const PlaceTarget& t, const double* l,
                            const double* u, const double* w, const double* v,
                            double* g)
{
    switch (t.p) {
    case 2:
        return stressIn<2>(t, l, u, w, v, g);
    case 3:
        return stressIn<3>(t, l, u, w, v, g);
    default:
        return stressIn<0>(t, l, u, w, v, g);
    }
}

PlaceSettings defaultPlaceSettings()
{
    PlaceSettings s;
    s.fits = 2;
    s.maxit = 1000;
    s.tol = -1e-10;
    s.memory = 6;
    s.fstop = 1e-20;  // Stress-1 of 1e-10
    return s;
}

int placeBoxSphereStarts(const PlaceTarget& t, const double* l,
                         const double* u, const double* w, double* starts,
                         double* work)
{
    const int L = t.L, p = t.p;
    const int np = placeParams(p, t.sphere);
    auto on = [&](int j) { return w == nullptr || w[j] > 0.0; };

    // the size: the mean of half the range less the fixed sizes (for
    // boxes per dimension through the mean L1 norm of a direction), kept
    // above a small floor
    double sumHalf = 0.0, sumU = 0.0, sumS = 0.0, maxMid = 0.0;
    int count = 0;
    const double l1 = meanL1Norm(p);
    for (int j = 0; j < L; j++) {
        if (!on(j))
            continue;
        const double half = (u[j] - l[j]) / 2;
        double fixed = 0.0;
        if (t.sphere) {
            fixed = t.size[j];
        } else {
            for (int k = 0; k < p; k++)
                fixed += t.size[j + k * L];
            fixed /= p;
        }
        sumHalf += half;
        sumU += u[j];
        sumS += (t.sphere ? half : half / l1) - fixed;
        maxMid = std::fmax(maxMid, (l[j] + u[j]) / 2);
        count++;
    }
    if (count == 0)
        return 0;  // no pair to place by
    double s0 = sumS / count;
    s0 = std::fmax(s0, 0.01 * sumHalf / count);
    s0 = std::fmax(s0, 1e-3 * sumU / count);
    s0 = std::fmax(s0, 1e-10);

    // the p + 1 nearest by midpoint (ties to the first), by insertion
    const int nearK = p + 1 < count ? p + 1 : count;
    double* nearMid = work;                 // nearK
    double* nearIdx = nearMid + nearK;      // nearK
    double* mean = nearIdx + nearK;         // p
    double* A = mean + p;                   // p x p
    double* b = A + p * p;                  // p
    int found = 0;
    for (int j = 0; j < L; j++) {
        if (!on(j))
            continue;
        const double m = (l[j] + u[j]) / 2;
        if (found == nearK && !(m < nearMid[nearK - 1]))
            continue;
        int at = found < nearK ? found++ : nearK - 1;
        while (at > 0 && m < nearMid[at - 1]) {
            nearMid[at] = nearMid[at - 1];
            nearIdx[at] = nearIdx[at - 1];
            at--;
        }
        nearMid[at] = m;
        nearIdx[at] = j;
    }
    if (found == 0)
        return 0;  // no midpoint that compares (NaN dissimilarities)

    int made = 0;
    auto start = [&]() {
        double* v = starts + made * np;
        for (int i = p; i < np; i++)
            v[i] = s0;
        made++;
        return v;
    };
    // the centroid of the nearest, weighted by their inverse midpoint
    {
        double* v = start();
        double wsum = 0.0;
        for (int k = 0; k < p; k++)
            v[k] = 0.0;
        for (int i = 0; i < nearK; i++) {
            const int j = static_cast<int>(nearIdx[i]);
            const double a = 1.0 / (nearMid[i] + 1e-8 * std::fmax(maxMid, 1e-300));
            wsum += a;
            for (int k = 0; k < p; k++)
                v[k] += a * t.X[j + k * L];
        }
        for (int k = 0; k < p; k++)
            v[k] /= wsum;
    }
    // the triangulation: |c - x_j|^2 = m_j^2 less its mean over j is
    // linear in c, (x_j - xbar)'c = (q_j - qbar) / 2 with
    // q_j = |x_j|^2 - m_j^2; least squares through the normal equations
    {
        double qbar = 0.0;
        for (int k = 0; k < p; k++)
            mean[k] = 0.0;
        for (int j = 0; j < L; j++) {
            if (!on(j))
                continue;
            double x2 = 0.0;
            for (int k = 0; k < p; k++) {
                mean[k] += t.X[j + k * L];
                x2 += t.X[j + k * L] * t.X[j + k * L];
            }
            const double m = (l[j] + u[j]) / 2;
            qbar += x2 - m * m;
        }
        for (int k = 0; k < p; k++)
            mean[k] /= count;
        qbar /= count;
        std::memset(A, 0, sizeof(double) * (p * p + p));
        for (int j = 0; j < L; j++) {
            if (!on(j))
                continue;
            double x2 = 0.0;
            for (int k = 0; k < p; k++)
                x2 += t.X[j + k * L] * t.X[j + k * L];
            const double m = (l[j] + u[j]) / 2;
            const double rhs = (x2 - m * m - qbar) / 2;
            for (int a = 0; a < p; a++) {
                const double xa = t.X[j + a * L] - mean[a];
                b[a] += xa * rhs;
                for (int c = 0; c <= a; c++)
                    A[a + c * p] += xa * (t.X[j + c * L] - mean[c]);
            }
        }
        if (choleskySolve(p, A, b)) {
            bool finite = true;
            for (int k = 0; k < p; k++)
                finite = finite && std::isfinite(b[k]);
            if (finite) {
                double* v = start();
                for (int k = 0; k < p; k++)
                    v[k] = b[k];
            }
        }
    }
    // next to the nearest: moved by a tenth of its midpoint on the first axis
    {
        const int j = static_cast<int>(nearIdx[0]);
        double* v = start();
        for (int k = 0; k < p; k++)
            v[k] = t.X[j + k * L];
        v[0] += 0.1 * nearMid[0];
    }
    // the centroid of the fixed objects
    {
        double* v = start();
        for (int k = 0; k < p; k++)
            v[k] = mean[k];
    }
    return made;
}

std::size_t placeWorkLength(const PlaceTarget& t, const PlaceSettings& s)
{
    const std::size_t np = placeParams(t.p, t.sphere);
    const std::size_t p = t.p;
    const std::size_t startWork = 2 * (p + 1) + p + p * p + p;
    const std::size_t fit = lbfgsWorkLength(static_cast<int>(np), s.memory);
    return kPlaceStarts * np + kPlaceStarts + np +
           (startWork > fit ? startWork : fit);
}

double placeBoxSphere(const PlaceTarget& t, const double* l, const double* u,
                      const double* w, const PlaceSettings& s, double* v,
                      double* norm, double* work)
{
    const int np = placeParams(t.p, t.sphere);
    double* starts = work;
    double* value = starts + kPlaceStarts * np;
    double* x = value + kPlaceStarts;
    double* rest = x + np;

    double nrm = 0.0;
    for (int j = 0; j < t.L; j++) {
        const double wj = w ? w[j] : 1.0;
        nrm += wj * (l[j] * l[j] + u[j] * u[j]);
    }
    *norm = nrm;
    Objective o{&t, l, u, w, nrm > 0.0 ? 1.0 / nrm : 1.0};

    const int made = placeBoxSphereStarts(t, l, u, w, starts, rest);
    if (made == 0) {
        // nothing to place by: no result rather than a made-up one
        for (int i = 0; i < np; i++)
            v[i] = NAN;
        return NAN;
    }
    for (int i = 0; i < made; i++)
        value[i] = placeBoxSphereStress(t, l, u, w, starts + i * np, nullptr);

    // fit from the best `fits` starts in order of their stress (ties to the
    // first; a NaN last), keep the lowest
    double best = 0.0;
    bool have = false;
    bool taken[kPlaceStarts] = {false, false, false, false};
    const int fits = s.fits < made ? s.fits : made;
    for (int r = 0; r < fits; r++) {
        int pick = -1;
        for (int i = 0; i < made; i++)
            if (!taken[i] && (pick < 0 || value[i] < value[pick] ||
                              (std::isnan(value[pick]) && !std::isnan(value[i]))))
                pick = i;
        taken[pick] = true;
        std::memcpy(x, starts + pick * np, sizeof(double) * np);
        LbfgsResult res = lbfgsMinimise(np, t.p, true, x, scaledStress, &o,
                                        s.memory, s.maxit, s.tol, s.fstop,
                                        rest);
        (void) res;
        const double f = placeBoxSphereStress(t, l, u, w, x, nullptr);
        if (!have || f < best || (std::isnan(best) && !std::isnan(f))) {
            best = f;
            have = true;
            std::memcpy(v, x, sizeof(double) * np);
        }
    }
    if (std::isnan(best))
        for (int i = 0; i < np; i++)
            v[i] = NAN;
    return best;
}

std::size_t placeRowsWorkLength(const PlaceTarget& t, const PlaceSettings& s,
                                int threads)
{
    return static_cast<std::size_t>(threads) *
           (placeWorkLength(t, s) + 3 * static_cast<std::size_t>(t.L) +
            placeParams(t.p, t.sphere));
}

void placeBoxSphereRows(const PlaceTarget& t, int m, const double* lower,
                        const double* upper, const double* weight,
                        const PlaceSettings& s, int threads, double* conf,
                        double* size, double* stress, double* norm,
                        double* work)
{
    if (threads < 1)
        threads = 1;
    if (threads > m)
        threads = m;
    if (threads > kMaxThreads)
        threads = kMaxThreads;
    const int np = placeParams(t.p, t.sphere);
    const std::size_t share = placeWorkLength(t, s) + 3 * static_cast<std::size_t>(t.L) + np;
    const std::size_t L = t.L;
    // block b places the rows b, b + threads, ... with work of its own;
    // each row is copied out and placed alone
    auto block = [&](int b) {
        double* l = work + b * share;
        double* u = l + L;
        double* w = u + L;
        double* v = w + L;
        double* rest = v + np;
        for (int k = b; k < m; k += threads) {
            for (std::size_t j = 0; j < L; j++) {
                l[j] = lower[k + j * m];
                u[j] = upper[k + j * m];
                w[j] = weight ? weight[k + j * m] : 1.0;
            }
            stress[k] = placeBoxSphere(t, l, u, w, s, v, norm + k, rest);
            for (int i = 0; i < t.p; i++)
                conf[k + i * static_cast<std::size_t>(m)] = v[i];
            for (int i = t.p; i < np; i++)
                size[k + (i - t.p) * static_cast<std::size_t>(m)] = v[i];
        }
    };
    runBlocks(threads, threads, block);
}

}  // namespace engine
