// Passes over the dissimilarity matrices (see diss.h).
#include "engine/diss.h"

#include <cmath>

namespace engine {

namespace {

// Counts the entries a pass has read since the last poll and polls once
// kPollPairs have gone by; called between rows.
struct Poller {
    Poll poll;
    std::size_t since;
    void row(std::size_t entries)
    {
        since += entries;
        // A null poll turns polling off. The count restarts from zero instead of carrying the
        // excess over, so a row longer than kPollPairs still polls just once.
        if (poll && since >= kPollPairs) {
            since = 0;
            poll();
        }
    }
};

}  // namespace

MatrixScan scanMatrix(const double* x, int n, double tol, Poll poll)
{
    MatrixScan s = {0, 0, 0, 0, -1, -1, -1};
    const std::size_t N = n;
    Poller p = {poll, 0};
    for (std::size_t j = 0; j < N; j++) {
        // The row is charged before it is read: with n = 1000 the first poll comes ahead of the
        // 263rd column, when the count reaches 263000.
        p.row(N);
        for (std::size_t i = 0; i < N; i++) {
            double v = x[i + j * N];
            std::size_t at = i + j * N;
            if (i == j) {
                // A NaN here compares unequal to zero, so it counts under diagonal and not under
                // nonFinite.
                if (v != 0.0)
                    s.diagonal++;
                continue;
            }
            if (!std::isfinite(v)) {
                if (s.firstNonFinite < 0)
                    s.firstNonFinite = at;
                s.nonFinite++;
                continue;
            }
            if (v < 0.0) {
                if (s.firstNegative < 0)
                    s.firstNegative = at;
                s.negative++;
            }
            // Each pair is compared once, from its entry above the diagonal, so firstAsymmetric
            // indexes that triangle: for n = 3 the pair (0, 1) is reported as 3, not 1. A
            // non-finite mirror entry is passed over because the loop counts it at its own
            // position.
            if (i < j) {
                double t = x[j + i * N];
                if (std::isfinite(t) &&
                    std::fabs(v - t) > tol * std::fmax(std::fabs(v), std::fabs(t))) {
                    if (s.firstAsymmetric < 0)
                        s.firstAsymmetric = at;
                    s.asymmetric++;
                }
            }
        }
    }
    return s;
}

PairScan scanPair(const double* lower, const double* upper, const double* w,
                  int n, Poll poll)
{
    PairScan s = {0, -1, 0, 0, 0};
    const std::size_t N = n;
    Poller p = {poll, 0};
    for (std::size_t i = 0; i < N; i++) {
        p.row(N - i);
        for (std::size_t j = i + 1; j < N; j++) {
            // Row j of column i, below the diagonal since j > i; the inner loop therefore walks
            // down one column in contiguous memory.
            std::size_t at = j + i * N;
            // The negated test drops NaN weights as well as zero and negative ones.
            if (w && !(w[at] > 0.0))
                continue;
            s.pairs++;
            if (lower[at] > upper[at]) {
                if (s.firstReversed < 0)
                    s.firstReversed = at;
                s.reversed++;
            }
            if (upper[at] > s.top)
                s.top = upper[at];
        }
    }
    // With no pairs, or no upper value above zero, top is still 0 and would be a zero divisor
    // below; sumSquares then stays 0.
    if (!(s.top > 0.0))
        return s;
    double sum = 0.0;
    for (std::size_t i = 0; i < N; i++) {
        p.row(N - i);
        for (std::size_t j = i + 1; j < N; j++) {
            std::size_t at = j + i * N;
            double wt = w ? w[at] : 1.0;
            if (!(wt > 0.0))
                continue;
            // This needs the final top, hence the second loop. With top = 4, a pair (1, 2) of
            // weight 1 adds 0.0625 + 0.25 = 0.3125.
            double l = lower[at] / s.top, u = upper[at] / s.top;
            sum += wt * (l * l + u * u);
        }
    }
    s.sumSquares = sum;
    return s;
}

void rowSums(const double* lower, const double* upper, int n, double scale,
             double* midSq, double* halfRange, Poll poll)
{
    const std::size_t N = n;
    Poller p = {poll, 0};
    for (std::size_t i = 0; i < N; i++)
        midSq[i] = halfRange[i] = 0.0;
    for (std::size_t i = 0; i < N; i++) {
        p.row(N - i);
        for (std::size_t j = i + 1; j < N; j++) {
            std::size_t at = j + i * N;
            double m = (lower[at] + upper[at]) / 2 * scale;
            double h = (upper[at] - lower[at]) / 2 * scale;
            // One visit serves both objects of the pair. For l = 2, u = 4 and scale = 0.5, m is
            // 1.5, so both rows gain 2.25 in midSq and 0.5 in halfRange.
            midSq[i] += m * m;
            midSq[j] += m * m;
            halfRange[i] += h;
            halfRange[j] += h;
        }
    }
}

void midSquareTimes(const double* lower, const double* upper, int n,
                    double scale, const double* Q, int k, double* Z,
                    Poll poll)
{
    const std::size_t N = n;
    Poller p = {poll, 0};
    // Z is cleared before Q is read, so the two must not overlap.
    for (std::size_t e = 0; e < N * k; e++)
        Z[e] = 0.0;
    for (std::size_t i = 0; i < N; i++) {
        // Each entry costs k updates, so the row is charged k times over to keep polls evenly
        // spaced in work.
        p.row((N - i) * k);
        for (std::size_t j = i + 1; j < N; j++) {
            std::size_t at = j + i * N;
            double m = (lower[at] + upper[at]) / 2 * scale;
            m *= m;
            for (int c = 0; c < k; c++) {
                std::size_t off = static_cast<std::size_t>(c) * N;
                // M is symmetric, so one stored entry supplies both M_ij and M_ji.
                Z[i + off] += m * Q[j + off];
                Z[j + off] += m * Q[i + off];
            }
        }
    }
}

double pointStress(const double* lower, const double* upper, const double* w,
                   const double* lowerDist, const double* upperDist, int n,
                   double* out, Poll poll)
{
    const std::size_t N = n;
    Poller p = {poll, 0};
    for (std::size_t i = 0; i < N; i++)
        out[i] = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < N; i++) {
        p.row(N - i);
        for (std::size_t j = i + 1; j < N; j++) {
            std::size_t at = j + i * N;
            double wt = w ? w[at] : 1.0;
            // Skipping, rather than multiplying by zero, keeps a non-finite value in an unweighted
            // pair from turning the sums into NaN.
            if (wt == 0.0)
                continue;
            double el = lower[at] - lowerDist[at];
            double eu = upper[at] - upperDist[at];
            double t = wt * (el * el + eu * eu);
            out[i] += t;
            out[j] += t;
            // The total takes each pair once while out takes it twice, so the shares add up to
            // twice the returned stress, up to rounding.
            total += t;
        }
    }
    return total;
}

}  // namespace engine
