// New objects placed in a nested fit (nested_place.h).
#include "engine/nested_place.h"

#include <cmath>
#include <cstring>

#include "engine/lbfgs.h"

namespace engine {

namespace {

// L-BFGS of one placement: the pairs it keeps, its iterations, the
// relative decrease at which the fits from the starts stop and at which
// the best of them is finished, and the normalized stress below which an
// exact fit needs no more digits.
const int kMemory = 8;
const int kMaxIter = 2000;
const double kScreenTol = -1e-10;
const double kRelTol = -1e-15;
const double kExact = 1e-28;
// Restarts of L-BFGS from the end of a fit, at most.
const int kRestarts = 5;
// Rounds of reshaped sizes from the best, at most.
const int kReshapes = 3;
// Centre starts of one object, at most 4 + p (see centreStarts()).
int startCount(int p) { return 4 + p; }

int sizeWidth(int p, Model model) { return model == kBox ? p : 1; }

// The mean L1 norm of a unit direction in p dimensions,
// p Gamma(p/2) / (Gamma((p+1)/2) sqrt(pi)), by the recurrence
// G(p + 2) = p / (p + 1) G(p) of G(p) = Gamma(p/2) / Gamma((p+1)/2).
double meanL1Norm(int p)
{
    const double pi = 3.14159265358979323846;
    double g = p % 2 ? std::sqrt(pi) : 2.0 / std::sqrt(pi);
    for (int q = p % 2 ? 1 : 2; q < p; q += 2)
        g *= static_cast<double>(q) / (q + 1);
    return p * g / std::sqrt(pi);
}

// The layout of one object's work space.
struct Work {
    double* lo;     // K x n: the object's lower dissimilarities, level by level
    double* up;
    double* w;
    double* S;      // K x msz: the sizes of each level
    double* gS;     // K x msz: dsigma/dS^k, then dsigma/dD^k
    double* dim;    // 3p: one pair's gaps, spans and signs
    double* start;  // startCount(p) x p centres
    double* near;   // p + 1: the nearest objects, nearest first
    double* mid;    // n midpoints of the outer level
    double* A;      // p x p normal equations, and p right-hand side
    double* b;
    double* inc0;   // K x msz: the starting increments
    double* v;      // npar: the increments of a fit over their roots
    double* base;   // npar: the best before a round of reshaped sizes
    double* x;      // npar: the current fit
    double* best;   // npar: the best so far
    double* lbfgs;
};

Work layout(const NestedPlaceData& d, double* work)
{
    const std::size_t n = d.n, p = d.p, K = d.levels;
    const std::size_t ms = sizeWidth(d.p, d.model);
    const std::size_t npar = nestedPlaceLength(d.p, d.model, d.levels);
    Work w;
    w.lo = work;
    w.up = w.lo + K * n;
    w.w = w.up + K * n;
    w.S = w.w + K * n;
    w.gS = w.S + K * ms;
    w.dim = w.gS + K * ms;
    w.start = w.dim + 3 * p;
    w.near = w.start + startCount(d.p) * p;
    w.mid = w.near + p + 1;
    w.A = w.mid + n;
    w.b = w.A + p * p;
    w.inc0 = w.b + p;
    w.v = w.inc0 + K * ms;
    w.base = w.v + npar;
    w.x = w.base + npar;
    w.best = w.x + npar;
    w.lbfgs = w.best + npar;
    return w;
}

// Object i's row of every level's matrices, contiguous.
void copyRows(const NestedPlaceData& d, int i, const Work& w)
{
    const std::size_t n = d.n, m = d.m;
    for (int k = 0; k < d.levels; k++)
        for (std::size_t j = 0; j < n; j++) {
            const std::size_t at = i + j * m;
            w.lo[k * n + j] = d.lower[k][at];
            w.up[k * n + j] = d.upper[k][at];
            w.w[k * n + j] = d.weight[k][at];
        }
}

// sigma_i * scale and its gradient over v = c(centre, K increments), from
// the rows in w. With a_t = |c_t - x_jt| and W_t = S_t + H_jt (boxes):
//   dL = sqrt(sum_t max(a_t - W_t, 0)^2), dU = sqrt(sum_t (a_t + W_t)^2),
//   d dL/d c_t = max(a_t - W_t, 0) sign(c_t - x_jt) / dL,
//   d dL/d S_t = -max(a_t - W_t, 0) / dL,
//   d dU/d c_t = (a_t + W_t) sign(c_t - x_jt) / dU, d dU/d S_t = (a_t + W_t) / dU;
// with e = |c - x_j| (spheres): dL = max(e - r - R_j, 0), dU = e + r + R_j,
//   d e/d c = (c - x_j) / e (0 where c = x_j). A zero distance adds nothing
// to the gradient.
double evaluateRows(const NestedPlaceData& d, const double* v, double scale,
                    double* grad, const Work& w)
{
    const int n = d.n, p = d.p, K = d.levels;
    const int ms = sizeWidth(p, d.model);
    const double* c = v;
    const double* inc = v + p;
    for (int e = 0; e < ms; e++)
        w.S[e] = inc[e];
    for (int k = 1; k < K; k++)
        for (int e = 0; e < ms; e++)
            w.S[k * ms + e] = w.S[(k - 1) * ms + e] + inc[k * ms + e];
    if (grad)
        for (int e = 0; e < p + K * ms; e++)
            grad[e] = 0.0;
    double* gap = w.dim;
    double* span = gap + p;
    double* sgn = span + p;
    double total = 0.0;
    for (int k = 0; k < K; k++) {
        const double vk = d.levelWeight[k] * scale;
        const double* S = w.S + k * ms;
        const double* H = d.size[k];
        double* gS = w.gS + k * ms;
        for (int e = 0; e < ms; e++)
            gS[e] = 0.0;
        double level = 0.0;
        for (int j = 0; j < n; j++) {
            const double wj = w.w[k * n + j];
            if (wj == 0.0)
                continue;
            double dL, dU;
            if (d.model == kBox) {
                double sl = 0.0, su = 0.0;
                for (int t = 0; t < p; t++) {
                    const double diff = c[t] - d.X[j + static_cast<std::size_t>(t) * n];
                    const double a = std::fabs(diff);
                    const double W = S[t] + H[j + static_cast<std::size_t>(t) * n];
                    gap[t] = std::fmax(a - W, 0.0);
                    span[t] = a + W;
                    sgn[t] = diff > 0.0 ? 1.0 : diff < 0.0 ? -1.0 : 0.0;
                    sl += gap[t] * gap[t];
                    su += span[t] * span[t];
                }
                dL = std::sqrt(sl);
                dU = std::sqrt(su);
            } else {
                double ee = 0.0;
                for (int t = 0; t < p; t++) {
                    gap[t] = c[t] - d.X[j + static_cast<std::size_t>(t) * n];
                    ee += gap[t] * gap[t];
                }
                const double e = std::sqrt(ee);
                dL = std::fmax(e - S[0] - H[j], 0.0);
                dU = e + S[0] + H[j];
                span[0] = e;
            }
            const double rl = w.lo[k * n + j] - dL;
            const double ru = w.up[k * n + j] - dU;
            level += wj * (rl * rl + ru * ru);
            if (!grad)
                continue;
            // d/d dL and d/d dU of the pair's terms, over the distance
            const double coef = -2.0 * vk * wj;
            if (d.model == kBox) {
                const double cl = dL > 0.0 ? coef * rl / dL : 0.0;
                const double cu = dU > 0.0 ? coef * ru / dU : 0.0;
                for (int t = 0; t < p; t++) {
                    grad[t] += (cl * gap[t] + cu * span[t]) * sgn[t];
                    gS[t] += -cl * gap[t] + cu * span[t];
                }
            } else {
                const double cl = dL > 0.0 ? coef * rl : 0.0;
                const double cu = coef * ru;
                const double e = span[0];
                if (e > 0.0)
                    for (int t = 0; t < p; t++)
                        grad[t] += (cl + cu) * gap[t] / e;
                gS[0] += -cl + cu;
            }
        }
        total += vk * level;
    }
    if (grad) {
        // dsigma/dD^l = sum_{k >= l} dsigma/dS^k, from the outer level in
        double* gD = grad + p;
        for (int e = 0; e < ms; e++)
            gD[(K - 1) * ms + e] = w.gS[(K - 1) * ms + e];
        for (int k = K - 2; k >= 0; k--)
            for (int e = 0; e < ms; e++)
                gD[k * ms + e] = gD[(k + 1) * ms + e] + w.gS[k * ms + e];
    }
    return total;
}

// What the objective of L-BFGS reads.
struct Objective {
    const NestedPlaceData* d;
    const Work* w;
    double scale;
    int p;
    int npar;
};

double objective(void* ctx, const double* v, double* g)
{
    const Objective* o = static_cast<const Objective*>(ctx);
    return evaluateRows(*o->d, v, o->scale, g, *o->w);
}

// The same over c(centre, roots of the increments), D = root^2, so
// dsigma/droot = 2 root dsigma/dD.
double objectiveRoots(void* ctx, const double* x, double* g)
{
    const Objective* o = static_cast<const Objective*>(ctx);
    double* v = o->w->v;
    for (int e = 0; e < o->npar; e++)
        v[e] = e < o->p ? x[e] : x[e] * x[e];
    const double f = evaluateRows(*o->d, v, o->scale, g, *o->w);
    for (int e = o->p; e < o->npar; e++)
        g[e] *= 2.0 * x[e];
    return f;
}

// One fit from w.x (centre, increments), left in w.x; returns its
// objective. L-BFGS runs again from where it stopped, its memory
// forgotten, while that still lowers the objective (a projected step may
// stall at a bound that a fresh start leaves). With roots the increments
// are squares of free roots instead of bounded below by zero: the two
// paths from one start may end in different minima.
double fitFrom(const Objective& o, bool roots, double tol, const Work& w)
{
    const int p = o.p, npar = o.npar;
    if (roots)
        for (int e = p; e < npar; e++)
            w.x[e] = std::sqrt(w.x[e]);
    ObjectiveFn fn = roots ? objectiveRoots : objective;
    void* ctx = const_cast<Objective*>(&o);
    double f = lbfgsMinimise(npar, p, !roots, w.x, fn, ctx, kMemory,
                             kMaxIter, tol, kExact, w.lbfgs).f;
    for (int again = 0; again < kRestarts && f > kExact; again++) {
        const double before = f;
        f = lbfgsMinimise(npar, p, !roots, w.x, fn, ctx, kMemory, kMaxIter,
                          tol, kExact, w.lbfgs).f;
        if (!(f < before * (1.0 - 1e-12)))
            break;
    }
    if (roots)
        for (int e = p; e < npar; e++)
            w.x[e] *= w.x[e];
    // the stress at the increments themselves (a square may round)
    return evaluateRows(*o.d, w.x, o.scale, nullptr, w);
}

// Centres to start from, over the fitted objects known at the outer
// level, with m_j the midpoints of its dissimilarities: the centroid of
// the p + 1 nearest (smallest m_j, the first of equal ones first) weighted
// by 1 / m_j; the point whose distances to the centres match the midpoints
// in least squares (from |c - x_j|^2 = m_j^2 less its mean over j, the
// linear system (x_j - xbar)'c = (q_j - qbar) / 2 with q_j = |x_j|^2 - m_j^2,
// left out when singular); the nearest object's centre moved by a tenth of
// its midpoint along the first axis; the centroid xbar; the next p nearest
// objects' centres, moved likewise. Returns how many
// it wrote to w.start.
int centreStarts(const NestedPlaceData& d, const Work& w)
{
    const int n = d.n, p = d.p, K = d.levels;
    const double* lo = w.lo + static_cast<std::size_t>(K - 1) * n;
    const double* up = w.up + static_cast<std::size_t>(K - 1) * n;
    const double* wt = w.w + static_cast<std::size_t>(K - 1) * n;
    auto X = [&](int j, int t) { return d.X[j + static_cast<std::size_t>(t) * n]; };
    double* xbar = w.dim;
    for (int t = 0; t < p; t++)
        xbar[t] = 0.0;
    int on = 0, nearest = -1;
    double top = 0.0, qbar = 0.0;
    for (int j = 0; j < n; j++) {
        w.mid[j] = (lo[j] + up[j]) / 2.0;
        if (wt[j] == 0.0)
            continue;
        on++;
        top = std::fmax(top, w.mid[j]);
        if (nearest < 0 || w.mid[j] < w.mid[nearest])
            nearest = j;
        double q = -w.mid[j] * w.mid[j];
        for (int t = 0; t < p; t++) {
            xbar[t] += X(j, t);
            q += X(j, t) * X(j, t);
        }
        qbar += q;
    }
    if (on == 0) {
        // nothing known at the outer level: the centroid of every object
        for (int t = 0; t < p; t++) {
            double c = 0.0;
            for (int j = 0; j < n; j++)
                c += X(j, t);
            w.start[t] = c / n;
        }
        return 1;
    }
    for (int t = 0; t < p; t++)
        xbar[t] /= on;
    qbar /= on;
    int count = 0;

    // the p + 1 nearest, taken in turn
    double* s = w.start;
    for (int t = 0; t < p; t++)
        s[t] = 0.0;
    double sum = 0.0, last = -1.0;
    int lastIndex = -1;
    const int take = on < p + 1 ? on : p + 1;
    int taken = 0;
    for (int q = 0; q < take; q++) {
        int next = -1;
        for (int j = 0; j < n; j++) {
            if (wt[j] == 0.0)
                continue;
            const bool after = w.mid[j] > last ||
                               (w.mid[j] == last && j > lastIndex);
            if (after && (next < 0 || w.mid[j] < w.mid[next]))
                next = j;
        }
        if (next < 0)
            break;  // the midpoints left are not numbers
        const double a = 1.0 / (w.mid[next] + 1e-8 * std::fmax(top, 1e-300));
        for (int t = 0; t < p; t++)
            s[t] += a * X(next, t);
        sum += a;
        w.near[q] = next;
        taken++;
        last = w.mid[next];
        lastIndex = next;
    }
    for (int t = 0; t < p; t++)
        s[t] /= sum;
    count++;

    // least squares by the normal equations A c = b, A = L L' (Cholesky, in
    // the lower triangle of A)
    for (int e = 0; e < p * p; e++)
        w.A[e] = 0.0;
    for (int t = 0; t < p; t++)
        w.b[t] = 0.0;
    for (int j = 0; j < n; j++) {
        if (wt[j] == 0.0)
            continue;
        double q = -w.mid[j] * w.mid[j];
        for (int t = 0; t < p; t++)
            q += X(j, t) * X(j, t);
        const double rhs = (q - qbar) / 2.0;
        for (int t = 0; t < p; t++) {
            const double xt = X(j, t) - xbar[t];
            w.b[t] += xt * rhs;
            for (int r = 0; r <= t; r++)
                w.A[t + r * p] += xt * (X(j, r) - xbar[r]);
        }
    }
    double big = 0.0;
    for (int t = 0; t < p; t++)
        big = std::fmax(big, w.A[t + t * p]);
    bool ok = big > 0.0;
    for (int t = 0; t < p && ok; t++) {
        double diag = w.A[t + t * p];
        for (int r = 0; r < t; r++)
            diag -= w.A[t + r * p] * w.A[t + r * p];
        ok = diag > 1e-14 * big;  // singular: the centres lie in a subspace
        if (!ok)
            break;
        const double l = std::sqrt(diag);
        w.A[t + t * p] = l;
        for (int u = t + 1; u < p; u++) {
            double v = w.A[u + t * p];
            for (int r = 0; r < t; r++)
                v -= w.A[u + r * p] * w.A[t + r * p];
            w.A[u + t * p] = v / l;
        }
    }
    if (ok) {
        // L z = b, then L' c = z, in place in b
        for (int t = 0; t < p; t++) {
            double v = w.b[t];
            for (int r = 0; r < t; r++)
                v -= w.A[t + r * p] * w.b[r];
            w.b[t] = v / w.A[t + t * p];
        }
        for (int t = p - 1; t >= 0; t--) {
            double v = w.b[t];
            for (int r = t + 1; r < p; r++)
                v -= w.A[r + t * p] * w.b[r];
            w.b[t] = v / w.A[t + t * p];
        }
        for (int t = 0; t < p; t++)
            ok = ok && std::isfinite(w.b[t]);
    }
    if (ok) {
        std::memcpy(w.start + count * p, w.b, sizeof(double) * p);
        count++;
    }

    s = w.start + count * p;
    for (int t = 0; t < p; t++)
        s[t] = X(nearest, t) + (t == 0 ? 0.1 * w.mid[nearest] : 0.0);
    count++;
    std::memcpy(w.start + count * p, xbar, sizeof(double) * p);
    count++;
    // the next nearest objects' centres, each moved by a tenth of its
    // midpoint along an axis of its own
    for (int q = 1; q < taken; q++) {
        const int j = static_cast<int>(w.near[q]);
        s = w.start + count * p;
        for (int t = 0; t < p; t++)
            s[t] = X(j, t) + (t == q % p ? 0.1 * w.mid[j] : 0.0);
        count++;
    }
    return count;
}

// The starting increments: level k's size from its half-ranges
// (u - l) / 2 less the fitted sizes, as for one interval object (for boxes
// divided by the mean L1 norm of a direction), at least a hundredth of the
// mean half-range; made nested by the running maximum.
void sizeStart(const NestedPlaceData& d, const Work& w, double* inc)
{
    const int n = d.n, p = d.p, K = d.levels;
    const int ms = sizeWidth(p, d.model);
    const double l1 = d.model == kBox ? meanL1Norm(p) : 1.0;
    double previous = 0.0;
    for (int k = 0; k < K; k++) {
        const double* H = d.size[k];
        double sumHalf = 0.0, sumS = 0.0;
        int on = 0;
        for (int j = 0; j < n; j++) {
            if (w.w[k * n + j] == 0.0)
                continue;
            const double half = (w.up[k * n + j] - w.lo[k * n + j]) / 2.0;
            double fitted = 0.0;
            if (d.model == kBox) {
                for (int t = 0; t < p; t++)
                    fitted += H[j + static_cast<std::size_t>(t) * n];
                fitted /= p;
            } else {
                fitted = H[j];
            }
            sumHalf += half;
            sumS += half / l1 - fitted;
            on++;
        }
        double s = 0.0;
        if (on > 0)
            s = std::fmax(std::fmax(sumS / on, 0.01 * sumHalf / on), 1e-10);
        const double level = std::fmax(s, previous);
        const double step = std::fmax(level - previous, 1e-10);
        for (int e = 0; e < ms; e++)
            inc[k * ms + e] = step;
        previous = level;
    }
}

}  // namespace

std::size_t nestedPlaceLength(int p, Model model, int levels)
{
    return static_cast<std::size_t>(p) +
           static_cast<std::size_t>(levels) * sizeWidth(p, model);
}

std::size_t nestedPlaceWorkLength(int n, int p, Model model, int levels)
{
    const std::size_t K = levels, np = n, pp = p;
    const std::size_t ms = sizeWidth(p, model);
    const std::size_t npar = nestedPlaceLength(p, model, levels);
    // rows; sizes, their gradient and the starting increments; one pair's
    // gaps, spans and signs; the starts and the nearest; midpoints; the
    // normal equations; the fits' vectors; L-BFGS
    return 3 * K * np + 3 * K * ms + 3 * pp + startCount(p) * pp + pp + 1 +
           np + pp * pp + pp + 4 * npar +
           lbfgsWorkLength(static_cast<int>(npar), kMemory);
}

double nestedPlaceStress(const NestedPlaceData& d, int i, const double* v,
                         double scale, double* grad, double* work)
{
    const Work w = layout(d, work);
    copyRows(d, i, w);
    return evaluateRows(d, v, scale, grad, w);
}

void nestedPlaceOne(const NestedPlaceData& d, int i, double* par,
                    double* stress, double* norm, double* work)
{
    const Work w = layout(d, work);
    copyRows(d, i, w);
    const int n = d.n, p = d.p, K = d.levels;
    const int npar = static_cast<int>(nestedPlaceLength(p, d.model, K));
    double sumSq = 0.0;
    for (int k = 0; k < K; k++) {
        double level = 0.0;
        for (int j = 0; j < n; j++) {
            const double l = w.lo[k * n + j], u = w.up[k * n + j];
            level += w.w[k * n + j] * (l * l + u * u);
        }
        sumSq += d.levelWeight[k] * level;
    }
    *norm = sumSq;
    // the objective on the scale of the normalized stress, so that the
    // stopping tests do not depend on the units
    Objective o{&d, &w, sumSq > 0.0 ? 1.0 / sumSq : 1.0, p, npar};
    const int starts = centreStarts(d, w);
    sizeStart(d, w, w.inc0);
    double bestValue = 0.0;
    bool first = true;
    for (int s = 0; s < starts; s++)
        for (int roots = 0; roots < 2; roots++) {
            std::memcpy(w.x, w.start + s * p, sizeof(double) * p);
            std::memcpy(w.x + p, w.inc0, sizeof(double) * (npar - p));
            const double f = fitFrom(o, roots == 1, kScreenTol, w);
            // the first of equal minima is kept
            if (first || f < bestValue) {
                bestValue = f;
                std::memcpy(w.best, w.x, sizeof(double) * npar);
            }
            first = false;
        }
    // then from the best, its sizes reshaped: each axis's (or the radius's)
    // increments doubled and the others' halved, and the whole sizes
    // halved and doubled, as long as one of them lowers the stress (a
    // minimum of another shape that no start reached)
    const int ms = sizeWidth(p, d.model);
    const int shapes = ms + 2;
    for (int round = 0; round < kReshapes; round++) {
        bool better = false;
        std::memcpy(w.base, w.best, sizeof(double) * npar);
        for (int q = 0; q < shapes; q++)
            for (int roots = 0; roots < 2; roots++) {
                std::memcpy(w.x, w.base, sizeof(double) * npar);
                for (int k = 0; k < K; k++)
                    for (int e = 0; e < ms; e++) {
                        const double factor = q < ms ? (e == q ? 2.0 : 0.5)
                                                     : q == ms ? 0.5 : 2.0;
                        w.x[p + k * ms + e] *= factor;
                    }
                const double f = fitFrom(o, roots == 1, kScreenTol, w);
                if (f < bestValue * (1.0 - 1e-12)) {
                    bestValue = f;
                    std::memcpy(w.best, w.x, sizeof(double) * npar);
                    better = true;
                }
            }
        if (!better)
            break;
    }
    // the best finished, over the increments and over their roots
    std::memcpy(w.base, w.best, sizeof(double) * npar);
    for (int roots = 0; roots < 2; roots++) {
        std::memcpy(w.x, w.base, sizeof(double) * npar);
        const double f = fitFrom(o, roots == 1, kRelTol, w);
        if (f < bestValue) {
            bestValue = f;
            std::memcpy(w.best, w.x, sizeof(double) * npar);
        }
    }
    std::memcpy(par, w.best, sizeof(double) * npar);
    *stress = evaluateRows(d, par, 1.0, nullptr, w);
}

void nestedPlaceObjects(const NestedPlaceData& d, int begin, int end,
                        Pool& pool, int threads, double* par, double* stress,
                        double* norm, double* work)
{
    struct Task {
        const NestedPlaceData* d;
        int begin;
        double* par;
        double* stress;
        double* norm;
        double* work;
        std::size_t npar, nwork;
    } t{&d, begin, par, stress, norm, work,
        nestedPlaceLength(d.p, d.model, d.levels),
        nestedPlaceWorkLength(d.n, d.p, d.model, d.levels)};
    pool.run(end - begin, threads,
             [](void* arg, int k, int slot) {
                 const Task& t = *static_cast<const Task*>(arg);
                 const int i = t.begin + k;
                 nestedPlaceOne(*t.d, i, t.par + i * t.npar, t.stress + i,
                                t.norm + i, t.work + slot * t.nwork);
             },
             &t);
}

}  // namespace engine
