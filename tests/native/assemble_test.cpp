// assemble(): the majorization matrices formed as the pairs go by must be,
// bit for bit, what ten stored coefficient matrices and a row pass give:
// every row summed over its partners in ascending order, each term grouped
// as (a + b) + c, off the diagonal the negated pair term.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include "support.h"
#include "host/assemble.h"
#include "host/workspace.h"

namespace {

// Coefficients of magnitudes from 1e-12 to 1e12 and both signs, so that a
// sum taken in another order or grouped otherwise rounds differently; with
// `specials`, also -0, +-infinity and NaNs of two payloads.
struct Table {
    int n;
    std::vector<PairCoefficients> pair;  // pair (i, j), i < j, at i + j * n

    Table(int n_, std::uint64_t seed, bool specials) : n(n_), pair(n_ * n_)
    {
        std::uint64_t state = seed;
        auto next = [&]() {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            return state >> 11;
        };
        auto value = [&]() {
            const std::uint64_t r = next();
            if (specials && r % 23 == 0) {
                const double kinds[] = {-0.0, std::numeric_limits<double>::infinity(),
                                        -std::numeric_limits<double>::infinity(),
                                        std::nan("1"), std::nan("2")};
                return kinds[(r / 23) % 5];
            }
            const double unit = static_cast<double>(next() % 1000001) / 1e6 + 0.5;
            const double sign = r % 2 ? -1.0 : 1.0;
            return sign * unit * std::pow(10.0, static_cast<double>(r % 25) - 12.0);
        };
        for (PairCoefficients& c : pair) {
            double* v[] = {&c.vDiff, &c.vConst, &c.bUpperDiss, &c.bSpan,
                           &c.bLowerDiss, &c.denSpan[0], &c.denSpan[1],
                           &c.denPair[0], &c.denPair[1], &c.denLowerDiss[0],
                           &c.denLowerDiss[1], &c.numUpperDiss, &c.numSpan};
            for (double* x : v)
                *x = value();
        }
    }
    const PairCoefficients& operator()(int i, int j) const { return pair[i + j * n]; }
};

struct Results {
    std::vector<double> vMat, bMat, num, den;
};

// The two passes: ten n x n matrices with entry (x, y) the term of row x,
// a zero diagonal, then row sums over the partners, ascending (or not).
Results rowPass(const Table& t, bool descending)
{
    const int n = t.n;
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    std::vector<double> vDiff(nn), vConst(nn), bUpperDiss(nn), bSpan(nn),
        bLowerDiss(nn), denSpan(nn), denPair(nn), denLowerDiss(nn),
        numUpperDiss(nn), numSpan(nn);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < j; i++) {
            const PairCoefficients& c = t(i, j);
            const int ij = i + j * n, ji = j + i * n;
            vDiff[ij] = vDiff[ji] = c.vDiff;
            vConst[ij] = vConst[ji] = c.vConst;
            bUpperDiss[ij] = bUpperDiss[ji] = c.bUpperDiss;
            bSpan[ij] = bSpan[ji] = c.bSpan;
            bLowerDiss[ij] = bLowerDiss[ji] = c.bLowerDiss;
            numUpperDiss[ij] = numUpperDiss[ji] = c.numUpperDiss;
            numSpan[ij] = numSpan[ji] = c.numSpan;
            denSpan[ij] = c.denSpan[0];
            denSpan[ji] = c.denSpan[1];
            denPair[ij] = c.denPair[0];
            denPair[ji] = c.denPair[1];
            denLowerDiss[ij] = c.denLowerDiss[0];
            denLowerDiss[ji] = c.denLowerDiss[1];
        }
    Results r{std::vector<double>(nn), std::vector<double>(nn),
              std::vector<double>(n), std::vector<double>(n)};
    for (int i = 0; i < n; i++) {
        double numSum = 0.0, vSum = 0.0, denSum = 0.0, bSum = 0.0;
        for (int s = 0; s < n; s++) {
            const int k = descending ? n - 1 - s : s;
            const int ik = i + k * n;
            numSum += numUpperDiss[ik] + numSpan[ik];
            vSum += vDiff[ik] + vConst[ik];
            denSum += (denSpan[ik] + denPair[ik]) + denLowerDiss[ik];
            bSum += (bUpperDiss[ik] + bSpan[ik]) + bLowerDiss[ik];
            if (k != i) {
                r.vMat[ik] = -(vDiff[ik] + vConst[ik]);
                r.bMat[ik] = -((bUpperDiss[ik] + bSpan[ik]) + bLowerDiss[ik]);
            }
        }
        r.num[i] = numSum;
        r.vMat[i + i * n] = vSum;
        r.den[i] = denSum;
        r.bMat[i + i * n] = bSum;
    }
    return r;
}

// The library's assembly, in a workspace of its own.
Results assembled(const Table& t)
{
    const int n = t.n;
    Workspace ws(majorizationSize(n));
    Majorization m;
    majorizationInit(&m, n, ws);
    assemble(m, [&](int i, int j) { return t(i, j); });
    const std::size_t nn = static_cast<std::size_t>(n) * n;
    return Results{std::vector<double>(m.vMat, m.vMat + nn),
                   std::vector<double>(m.bMat, m.bMat + nn),
                   std::vector<double>(m.num, m.num + n),
                   std::vector<double>(m.den, m.den + n)};
}

// Bit for bit, except that any NaN matches any NaN: when two NaNs meet in
// an addition, which one the sum keeps (payload, sign) is the compiler's
// choice of operand order, not the source's, in either computation.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t e = 0; e < a.size(); e++)
        if (std::isnan(a[e]) ? !std::isnan(b[e]) : bitsOf(a[e]) != bitsOf(b[e]))
            return false;
    return true;
}

bool sameBits(const Results& a, const Results& b)
{
    return sameBits(a.vMat, b.vMat) && sameBits(a.bMat, b.bMat) &&
           sameBits(a.num, b.num) && sameBits(a.den, b.den);
}

using AssembleTest = NativeTest;

} // namespace

TEST_F(AssembleTest, BitIdenticalToStoredCoefficientsAndRowPass)
{
    for (int n : {1, 2, 3, 8, 41})
        for (bool specials : {false, true})
            for (std::uint64_t seed : {1u, 2u, 3u}) {
                SCOPED_TRACE(::testing::Message() << "n " << n << " seed " << seed
                                                  << (specials ? " specials" : ""));
                const Table t(n, seed, specials);
                EXPECT_TRUE(sameBits(assembled(t), rowPass(t, false)));
            }
}

// The fixture can tell the order apart: summed in descending order, rows of
// these magnitudes come out different, so the test above would notice a
// pass that delivered the partners out of order.
TEST_F(AssembleTest, FixtureDetectsAnotherSummationOrder)
{
    const Table t(41, 1, false);
    EXPECT_FALSE(sameBits(rowPass(t, true), rowPass(t, false)));
}

// n = 1: no pairs; the 1 x 1 matrices and both sums are +0.
TEST_F(AssembleTest, SingleObjectGivesZeros)
{
    const Results r = assembled(Table(1, 1, false));
    for (double v : {r.vMat[0], r.bMat[0], r.num[0], r.den[0]})
        EXPECT_TRUE(sameBits(v, 0.0));
}
