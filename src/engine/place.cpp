// Placing one new box or sphere against fixed ones (place.h).
#include "engine/place.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__) && !defined(TAVREX_PLACE_PORTABLE)
#include <emmintrin.h>
#endif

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

// The fewest pairs per pair of the subset for the subset stage.
constexpr int kCoarseEvery = 8;

struct Objective {
    const PlacePacked* k;
    double scale;  // 1 / norm
};

double scaledStress(void* ctx, const double* v, double* g)
{
    const Objective& o = *static_cast<const Objective*>(ctx);
    const double f = placePackedStress(*o.k, v, g);
    const int np = placeParams(o.k->p, o.k->sphere);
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

// Two pairs at a time: pair j of the packed object goes to lane j % 2,
// each lane sums its own pairs in order, and the lanes are added as
// lane 0 + lane 1 at the end. Pair2 is the portable pair of lanes; with
// SSE2 it is one register, whose operations are the same, in the same
// order, so the two give the same bits (TAVREX_PLACE_PORTABLE builds the
// portable one where SSE2 is there, to compare). No multiply-add is used.
#if defined(__SSE2__) && !defined(TAVREX_PLACE_PORTABLE)
struct Pair2 {
    __m128d v;
};
inline Pair2 load2(const double* x) { return {_mm_loadu_pd(x)}; }
inline Pair2 set2(double a) { return {_mm_set1_pd(a)}; }
inline Pair2 operator+(Pair2 a, Pair2 b) { return {_mm_add_pd(a.v, b.v)}; }
inline Pair2 operator-(Pair2 a, Pair2 b) { return {_mm_sub_pd(a.v, b.v)}; }
inline Pair2 operator*(Pair2 a, Pair2 b) { return {_mm_mul_pd(a.v, b.v)}; }
inline Pair2 operator/(Pair2 a, Pair2 b) { return {_mm_div_pd(a.v, b.v)}; }
// a > b ? a : b, as maxpd takes it
inline Pair2 max2(Pair2 a, Pair2 b) { return {_mm_max_pd(a.v, b.v)}; }
inline Pair2 sqrt2(Pair2 a) { return {_mm_sqrt_pd(a.v)}; }
inline Pair2 abs2(Pair2 a) { return {_mm_andnot_pd(_mm_set1_pd(-0.0), a.v)}; }
// a > 0 ? b : 0
inline Pair2 positive2(Pair2 a, Pair2 b)
{
    return {_mm_and_pd(_mm_cmpgt_pd(a.v, _mm_setzero_pd()), b.v)};
}
// a > 0 ? a : 1, a divisor where a zero one meets zero factors
inline Pair2 divisor2(Pair2 a)
{
    const __m128d on = _mm_cmpgt_pd(a.v, _mm_setzero_pd());
    return {_mm_or_pd(_mm_and_pd(on, a.v), _mm_andnot_pd(on, _mm_set1_pd(1.0)))};
}
// the sign of a: 1, -1 or 0
inline Pair2 sign2(Pair2 a)
{
    const __m128d one = _mm_set1_pd(1.0), zero = _mm_setzero_pd();
    return {_mm_sub_pd(_mm_and_pd(_mm_cmpgt_pd(a.v, zero), one),
                       _mm_and_pd(_mm_cmplt_pd(a.v, zero), one))};
}
inline double sum2(Pair2 a)
{
    double x[2];
    _mm_storeu_pd(x, a.v);
    return x[0] + x[1];
}
#else
struct Pair2 {
    double v[2];
};
inline Pair2 load2(const double* x) { return {{x[0], x[1]}}; }
inline Pair2 set2(double a) { return {{a, a}}; }
inline Pair2 operator+(Pair2 a, Pair2 b) { return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}}; }
inline Pair2 operator-(Pair2 a, Pair2 b) { return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}}; }
inline Pair2 operator*(Pair2 a, Pair2 b) { return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}}; }
inline Pair2 operator/(Pair2 a, Pair2 b) { return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}}; }
inline double max1(double a, double b) { return a > b ? a : b; }
inline Pair2 max2(Pair2 a, Pair2 b) { return {{max1(a.v[0], b.v[0]), max1(a.v[1], b.v[1])}}; }
inline Pair2 sqrt2(Pair2 a) { return {{std::sqrt(a.v[0]), std::sqrt(a.v[1])}}; }
inline Pair2 abs2(Pair2 a) { return {{std::fabs(a.v[0]), std::fabs(a.v[1])}}; }
inline Pair2 positive2(Pair2 a, Pair2 b)
{
    return {{a.v[0] > 0.0 ? b.v[0] : 0.0, a.v[1] > 0.0 ? b.v[1] : 0.0}};
}
inline Pair2 divisor2(Pair2 a)
{
    return {{a.v[0] > 0.0 ? a.v[0] : 1.0, a.v[1] > 0.0 ? a.v[1] : 1.0}};
}
inline double sign1(double a) { return static_cast<double>((a > 0.0) - (a < 0.0)); }
inline Pair2 sign2(Pair2 a) { return {{sign1(a.v[0]), sign1(a.v[1])}}; }
inline double sum2(Pair2 a) { return a.v[0] + a.v[1]; }
#endif

