// The search's moves: each keeps most of what a configuration got right and
// changes one thing. x holds the n x p centres, then the sizes (n radii, or
// the n x p half-widths), column by column.
#include <cmath>

#include "engine/search.h"

namespace engine {

namespace {

const double kQuarterTurn = 1.57079632679489661923;

// Two distinct indices in 0 .. k - 1 (k >= 2).
void twoOf(int k, const SearchHooks& h, int* a, int* b)
{
    *a = h.index(h.ctx, k);
    *b = h.index(h.ctx, k - 1);
    if (*b >= *a)
        ++*b;
}

void swapValues(double* u, double* v)
{
    double t = *u;
    *u = *v;
    *v = t;
}

}  // namespace

void moveConfiguration(double* x, int n, int p, Model model, int kind,
                       double amount, const SearchHooks& h, double* mean)
{
    // a move needs two objects (swap), two axes (turn, exchange, quarter)
    // or half-widths per axis (exchange, quarter): a configuration without
    // them is left as it is, rather than indexed out of its bounds
    if ((kind == kSwap && n < 2) ||
        ((kind == kTurn || kind == kExchange || kind == kQuarter) && p < 2) ||
        ((kind == kExchange || kind == kQuarter) && model != kBox))
        return;
    const std::size_t np = static_cast<std::size_t>(n) * p;
    const std::size_t ns = sizeCount(n, p, model);
    double* X = x;
    double* size = x + np;

    // the spread of the centres: their root mean square distance to the
    // centroid, per coordinate; the mean size
    double ss = 0.0;
    for (int a = 0; a < p; a++) {
        double m = 0.0;
        for (int i = 0; i < n; i++)
            m += X[i + a * n];
        mean[a] = m / n;
        for (int i = 0; i < n; i++) {
            const double c = X[i + a * n] - mean[a];
            ss += c * c;
        }
    }
    const double spread = std::sqrt(ss / np);
    double msize = 0.0;
    for (std::size_t e = 0; e < ns; e++)
        msize += size[e];
    msize /= ns;
    // pairs swapped or boxes turned: at least one, and at most ten per
    // object (more shuffle no further, and a huge or NaN spread must not
    // run for ever)
    const double want = std::round(10.0 * amount);
    const int most = 10 * n;
    const int count = !(want >= 1.0) ? 1
                      : want < most  ? static_cast<int>(want)
                                     : most;

    switch (kind) {
    case kShake:
        // every centre a little, every size by a factor about 1
        for (std::size_t e = 0; e < np; e++)
            X[e] += amount * spread * h.normal(h.ctx);
        for (std::size_t e = 0; e < ns; e++)
            size[e] *= std::exp(2.0 * amount * h.normal(h.ctx));
        break;
    case kGrow: {
        // sizes below 5% of the mean are taken as collapsed (a fit does not
        // grow them back by itself) and redrawn about the mean; without
        // any, a tenth of the sizes drawn at random
        std::size_t small = 0;
        for (std::size_t e = 0; e < ns; e++)
            if (size[e] < 0.05 * msize)
                small++;
        if (small > 0) {
            for (std::size_t e = 0; e < ns; e++)
                if (size[e] < 0.05 * msize)
                    size[e] = msize * (0.5 + h.unif(h.ctx));
        } else {
            // selection sampling: each size taken with the probability
            // that leaves the right number for the rest
            std::size_t want = ns / 10 > 0 ? ns / 10 : 1;
            for (std::size_t e = 0; e < ns && want > 0; e++)
                if ((ns - e) * h.unif(h.ctx) < want) {
                    size[e] = msize * (0.5 + h.unif(h.ctx));
                    want--;
                }
        }
        for (std::size_t e = 0; e < np; e++)
            X[e] += 0.01 * spread * h.normal(h.ctx);
        break;
    }
    case kSwap:
        // the places (centres and sizes) of `count` pairs of objects
        for (int s = 0; s < count; s++) {
            int i, j;
            twoOf(n, h, &i, &j);
            for (int a = 0; a < p; a++)
                swapValues(&X[i + a * n], &X[j + a * n]);
            if (model == kSphere)
                swapValues(&size[i], &size[j]);
            else
                for (int a = 0; a < p; a++)
                    swapValues(&size[i + a * n], &size[j + a * n]);
        }
        break;
    case kTurn: {
        // the centres turned about their centroid in the plane of two axes,
        // by amount times a quarter turn either way (box distances are not
        // invariant under rotation, and a fit does not turn by itself)
        int a, b;
        twoOf(p, h, &a, &b);
        const double angle =
            (h.unif(h.ctx) < 0.5 ? -1.0 : 1.0) * amount * kQuarterTurn;
        const double c = std::cos(angle), s = std::sin(angle);
        for (int i = 0; i < n; i++) {
            const double u = X[i + a * n] - mean[a], v = X[i + b * n] - mean[b];
            X[i + a * n] = mean[a] + c * u - s * v;
            X[i + b * n] = mean[b] + s * u + c * v;
        }
        break;
    }
    case kExchange: {
        // the half-widths of two axes exchanged for every box
        int a, b;
        twoOf(p, h, &a, &b);
        for (int i = 0; i < n; i++)
            swapValues(&size[i + a * n], &size[i + b * n]);
        break;
    }
    case kQuarter:
        // `count` boxes turned a quarter turn in the plane of two axes
        for (int s = 0; s < count; s++) {
            const int i = h.index(h.ctx, n);
            int a, b;
            twoOf(p, h, &a, &b);
            swapValues(&size[i + a * n], &size[i + b * n]);
        }
        break;
    }
}

}  // namespace engine
