// mmSph and mmBox: worked iterations, console text and every exit path.
#include <cmath>
#include "solver_support.h"

namespace {

// Stress entries 0..last equal ref's, the later ones were never written.
::testing::AssertionResult historyEndsAt(const SolverCall& r, const SolverCall& ref, int last)
{
    for (int t = 0; t <= last; t++)
        if (!sameBits(r.stress[t], ref.stress[t]))
            return sameBits(r.stress[t], ref.stress[t]) << " at stress[" << t << "]";
    return untouched(r.stress, last + 1);
}

// Both triangles written, the lower one a bitwise copy; diagonal untouched.
::testing::AssertionResult symmetricOffDiagonal(const HostVec& M, int n)
{
    for (int i = 0; i < n; i++) {
        if (!untouched(M, i + i * n, i + i * n + 1))
            return ::testing::AssertionFailure() << "diagonal " << i << " written";
        for (int j = i + 1; j < n; j++)
            if (!sameBits(M[j + i * n], M[i + j * n]))
                return sameBits(M[j + i * n], M[i + j * n]) << " at " << j << "," << i;
    }
    return ::testing::AssertionSuccess();
}

using SolverTest = NativeTest;

} // namespace

// ---------------------------------------------------------------- worked runs

TEST_F(SolverTest, SphereOneIterationWorked)
{
    SolverCall r(Shape::Sphere, 2, 1, 1);
    r.X = {0, 4};
    r.size = {1, 1};
    r.lowerDiss[0 + 1 * 2] = 1;
    r.upperDiss[0 + 1 * 2] = 7;
    r.solve();

    // Pair: d 4, s 2, u 6. Both matrices are 3.5 [1 -1; -1 1], so the centres
    // are centred; radius (uD + u) / (u + 2 (1 + 1) + lD) = 13 / 11.
    EXPECT_NEAR(r.X[0], -2, 1e-12);
    EXPECT_NEAR(r.X[1], 2, 1e-12);
    EXPECT_TRUE(sameBits(r.size, HostVec{13.0 / 11, 13.0 / 11}));
    EXPECT_TRUE(sameBits(r.stress[0], 2.0));  // lower 2, upper 6
    EXPECT_TRUE(symmetricOffDiagonal(r.lowerDist, 2));
    EXPECT_TRUE(symmetricOffDiagonal(r.upperDist, 2));
    EXPECT_NEAR(r.upperDist[2], 4 + 26.0 / 11, 1e-12);
    EXPECT_NEAR(r.lowerDist[2], 4 - 26.0 / 11, 1e-12);
}

TEST_F(SolverTest, BoxOneIterationWorked)
{
    SolverCall r(Shape::Box, 2, 1, 1);
    r.X = {0, 5};
    r.size = {1, 1};
    r.lowerDiss[0 + 1 * 2] = 2;
    r.upperDiss[0 + 1 * 2] = 8;
    r.solve();

    EXPECT_TRUE(sameBits(r.stress[0], 2.0));  // lower 3, upper 7
    EXPECT_TRUE(sameBits(r.X, HostVec{-2.5, 2.4999999999999991}));
    EXPECT_TRUE(sameBits(r.size, HostVec{15.0 / 13, 15.0 / 13}));
    // Half-widths 15/13 at centre distance 5: lower 35/13, upper 95/13.
    EXPECT_NEAR(r.stress[1], 162.0 / 169, 1e-14);
    EXPECT_TRUE(symmetricOffDiagonal(r.lowerDist, 2));
    EXPECT_TRUE(symmetricOffDiagonal(r.upperDist, 2));
}

// ------------------------------------------------------------- console text

