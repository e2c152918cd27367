// bidist: lower and upper distances between boxes, bit for bit.
#include <cctype>
#include <cmath>
#include <vector>
#include "support.h"
#include "host/exports.h"

namespace {

// One input with its expected distances. X and halfWidth need n * p entries and lower and upper
// n(n-1)/2, since the test indexes them without a length check.
struct BidistCase {
    const char* name;
    int n, p;
    std::vector<double> X, halfWidth;    // column-major n x p
    std::vector<double> lower, upper;    // pairs (0,1), (0,2), .., (1,2), ..
};

// Expected values are compared bit for bit, so each must be the exact double. In
// touching_dimension the second dimension has gap 5 - 2 = 3 and the spans are 4 and 7, hence
// sqrt(16 + 49).
const BidistCase kCases[] = {
    {"apart_1d", 2, 1, {0, 5}, {1, 1}, {3}, {7}},
    {"points_2d", 2, 2, {0, 3, 0, 4}, {0, 0, 0, 0}, {5}, {5}},
    // The first dimension touches (gap exactly 0) and adds nothing to lower.
    {"touching_dimension", 2, 2, {0, 2, 0, 5}, {1, 1, 1, 1}, {3}, {std::sqrt(65.0)}},
    {"overlap", 2, 1, {0, 1}, {1, 1}, {0}, {3}},
    // Half-widths enter with their sign: w = -2, gap 7, span 3.
    {"negative_half_widths", 2, 1, {0, 5}, {-1, -1}, {7}, {3}},
    {"no_dimensions", 3, 0, {}, {}, {0, 0, 0}, {0, 0, 0}},
    // Centres (0,0), (4,0), (0,3); half-widths (1,.5), (1,.5), (0,.5).
    //   (0,1): gap 2, spans 6 and 1;  (0,2): spans 1 and 4, gap 2;
    //   (1,2): gaps 3 and 2, spans 5 and 4.
    {"three_boxes_2d", 3, 2, {0, 4, 0, 0, 0, 3}, {1, 1, 0, .5, .5, .5},
     {2, 2, std::sqrt(13.0)}, {std::sqrt(37.0), std::sqrt(17.0), std::sqrt(41.0)}},
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BidistCase.
void PrintTo(const BidistCase& c, std::ostream* os) { *os << c.name; }

class BidistTest : public NativeTest,
                   public ::testing::WithParamInterface<BidistCase> {};

} // namespace

TEST_P(BidistTest, PairDistancesSymmetricDiagonalUntouched)
{
    const BidistCase& c = GetParam();
    const int n = c.n, p = c.p;
    HostVec X(n * p), h(n * p), lower(n * n), upper(n * n);
    for (int e = 0; e < n * p; e++) {
        X[e] = c.X[e];
        h[e] = c.halfWidth[e];
    }
    // Copied before the call, so that a write to either input shows up in the final comparison.
    const HostVec X0 = X, h0 = h;

    bidist(X.data(), h.data(), lower.data(), upper.data(), &n, &p);

    // Advances only with the inner loop, which matches the order of the expected pairs: for n = 3,
    // 0, 1, 2 stand for (0,1), (0,2), (1,2).
    std::size_t pair = 0;
    for (int i = 0; i < n; i++) {
        const int ii = i + i * n;
        EXPECT_TRUE(untouched(lower, ii, ii + 1)) << "diagonal " << i;
        EXPECT_TRUE(untouched(upper, ii, ii + 1)) << "diagonal " << i;
        for (int j = i + 1; j < n; j++, pair++) {
            // Column-major positions of the pair and its mirror: n = 3, i = 0, j = 2 gives 6 and
            // 2.
            const int ij = i + j * n, ji = j + i * n;
            EXPECT_TRUE(sameBits(lower[ij], c.lower[pair])) << i << "," << j;
            EXPECT_TRUE(sameBits(upper[ij], c.upper[pair])) << i << "," << j;
            EXPECT_TRUE(sameBits(lower[ji], lower[ij])) << i << "," << j;
            EXPECT_TRUE(sameBits(upper[ji], upper[ij])) << i << "," << j;
        }
    }
    EXPECT_TRUE(sameBits(X, X0));
    EXPECT_TRUE(sameBits(h, h0));
    EXPECT_TRUE(stub::callocRequests().empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, BidistTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BidistCase>& info) {
                             // Becomes part of the test's name, so case names must be unique and
                             // use only letters, digits and underscores.
                             return std::string(info.param.name);
                         });

using BidistEdgeTest = NativeTest;

TEST_F(BidistEdgeTest, FewerThanTwoObjectsWriteNothing)
{
    // With n = 0 the matrices are empty; with n = 1 their single entry is a diagonal one, which
    // must keep its initial fill.
    for (int n : {0, 1}) {
        const int p = 2;
        HostVec X(n * p, 1.0), h(n * p, 1.0), lower(n * n), upper(n * n);
        bidist(X.data(), h.data(), lower.data(), upper.data(), &n, &p);
        EXPECT_TRUE(untouched(lower)) << "n = " << n;
        EXPECT_TRUE(untouched(upper)) << "n = " << n;
    }
}
