// Limited-memory BFGS with an optional bound of zero (lbfgs.h).
#include "engine/lbfgs.h"

#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

namespace {

// Sufficient decrease (Armijo) and the most backtracking steps of one
// line search.
const double kArmijo = 1e-4;
const int kMaxBacktrack = 20;

// a'b in four running sums, so that the additions need not wait for one
// another (a single sum is bound by the latency of an addition).
double dot(const double* a, const double* b, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; i++)
        s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

// y += a x, two entries to an instruction where the processor has them
// (the same products and sums as one at a time).
void axpy(double a, const double* x, double* y, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d va = _mm_set1_pd(a);
    for (; i + 2 <= n; i += 2)
        _mm_storeu_pd(y + i, _mm_add_pd(_mm_loadu_pd(y + i),
                                        _mm_mul_pd(va, _mm_loadu_pd(x + i))));
#endif
    for (; i < n; i++)
        y[i] += a * x[i];
}

// y += a x, then z'y: the two steps of the recursion that follow each
// other, in one sweep over y. Each y[i] is updated as axpy() does, and the
// products z[i] y[i] are summed as dot() sums them, so the results are
// those of axpy() then dot(), bit for bit.
double axpyDot(double a, const double* x, double* y, const double* z, int n)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d va = _mm_set1_pd(a);
    __m128d s01 = _mm_setzero_pd(), s23 = _mm_setzero_pd();
    for (; i + 4 <= n; i += 4) {
        const __m128d y01 = _mm_add_pd(_mm_loadu_pd(y + i),
                                       _mm_mul_pd(va, _mm_loadu_pd(x + i)));
        const __m128d y23 = _mm_add_pd(_mm_loadu_pd(y + i + 2),
                                       _mm_mul_pd(va, _mm_loadu_pd(x + i + 2)));
        _mm_storeu_pd(y + i, y01);
        _mm_storeu_pd(y + i + 2, y23);
        s01 = _mm_add_pd(s01, _mm_mul_pd(_mm_loadu_pd(z + i), y01));
        s23 = _mm_add_pd(s23, _mm_mul_pd(_mm_loadu_pd(z + i + 2), y23));
    }
    double s[4];
    _mm_storeu_pd(s, s01);
    _mm_storeu_pd(s + 2, s23);
#else
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; l++) {
            y[i + l] += a * x[i + l];
            s[l] += z[i + l] * y[i + l];
        }
#endif
    for (; i < n; i++) {
        y[i] += a * x[i];
        s[0] += z[i] * y[i];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// y *= a, then z'y, in one sweep: the products and sums of the loop
// `y[i] *= a` then of dot(z, y).
double scaleDot(double a, double* y, const double* z, int n)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        y[i] *= a;
        y[i + 1] *= a;
        y[i + 2] *= a;
        y[i + 3] *= a;
        s0 += z[i] * y[i];
        s1 += z[i + 1] * y[i + 1];
        s2 += z[i + 2] * y[i + 2];
        s3 += z[i + 3] * y[i + 3];
    }
    for (; i < n; i++) {
        y[i] *= a;
        s0 += z[i] * y[i];
    }
    return (s0 + s1) + (s2 + s3);
}

// The last update of the recursion, y += a x, then y = 0 where held, then
// g'y: the results of axpy(), of that loop and of dot(g, y), in one sweep.
double axpyHeldDot(double a, const double* x, double* y, const double* held,
                   const double* g, int n)
{
    double s[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int l = 0; l < 4; l++) {
            const double v = y[i + l] + a * x[i + l];
            y[i + l] = held[i + l] != 0.0 ? 0.0 : v;
            s[l] += g[i + l] * y[i + l];
        }
    for (; i < n; i++) {
        const double v = y[i] + a * x[i];
        y[i] = held[i] != 0.0 ? 0.0 : v;
        s[0] += g[i] * y[i];
    }
    return (s[0] + s[1]) + (s[2] + s[3]);
}