TEST_F(SolverTest, ConsoleTextOfShortBoxRun)
{
    struct {
        double eps;
        const char* text;
    } const cases[] = {
        {0.0, "initial value 2.000000 \n"
              "iter 1 stress = 0.958580 \n"
              "final (iter 1) stress = 0.958580 \n"
              "stopped after 1 iterations \n"},
        {2.0, "initial value 2.000000 \n"
              "iter 1 stress = 0.958580 \n"
              "iter (final) 1 stress = 0.958580 \n"
              "converged\n"},
    };
    for (const auto& c : cases) {
        SolverCall r(Shape::Box, 2, 1, 1);
        r.X = {0, 5};
        r.size = {1, 1};
        r.lowerDiss[2] = 2;
        r.upperDiss[2] = 8;
        r.eps = c.eps;
        r.solve();
        EXPECT_EQ(r.text, c.text) << "eps " << c.eps;
    }
}

// Longer runs: progress lines every printEvery iterations (never for 0),
// then the closing lines of the limit.
TEST_F(SolverTest, ProgressLinesFollowPrintEvery)
{
    for (Shape shape : {Shape::Sphere, Shape::Box})
        for (int every : {0, 1, 2, 5}) {
            SolverCall r(shape, 5, 2, 4);
            r.randomise(11);
            r.printEvery = every;
            r.solve();
            const std::string want =
                progress(r.stress, 4, every) +
                fmt("final (iter %d) stress = %f \n", 4, r.stress[4]) +
                "stopped after 4 iterations \n";
            EXPECT_EQ(r.text, want) << shapeName(shape) << " printEvery " << every;
        }
}

// ------------------------------------------------------- full-run invariants

// Whatever the flags: the history is filled up to the last iteration only,
// distances are symmetric with untouched diagonals, the dissimilarities'
// lower triangles (NaN) are never read, and one interrupt check follows each
// iteration that does not end the call.
TEST_F(SolverTest, FullRunInvariants)
{
    for (Shape shape : {Shape::Sphere, Shape::Box})
        for (int flags = 0; flags < 4; flags++) {
            SolverCall r(shape, 6, 3, 7);
            r.randomise(5 + flags);
            r.relax = flags & 1;
            r.rescale = (flags >> 1) & 1;
            r.maxIter = 6;  // one entry of stress beyond the limit
            stub::reset();
            r.solve();
            SCOPED_TRACE(::testing::Message() << shapeName(shape) << " relax "
                         << r.relax << " rescale " << r.rescale);
            for (int t = 0; t <= 6; t++)
                EXPECT_TRUE(std::isfinite(r.stress[t])) << "stress[" << t << "]";
            EXPECT_TRUE(untouched(r.stress, 7));
            EXPECT_TRUE(symmetricOffDiagonal(r.lowerDist, 6));
            EXPECT_TRUE(symmetricOffDiagonal(r.upperDist, 6));
            EXPECT_EQ(stub::interruptChecks(), 5);
            EXPECT_EQ(stub::checksOutsideToplevel(), 0);
            EXPECT_EQ(stub::svdCalls().size(), shape == Shape::Sphere ? 6u : 18u);
            EXPECT_EQ(stub::callocRequests().size(), 1u);
        }
}

// Without rescaling the stored distances and the last stress are those of the
// final configuration: for boxes, exactly what bidist and boxobj give.
TEST_F(SolverTest, BoxResultAgreesWithBidistAndBoxobj)
{
    SolverCall r(Shape::Box, 5, 2, 3);
    r.randomise(21);
    r.relax = 1;
    r.solve();
    HostVec lower(25), upper(25);
    bidist(r.X.data(), r.size.data(), lower.data(), upper.data(), &r.n, &r.p);
    EXPECT_TRUE(sameBits(r.lowerDist, lower));
    EXPECT_TRUE(sameBits(r.upperDist, upper));
    double stress = sentinel();
    boxobj(&stress, r.X.data(), r.size.data(), r.lowerDiss.data(),
           r.upperDiss.data(), &r.n, &r.p);
    EXPECT_TRUE(sameBits(r.stress[3], stress));
}

// ------------------------------------------------------------- exit paths