// The stress and gradient over the packed pairs of one object (PlacePacked),
// in P dimensions (P = 0: any, through the gradient array itself). The
// terms are those of stressIn() without a branch on the kinks, whose sides
// are taken through max and masks: a zero dL (or a zero distance of the
// centres) meets zero factors, so it is divided by 1 instead.
template <int P>
double packedIn(const PlacePacked& k, const double* v, double* g)
{
    const int p = P > 0 ? P : k.p;
    const std::size_t ld = k.ld;
    const int np = placeParams(p, k.sphere);
    constexpr int M = P > 0 ? 2 * P : 2 * kPackedDims;
    Pair2 c[M / 2], G[M];  // the centre, the gradient's lanes
    for (int a = 0; a < p; a++)
        c[a] = set2(v[a]);
    for (int i = 0; i < np; i++)
        G[i] = set2(0.0);
    Pair2 f = set2(0.0);
    const Pair2 zero = set2(0.0), m2 = set2(-2.0);
    if (k.sphere) {
        const Pair2 r = set2(v[p]);
        for (int j = 0; j < k.n; j += 2) {
            Pair2 D[M / 2];
            Pair2 e2 = zero;
            for (int a = 0; a < p; a++) {
                D[a] = c[a] - load2(k.x + j + a * ld);
                e2 = e2 + D[a] * D[a];
            }
            const Pair2 e = sqrt2(e2), R = load2(k.size + j);
            const Pair2 gap = e - r - R;
            const Pair2 dL = max2(gap, zero), dU = e + r + R;
            const Pair2 rl = load2(k.l + j) - dL, ru = load2(k.u + j) - dU;
            const Pair2 w = load2(k.w + j);
            f = f + w * (rl * rl + ru * ru);
            if (!g)
                continue;
            const Pair2 cL = positive2(gap, m2 * w * rl);
            const Pair2 cU = m2 * w * ru;
            const Pair2 ce = (cL + cU) / divisor2(e);
            for (int a = 0; a < p; a++)
                G[a] = G[a] + ce * D[a];
            G[p] = G[p] + (cU - cL);
        }
    } else {
        for (int j = 0; j < k.n; j += 2) {
            Pair2 D[M / 2], gk[M / 2], b[M / 2];
            Pair2 sumL = zero, sumU = zero;
            for (int a = 0; a < p; a++) {
                D[a] = c[a] - load2(k.x + j + a * ld);
                const Pair2 wk = set2(v[p + a]) + load2(k.size + j + a * ld);
                const Pair2 abs = abs2(D[a]);
                gk[a] = max2(abs - wk, zero);
                b[a] = abs + wk;
                sumL = sumL + gk[a] * gk[a];
                sumU = sumU + b[a] * b[a];
            }
            const Pair2 dL = sqrt2(sumL), dU = sqrt2(sumU);
            const Pair2 rl = load2(k.l + j) - dL, ru = load2(k.u + j) - dU;
            const Pair2 w = load2(k.w + j);
            f = f + w * (rl * rl + ru * ru);
            if (!g)
                continue;
            const Pair2 cL = m2 * w * rl / divisor2(dL);
            const Pair2 cU = m2 * w * ru / divisor2(dU);
            for (int a = 0; a < p; a++) {
                G[a] = G[a] + (cL * gk[a] + cU * b[a]) * sign2(D[a]);
                G[p + a] = G[p + a] + (cU * b[a] - cL * gk[a]);
            }
        }
    }
    if (g)
        for (int i = 0; i < np; i++)
            g[i] = sum2(G[i]);
    return sum2(f);
}

