// Placement of one new box or sphere against fixed ones, the box
// dissimilarities from a data table and the stress against them
// (src/engine/place.h): gradients against central differences, recovery of
// an object left out of an exact configuration, each row's result the same
// bit for bit alone, among other rows and on any number of threads, sums in
// fixed blocks, and degenerate rows.
#include <cmath>
#include <random>
#include <vector>

#include "support.h"
#include "engine/place.h"

namespace {

using engine::PlaceTarget;
using Vec = std::vector<double>;

// L fixed objects (centres N(0, 1), sizes U(0.05, 0.3)) and one more, the
// new object, with its exact dissimilarities to them.
struct Scene {
    int L, p;
    bool sphere;
    // Object j's coordinate k sits at j + k * L in X, and box half-widths use the same layout in
    // size. For spheres size has one radius per object, so it has length L instead of L * p.
    Vec X, size;  // fixed, column-major
    Vec c, s;     // the new object
    // Here c has p coordinates and s has one radius or p half-widths. The pair l[j], u[j] is the
    // smallest and largest distance from the new object to fixed object j. The constructor
    // computes both once, so a later change to c, s, X or size leaves them as they were.
    Vec l, u;

    // All draws come from one generator in a fixed order: fixed centres, fixed sizes, new centre,
    // new size. Reordering the loops would give every seed a different scene.
    Scene(int L_, int p_, bool sphere_, unsigned seed)
        : L(L_), p(p_), sphere(sphere_), X(L_ * p_),
          size(sphere_ ? L_ : L_ * p_), c(p_), s(sphere_ ? 1 : p_), l(L_),
          u(L_)
    {
        std::mt19937 gen(seed);
        std::normal_distribution<double> centre(0, 1);
        std::uniform_real_distribution<double> extent(0.05, 0.3);
        for (double& x : X)
            x = centre(gen);
        for (double& x : size)
            x = extent(gen);
        for (double& x : c)
            x = centre(gen);
        for (double& x : s)
            x = extent(gen);
        // This loop must run last, because exact() reads the centres and sizes of both the fixed
        // and the new object.
        for (int j = 0; j < L; j++)
            exact(j, &l[j], &u[j]);
    }

    // The target is built from pointers into X and size, so keep the scene alive and its vectors
    // unresized for as long as the target is used.
    PlaceTarget target() const { return PlaceTarget{L, p, sphere, X.data(), size.data()}; }