namespace {

struct SvdFailure {
    int t;       // failing iteration
    int k;       // failing dimension (boxes)
    int relax, rescale, code;
};

void PrintTo(const SvdFailure& f, std::ostream* os)
{
    *os << "t " << f.t << " k " << f.k << " relax " << f.relax << " rescale "
        << f.rescale << " code " << f.code;
}

} // namespace

// A failed decomposition in iteration t ends the call with one line; the
// configuration and distances are those after t - 1, the history ends there.
TEST_F(SolverTest, SphereDecompositionFailure)
{
    const SvdFailure cases[] = {
        {1, 0, 0, 0, 2}, {2, 0, 1, 1, -4}, {5, 0, 0, 1, 1}, {3, 0, 1, 0, 6},
    };
    for (const SvdFailure& f : cases) {
        SCOPED_TRACE(::testing::PrintToString(f));
        SolverCall r(Shape::Sphere, 4, 2, 8);
        r.randomise(3);
        r.relax = f.relax;
        r.rescale = f.rescale;
        const SolverCall before = r.after(f.t - 1);

        stub::failSvdAt(f.t, f.code);
        r.solve();
        EXPECT_EQ(r.text, progress(before.stress, f.t - 1, 1) +
                              fmt("Error (SVD) code %d \n", f.code));
        EXPECT_TRUE(sameBits(r.X, before.X));
        EXPECT_TRUE(sameBits(r.size, before.size));
        EXPECT_TRUE(sameBits(r.lowerDist, before.lowerDist));
        EXPECT_TRUE(sameBits(r.upperDist, before.upperDist));
        EXPECT_TRUE(historyEndsAt(r, before, f.t - 1));
        EXPECT_EQ(stub::svdCalls().size(), static_cast<std::size_t>(f.t));
        EXPECT_EQ(stub::liveBlocks(), 0);
    }
}

// For boxes the failure hits dimension k of iteration t: columns 0..k-1 of
// centres and half-widths already hold their iteration-t values (taken from
// a run through iteration t without relaxation), the rest and the distances
// are as after t - 1.
TEST_F(SolverTest, BoxDecompositionFailure)
{
    const SvdFailure cases[] = {
        {1, 0, 1, 1, 3}, {1, 2, 0, 0, 5}, {3, 1, 0, 0, -2}, {2, 2, 0, 0, 9},
        {4, 0, 1, 0, 1},
    };
    const int n = 4, p = 3;
    for (const SvdFailure& f : cases) {
        SCOPED_TRACE(::testing::PrintToString(f));
        SolverCall r(Shape::Box, n, p, 8);
        r.randomise(8);
        r.relax = f.relax;
        r.rescale = f.rescale;
        const SolverCall before = r.after(f.t - 1);
        const SolverCall through = r.after(f.t);  // only its columns < k count
        ASSERT_TRUE(f.k == 0 || (f.relax == 0 && f.rescale == 0));

        stub::failSvdAt((f.t - 1) * p + f.k + 1, f.code);
        r.solve();
        EXPECT_EQ(r.text, progress(before.stress, f.t - 1, 1) +
                              fmt("Error (SVD) code %d \n", f.code));
        const std::size_t solved = static_cast<std::size_t>(f.k * n);
        EXPECT_TRUE(sameBits(r.X, through.X, 0, solved));
        EXPECT_TRUE(sameBits(r.size, through.size, 0, solved));
        EXPECT_TRUE(sameBits(r.X, before.X, solved));
        EXPECT_TRUE(sameBits(r.size, before.size, solved));
        EXPECT_TRUE(sameBits(r.lowerDist, before.lowerDist));
        EXPECT_TRUE(sameBits(r.upperDist, before.upperDist));
        EXPECT_TRUE(historyEndsAt(r, before, f.t - 1));
        EXPECT_EQ(stub::svdCalls().size(),
                  static_cast<std::size_t>((f.t - 1) * p + f.k + 1));
        EXPECT_EQ(stub::liveBlocks(), 0);
    }
}