// What an iteration starts from, in one sweep: the variables held at zero
// (at the bound with the gradient pointing outwards), d = -g over the
// others, and, when s is not null, s'd (as dot() sums it). Returns the sum
// of g_i^2 over the free variables in four running sums: it is 0 exactly
// when the sum in order is (terms >= 0, or NaN in both), which is all the
// stopping test asks of it.
double prepare(int npar, int boundFrom, bool bounded, const double* x,
               const double* g, double* held, double* d, const double* s,
               double* sd)
{
    double q[4] = {0.0, 0.0, 0.0, 0.0}, t[4] = {0.0, 0.0, 0.0, 0.0};
    int i = 0;
    auto one = [&](int e, int l) {
        held[e] = bounded && e >= boundFrom && x[e] <= 0.0 && g[e] > 0.0;
        if (!held[e])
            q[l] += g[e] * g[e];
        d[e] = held[e] ? 0.0 : -g[e];
        if (s)
            t[l] += s[e] * d[e];
    };
    for (; i + 4 <= npar; i += 4)
        for (int l = 0; l < 4; l++)
            one(i + l, l);
    for (; i < npar; i++)
        one(i, 0);
    if (s)
        *sd = (t[0] + t[1]) + (t[2] + t[3]);
    return (q[0] + q[1]) + (q[2] + q[3]);
}

}  // namespace

std::size_t lbfgsWorkLength(int npar, int m)
{
    const std::size_t mm = static_cast<std::size_t>(m);
    return 2 * mm * npar + 3 * mm +
           7 * static_cast<std::size_t>(npar);
}

LbfgsResult lbfgsMinimise(int npar, int boundFrom, bool bounded, double* x,
                          ObjectiveFn fn, void* ctx, int m, int maxit,
                          double tol, double fstop, double* work)
{
    return lbfgsMinimiseStepped(npar, boundFrom, bounded, x, fn, ctx, m, maxit,
                                tol, fstop, work, nullptr);
}

