// Placement of new objects in a nested fit (engine/nested_place.h): a
// worked stress, the gradient against central differences, recovery of an
// object left out of an exact nested configuration, and each object's
// result the same bits whatever the other objects and the threads; every
// buffer has exactly the length the engine asks for.
#include <cmath>
#include <random>
#include <vector>
#include "support.h"
#include "engine/nested_place.h"
#include "engine/threads.h"

namespace {

// Fitted shapes of n objects at K nested levels and the dissimilarities of
// m new objects to them: exact distances of true new shapes (`truth`),
// optionally widened by noise and with some pairs left out.
struct PlaceProblem {
    // Builds the problem in dependency order: fitted shapes, true new shapes, then bounds computed
    // from both. With the default noise and holes the bounds equal the true distances, so a stress
    // of zero can be reached.
    PlaceProblem(int n_, int p_, engine::Model model_, int K_, int m_,
                 unsigned seed, double noise = 0.0, bool holes = false)
        : n(n_), p(p_), K(K_), m(m_), model(model_),
          ms(model == engine::kBox ? p : 1), X(n * p), lw(K),
          truth(static_cast<long>(m) *
                engine::nestedPlaceLength(p, model, K))
    {
        // One generator feeds all the draws in sequence, so an added or moved draw changes the
        // data of each test that uses this type.
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> centre(-2, 2), extent(0.05, 0.3),
            jitter(-noise, noise), unit(0, 1);
        for (std::size_t e = 0; e < X.size(); e++)
            X[e] = centre(gen);
        // each level's sizes the previous level's plus an increment
        for (int k = 0; k < K; k++) {
            HostVec s(static_cast<long>(n) * ms);
            // Adding a positive extent to the size one level down makes the shapes nest. With
            // three levels the outermost sizes lie between 0.15 and 0.9.
            for (long e = 0; e < n * ms; e++)
                s[e] = (k ? size[k - 1][e] : 0.0) + extent(gen);
            size.push_back(s);
            lw[k] = 1.0 + 0.5 * k;
        }
        const std::size_t npar = engine::nestedPlaceLength(p, model, K);
        for (int i = 0; i < m; i++) {
            double* v = truth.data() + i * npar;
            for (int t = 0; t < p; t++)
                v[t] = centre(gen);
            // The first p entries are the centre; the rest are increments, not sizes, and
            // distances sums them up to the level it needs.
            for (std::size_t e = p; e < npar; e++)
                v[e] = extent(gen);
        }
        for (int k = 0; k < K; k++) {
            HostVec L(static_cast<long>(m) * n), U(static_cast<long>(m) * n),
                W(static_cast<long>(m) * n, 1.0);
            lower.push_back(L);
            upper.push_back(U);
            weight.push_back(W);
        }
        for (int i = 0; i < m; i++)
            for (int j = 0; j < n; j++) {
                // a pair left out at every level, or at the inner ones only
                const bool out = holes && unit(gen) < 0.15;
                // For K = 3 a left-out pair gets weights 0, 0, 0 when from is 0, and 0, 0, 1 when
                // from is 2. With K = 1 from is 0 either way, so the pair is gone. Without holes
                // the short circuit draws nothing from unit.
                const int from = out && unit(gen) < 0.5 ? 0 : K - 1;
                for (int k = 0; k < K; k++) {
                    double dl, du;
                    distances(truth.data() + i * npar, j, k, &dl, &du);
                    // New objects are the rows and fitted objects the columns of an m by n matrix
                    // stored by column.
                    const std::size_t at = i + static_cast<std::size_t>(j) * m;
                    // One non-negative amount widens both sides, so the true distance stays inside
                    // the bounds; the lower bound is cut off at 0.
                    const double grow = std::fabs(jitter(gen));
                    lower[k][at] = std::fmax(dl - grow, 0.0);
                    upper[k][at] = du + grow;
                    weight[k][at] = out && k < (from ? K - 1 : K) ? 0.0 : 1.0;
                }
            }
        // Addresses are taken only after the last push_back, since a growing std::vector relocates
        // its elements.
        for (int k = 0; k < K; k++) {
            sp.push_back(size[k].data());
            lp.push_back(lower[k].data());
            up.push_back(upper[k].data());
            wp.push_back(weight[k].data());
        }
    }