// The packed stress beyond kPackedDims dimensions: one pair at a time,
// the per-dimension values formed again for the gradient, which is summed
// in g itself.
double packedWide(const PlacePacked& k, const double* v, double* g)
{
    const int p = k.p;
    const std::size_t ld = k.ld;
    const int np = placeParams(p, k.sphere);
    if (g)
        for (int i = 0; i < np; i++)
            g[i] = 0.0;
    double f = 0.0;
    for (int j = 0; j < k.n; j++) {
        if (k.sphere) {
            double e2 = 0.0;
            for (int a = 0; a < p; a++) {
                const double D = v[a] - k.x[j + a * ld];
                e2 += D * D;
            }
            const double e = std::sqrt(e2);
            const double gap = e - v[p] - k.size[j];
            const double dL = gap > 0.0 ? gap : 0.0;
            const double dU = e + v[p] + k.size[j];
            const double rl = k.l[j] - dL, ru = k.u[j] - dU;
            f += k.w[j] * (rl * rl + ru * ru);
            if (!g)
                continue;
            const double cL = gap > 0.0 ? -2.0 * k.w[j] * rl : 0.0;
            const double cU = -2.0 * k.w[j] * ru;
            const double ce = (cL + cU) / (e > 0.0 ? e : 1.0);
            for (int a = 0; a < p; a++)
                g[a] += ce * (v[a] - k.x[j + a * ld]);
            g[p] += cU - cL;
        } else {
            double sumL = 0.0, sumU = 0.0;
            for (int a = 0; a < p; a++) {
                const double A = std::fabs(v[a] - k.x[j + a * ld]);
                const double wk = v[p + a] + k.size[j + a * ld];
                const double gk = A - wk > 0.0 ? A - wk : 0.0;
                sumL += gk * gk;
                sumU += (A + wk) * (A + wk);
            }
            const double dL = std::sqrt(sumL), dU = std::sqrt(sumU);
            const double rl = k.l[j] - dL, ru = k.u[j] - dU;
            f += k.w[j] * (rl * rl + ru * ru);
            if (!g)
                continue;
            const double cL = -2.0 * k.w[j] * rl / (dL > 0.0 ? dL : 1.0);
            const double cU = -2.0 * k.w[j] * ru / (dU > 0.0 ? dU : 1.0);
            for (int a = 0; a < p; a++) {
                const double D = v[a] - k.x[j + a * ld];
                const double A = std::fabs(D);
                const double wk = v[p + a] + k.size[j + a * ld];
                const double gk = A - wk > 0.0 ? A - wk : 0.0;
                const double sg = static_cast<double>((D > 0.0) - (D < 0.0));
                g[a] += (cL * gk + cU * (A + wk)) * sg;
                g[p + a] += cU * (A + wk) - cL * gk;
            }
        }
    }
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

std::size_t placePackedLength(const PlaceTarget& t)
{
    const std::size_t ld = t.L + 1, p = t.p;
    return ld * (p + (t.sphere ? 1 : p) + 3);
}

PlacePacked placePack(const PlaceTarget& t, const double* l, const double* u,
                      const double* w, double* work)
{
    const int L = t.L, p = t.p;
    const int ns = t.sphere ? 1 : p;
    const std::size_t ld = static_cast<std::size_t>(L) + 1;
    double* x = work;
    double* size = x + ld * p;
    double* lo = size + ld * ns;
    double* up = lo + ld;
    double* wt = up + ld;
    int n = 0;
    for (int j = 0; j < L; j++) {
        const double wj = w ? w[j] : 1.0;
        if (!(wj > 0.0))
            continue;
        for (int a = 0; a < p; a++)
            x[n + a * ld] = t.X[j + a * static_cast<std::size_t>(L)];
        for (int a = 0; a < ns; a++)
            size[n + a * ld] = t.size[j + a * static_cast<std::size_t>(L)];
        lo[n] = l[j];
        up[n] = u[j];
        wt[n] = wj;
        n++;
    }
    if (n % 2 == 1) {
        // a pair of weight zero, all zeros, evens the count: its terms
        // are zero
        for (int a = 0; a < p; a++)
            x[n + a * ld] = 0.0;
        for (int a = 0; a < ns; a++)
            size[n + a * ld] = 0.0;
        lo[n] = up[n] = wt[n] = 0.0;
    }
    PlacePacked k;
    k.n = n;
    k.ld = static_cast<int>(ld);
    k.p = p;
    k.sphere = t.sphere;
    k.x = x;
    k.size = size;
    k.l = lo;
    k.u = up;
    k.w = wt;
    return k;
}

PlacePacked placeSubset(const PlacePacked& k, int every, double* work)
{
    const int n = (k.n + every - 1) / every;
    const int ns = k.sphere ? 1 : k.p;
    const std::size_t ld = static_cast<std::size_t>(n) + 1;
    double* x = work;
    double* size = x + ld * k.p;
    double* lo = size + ld * ns;
    double* up = lo + ld;
    double* wt = up + ld;
    for (int i = 0; i < n; i++) {
        const std::size_t j = static_cast<std::size_t>(i) * every;
        for (int a = 0; a < k.p; a++)
            x[i + a * ld] = k.x[j + a * static_cast<std::size_t>(k.ld)];
        for (int a = 0; a < ns; a++)
            size[i + a * ld] = k.size[j + a * static_cast<std::size_t>(k.ld)];
        lo[i] = k.l[j];
        up[i] = k.u[j];
        wt[i] = k.w[j];
    }
    if (n % 2 == 1) {
        for (int a = 0; a < k.p; a++)
            x[n + a * ld] = 0.0;
        for (int a = 0; a < ns; a++)
            size[n + a * ld] = 0.0;
        lo[n] = up[n] = wt[n] = 0.0;
    }
    PlacePacked out = k;
    out.n = n;
    out.ld = static_cast<int>(ld);
    out.x = x;
    out.size = size;
    out.l = lo;
    out.u = up;
    out.w = wt;
    return out;
}

double placePackedStress(const PlacePacked& k, const double* v, double* g)
{
    switch (k.p) {
    case 2:
        return packedIn<2>(k, v, g);
    case 3:
        return packedIn<3>(k, v, g);
    default:
        return k.p <= kPackedDims ? packedIn<0>(k, v, g) : packedWide(k, v, g);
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
    // the subset stage is off: from 64 pairs it is twice as fast at
    // L = 2000, but the fits from its point stop on the kinks of the box
    // stress up to 6e-5 above the full fits for 1 object in 25 (and with
    // 64 pairs it can miss the basin); see bench/place.md
    s.coarse = 0;
    s.coarseTol = -1e-6;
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
    return kPlaceStarts * np + kPlaceStarts + np + 2 * placePackedLength(t) +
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
    double* packed = x + np;
    double* packedSub = packed + placePackedLength(t);
    double* rest = packedSub + placePackedLength(t);

    double nrm = 0.0;
    for (int j = 0; j < t.L; j++) {
        const double wj = w ? w[j] : 1.0;
        nrm += wj * (l[j] * l[j] + u[j] * u[j]);
    }
    *norm = nrm;
    const PlacePacked k = placePack(t, l, u, w, packed);
    Objective o{&k, nrm > 0.0 ? 1.0 / nrm : 1.0};

    const int made = placeBoxSphereStarts(t, l, u, w, starts, rest);
    if (made == 0) {
        // nothing to place by: no result rather than a made-up one
        for (int i = 0; i < np; i++)
            v[i] = NAN;
        return NAN;
    }
    for (int i = 0; i < made; i++)
        value[i] = placePackedStress(k, starts + i * np, nullptr);

    // With enough pairs the starts are fitted first against a spread subset
    // of them (every `every`-th), which finds the basin at a fraction of
    // the cost, and only the best of those fits (by the stress over every
    // pair) is fitted against all. Below kCoarseEvery times the subset's
    // size the saving is small, and the kinks of the box stress leave the
    // fit from the subset's point short of the full fits' by up to 1e-5.
    const int every = s.coarse > 0 && k.n >= kCoarseEvery * s.coarse ? k.n / s.coarse : 0;
    PlacePacked sub = k;
    Objective oSub = o;
    if (every >= 2) {
        sub = placeSubset(k, every, packedSub);
        double subNorm = 0.0;
        for (int j = 0; j < sub.n; j++)
            subNorm += sub.w[j] * (sub.l[j] * sub.l[j] + sub.u[j] * sub.u[j]);
        oSub = Objective{&sub, subNorm > 0.0 ? 1.0 / subNorm : 1.0};
    }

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
        if (every >= 2)
            lbfgsMinimise(np, t.p, true, x, scaledStress, &oSub, s.memory,
                          s.maxit, s.coarseTol, s.fstop, rest);
        else
            lbfgsMinimise(np, t.p, true, x, scaledStress, &o, s.memory,
                          s.maxit, s.tol, s.fstop, rest);
        const double f = placePackedStress(k, x, nullptr);
        if (!have || f < best || (std::isnan(best) && !std::isnan(f))) {
            best = f;
            have = true;
            std::memcpy(v, x, sizeof(double) * np);
        }
    }
    if (every >= 2 && !std::isnan(best)) {
        lbfgsMinimise(np, t.p, true, v, scaledStress, &o, s.memory, s.maxit,
                      s.tol, s.fstop, rest);
        best = placePackedStress(k, v, nullptr);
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