LbfgsResult lbfgsMinimiseStepped(int npar, int boundFrom, bool bounded,
                                 double* x, ObjectiveFn fn, void* ctx, int m,
                                 int maxit, double tol, double fstop,
                                 double* work, void (*stepped)(void* ctx))
{
    const std::size_t np = static_cast<std::size_t>(npar);
    double* S = work;               // m steps s = x_{k+1} - x_k
    double* Y = S + m * np;         // m gradient changes y
    double* rho = Y + m * np;       // 1 / s'y
    double* yy = rho + m;           // y'y, summed as dot() sums it
    double* alpha = yy + m;
    double* g = alpha + m;
    double* d = g + np;
    double* xt = d + np;
    double* gt = xt + np;
    double* held = gt + np;         // 1 for a variable held at its bound
    double* sNew = held + np;       // the step just taken, and its y
    double* yNew = sNew + np;

    LbfgsResult r{0.0, 0, 0, kConverged};
    double f = fn(ctx, x, g);
    r.evaluations = 1;
    r.f = f;
    if (!std::isfinite(f)) {
        r.status = kNonFinite;
        return r;
    }
    int stored = 0, newest = -1;  // pairs kept, and the slot of the latest
    for (r.iterations = 0;; r.iterations++) {
        // the variables held at zero, d = -g over the others and the first
        // product of the recursion
        double sd = 0.0;
        const double gsq = prepare(npar, boundFrom, bounded, x, g, held, d,
                                   stored > 0 ? S + newest * np : nullptr, &sd);
        if (gsq == 0.0 || f <= fstop)
            break;  // a stationary point, or low enough
        if (r.iterations >= maxit) {
            r.status = kIterations;
            break;
        }

        // d = -H g over the free variables (two-loop recursion); each update
        // of d and the product the next step needs of it are taken in one
        // sweep, the last with the zeros of the held variables and g'd
        double gd;
        if (stored > 0) {
            for (int k = 0, j = newest; k < stored; k++, j = (j + m - 1) % m) {
                alpha[j] = rho[j] * sd;
                const int next = (j + m - 1) % m;
                if (k + 1 < stored)
                    sd = axpyDot(-alpha[j], Y + j * np, d, S + next * np,
                                 npar);
                else
                    axpy(-alpha[j], Y + j * np, d, npar);
            }
            const double gamma = 1.0 / (rho[newest] * yy[newest]);
            const int oldest = (newest + m - stored + 1) % m;
            double yd = scaleDot(gamma, d, Y + oldest * np, npar);
            gd = 0.0;
            for (int k = 0, j = oldest; k < stored; k++, j = (j + 1) % m) {
                const double beta = rho[j] * yd;
                const int next = (j + 1) % m;
                if (k + 1 < stored)
                    yd = axpyDot(alpha[j] - beta, S + j * np, d, Y + next * np,
                                 npar);
                else
                    gd = axpyHeldDot(alpha[j] - beta, S + j * np, d, held, g,
                                     npar);
            }
        } else {
            gd = dot(g, d, npar);  // d is -g over the free variables
        }
        if (!(gd < 0.0)) {
            // not a descent direction: forget the pairs, take the gradient
            // (and the slope -g'g, summed in order)
            stored = 0;
            double gnorm = 0.0;
            for (int i = 0; i < npar; i++) {
                d[i] = held[i] ? 0.0 : -g[i];
                if (!held[i])
                    gnorm += g[i] * g[i];
            }
            gd = -gnorm;
        }

        // backtracking along the (projected) direction
        double t = 1.0;
        if (stored == 0)
            t = std::fmin(1.0, 1.0 / std::sqrt(dot(d, d, npar)));
        bool accepted = false;
        double ft = f;
        for (int ls = 0; ls < kMaxBacktrack; ls++) {
            double decrease = 0.0;  // g'(xt - x), the first-order change
            for (int i = 0; i < npar; i++) {
                double v = x[i] + t * d[i];
                if (bounded && i >= boundFrom && v < 0.0)
                    v = 0.0;
                xt[i] = v;
                decrease += g[i] * (v - x[i]);
            }
            ft = fn(ctx, xt, gt);
            r.evaluations++;
            if (std::isfinite(ft) && ft <= f + kArmijo * decrease) {
                accepted = true;
                break;
            }
            // the minimum of the quadratic through f, the slope and ft,
            // kept within [0.1 t, 0.5 t]; a non-finite value shrinks by 10
            double next = 0.1 * t;
            if (std::isfinite(ft)) {
                const double curv = ft - f - gd * t;
                if (curv > 0.0)
                    next = -gd * t * t / (2.0 * curv);
                next = std::fmin(std::fmax(next, 0.1 * t), 0.5 * t);
            }
            t = next;
        }
        if (!accepted) {
            if (stored > 0) {
                stored = 0;  // try again along the gradient
                continue;
            }
            r.status = kNoDecrease;
            break;
        }

        // the step s and the change y of the gradient, s'y and y'y in order
        // and y'y as dot() sums it (gamma's), x and g moved on: one sweep
        double sy = 0.0, yySum = 0.0, q[4] = {0.0, 0.0, 0.0, 0.0};
        const int quads = npar - npar % 4;
        for (int i = 0; i < npar; i++) {
            const double dy = gt[i] - g[i];
            const double si = xt[i] - x[i];
            sy += si * dy;
            yySum += dy * dy;
            q[i < quads ? i % 4 : 0] += dy * dy;
            sNew[i] = si;
            yNew[i] = dy;
            x[i] = xt[i];
            g[i] = gt[i];
        }
        // keep the pair when its curvature is positive
        if (sy > 1e-10 * yySum) {
            newest = (newest + 1) % m;
            std::memcpy(S + newest * np, sNew, sizeof(double) * np);
            std::memcpy(Y + newest * np, yNew, sizeof(double) * np);
            rho[newest] = 1.0 / sy;
            yy[newest] = (q[0] + q[1]) + (q[2] + q[3]);
            if (stored < m)
                stored++;
        }
        const double fold = f;
        f = ft;
        r.f = f;
        if (stepped)
            stepped(ctx);
        const double level = std::fmax(std::fabs(fold), std::fabs(f));
        if (tol >= 0.0 ? fold - f <= tol * std::fmax(level, 1.0)
                       : fold - f <= -tol * level)
            break;
    }
    return r;
}

}  // namespace engine
