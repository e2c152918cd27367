// boxgrad and sphgrad: worked values, the fallback without work matrices,
// finite differences, and the calls that must write nothing.
#include <cmath>
#include <random>
#include "support.h"
#include "host/exports.h"

namespace {

using GradientTest = NativeTest;

// A box configuration in square-root parametrisation with symmetric
// dissimilarities (the gradients read both triangles, never the diagonal).
struct BoxConfig {
    BoxConfig(int n_, int p_, unsigned seed)
        : n(n_), p(p_), X(n * p), s(n * p), lowerDiss(n * n), upperDiss(n * n)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> centre(-3, 3), root(-1, 1),
            diss(0, 4);
        for (int e = 0; e < n * p; e++) {
            X[e] = centre(gen);
            s[e] = root(gen);
        }
        for (int j = 0; j < n; j++)
            for (int i = 0; i < j; i++) {
                const double a = diss(gen), b = diss(gen) + 1;
                lowerDiss[i + j * n] = lowerDiss[j + i * n] = std::fmin(a, b);
                upperDiss[i + j * n] = upperDiss[j + i * n] = std::fmax(a, b);
            }
    }

    HostVec gradient() const
    {
        HostVec grad(2 * n * p);
        boxgrad(grad.data(), X.data(), s.data(), lowerDiss.data(),
                upperDiss.data(), &n, &p);
        return grad;
    }

    // The stress at half-widths s^2, by boxobj.
    double stress() const
    {
        HostVec h(n * p);
        for (int e = 0; e < n * p; e++)
            h[e] = s[e] * s[e];
        double v = sentinel();
        boxobj(&v, X.data(), h.data(), lowerDiss.data(), upperDiss.data(), &n, &p);
        return v;
    }

    int n, p;
    HostVec X, s, lowerDiss, upperDiss;
};

} // namespace

TEST_F(GradientTest, BoxFallbackWithoutWorkMatricesIsBitIdentical)
{
    const BoxConfig c(6, 3, 17);
    const HostVec normal = c.gradient();
    ASSERT_EQ(stub::callocRequests().size(), 1u);

    stub::reset();
    stub::failCallocAt(1);
    const HostVec fallback = c.gradient();
    EXPECT_EQ(stub::callocRequests().size(), 1u);
    EXPECT_TRUE(sameBits(fallback, normal));
    EXPECT_EQ(stub::console(), "");
}

TEST_F(GradientTest, BoxMatchesFiniteDifferences)
{
    BoxConfig c(6, 3, 23);
    const HostVec grad = c.gradient();
    const double step = 1e-6;
    for (int e = 0; e < 2 * c.n * c.p; e++) {
        HostVec& v = e < c.n * c.p ? c.X : c.s;
        const int at = e % (c.n * c.p);
        const double keep = v[at];
        v[at] = keep + step;
        const double up = c.stress();
        v[at] = keep - step;
        const double down = c.stress();
        v[at] = keep;
        EXPECT_NEAR(grad[e], (up - down) / (2 * step), 1e-6 * (1 + std::fabs(grad[e])))
            << "entry " << e;
    }
}

TEST_F(GradientTest, BoxDegenerateSizes)
{
    // Nothing to do: no allocation, and grad (of length 0) is never touched.
    const int empty[][2] = {{0, 2}, {-1, 2}, {3, 0}, {3, -1}};
    for (const auto& np : empty) {
        const int n = np[0], p = np[1];
        const int m = n > 0 ? n : 0, q = p > 0 ? p : 0;
        HostVec grad(2 * m * q), X(m * q), s(m * q), lD(m * m), uD(m * m);
        stub::reset();
        boxgrad(grad.data(), X.data(), s.data(), lD.data(), uD.data(), &n, &p);
        EXPECT_TRUE(stub::callocRequests().empty()) << "n " << n << " p " << p;
    }

    // One box: no partners, so every entry is 0.
    const int n = 1, p = 2;
    HostVec grad(4), X{1, 2}, s{0.5, 0.7}, lD(1), uD(1);
    boxgrad(grad.data(), X.data(), s.data(), lD.data(), uD.data(), &n, &p);
    EXPECT_TRUE(sameBits(grad, HostVec(4, 0.0)));
}

// Two spheres of root 1 (radius 1), with lD 2 and uD 10:
//   apart  (centres 0, 5): lower 3, upper 7, eL = -1, eU = 3;
//   overlapping (0, 1):    lower 0, upper 3, only eU = 7 counts.
TEST_F(GradientTest, SphereWorked)
{
    struct {
        double x1, lower, upper;
        HostVec want;
    } const cases[] = {
        {5, 3, 7, {4, -4, -16, -16}},
        {1, 0, 3, {14, -14, -28, -28}},
    };
    const int n = 2, p = 1;
    for (const auto& c : cases) {
        const double nan = sentinel();
        HostVec grad(n * p + n), X{0, c.x1}, root{1, 1};
        HostVec centre{nan, c.x1, c.x1, nan};
        HostVec lower{nan, c.lower, c.lower, nan}, upper{nan, c.upper, c.upper, nan};
        HostVec lD{nan, 2, 2, nan}, uD{nan, 10, 10, nan};
        sphgrad(grad.data(), X.data(), root.data(), centre.data(), lower.data(),
                upper.data(), lD.data(), uD.data(), &n, &p);
        EXPECT_TRUE(sameBits(grad, c.want)) << "x1 " << c.x1;
    }
}

TEST_F(GradientTest, SphereDegenerateSizes)
{
    const int p = 2;
    for (int n : {0, -1}) {
        HostVec grad(0), X(0), root(0), M(0);
        sphgrad(grad.data(), X.data(), root.data(), M.data(), M.data(),
                M.data(), M.data(), M.data(), &n, &p);
    }
    const int n = 1;
    HostVec grad(3), X{1, 2}, root{0.5}, M(1);
    sphgrad(grad.data(), X.data(), root.data(), M.data(), M.data(), M.data(),
            M.data(), M.data(), &n, &p);
    EXPECT_TRUE(sameBits(grad, HostVec(3, 0.0)));
    EXPECT_TRUE(stub::callocRequests().empty());

    // A negative p writes nothing (the radius block would start before
    // grad); the vectors hold n + 1 entries so any write would be seen.
    const int n3 = 3, negative = -1;
    HostVec g3(4), X3(0), root3{1, 1, 1}, M3(9, 1.0);
    sphgrad(g3.data(), X3.data(), root3.data(), M3.data(), M3.data(),
            M3.data(), M3.data(), M3.data(), &n3, &negative);
    EXPECT_TRUE(untouched(g3));
}