// The workspace cannot be obtained: one line naming its size, nothing else
// written, LAPACK never called. The size in doubles, for p = 2: sphere
// centreDist n^2, prevX 2n, prevRadius n; box prevX and prevHalfWidth 4n;
// both vMat and bMat 2n^2, num, den and two row sums 4n, the solve's scratch
// 2n^2 + 8n. In all, sphere 5n^2 + 15n, box 4n^2 + 16n: no n x n matrix
// of coefficients is kept.
TEST_F(SolverTest, WorkspaceFailureTouchesNothing)
{
    struct Case { Shape shape; int n; double bytes; };
    const Case cases[] = {
        {Shape::Sphere, 1, 8 * 20.0}, {Shape::Sphere, 2, 8 * 50.0},
        {Shape::Sphere, 5, 8 * 200.0},
        {Shape::Box, 1, 8 * 20.0}, {Shape::Box, 2, 8 * 48.0},
        {Shape::Box, 5, 8 * 180.0}};
    for (const Case& c : cases) {
        const Shape shape = c.shape;
        const int n = c.n;
        SCOPED_TRACE(::testing::Message() << shapeName(shape) << " n " << n);
        SolverCall r(shape, n, 2, 3);
        r.randomise(n);
        const SolverCall original = r;
        stub::reset();
        stub::failCallocAt(1);
        r.solve();

        const std::vector<std::size_t> asked = stub::callocRequests();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(static_cast<double>(asked[0]), c.bytes);
        EXPECT_EQ(r.text, fmt("Error (memory) cannot obtain workspace of %.0f bytes \n",
                              static_cast<double>(asked[0])));
        EXPECT_TRUE(sameBits(r.X, original.X));
        EXPECT_TRUE(sameBits(r.size, original.size));
        EXPECT_TRUE(untouched(r.stress));
        EXPECT_TRUE(untouched(r.lowerDist));
        EXPECT_TRUE(untouched(r.upperDist));
        EXPECT_TRUE(stub::svdCalls().empty());
        EXPECT_EQ(stub::interruptChecks(), 0);
    }
}

// n < 1: stress[0] = 0 and the starting line, nothing else.
TEST_F(SolverTest, NoObjects)
{
    for (Shape shape : {Shape::Sphere, Shape::Box})
        for (int n : {0, -1}) {
            SCOPED_TRACE(::testing::Message() << shapeName(shape) << " n " << n);
            stub::reset();
            SolverCall r(shape, n, 2, 3);
            r.solve();
            EXPECT_EQ(r.text, "initial value 0.000000 \n");
            EXPECT_TRUE(sameBits(r.stress[0], 0.0));
            EXPECT_TRUE(untouched(r.stress, 1));
            EXPECT_TRUE(stub::svdCalls().empty());
            EXPECT_TRUE(stub::callocRequests().empty());
            EXPECT_EQ(stub::interruptChecks(), 0);
        }
}

// One object: stress 0 throughout, so the call converges in iteration 1;
// the centre moves to the origin (every singular value of the 1 x 1 zero
// matrix is cut off) and the size keeps its value (zero denominator).
TEST_F(SolverTest, OneObject)
{
    for (Shape shape : {Shape::Sphere, Shape::Box}) {
        SCOPED_TRACE(shapeName(shape));
        stub::reset();
        SolverCall r(shape, 1, 2, 5);
        r.X = {3, -4};
        if (shape == Shape::Sphere)
            r.size = {0.7};
        else
            r.size = {0.7, 0.2};
        const HostVec size = r.size;
        r.eps = 1e-9;
        r.solve();
        EXPECT_EQ(r.text, "initial value 0.000000 \n"
                          "iter 1 stress = 0.000000 \n"
                          "iter (final) 1 stress = 0.000000 \n"
                          "converged\n");
        EXPECT_TRUE(sameBits(r.stress[0], 0.0));
        EXPECT_TRUE(sameBits(r.stress[1], 0.0));
        EXPECT_TRUE(untouched(r.stress, 2));
        EXPECT_EQ(r.X[0], 0.0);
        EXPECT_EQ(r.X[1], 0.0);
        EXPECT_TRUE(sameBits(r.size, size));
        EXPECT_TRUE(untouched(r.lowerDist));
        EXPECT_TRUE(untouched(r.upperDist));
        EXPECT_EQ(stub::svdCalls().size(), shape == Shape::Sphere ? 1u : 2u);
    }
}