    // Lower and upper distances between the new shape v = c(centre, K
    // increments) and object j at level k.
    void distances(const double* v, int j, int k, double* dl, double* du) const
    {
        double sl = 0.0, su = 0.0, ee = 0.0;
        double r = 0.0;
        for (int l = 0; l <= k; l++)
            r += model == engine::kSphere ? v[p + l] : 0.0;
        for (int t = 0; t < p; t++) {
            const double a = std::fabs(v[t] - X[j + t * n]);
            if (model == engine::kBox) {
                double h = 0.0;
                for (int l = 0; l <= k; l++)
                    h += v[p + l * p + t];
                // The half-widths of both boxes add up per dimension, and a dimension in which
                // they overlap adds nothing to the lower distance. Centre offsets 3 and 1 with w
                // of 1 and 2 give sqrt(4 + 0) = 2 and sqrt(16 + 9) = 5.
                const double w = h + size[k][j + t * n];
                sl += std::pow(std::fmax(a - w, 0.0), 2);
                su += (a + w) * (a + w);
            } else {
                ee += a * a;
            }
        }
        if (model == engine::kBox) {
            *dl = std::sqrt(sl);
            *du = std::sqrt(su);
        } else {
            // Spheres use the centre distance as a whole: with e = 5, r = 1 and R = 2 the result
            // is 2 and 8. Overlapping spheres get a lower distance of 0.
            const double e = std::sqrt(ee), R = size[k][j];
            *dl = std::fmax(e - r - R, 0.0);
            *du = e + r + R;
        }
    }

    // Built from pointers into this problem, which must therefore outlive the result. It takes m
    // and the pointer tables as they stand at the call, so a changed problem needs a new call.
    engine::NestedPlaceData data() const
    {
        return engine::NestedPlaceData{n, p, model, K, X.data(), sp.data(), m,
                                       lp.data(), up.data(), wp.data(),
                                       lw.data()};
    }

    // Length for one worker; placeAll multiplies it by the size of the pool.
    std::size_t workLength() const
    {
        return engine::nestedPlaceWorkLength(n, p, model, K);
    }

    // Members are initialised in the order declared here: ms, X, lw and truth compute their
    // lengths from the scalars and the model, which must stay ahead of them.
    int n, p, K, m;
    engine::Model model;
    int ms;
    HostVec X, lw, truth;
    // Indexed by level first. size[k] has n * ms entries, the other three m * n.
    std::vector<HostVec> size, lower, upper, weight;
    // Addresses of the vectors above, one per level. Copying a PlaceProblem copies the addresses
    // too, so the copy goes on pointing into the source until they are set again.
    std::vector<const double*> sp, lp, up, wp;
};

// par holds the parameters of object i from i * npar on; stress and norm have one entry per
// object.
struct Placed {
    HostVec par, stress, norm;
};

// Places all m objects in one call on a pool of its own. The workspace is sized from pool.size(),
// not from the number of threads asked for.
Placed placeAll(const PlaceProblem& pb, int threads)
{
    const engine::NestedPlaceData d = pb.data();
    const std::size_t npar = engine::nestedPlaceLength(pb.p, pb.model, pb.K);
    Placed r{HostVec(static_cast<long>(pb.m * npar)), HostVec(pb.m),
             HostVec(pb.m)};
    engine::Pool pool(threads);
    HostVec work(static_cast<long>(pool.size() * pb.workLength()));
    engine::nestedPlaceObjects(d, 0, pb.m, pool, threads, r.par.data(),
                               r.stress.data(), r.norm.data(), work.data());
    return r;
}

const engine::Model kModels[] = {engine::kBox, engine::kSphere};

}  // namespace

