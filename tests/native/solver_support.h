// A solver call with every host vector at its exact length, and the
// reference runs the exit-path tests compare against.
#ifndef TAVREX_TEST_SOLVER_SUPPORT_H
#define TAVREX_TEST_SOLVER_SUPPORT_H

#include <algorithm>
#include <cstdarg>
#include <random>
#include <string>
#include "support.h"
#include "host/exports.h"

enum class Shape { Sphere, Box };

inline const char* shapeName(Shape s) { return s == Shape::Sphere ? "mmSph" : "mmBox"; }

inline std::string fmt(const char* format, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(buf, sizeof buf, format, ap);
    va_end(ap);
    return buf;
}

// Console text up to iteration `last`, without closing lines.
inline std::string progress(const HostVec& stress, int last, int printEvery)
{
    std::string s = fmt("initial value %f \n", stress[0]);
    for (int t = 1; t <= last; t++)
        if (printEvery != 0 && t % printEvery == 0)
            s += fmt("iter %d stress = %f \n", t, stress[t]);
    return s;
}

struct SolverCall {
    SolverCall(Shape shape_, int n_, int p_, int maxIter_)
        : shape(shape_), n(n_), p(p_), maxIter(maxIter_),
          X(std::max(n, 0) * std::max(p, 0)),
          size(shape == Shape::Sphere ? std::max(n, 0) : std::max(n, 0) * std::max(p, 0)),
          stress(maxIter + 1), lowerDist(std::max(n, 0) * std::max(n, 0)),
          upperDist(lowerDist), lowerDiss(lowerDist), upperDiss(lowerDist)
    {
    }

    // Centres in [-3, 3], sizes in [0.1, 1], 0 <= lD <= uD above the diagonal.
    // The diagonal and lower triangle of the dissimilarities keep the
    // sentinel: a solver reading them would turn the stress into NaN.
    SolverCall& randomise(unsigned seed)
    {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> centre(-3, 3), extent(0.1, 1),
            diss(0, 4);
        for (std::size_t e = 0; e < X.size(); e++)
            X[e] = centre(gen);
        for (std::size_t e = 0; e < size.size(); e++)
            size[e] = extent(gen);
        for (int j = 0; j < n; j++)
            for (int i = 0; i < j; i++) {
                const double a = diss(gen), b = diss(gen);
                lowerDiss[i + j * n] = std::min(a, b);
                upperDiss[i + j * n] = std::max(a, b) + 1;
            }
        return *this;
    }

    void solve()
    {
        stub::clearConsole();
        auto f = shape == Shape::Sphere ? mmSph : mmBox;
        f(X.data(), size.data(), stress.data(), lowerDist.data(),
          upperDist.data(), lowerDiss.data(), upperDiss.data(), &eps, &relax,
          &rescale, &n, &p, &maxIter, &printEvery);
        text = stub::console();
    }

    // The same call limited to `iterations`, run on a copy with a fresh stub.
    SolverCall after(int iterations) const
    {
        SolverCall r = *this;
        r.maxIter = iterations;
        r.stress = HostVec(iterations + 1);
        stub::reset();
        r.solve();
        stub::reset();
        return r;
    }

    Shape shape;
    int n, p, maxIter;
    double eps = 0.0;  // |change| < 0 never holds: no convergence
    int relax = 0, rescale = 0, printEvery = 1;
    HostVec X, size, stress, lowerDist, upperDist, lowerDiss, upperDiss;
    std::string text;
};

#endif