    // The distances of the new object to fixed object j.
    void exact(int j, double* lo, double* up) const
    {
        // For spheres only the centre distance e and the sum of radii r matter. With e = 0.3 and r
        // = 0.55 the spheres overlap: the lower distance is floored at 0 and the upper is 0.85.
        if (sphere) {
            double e2 = 0;
            for (int k = 0; k < p; k++)
                e2 += (c[k] - X[j + k * L]) * (c[k] - X[j + k * L]);
            const double e = std::sqrt(e2), r = s[0] + size[j];
            *lo = std::fmax(e - r, 0.0);
            *up = e + r;
            return;
        }
        // For boxes each axis gives a gap a - w and a span a + w. The gap is floored at 0 before
        // it is squared, otherwise an axis on which the boxes overlap would add distance. Centre
        // offsets (1, 0.2) with summed half-widths (0.4, 0.5) give gaps (0.6, 0) and spans (1.4,
        // 0.7), so the lower distance is 0.6 and the upper is sqrt(2.45).
        double sl = 0, su = 0;
        for (int k = 0; k < p; k++) {
            const double a = std::fabs(c[k] - X[j + k * L]);
            const double w = s[k] + size[j + k * L];
            sl += std::fmax(a - w, 0.0) * std::fmax(a - w, 0.0);
            su += (a + w) * (a + w);
        }
        *lo = std::sqrt(sl);
        *up = std::sqrt(su);
    }
};

// Fits one object with the default settings and returns its parameters, the p centre coordinates
// first and then the sizes. A null w stands for weight 1 on every pair. The work array and the
// result are prefilled with sentinel(), so what the tests read back has to come from the call
// itself. The raw stress and the norm come back separately, and callers divide them where they
// want a relative value.
Vec placeOne(const Scene& sc, const Vec& l, const Vec& u, const double* w,
             double* stress, double* norm)
{
    const PlaceTarget t = sc.target();
    const engine::PlaceSettings s = engine::defaultPlaceSettings();
    Vec work(engine::placeWorkLength(t, s), sentinel());
    Vec v(engine::placeParams(sc.p, sc.sphere), sentinel());
    *stress = engine::placeBoxSphere(t, l.data(), u.data(), w, s, v.data(), norm,
                                     work.data());
    return v;
}

class PlaceTest : public NativeTest {};

TEST_F(PlaceTest, GradientMatchesCentralDifferences)
{
    for (bool sphere : {false, true})
        for (int p : {2, 3}) {
            // The bool counts as 0 or 1 in the seed, so the four combinations use 42, 43, 52 and
            // 53 and none shares a scene.
            Scene sc(12, p, sphere, 40 + p + 10 * sphere);
            // noisy dissimilarities and uneven weights, one pair left out
            std::mt19937 gen(7);
            std::uniform_real_distribution<double> noise(0.7, 1.3), wt(0.2, 3);
            Vec l(sc.L), u(sc.L), w(sc.L);
            for (int j = 0; j < sc.L; j++) {
                l[j] = sc.l[j] * noise(gen);
                // The two noise factors are independent and could put the upper value below the
                // lower one. For example 2.0 * 1.3 = 2.6 against 2.5 * 0.7 = 1.75; the maximum
                // then makes both 2.6.
                u[j] = std::fmax(l[j], sc.u[j] * noise(gen));
                w[j] = wt(gen);
            }
            w[3] = 0;
            const PlaceTarget t = sc.target();
            const int np = engine::placeParams(p, sphere);
            // a point away from the kinks: sizes positive, no centre
            // coordinate on a fixed one's
            Vec v(np);
            // The shift moves the point off the exact solution, so that the residuals and the
            // gradient are not close to zero. The sizes below differ from each other (0.23 and
            // 0.24 for a box with p = 2), so mixing up two axes would show.
            for (int i = 0; i < p; i++)
                v[i] = sc.c[i] + 0.137;
            for (int i = p; i < np; i++)
                v[i] = 0.21 + 0.01 * i;
            Vec g(np);
            engine::placeBoxSphereStress(t, l.data(), u.data(), w.data(), v.data(),
                                         g.data());
            for (int i = 0; i < np; i++) {
                const double h = 1e-6;
                Vec a = v, b = v;
                a[i] += h;
                b[i] -= h;
                // Passing a null gradient asks for the stress alone. The two-sided difference has
                // an error of order h * h, provided no kink lies within h of the point, which is
                // why the point was chosen as it was.
                const double fd =
                    (engine::placeBoxSphereStress(t, l.data(), u.data(), w.data(),
                                                  a.data(), nullptr) -
                     engine::placeBoxSphereStress(t, l.data(), u.data(), w.data(),
                                                  b.data(), nullptr)) /
                    (2 * h);
                // The bound is relative for large derivatives and absolute for those near zero,
                // where a purely relative one would fail on rounding.
                EXPECT_NEAR(g[i], fd, 1e-6 * (1 + std::fabs(fd)))
                    << "sphere " << sphere << " p " << p << " parameter " << i;
            }
        }
}

TEST_F(PlaceTest, PackedStressIsTheOneAtATimeStress)
{
    // cases: the dimensions (beyond kPackedDims the wide loop), an odd or
    // even count of pairs (an odd one is padded), pairs left out by a zero
    // weight with NaN dissimilarities, and points on the kinks: a centre
    // coordinate on a fixed one's (sign 0), overlapping objects (dL = 0),
    // a centre on a fixed centre (sphere distance 0), a zero size
    struct Case {
        int p, L;
        bool onKinks;
    };
    // One pair is dropped in every case below, so the packed counts are 6, 39, 40, 32, 11 and 10.
    // It is therefore an even L that gives an odd packed count; keep both parities when changing
    // this list.
    const Case cases[] = {{1, 7, false}, {2, 40, false}, {2, 41, true},
                          {3, 33, true}, {5, 12, false}, {9, 11, true}};
    for (bool sphere : {false, true})
        for (const Case& cs : cases) {
            Scene sc(cs.L, cs.p, sphere, 60 + cs.p + cs.L);
            std::mt19937 gen(cs.L);
            std::uniform_real_distribution<double> noise(0.7, 1.3), wt(0.2, 3);
            Vec l(sc.L), u(sc.L), w(sc.L);
            for (int j = 0; j < sc.L; j++) {
                l[j] = sc.l[j] * noise(gen);
                u[j] = std::fmax(l[j], sc.u[j] * noise(gen));
                w[j] = wt(gen);
            }
            // The NaN values show that the pair is really skipped and not just multiplied by its
            // weight: 0 * NaN is NaN and would spoil the whole sum and the gradient.
            w[2] = 0;
            l[2] = u[2] = NAN;
            const PlaceTarget t = sc.target();
            const int np = engine::placeParams(cs.p, sphere);
            Vec v(np);
            for (int i = 0; i < cs.p; i++)
                v[i] = sc.c[i] + 0.137;
            for (int i = cs.p; i < np; i++)
                v[i] = 0.21 + 0.01 * i;
            if (cs.onKinks) {
                for (int i = 0; i < cs.p; i++)
                    v[i] = sc.X[0 + i * sc.L];  // on fixed object 0
                v[0] = sc.X[1];                 // first coordinate on object 1's
                // The last parameter is a size in both models: the radius of a sphere, or the
                // half-width of a box along its last axis.
                v[np - 1] = 0.0;
            }
            Vec pw(engine::placePackedLength(t), sentinel());
            const engine::PlacePacked k =
                engine::placePack(t, l.data(), u.data(), w.data(), pw.data());
            // The count covers the pairs kept, without any padding, so exactly the one zero-weight
            // pair is missing from it.
            EXPECT_EQ(k.n, sc.L - 1);
            Vec g(np), gk(np);
            // The plain one-pair-at-a-time stress is the reference. The packed form is held to a
            // relative tolerance and not to equal bits, so it is free to add the terms in another
            // order.
            const double f = engine::placeBoxSphereStress(t, l.data(), u.data(),
                                                          w.data(), v.data(), g.data());
            const double fk = engine::placePackedStress(k, v.data(), gk.data());
            EXPECT_NEAR(fk, f, 1e-13 * f) << "sphere " << sphere << " p " << cs.p;
            EXPECT_DOUBLE_EQ(engine::placePackedStress(k, v.data(), nullptr), fk);
            for (int i = 0; i < np; i++) {
                EXPECT_TRUE(std::isfinite(gk[i]));
                // The allowance also grows with f, because a gradient entry can be a small
                // difference of large terms, and its rounding error then follows the size of those
                // terms and not of the result.
                EXPECT_NEAR(gk[i], g[i], 1e-12 * (1 + std::fabs(g[i]) + f))
                    << "sphere " << sphere << " p " << cs.p << " parameter " << i;
            }
        }
}

TEST_F(PlaceTest, SubsetIsEveryKthPairAndItsStress)
{
    // the subset of every 3rd (a padded odd count) and every 4th pair
    // against the one-at-a-time stress over those pairs alone
    for (bool sphere : {false, true})
        for (int every : {3, 4}) {
            Scene sc(23, 2, sphere, 5 + every);
            Vec w(sc.L, 1.0);
            w[1] = 0;  // left out before the subset is taken
            const PlaceTarget t = sc.target();
            Vec pw(engine::placePackedLength(t)), sw(engine::placePackedLength(t));
            const engine::PlacePacked k =
                engine::placePack(t, sc.l.data(), sc.u.data(), w.data(), pw.data());
            const engine::PlacePacked sub = engine::placeSubset(k, every, sw.data());
            // This is division rounded up, as the first pair is always taken. With 22 pairs kept
            // out of 23, a step of 3 picks positions 0, 3, ..., 21, which is 8 pairs, and a step
            // of 4 picks 0, 4, ..., 20, which is 6.
            EXPECT_EQ(sub.n, (k.n + every - 1) / every);
            Vec ws(sc.L, 0.0);
            // Here j runs over the fixed objects while i counts only the pairs that were kept,
            // since the subset steps through the packed pairs. With object 1 left out and a step
            // of 3, positions 0, 3 and 6 are objects 0, 4 and 7. Advancing i for a skipped object
            // would select the wrong ones.
            for (int i = 0, j = 0; j < sc.L; j++) {
                if (w[j] == 0)
                    continue;
                if (i % every == 0)
                    ws[j] = 1.0;
                i++;
            }
            const int np = engine::placeParams(2, sphere);
            Vec v = {0.3, -0.2, 0.1, 0.15}, g(np), gs(np);
            // A box in two dimensions uses all four values. For a sphere the resize drops the last
            // one and leaves the centre and the radius 0.1.
            v.resize(np);
            const double f = engine::placeBoxSphereStress(t, sc.l.data(), sc.u.data(),
                                                          ws.data(), v.data(), g.data());
            const double fs = engine::placePackedStress(sub, v.data(), gs.data());
            // The reference weights are 1 on the chosen pairs, so this also pins that the subset's
            // stress is the plain sum over them, not scaled up to stand for all pairs.
            EXPECT_NEAR(fs, f, 1e-13 * f);
            for (int i = 0; i < np; i++)
                EXPECT_NEAR(gs[i], g[i], 1e-12 * (1 + std::fabs(g[i])));
        }
}

TEST_F(PlaceTest, SubsetStageReachesTheStressOfTheFullFits)
{
    // L = 600, with the subset stage on: the starts are fitted to a subset
    // of every 9th pair first; each object's stress is that of fitting
    // every start against all pairs to within 1e-6, and the rows are the same bit for bit on one
    // thread and on three
    for (bool sphere : {false, true})
        for (int p : {2, 3}) {
            const int L = 600, m = 6;
            Scene sc(L, p, sphere, 31 + p + sphere);
            std::mt19937 gen(11);
            std::normal_distribution<double> centre(0, 1);
            std::uniform_real_distribution<double> extent(0.05, 0.3), noise(0.9, 1.1);
            Vec lower(m * L), upper(m * L);
            for (int r = 0; r < m; r++) {
                // The copy keeps the fixed objects and gets a new centre and size for this row.
                // Its l and u still belong to the old object, which is why the distances are taken
                // from exact() and not from those vectors.
                Scene one = sc;
                for (double& x : one.c)
                    x = centre(gen);
                for (double& x : one.s)
                    x = extent(gen);
                for (int j = 0; j < L; j++) {
                    double lo, up;
                    one.exact(j, &lo, &up);
                    // One factor scales both ends of the pair, so the lower value stays at or
                    // below the upper one. The tables are m by L and column-major, with row r and
                    // object j at r + j * m.
                    const double e = noise(gen);
                    lower[r + j * m] = lo * e;
                    upper[r + j * m] = up * e;
                }
            }
            const PlaceTarget t = sc.target();
            engine::PlaceSettings s = engine::defaultPlaceSettings();
            // Integer division gives 600 / 64 = 9, which agrees with the step named above.
            // Changing L or this value changes the subset that is tested.
            s.coarse = 64;
            engine::PlaceSettings full = s;
            // The reference run switches the subset stage off and fits all kPlaceStarts starts, so
            // no start can be dropped early.
            full.coarse = 0;
            full.fits = engine::kPlaceStarts;
            const int ns = sphere ? 1 : p;
            // The length of the work array depends on the settings and on the number of threads,
            // so it is computed anew for each run. The null argument leaves all pairs at equal
            // weight.
            auto run = [&](const engine::PlaceSettings& set, int threads, Vec& conf,
                           Vec& stress) {
                Vec size(m * ns), norm(m);
                conf.assign(m * p, sentinel());
                stress.assign(m, sentinel());
                Vec work(engine::placeRowsWorkLength(t, set, threads), sentinel());
                engine::placeBoxSphereRows(t, m, lower.data(), upper.data(), nullptr,
                                           set, threads, conf.data(), size.data(),
                                           stress.data(), norm.data(), work.data());
            };
            Vec c1, f1, c3, f3, cf, ff;
            run(s, 1, c1, f1);
            run(s, 3, c3, f3);
            run(full, 1, cf, ff);
            for (int r = 0; r < m; r++) {
                // Runs with the same settings must agree in every bit, whatever the number of
                // threads. Runs with and without the subset stage reach the minimum by different
                // paths, so they are compared with a tolerance.
                EXPECT_TRUE(sameBits(f3[r], f1[r]));
                EXPECT_NEAR(f1[r], ff[r], 1e-6 * ff[r])
                    << "sphere " << sphere << " p " << p << " row " << r;
            }
            for (int e = 0; e < m * p; e++)
                EXPECT_TRUE(sameBits(c3[e], c1[e]));
        }
}

TEST_F(PlaceTest, WorkedStressOfOneBoxAndOneSphere)
{
    // one fixed object at the origin, half-widths (1, 1) or radius 1; the
    // new one at (4, 3) with half-widths (1, 0) or radius 1
    const double X[] = {0.0, 0.0}, H[] = {1.0, 1.0}, R[] = {1.0};
    const double l[] = {2.0}, u[] = {8.0};
    // Parameters are the centre followed by the sizes: two half-widths for the box, one radius for
    // the sphere.
    const double vb[] = {4.0, 3.0, 1.0, 0.0}, vs[] = {4.0, 3.0, 1.0};
    // box: gaps (2, 2), spans (6, 4): dL = sqrt(8), dU = sqrt(52)
    const PlaceTarget box{1, 2, false, X, H};
    EXPECT_DOUBLE_EQ(engine::placeBoxSphereStress(box, l, u, nullptr, vb, nullptr),
                     (2 - std::sqrt(8.0)) * (2 - std::sqrt(8.0)) +
                         (8 - std::sqrt(52.0)) * (8 - std::sqrt(52.0)));
    // sphere: e = 5, dL = 3, dU = 7
    const PlaceTarget sph{1, 2, true, X, R};
    // Offsets of 4 and 3 give e = 5. The residuals are 2 - 3 = -1 and 8 - 7 = 1, so each end adds
    // 1 to the stress.
    EXPECT_DOUBLE_EQ(engine::placeBoxSphereStress(sph, l, u, nullptr, vs, nullptr),
                     1.0 + 1.0);
}

TEST_F(PlaceTest, RecoversAnObjectLeftOutOfAnExactConfiguration)
{
    for (bool sphere : {false, true})
        for (int p : {2, 3})
            for (unsigned seed : {1u, 2u, 3u}) {
                Scene sc(30, p, sphere, seed + 100 * p + 1000 * sphere);
                double stress, norm;
                Vec v = placeOne(sc, sc.l, sc.u, nullptr, &stress, &norm);
                EXPECT_LT(stress / norm, 1e-14)
                    << "sphere " << sphere << " p " << p << " seed " << seed;
                for (int k = 0; k < p; k++)
                    EXPECT_NEAR(v[k], sc.c[k], 1e-6) << "centre " << k;
                for (std::size_t k = 0; k < sc.s.size(); k++)
                    EXPECT_NEAR(v[p + k], sc.s[k], 1e-6) << "size " << k;
                double nrm = 0;
                for (int j = 0; j < sc.L; j++)
                    nrm += sc.l[j] * sc.l[j] + sc.u[j] * sc.u[j];
                // Equal bits are expected here, so the norm must add the squares of l and u as one
                // term per pair, in the order of the fixed objects. Another grouping or order
                // could change the last bits and fail the test.
                EXPECT_EQ(bitsOf(norm), bitsOf(nrm));
            }
}

TEST_F(PlaceTest, ZeroWeightsLeaveThePairsOut)
{
    Scene sc(20, 2, false, 5);
    Vec l = sc.l, u = sc.u, w(sc.L, 1.0);
    // wrong dissimilarities where the weight is zero change nothing
    for (int j : {2, 9, 15}) {
        // The false values lie far outside the scene, so a pair that still counted would pull the
        // centre visibly away from the exact one.
        w[j] = 0;
        l[j] = 50;
        u[j] = 60;
    }
    double stress, norm;
    Vec v = placeOne(sc, l, u, w.data(), &stress, &norm);
    EXPECT_LT(stress / norm, 1e-14);
    for (int k = 0; k < 2; k++)
        EXPECT_NEAR(v[k], sc.c[k], 1e-6);
}

// Rows of m new objects in one call on 1, 2, 3 and 8 threads, against each
// row placed alone: the same bits.
TEST_F(PlaceTest, EachRowAloneWhateverTheOtherRowsAndThreads)
{
    for (bool sphere : {false, true}) {
        const int L = 25, p = 2, m = 11;
        Scene sc(L, p, sphere, 9 + sphere);
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> noise(0.8, 1.25), wt(0, 2);
        Vec lower(m * L), upper(m * L), weight(m * L);
        // Row k is scaled by 1 + 0.3 * k, from 1 for the first row to 4 for the last, and has its
        // own noise and weights. Results written to the wrong row would therefore not match.
        for (int k = 0; k < m; k++)
            for (int j = 0; j < L; j++) {
                const double a = sc.l[j] * noise(gen) * (1 + 0.3 * k);
                lower[k + j * m] = a;
                upper[k + j * m] = std::fmax(a, sc.u[j] * noise(gen) * (1 + 0.3 * k));
                weight[k + j * m] = wt(gen);
            }
        const PlaceTarget t = sc.target();
        const engine::PlaceSettings s = engine::defaultPlaceSettings();
        const int ns = sphere ? 1 : p;
        // The number of rows is a parameter because it is also the stride of the input and output
        // tables. The same helper then serves the full table and a single row with stride 1.
        auto run = [&](int threads, int rows, const double* lo, const double* up,
                       const double* w, Vec& conf, Vec& size, Vec& stress, Vec& norm) {
            conf.assign(rows * p, sentinel());
            size.assign(rows * ns, sentinel());
            stress.assign(rows, sentinel());
            norm.assign(rows, sentinel());
            Vec work(engine::placeRowsWorkLength(t, s, threads), sentinel());
            engine::placeBoxSphereRows(t, rows, lo, up, w, s, threads, conf.data(),
                                       size.data(), stress.data(), norm.data(),
                                       work.data());
        };
        Vec c1, s1, f1, n1;
        run(1, m, lower.data(), upper.data(), weight.data(), c1, s1, f1, n1);
        // The 11 rows do not divide evenly among 2, 3 or 8 threads, so threads get unequal shares.
        for (int threads : {2, 3, 8}) {
            Vec c, sz, f, n;
            run(threads, m, lower.data(), upper.data(), weight.data(), c, sz, f, n);
            for (int e = 0; e < m * p; e++)
                EXPECT_TRUE(sameBits(c[e], c1[e])) << threads << " threads";
            for (int e = 0; e < m * ns; e++)
                EXPECT_TRUE(sameBits(sz[e], s1[e]));
            for (int e = 0; e < m; e++) {
                EXPECT_TRUE(sameBits(f[e], f1[e]));
                EXPECT_TRUE(sameBits(n[e], n1[e]));
            }
        }
        for (int k = 0; k < m; k++) {
            // Row k is copied out of the strided table into contiguous arrays, as a call with one
            // row expects.
            Vec lo(L), up(L), w(L), c, sz, f, n;
            for (int j = 0; j < L; j++) {
                lo[j] = lower[k + j * m];
                up[j] = upper[k + j * m];
                w[j] = weight[k + j * m];
            }
            run(1, 1, lo.data(), up.data(), w.data(), c, sz, f, n);
            for (int i = 0; i < p; i++)
                EXPECT_TRUE(sameBits(c[i], c1[k + i * m])) << "row " << k;
            for (int i = 0; i < ns; i++)
                EXPECT_TRUE(sameBits(sz[i], s1[k + i * m]));
            EXPECT_TRUE(sameBits(f[0], f1[k]));
            // the result is a stationary point of the row's stress: no
            // coordinate step lowers it
            Vec v(engine::placeParams(p, sphere));
            for (int i = 0; i < p; i++)
                v[i] = c[i];
            for (int i = 0; i < ns; i++)
                v[p + i] = sz[i];
            for (std::size_t i = 0; i < v.size(); i++)
                for (double h : {1e-4, -1e-4}) {
                    Vec a = v;
                    a[i] += h;
                    // Sizes may not be negative, so a step below 0 leaves the allowed range and
                    // proves nothing. A size that ends at 0 is tested only in the upward
                    // direction.
                    if (i >= static_cast<std::size_t>(p) && a[i] < 0)
                        continue;
                    // The small slack absorbs rounding in the stress. Without it, a step along a
                    // nearly flat direction could fail although the point is a minimum.
                    EXPECT_GE(engine::placeBoxSphereStress(t, lo.data(), up.data(),
                                                           w.data(), a.data(), nullptr),
                              f[0] * (1 - 1e-12))
                        << "row " << k << " parameter " << i;
                }
        }
    }
}

TEST_F(PlaceTest, DegenerateRowsStayFinite)
{
    // cases: every dissimilarity zero (norm 0); all fixed centres on one
    // point (no triangulation); a single fixed object; one positive weight
    struct Case {
        const char* what;
        int L;
        bool sameCentres, zeroDiss, oneWeight;
    };
    const Case cases[] = {{"zero dissimilarities", 6, false, true, false},
                          {"one centre for all", 6, true, false, false},
                          {"a single fixed object", 1, false, false, false},
                          {"one positive weight", 6, false, false, true}};
    for (const Case& cs : cases)
        for (bool sphere : {false, true}) {
            Scene sc(cs.L, 2, sphere, 21);
            // The centres are moved after the constructor has computed the dissimilarities, so l
            // and u still describe the scattered scene and no exact fit is to be expected.
            if (cs.sameCentres)
                for (double& x : sc.X)
                    x = 0.5;
            Vec l = sc.l, u = sc.u, w(sc.L, 0.0);
            if (cs.zeroDiss)
                for (int j = 0; j < sc.L; j++)
                    l[j] = u[j] = 0;
            // These weights are 1 for object 0 and 0 for the rest, but they are passed only in the
            // case that asks for them; the others pass null.
            w[0] = 1;
            double stress, norm;
            Vec v = placeOne(sc, l, u, cs.oneWeight ? w.data() : nullptr, &stress,
                             &norm);
            EXPECT_TRUE(std::isfinite(stress)) << cs.what;
            for (double x : v)
                EXPECT_TRUE(std::isfinite(x)) << cs.what;
            for (std::size_t i = 2; i < v.size(); i++)
                EXPECT_GE(v[i], 0.0) << cs.what;
            if (cs.zeroDiss) {
                // nothing to divide by; the best is still no worse than a
                // point at the centroid
                EXPECT_EQ(norm, 0.0);
                const PlaceTarget t = sc.target();
                // The vector starts at zero and only its first two entries are filled, so it
                // describes an object of size 0 at the mean of the fixed centres.
                Vec c0(v.size(), 0.0);
                for (int j = 0; j < sc.L; j++)
                    for (int k = 0; k < 2; k++)
                        c0[k] += sc.X[j + k * sc.L] / sc.L;
                EXPECT_LE(stress, engine::placeBoxSphereStress(t, l.data(), u.data(),
                                                               nullptr, c0.data(),
                                                               nullptr))
                    << cs.what;
            }
        }
}

TEST_F(PlaceTest, NothingToPlaceByGivesNaN)
{
    // no positive weight, or every dissimilarity NaN: NaN results, nothing
    // read out of bounds (AddressSanitizer)
    for (bool sphere : {false, true}) {
        Scene sc(5, 2, sphere, 4);
        Vec zero(sc.L, 0.0), nan(sc.L, NAN);
        double stress, norm;
        Vec v = placeOne(sc, sc.l, sc.u, zero.data(), &stress, &norm);
        EXPECT_TRUE(std::isnan(stress));
        for (double x : v)
            EXPECT_TRUE(std::isnan(x));
        EXPECT_EQ(norm, 0.0);
        // NaN dissimilarities have to be recognised as missing without the help of weights, since
        // null is passed. The result is NaN and not a number that could be taken for a fit.
        v = placeOne(sc, nan, nan, nullptr, &stress, &norm);
        EXPECT_TRUE(std::isnan(stress));
        for (double x : v)
            EXPECT_TRUE(std::isnan(x));
    }
}

// A table of n rows by q variables (centre, half-width), some missing.
struct Table {
    int n, q;
    Vec centre, half;
    // Missing values are NaN in centre only; half stays finite, so code must look at centre to
    // find them. They fall on entries 3, 10, 17 and so on, taken modulo n * q, which makes the
    // pattern the same for every seed.
    Table(int n_, int q_, unsigned seed, int missing)
        : n(n_), q(q_), centre(n_ * q_), half(n_ * q_)
    {
        std::mt19937 gen(seed);
        std::normal_distribution<double> c(0, 1);
        std::uniform_real_distribution<double> h(0, 0.5);
        for (int e = 0; e < n * q; e++) {
            centre[e] = c(gen);
            half[e] = h(gen);
        }
        for (int k = 0; k < missing; k++)
            centre[(7 * k + 3) % (n * q)] = NAN;
    }
};

// The dissimilarity of rows i and j as the mathematics says, one pair at a
// time: over the variables both have, scaled by q / shared.
bool pairDiss(const Table& tb, int i, int j, double* lo, double* up)
{
    // Both sums are scaled by q / shared before the root, so pairs with few common variables stay
    // comparable with complete ones. With q = 4, shared = 3 and a sum of 9, the result is
    // sqrt(12), not 3.
    double sl = 0, su = 0;
    int shared = 0;
    for (int v = 0; v < tb.q; v++) {
        const double a = tb.centre[i + v * tb.n], b = tb.centre[j + v * tb.n];
        if (std::isnan(a) || std::isnan(b))
            continue;
        const double d = std::fabs(a - b),
                     w = tb.half[i + v * tb.n] + tb.half[j + v * tb.n];
        sl += std::fmax(d - w, 0.0) * std::fmax(d - w, 0.0);
        su += (d + w) * (d + w);
        shared++;
    }
    // When nothing is shared the outputs are left unset, so callers must check the return value
    // before reading them. The scaling below multiplies first and then divides; the bit-for-bit
    // comparison with tableCrossDiss depends on that order.
    if (!shared)
        return false;
    *lo = std::sqrt(sl * tb.q / shared);
    *up = std::sqrt(su * tb.q / shared);
    return true;
}

TEST_F(PlaceTest, CrossDissimilaritiesOfTheTable)
{
    // worked: one variable, centres 0 and 5, half-widths 1 and 2: (2, 8);
    // two variables, the second missing in B: sqrt(2 * 2^2), sqrt(2 * 8^2)
    const double cA[] = {0.0, 0.0}, hA[] = {1.0, 3.0};
    const double cB[] = {5.0, NAN}, hB[] = {2.0, 1.0};
    double lo = 0, up = 0;
    engine::tableCrossDiss(1, 1, 1, cA, hA, cB, hB, &lo, &up);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(up, 8.0);
    engine::tableCrossDiss(1, 1, 2, cA, hA, cB, hB, &lo, &up);
    EXPECT_DOUBLE_EQ(lo, std::sqrt(8.0));
    EXPECT_DOUBLE_EQ(up, std::sqrt(128.0));
    // rows of one table against another's, and a pair sharing nothing
    Table a(5, 3, 1, 2), b(4, 3, 2, 1);
    Vec L(5 * 4), U(5 * 4);
    engine::tableCrossDiss(5, 4, 3, a.centre.data(), a.half.data(), b.centre.data(),
                           b.half.data(), L.data(), U.data());
    // pairDiss takes a single table, so the two are stacked: rows 0 to 4 come from a, and row j of
    // b becomes row 5 + j. Every generated value is overwritten.
    Table ab(9, 3, 0, 0);
    for (int v = 0; v < 3; v++) {
        for (int i = 0; i < 5; i++) {
            ab.centre[i + v * 9] = a.centre[i + v * 5];
            ab.half[i + v * 9] = a.half[i + v * 5];
        }
        for (int j = 0; j < 4; j++) {
            ab.centre[5 + j + v * 9] = b.centre[j + v * 4];
            ab.half[5 + j + v * 9] = b.half[j + v * 4];
        }
    }
    for (int i = 0; i < 5; i++)
        for (int j = 0; j < 4; j++) {
            double l, u;
            ASSERT_TRUE(pairDiss(ab, i, 5 + j, &l, &u));
            EXPECT_TRUE(sameBits(L[i + j * 5], l));
            EXPECT_TRUE(sameBits(U[i + j * 5], u));
        }
    // Each row has a value where the other has none, so no variable is shared and both ends must
    // be NaN, not 0.
    const double c1[] = {NAN, 1.0}, c2[] = {2.0, NAN}, h[] = {0.1, 0.1};
    engine::tableCrossDiss(1, 1, 2, c1, h, c2, h, &lo, &up);
    EXPECT_TRUE(std::isnan(lo) && std::isnan(up));
}

TEST_F(PlaceTest, TableStressOverAllPairsAndGivenPairs)
{
    for (bool sphere : {false, true}) {
        // more rows than one block, so that blocks are added
        const int n = 150, p = 2, q = 4;
        // The 30 missing entries fall in different rows, so each row lacks at most one variable
        // and each pair still shares at least two of the four.
        Table tb(n, q, 11 + sphere, 30);
        std::mt19937 gen(5);
        std::normal_distribution<double> c(0, 1);
        std::uniform_real_distribution<double> h(0, 0.3);
        const int ns = sphere ? 1 : p;
        Vec X(n * p), S(n * ns);
        for (double& x : X)
            x = c(gen);
        for (double& x : S)
            x = h(gen);
        // The configuration distances are written out here independently of the engine, so an
        // error there cannot cancel itself in the reference sums.
        auto dist = [&](int i, int j, double* dL, double* dU) {
            if (sphere) {
                double e2 = 0;
                for (int k = 0; k < p; k++)
                    e2 += (X[i + k * n] - X[j + k * n]) * (X[i + k * n] - X[j + k * n]);
                const double e = std::sqrt(e2);
                *dL = std::fmax(e - S[i] - S[j], 0.0);
                *dU = e + S[i] + S[j];
                return;
            }
            double sl = 0, su = 0;
            for (int k = 0; k < p; k++) {
                const double a = std::fabs(X[i + k * n] - X[j + k * n]);
                const double w = S[i + k * n] + S[j + k * n];
                sl += std::fmax(a - w, 0.0) * std::fmax(a - w, 0.0);
                su += (a + w) * (a + w);
            }
            *dL = std::sqrt(sl);
            *dU = std::sqrt(su);
        };
        double raw = 0, norm = 0;
        std::vector<int> pairs;
        for (int i = 0; i < n; i++)
            for (int j = i + 1; j < n; j++) {
                double lo, up, dL, dU;
                if (!pairDiss(tb, i, j, &lo, &up))
                    continue;
                dist(i, j, &dL, &dU);
                raw += (lo - dL) * (lo - dL) + (up - dU) * (up - dU);
                norm += lo * lo + up * up;
            }
        double r1 = 0, n1 = 0;
        // The single-thread run must come first, because it sets r1 and n1, the values that all
        // runs are compared with.
        for (int threads : {1, 2, 3, 8}) {
            Vec work(engine::tableWorkLength(n, p, sphere, q, -1), sentinel());
            double r, d;
            engine::tableStress(n, p, sphere, X.data(), S.data(), q, tb.centre.data(),
                                tb.half.data(), nullptr, -1, threads, &r, &d,
                                work.data());
            // The reference adds its 11175 pairs in one plain loop while the engine adds block by
            // block, so rounding differs and only closeness can be asked for.
            EXPECT_NEAR(r, raw, 1e-11 * raw);
            EXPECT_NEAR(d, norm, 1e-11 * norm);
            if (threads == 1) {
                r1 = r;
                n1 = d;
            }
            EXPECT_TRUE(sameBits(r, r1)) << threads << " threads";
            EXPECT_TRUE(sameBits(d, n1)) << threads << " threads";
        }
        // given pairs (0-based: first column, then second), more than a
        // block of them, with repeats, in either order
        const long k = 9000;
        std::vector<int> ij(2 * k);
        double rp = 0, np_ = 0;
        for (long e = 0; e < k; e++) {
            // The indices repeat after 150 steps, so the 9000 entries are 150 different pairs,
            // each listed 60 times, and every repeat must count. The list begins (0, 5), (37, 96),
            // (74, 37); the third has the larger row first.
            const int i = static_cast<int>((e * 37) % n);
            int j = static_cast<int>((e * 91 + 5) % n);
            if (j == i)
                j = (i + 1) % n;
            ij[e] = i;
            ij[e + k] = j;
            double lo, up, dL, dU;
            if (!pairDiss(tb, i, j, &lo, &up))
                continue;
            dist(i, j, &dL, &dU);
            rp += (lo - dL) * (lo - dL) + (up - dU) * (up - dU);
            np_ += lo * lo + up * up;
        }
        double rs1 = 0;
        for (int threads : {1, 3}) {
            Vec work(engine::tableWorkLength(n, p, sphere, q, k), sentinel());
            double r, d;
            engine::tableStress(n, p, sphere, X.data(), S.data(), q, tb.centre.data(),
                                tb.half.data(), ij.data(), k, threads, &r, &d,
                                work.data());
            if (threads == 1)
                rs1 = r;
            EXPECT_TRUE(sameBits(r, rs1));
            EXPECT_NEAR(r, rp, 1e-11 * rp);
            EXPECT_NEAR(d, np_, 1e-11 * np_);
        }
    }
}

}  // namespace