TEST(NestedPlace, StressOfAWorkedCase)
{
    // one fitted box of half-widths 0.5 and 1 at 0, the new box at 3 with
    // increments 0.5 and 0.5 (sizes 0.5, 1): level 1 gap 3 - 1 = 2, span 4;
    // level 2 gap 1, span 5; with (l, u) = (2.5, 4) and (1, 6) and level
    // weights 1 and 2 the stress is 1 (0.5^2 + 0) + 2 (0 + 1^2) = 2.25
    HostVec X{0.0}, H1{0.5}, H2{1.0}, L1{2.5}, U1{4.0}, L2{1.0}, U2{6.0},
        W{1.0}, lw{1.0, 2.0}, v{3.0, 0.5, 0.5};
    const double* size[] = {H1.data(), H2.data()};
    const double* lo[] = {L1.data(), L2.data()};
    const double* hi[] = {U1.data(), U2.data()};
    const double* wt[] = {W.data(), W.data()};
    const engine::NestedPlaceData d{1, 1, engine::kBox, 2, X.data(), size, 1,
                                    lo, hi, wt, lw.data()};
    HostVec work(static_cast<long>(
        engine::nestedPlaceWorkLength(1, 1, engine::kBox, 2)));
    HostVec grad(3);
    EXPECT_DOUBLE_EQ(engine::nestedPlaceStress(d, 0, v.data(), 1.0, grad.data(),
                                               work.data()),
                     2.25);
    // level 1's lower residual 0.5 gives dsigma/dc = -2 (0.5) (2 / 2) = -1
    // and dsigma/dS^1 = +1; level 2's upper residual 1 gives dsigma/dc =
    // -2 (2) (1) (5 / 5) = -4 and dsigma/dS^2 = -4: dsigma/dc = -5,
    // dsigma/dD^1 = 1 - 4 = -3, dsigma/dD^2 = -4
    EXPECT_DOUBLE_EQ(grad[0], -5.0);
    // The first increment enlarges the box at both levels and so collects both size derivatives,
    // while the second one acts on level 2 alone.
    EXPECT_DOUBLE_EQ(grad[1], -3.0);
    EXPECT_DOUBLE_EQ(grad[2], -4.0);
    // The factor before the gradient scales the stress, 0.5 * 2.25 = 1.125, and a null gradient
    // asks for the value only.
    EXPECT_DOUBLE_EQ(engine::nestedPlaceStress(d, 0, v.data(), 0.5, nullptr,
                                               work.data()),
                     1.125);
}

TEST(NestedPlace, GradientMatchesCentralDifferences)
{
    for (engine::Model model : kModels)
        for (int p : {1, 2, 3}) {
            // Noise and holes are on, so pairs of weight 0 take part in the check as well.
            PlaceProblem pb(12, p, model, 3, 2, 40 + p, 0.2, true);
            const engine::NestedPlaceData d = pb.data();
            const std::size_t npar = engine::nestedPlaceLength(p, model, 3);
            HostVec work(static_cast<long>(pb.workLength()));
            for (int i = 0; i < pb.m; i++) {
                // away from the truth, so that every residual is non-zero
                HostVec v(static_cast<long>(npar));
                // Increments drawn from 0.05 to 0.3 land between 0.115 and 0.44, so they stay
                // positive.
                for (std::size_t e = 0; e < npar; e++)
                    v[e] = pb.truth[i * npar + e] * 1.3 + 0.05;
                HostVec g(static_cast<long>(npar));
                engine::nestedPlaceStress(d, i, v.data(), 1.0, g.data(),
                                          work.data());
                for (std::size_t e = 0; e < npar; e++) {
                    const double h = 1e-6;
                    // Fresh copies for each parameter, so that just one entry differs from v in
                    // either evaluation.
                    HostVec a(v), b(v);
                    a[e] += h;
                    b[e] -= h;
                    const double fd =
                        (engine::nestedPlaceStress(d, i, a.data(), 1.0, nullptr,
                                                   work.data()) -
                         engine::nestedPlaceStress(d, i, b.data(), 1.0, nullptr,
                                                   work.data())) /
                        (2 * h);
                    // The 1 keeps the tolerance from vanishing with the derivative; at a
                    // derivative of 99 the limit is 1e-4.
                    EXPECT_NEAR(g[e], fd, 1e-6 * (1.0 + std::fabs(fd)))
                        << "model " << model << ", p " << p << ", object " << i
                        << ", parameter " << e;
                }
            }
        }
}