// No dimensions: the sphere solver still decomposes once per iteration (the
// radii need the row pass) and reports a failure; the box solver has nothing
// to decompose, changes nothing and converges in iteration 1.
TEST_F(SolverTest, NoDimensions)
{
    SolverCall sph(Shape::Sphere, 3, 0, 3);
    sph.randomise(4);
    sph.solve();
    EXPECT_EQ(stub::svdCalls().size(), 3u);
    EXPECT_EQ(sph.text, progress(sph.stress, 3, 1) +
                            fmt("final (iter 3) stress = %f \n", sph.stress[3]) +
                            "stopped after 3 iterations \n");

    SolverCall failing(Shape::Sphere, 3, 0, 3);
    failing.randomise(4);
    stub::reset();
    stub::failSvdAt(2, 11);
    failing.solve();
    EXPECT_EQ(failing.text, progress(sph.stress, 1, 1) + "Error (SVD) code 11 \n");
    EXPECT_TRUE(historyEndsAt(failing, sph, 1));

    SolverCall box(Shape::Box, 3, 0, 3);
    box.randomise(4);
    box.eps = 1e-9;
    stub::reset();
    box.solve();
    EXPECT_TRUE(stub::svdCalls().empty());
    EXPECT_TRUE(sameBits(box.stress[1], box.stress[0]));
    EXPECT_TRUE(untouched(box.stress, 2));
    EXPECT_EQ(box.text, fmt("initial value %f \n", box.stress[0]) +
                            fmt("iter 1 stress = %f \n", box.stress[0]) +
                            fmt("iter (final) 1 stress = %f \n", box.stress[0]) +
                            "converged\n");
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            if (i != j) {
                EXPECT_TRUE(sameBits(box.lowerDist[i + j * 3], 0.0));
                EXPECT_TRUE(sameBits(box.upperDist[i + j * 3], 0.0));
            }
}

// An interrupt after iteration t: the call returns silently with the state
// of a run limited to t iterations, minus its closing lines.
TEST_F(SolverTest, InterruptEndsHistory)
{
    struct {
        Shape shape;
        int t, relax, rescale;
    } const cases[] = {
        {Shape::Sphere, 1, 0, 0}, {Shape::Sphere, 3, 1, 1},
        {Shape::Box, 1, 1, 0}, {Shape::Box, 4, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << shapeName(c.shape) << " t " << c.t);
        SolverCall r(c.shape, 4, 2, 8);
        r.randomise(9);
        r.relax = c.relax;
        r.rescale = c.rescale;
        const SolverCall through = r.after(c.t);

        stub::interruptAt(c.t);
        r.solve();
        EXPECT_EQ(r.text, progress(through.stress, c.t, 1));
        EXPECT_TRUE(sameBits(r.X, through.X));
        EXPECT_TRUE(sameBits(r.size, through.size));
        EXPECT_TRUE(sameBits(r.lowerDist, through.lowerDist));
        EXPECT_TRUE(sameBits(r.upperDist, through.upperDist));
        EXPECT_TRUE(historyEndsAt(r, through, c.t));
        EXPECT_EQ(stub::interruptChecks(), c.t);
        EXPECT_EQ(stub::checksOutsideToplevel(), 0);
        EXPECT_EQ(stub::liveBlocks(), 0);
    }
}
