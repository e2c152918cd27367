// The truncated pseudo-inverse solve: what dgesvd_ is asked to do, and what
// pinvApply makes of the decomposition.
#include <cmath>
#include <limits>
#include "support.h"
#include "host/pinv.h"
#include "host/workspace.h"

namespace {

// A decomposition scratch of order n in its own workspace.
struct Scratch {
    explicit Scratch(int n) : ws(svdScratchSize(n)) { svdScratchInit(&sc, n, ws); }
    Workspace ws;
    SvdScratch sc{};
};

// y = M x for a column-major n x n matrix.
HostVec times(const HostVec& M, const double* x, int n)
{
    HostVec y(n, 0.0);
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++)
            y[i] += M[i + j * n] * x[j];
    return y;
}

using PinvTest = NativeTest;

} // namespace

TEST_F(PinvTest, DecompositionArguments)
{
    for (int n : {1, 2, 5}) {
        stub::reset();
        Scratch s(n);
        ASSERT_TRUE(s.ws.ok());
        HostVec A(n * n, 1.0);
        EXPECT_EQ(svdFactor(&s.sc, A.data()), 0);
        stub::failSvdAt(2, 7);
        EXPECT_EQ(svdFactor(&s.sc, A.data()), 7) << "n = " << n;

        const std::vector<stub::SvdCall> calls = stub::svdCalls();
        ASSERT_EQ(calls.size(), 2u);
        for (const stub::SvdCall& c : calls) {
            EXPECT_EQ(c.jobu, 'A');
            EXPECT_EQ(c.jobvt, 'A');
            EXPECT_EQ(c.m, n);
            EXPECT_EQ(c.n, n);
            EXPECT_EQ(c.lda, n);
            EXPECT_EQ(c.ldu, n);
            EXPECT_EQ(c.ldvt, n);
            EXPECT_EQ(c.lwork, 5 * n);
            EXPECT_EQ(c.jobuLength, 1u);
            EXPECT_EQ(c.jobvtLength, 1u);
            EXPECT_EQ(c.a, A.data());
        }
    }
}

// dgesvd can iterate forever on a matrix with an infinity or a NaN: such a
// matrix is reported as an invalid argument A (-5) and LAPACK is not called.
TEST_F(PinvTest, NonFiniteMatrixIsRejectedWithoutLapack)
{
    const double bad[] = {std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};
    for (double v : bad) {
        stub::reset();
        Scratch s(3);
        ASSERT_TRUE(s.ws.ok());
        HostVec A(9, 1.0);
        A[4] = v;
        EXPECT_EQ(svdFactor(&s.sc, A.data()), -5);
        EXPECT_EQ(s.sc.info, -5);
        EXPECT_TRUE(stub::svdCalls().empty());
    }
}

// With U = Vt = I and B = I the solve is x_l <- x_l / s_l for s_l above the
// cutoff and 0 otherwise; the test is strict, and a NaN never passes it.
TEST_F(PinvTest, CutoffIsStrict)
{
    const int n = 5;
    const double c = 1e-5;
    const double above = std::nextafter(c, 1.0);
    Scratch s(n);
    const double sv[n] = {2.0, c, above, 0.0, std::numeric_limits<double>::quiet_NaN()};
    HostVec B(n * n, 0.0);
    for (int l = 0; l < n; l++) {
        s.sc.s[l] = sv[l];
        s.sc.U[l + l * n] = 1.0;
        s.sc.Vt[l + l * n] = 1.0;
        B[l + l * n] = 1.0;
    }
    HostVec X(n, 1.0), prevX(n);
    pinvApply(&s.sc, B.data(), X.data(), prevX.data(), 0, c);

    EXPECT_TRUE(sameBits(X, HostVec{0.5, 0.0, 1.0 / above, 0.0, 0.0}));
    EXPECT_TRUE(sameBits(prevX, HostVec(n, 1.0)));
    EXPECT_TRUE(stub::svdCalls().empty());
}

// A non-symmetric, non-singular A: the solve must satisfy A z = B x, which
// needs U' on the left and Vt' on the right.
TEST_F(PinvTest, SolvesNonSingularSystem)
{
    const int n = 3;
    const HostVec A{2, 0, 1, 1, 3, 0, -1, 1, 4};
    const HostVec B{1, 2, 0, 0, 1, -1, 3, 0, 1};
    HostVec work = A;
    Scratch s(n);
    ASSERT_EQ(svdFactor(&s.sc, work.data()), 0);

    HostVec X{1, -2, 0.5}, prevX(n);
    const HostVec rhs = times(B, X.data(), n);
    pinvApply(&s.sc, B.data(), X.data(), prevX.data(), 0, 1e-8);

    const HostVec back = times(A, X.data(), n);
    for (int i = 0; i < n; i++)
        EXPECT_NEAR(back[i], rhs[i], 1e-12) << "row " << i;
}

// The solvers' matrices have zero row sums: the solution has zero column sum,
// solves A z = Bx - mean(Bx), and only column k (and prevX's column k) change.
TEST_F(PinvTest, ZeroRowSumMatrixOneColumn)
{
    const int n = 3, p = 2, k = 1;
    const HostVec L{3, -1, -2, -1, 4, -3, -2, -3, 5};
    const HostVec B{2, 1, 0, -1, 3, 1, 0, 2, -2};
    HostVec work = L;
    Scratch s(n);
    ASSERT_EQ(svdFactor(&s.sc, work.data()), 0);

    HostVec X{7, 8, 9, 1, -2, 5}, prevX(n * p);
    const HostVec X0 = X;
    const HostVec rhs = times(B, X.data() + k * n, n);
    pinvApply(&s.sc, B.data(), X.data(), prevX.data(), k, 1e-8);

    const double* z = X.data() + k * n;
    EXPECT_NEAR(z[0] + z[1] + z[2], 0.0, 1e-12);
    const double mean = (rhs[0] + rhs[1] + rhs[2]) / 3;
    const HostVec back = times(L, z, n);
    for (int i = 0; i < n; i++)
        EXPECT_NEAR(back[i], rhs[i] - mean, 1e-12) << "row " << i;

    EXPECT_TRUE(sameBits(X, X0, 0, k * n));            // other column kept
    EXPECT_TRUE(untouched(prevX, 0, k * n));           // its prevX column too
    EXPECT_TRUE(sameBits(prevX, X0, k * n, (k + 1) * n));  // old column saved
}

TEST_F(PinvTest, ZeroRightHandSideGivesZeros)
{
    const int n = 3;
    HostVec L{3, -1, -2, -1, 4, -3, -2, -3, 5};
    Scratch s(n);
    ASSERT_EQ(svdFactor(&s.sc, L.data()), 0);
    const HostVec B(n * n, 0.0);
    HostVec X{1, 2, 3}, prevX(n);
    pinvApply(&s.sc, B.data(), X.data(), prevX.data(), 0, 1e-8);
    for (int i = 0; i < n; i++)
        EXPECT_EQ(X[i], 0.0) << "row " << i;
}