TEST(NestedPlace, RecoversAnObjectOfAnExactConfiguration)
{
    for (engine::Model model : kModels)
        for (int p : {2, 3}) {
            PlaceProblem pb(20, p, model, 3, 4, 7 * p + model);
            const Placed r = placeAll(pb, 1);
            const std::size_t npar = engine::nestedPlaceLength(p, model, 3);
            for (int i = 0; i < pb.m; i++) {
                // The limit is relative to the object's own norm. A tiny stress wouldn't prove
                // that the true shape was found, so the parameters are compared as well.
                EXPECT_LT(r.stress[i], 1e-16 * r.norm[i])
                    << "model " << model << ", p " << p << ", object " << i;
                for (std::size_t e = 0; e < npar; e++)
                    EXPECT_NEAR(r.par[i * npar + e], pb.truth[i * npar + e],
                                1e-6)
                        << "model " << model << ", p " << p << ", object " << i
                        << ", parameter " << e;
            }
        }
}

TEST(NestedPlace, EachObjectAloneOnAnyThreads)
{
    for (engine::Model model : kModels) {
        // Noisy bounds with holes, so the fit has no exact solution to settle on and equal bits
        // require the same arithmetic throughout. Seven objects can't be split evenly over three
        // threads.
        PlaceProblem pb(25, 2, model, 3, 7, 90 + model, 0.3, true);
        const Placed one = placeAll(pb, 1);
        const Placed three = placeAll(pb, 3);
        EXPECT_TRUE(sameBits(three.par, one.par));
        EXPECT_TRUE(sameBits(three.stress, one.stress));
        EXPECT_TRUE(sameBits(three.norm, one.norm));
        // each object's rows alone, as a problem of one new object
        const std::size_t npar = engine::nestedPlaceLength(2, model, 3);
        for (int i = 0; i < pb.m; i++) {
            // The copy keeps the fitted shapes and level weights; the loop replaces what depends
            // on m. Its truth still describes all the objects, but placeAll doesn't read it.
            PlaceProblem alone(pb);
            alone.m = 1;
            for (int k = 0; k < pb.K; k++) {
                alone.lower[k] = HostVec(pb.n);
                alone.upper[k] = HostVec(pb.n);
                alone.weight[k] = HostVec(pb.n);
                for (int j = 0; j < pb.n; j++) {
                    // Row i becomes a 1 by n matrix: with m = 7, i = 2 and j = 3, entry 2 + 3 * 7
                    // = 23 moves to entry 3.
                    alone.lower[k][j] = pb.lower[k][i + j * pb.m];
                    alone.upper[k][j] = pb.upper[k][i + j * pb.m];
                    alone.weight[k][j] = pb.weight[k][i + j * pb.m];
                }
                // Without these assignments the copied pointers would still lead to the matrices
                // of pb, and the engine would read them with m = 1 and so take the wrong entries.
                alone.lp[k] = alone.lower[k].data();
                alone.up[k] = alone.upper[k].data();
                alone.wp[k] = alone.weight[k].data();
                alone.sp[k] = alone.size[k].data();
            }
            const Placed a = placeAll(alone, 1);
            // The lone object's parameters start at 0, those of the same object in the joint run
            // at i * npar.
            for (std::size_t e = 0; e < npar; e++)
                EXPECT_TRUE(sameBits(a.par[e], one.par[i * npar + e]))
                    << "object " << i << ", parameter " << e;
            EXPECT_TRUE(sameBits(a.stress[0], one.stress[i]));
        }
    }
}
