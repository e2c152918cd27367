// Writes the seed corpus: for every target a few dozen inputs that reach the
// edges by construction (n = -1, 0, 1, 2 and up to 12; p = 0..4; solver
// switches 0, 1, 2, -1; maxIter <= 0; printEvery 0 and negative; every fault
// mode) and the value classes (well-behaved grids, coincident objects, zero
// and negative sizes, NaN, infinities, subnormals, extremes). The engine's
// seeds add weights (with zeros), sizes as roots, scales, thread counts and
// problems large enough for several blocks.
//   make_seeds DIR    writes DIR/<target>/seed-NNN
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>
#include <string>
#include <sys/stat.h>
#include "solver_target.h"
#include "evaluator_inputs.h"
#include "engine_inputs.h"

using namespace fuzz;

namespace {

// Value classes a vector is filled from; "grid" draws from a small LCG.
enum Fill { Grid, Zero, Same, Special, Negative, Huge, Tiny };

// Source of values for the seeds. All randomness comes from state, so the same seed and the same
// sequence of calls give the same values on every run. Inserting a call shifts the values of the
// calls after it on the same Filler.
struct Filler {
    unsigned state;
    // Draws one value of class f; lo and hi matter only to Grid. Grid needs hi - lo of at least
    // 1/16, otherwise steps is 0 and the remainder below divides by zero.
    double next(Fill f, double lo, double hi)
    {
        // The state advances for constant classes too, so changing the class of a table row leaves
        // the draws of later rows as they were. Unsigned arithmetic wraps, which the generator
        // relies on.
        state = state * 1103515245u + 12345u;
        // The lowest bits of such a generator have short periods, so bits 8 to 23 are used
        // instead.
        const unsigned u = (state >> 8) & 0xffff;
        switch (f) {
        case Grid: {
            // A multiple of 1/16 in [lo, hi), on the reader's grid.
            const int steps = static_cast<int>((hi - lo) * 16);
            // Example: state 3 steps to 3310558080, u is 21275, and for [-2, 3) steps is 80; 21275
            // % 80 = 75 gives -2 + 75/16 = 2.6875. A multiple of 1/16 below 10 costs the writer a
            // single selector byte.
            return lo + (u % steps) / 16.0;
        }
        case Zero: return 0.0;
        case Same: return 1.5;
        // May be NaN or an infinity, so code that fills with this class cannot rely on comparisons
        // between the values.
        case Special: return kSpecial[u % 32];
        // From -0.5 down to -0.9375, still on the 1/16 grid.
        case Negative: return -0.5 - (u % 8) / 16.0;
        // The square of 1e300 overflows, while that of -1e154 is 1e308 and overflows only once two
        // such squares are added. Mixing the two reaches both cases.
        case Huge: return (u & 1) ? 1e300 : -1e154;
        // Squares of both values underflow to 0, although the values themselves are not 0.
        case Tiny: return (u & 1) ? DBL_TRUE_MIN : 1e-300;
        }
        // Every enumerator returns inside the switch; this is for a value outside the enumeration.
        return 0.0;
    }
    void fill(Vec& v, Fill f, double lo, double hi)
    {
        for (std::size_t e = 0; e < v.size(); e++)
            v[e] = next(f, lo, hi);
    }
    // Symmetric lD <= uD above the diagonal, mirrored.
    void fillDiss(Vec& lower, Vec& upper, int n, Fill f)
    {
        // Fills n x n column-major matrices that the caller has already sized. The diagonal is not
        // touched, so it keeps the caller's 0, and n < 1 draws nothing.
        for (int j = 0; j < n; j++)
            for (int i = 0; i < j; i++) {
                double a = next(f, 0, 4), b = next(f, 0, 4);
                // The order lower <= upper is established for Grid only. The other classes keep
                // the order of the draws, so lower can exceed upper, and with Special either can
                // be NaN.
                if (f == Grid && a > b)
                    std::swap(a, b);
                lower[i + j * n] = lower[j + i * n] = a;
                // Adding 1 leaves a gap of at least 1 between the Grid bounds: draws 3.5 and 0.25
                // become lower 0.25 and upper 4.5. This line runs after the lower one, so if both
                // arguments are the same matrix the upper value stays.
                upper[i + j * n] = upper[j + i * n] = f == Grid ? b + 1 : b;
            }
    }
};

// Writes seeds as files in one subdirectory per target. Numbered seeds go through add, named ones
// through write; running the program again over the same directory overwrites files of the same
// name.
class Corpus {
public:
    // The body uses dir_ because dir has been moved from. The result of mkdir is ignored, since it
    // also fails when the directory is already there; only the last path component is created.
    explicit Corpus(std::string dir) : dir_(std::move(dir)) { mkdir(dir_.c_str(), 0755); }
    void add(const std::string& target, const Writer& w)
    {
        const std::string d = dir_ + "/" + target;
        mkdir(d.c_str(), 0755);
        char name[32];
        // A target seen for the first time gets a count of 0 from the map, and the increment comes
        // first, so numbering starts at seed-001. The slash is part of name.
        std::snprintf(name, sizeof name, "/seed-%03d", ++count_[target]);
        FILE* f = std::fopen((d + name).c_str(), "wb");
        std::fwrite(w.bytes().data(), 1, w.bytes().size(), f);
        std::fclose(f);
    }
    // Leaves count_ alone, so adding a named seed does not renumber the others. A second call with
    // the same target and name replaces the first file.
    void write(const std::string& target, const std::string& name, const Writer& w)
    {
        const std::string d = dir_ + "/" + target;
        mkdir(d.c_str(), 0755);
        FILE* f = std::fopen((d + "/" + name).c_str(), "wb");
        std::fwrite(w.bytes().data(), 1, w.bytes().size(), f);
        std::fclose(f);
    }

private:
    std::string dir_;
    // Numbered seeds written so far, by target.
    std::map<std::string, int> count_;
};

// One row of the solver table. Rows are initialised by position, and the first six fields are all
// int, so swapping two of them would still compile.
struct SolverCase {
    int n, p, relax, rescale, maxIter, printEvery;
    double eps;
    Fault fault;
    Fill xFill, sizeFill, dissFill;
};

void solverSeeds(Corpus& c, bool box, const std::vector<SolverCase>& cases)
{
    // Each solver starts its own generator, so the two calls do not affect each other's values,
    // and the same table row gives different numbers for boxes and spheres.
    Filler fl{box ? 7u : 3u};
    for (const SolverCase& k : cases) {
        SolverInput in;
        in.a = SolverArgs{box, k.n, k.p, k.maxIter, k.printEvery, k.eps};
        in.relax = k.relax;
        in.rescale = k.rescale;
        in.fault = k.fault;
        in.X = Vec(prod(k.n, k.p));
        // Boxes have a half-width for each object and coordinate, spheres one radius for each
        // object. The max keeps the length from going negative for the row with n = -1.
        in.size = Vec(box ? prod(k.n, k.p) : std::max(k.n, 0));
        in.lowerDiss = Vec(sq(k.n), 0.0);
        in.upperDiss = Vec(sq(k.n), 0.0);
        // The three fills share one generator, so their order is part of what determines the
        // seeds.
        fl.fill(in.X, k.xFill, -2, 3);
        fl.fill(in.size, k.sizeFill, 0, 1.5);
        fl.fillDiss(in.lowerDiss, in.upperDiss, k.n, k.dissFill);
        Writer w;
        writeSolverInput(w, in);
        c.add(box ? "mmbox" : "mmsph", w);
    }
}

Fault none() { return Fault{}; }
Fault memory() { return Fault{Fault::Memory, 1, 0}; }
// Writer::pick falls back to selector 0 for a value missing from its table. The codes used below
// (1, -4 and INT_MAX) all appear in kSvdCode.
Fault svd(long at, int code) { return Fault{Fault::Svd, at, code}; }
Fault interrupt(long at) { return Fault{Fault::Interrupt, at, 0}; }

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    Corpus c(argv[1]);

    // Regressions. Finite input whose majorization matrix overflows: radii
    // (half-widths) 1e308 sum to infinity, and dgesvd never returns.
    for (bool box : {false, true}) {
        SolverInput in;
        in.a = SolverArgs{box, 3, 1, 10, 1, 1e-10};
        in.relax = 1;
        in.rescale = 0;
        in.X = Vec(3);
        // Three sizes serve both shapes here, because p is 1 and n * p equals n.
        in.size = Vec(3);
        in.lowerDiss = Vec(9, 0.0);
        in.upperDiss = Vec(9, 0.0);
        for (int i = 0; i < 3; i++) {
            in.X[i] = i;
            in.size[i] = i < 2 ? 1e308 : 1.0;
        }
        for (int j = 0; j < 3; j++)
            for (int i = 0; i < 3; i++)
                if (i != j) {
                    // Ordinary bounds around the true centre distances: objects 0 and 2 get 2 and
                    // 3. Only the sizes are extreme in this input.
                    in.lowerDiss[i + j * 3] = std::abs(i - j);
                    in.upperDiss[i + j * 3] = std::abs(i - j) + 1;
                }
        Writer w;
        writeSolverInput(w, in);
        c.write(box ? "mmbox" : "mmsph", "hang-finite-overflow", w);
    }

    // Columns follow SolverCase: n, p, relax, rescale, maxIter, printEvery, eps, fault, then the
    // classes of centres, sizes and dissimilarities. Append new rows at the end: a row put in the
    // middle renumbers the later seeds and, if it draws values, changes theirs.
    const std::vector<SolverCase> solver = {
        // n < 1, n = 1, n = 2: the edges of the contract.
        {0, 2, 1, 0, 5, 1, 1e-10, none(), Grid, Grid, Grid},
        {-1, 1, 0, 0, 3, 1, 0.0, none(), Grid, Grid, Grid},
        {0, 0, 0, 0, -2, 0, 0.0, memory(), Grid, Grid, Grid},
        {1, 1, 1, 1, 4, 1, 1e-10, none(), Grid, Grid, Grid},
        {1, 3, 0, 0, 5, 2, 0.0, none(), Grid, Grid, Grid},
        {2, 1, 1, 0, 10, 1, 1e-10, none(), Grid, Grid, Grid},
        {2, 2, 0, 1, 10, 3, 0.0, none(), Grid, Grid, Grid},
        {2, 0, 1, 1, 6, 1, 1e-10, none(), Grid, Grid, Grid},
        // Ordinary problems with every switch value.
        {3, 2, 1, 0, 20, 5, 1e-10, none(), Grid, Grid, Grid},
        {4, 2, 0, 0, 20, 1, 1e-10, none(), Grid, Grid, Grid},
        {5, 3, 1, 1, 20, 4, 1e-10, none(), Grid, Grid, Grid},
        {6, 2, 2, -1, 15, -3, 1e-6, none(), Grid, Grid, Grid},
        {8, 4, -1, 2, 12, INT_MIN, 0.0, none(), Grid, Grid, Grid},
        {12, 4, 1, 1, 20, 7, 1e-10, none(), Grid, Grid, Grid},
        {12, 1, 0, 1, 8, INT_MAX, -1.0, none(), Grid, Grid, Grid},
        {5, 2, 1, 0, 0, 1, 1e-10, none(), Grid, Grid, Grid},
        {5, 2, 1, 0, -1, 1, 1e-10, none(), Grid, Grid, Grid},
        {4, 2, 1, 0, 10, 1, NAN, none(), Grid, Grid, Grid},
        {4, 2, 0, 0, 10, 1, INFINITY, none(), Grid, Grid, Grid},
        // Faults: workspace, decompositions, interrupts.
        {4, 2, 1, 0, 10, 1, 1e-10, memory(), Grid, Grid, Grid},
        {3, 3, 0, 1, 10, 1, 0.0, svd(1, 1), Grid, Grid, Grid},
        {4, 2, 1, 1, 10, 2, 0.0, svd(4, -4), Grid, Grid, Grid},
        {5, 3, 0, 0, 10, 1, 0.0, svd(8, INT_MAX), Grid, Grid, Grid},
        {4, 2, 1, 0, 10, 1, 0.0, interrupt(1), Grid, Grid, Grid},
        {5, 2, 0, 1, 10, 3, 0.0, interrupt(6), Grid, Grid, Grid},
        // Degenerate and hostile values.
        {4, 2, 1, 0, 10, 1, 1e-10, none(), Zero, Zero, Grid},
        {4, 2, 0, 1, 10, 1, 1e-10, none(), Same, Grid, Zero},
        {4, 2, 1, 1, 10, 1, 1e-10, none(), Grid, Negative, Grid},
        {5, 3, 1, 0, 10, 1, 1e-10, none(), Special, Special, Special},
        {4, 2, 0, 0, 10, 1, 1e-10, none(), Huge, Grid, Huge},
        {4, 2, 1, 1, 10, 1, 1e-10, none(), Tiny, Tiny, Tiny},
        {3, 1, 1, 0, 10, 1, 1e-10, none(), Grid, Zero, Zero},
    };
    solverSeeds(c, false, solver);
    solverSeeds(c, true, solver);

    struct EvalCase {
        int n, p;
        bool full;
        Fill x, size, diss;
    };
    // One table serves all four evaluators; each row yields one seed for each of bidist, boxobj,
    // boxgrad and sphgrad.
    const std::vector<EvalCase> evals = {
        {0, 2, false, Grid, Grid, Grid},  {-1, 3, false, Grid, Grid, Grid},
        {1, 2, false, Grid, Grid, Grid},  {1, 0, false, Grid, Grid, Grid},
        {2, 1, false, Grid, Grid, Grid},  {2, 0, false, Grid, Grid, Grid},
        {2, 3, true, Grid, Grid, Grid},   {3, 2, false, Grid, Grid, Grid},
        {4, 4, true, Grid, Grid, Grid},   {5, 2, false, Grid, Grid, Grid},
        {8, 3, false, Grid, Grid, Grid},  {12, 4, true, Grid, Grid, Grid},
        {12, 1, false, Grid, Grid, Grid}, {4, 2, false, Zero, Zero, Zero},
        {4, 2, false, Same, Grid, Grid},  {4, 2, true, Grid, Negative, Grid},
        {5, 3, false, Special, Special, Special},
        {5, 3, true, Special, Grid, Special},
        {4, 2, false, Huge, Huge, Huge},  {4, 2, false, Tiny, Tiny, Tiny},
        {3, 2, false, Grid, Zero, Grid},  {6, 1, true, Grid, Tiny, Special},
    };
    Filler fl{11u};
    for (const EvalCase& k : evals) {
        BoxInput b;
        b.n = k.n;
        b.p = k.p;
        b.full = k.full;
        b.X = Vec(prod(k.n, k.p));
        b.h = Vec(prod(k.n, k.p));
        b.lowerDiss = Vec(sq(k.n), 0.0);
        b.upperDiss = Vec(sq(k.n), 0.0);
        fl.fill(b.X, k.x, -2, 3);
        fl.fill(b.h, k.size, 0, 1.5);
        fl.fillDiss(b.lowerDiss, b.upperDiss, k.n, k.diss);
        // fillDiss mirrors its values, so a full matrix would look the same from either triangle.
        // Redrawing the lower bounds below the diagonal makes the triangles differ; the upper
        // bounds stay symmetric. Without full, writeMatrix would drop these entries.
        if (k.full)  // break the symmetry below the diagonal
            for (int j = 0; j < k.n; j++)
                for (int i = j + 1; i < k.n; i++)
                    b.lowerDiss[i + j * k.n] = fl.next(k.diss, 0, 4);
        // The same input goes to all three targets. The bidist layout ends after the half-widths,
        // so its seed is written without matrices. The conversion to std::string makes the
        // comparison one of text, not of pointers.
        for (const char* t : {"bidist", "boxobj", "boxgrad"}) {
            Writer w;
            b.write(w, std::string(t) != "bidist");
            c.add(t, w);
        }

        SphgradInput s;
        s.n = k.n;
        s.p = k.p;
        s.full = k.full;
        s.X = Vec(prod(k.n, k.p));
        s.s = Vec(std::max(k.n, 0));
        fl.fill(s.X, k.x, -2, 3);
        fl.fill(s.s, k.size, 0, 1.5);
        for (Vec& m : s.M)
            m = Vec(sq(k.n), 0.0);
        // The distances are drawn independently of the centres and radius roots above, so the
        // matrices need not agree with the geometry. The indices must follow the order given at
        // SphgradInput.
        fl.fillDiss(s.M[1], s.M[2], k.n, k.diss);   // distances
        fl.fillDiss(s.M[3], s.M[4], k.n, k.diss);   // dissimilarities
        // Both arguments are the same matrix, so the second write in fillDiss wins and Grid gives
        // values in [1, 5).
        fl.fillDiss(s.M[0], s.M[0], k.n, k.diss);   // centre distances
        Writer w;
        s.write(w);
        c.add("sphgrad", w);
    }

    // The engine: flags as in engine_inputs.h (1 spheres, 2 roots,
    // 4 weights, 8 scale, 16 every entry off the diagonal).
    struct EngineCase {
        int n, p, flags, threads;
        double scale;
        Fill x, size, diss;
        bool large;
        unsigned seed;
        bool specials;
    };
    // For rows with large set, the three value classes have no effect: the loop below fills no
    // vectors and passes on only seed and specials.
    const std::vector<EngineCase> engines = {
        {1, 2, 0, 3, 1, Grid, Grid, Grid, false, 0, false},
        {2, 1, 2, 2, 1, Grid, Grid, Grid, false, 0, false},
        {2, 3, 1 | 2, 1, 1, Grid, Grid, Grid, false, 0, false},
        {3, 2, 4, 4, 1, Grid, Grid, Grid, false, 0, false},
        {5, 2, 1 | 2 | 4, 8, 1, Grid, Grid, Grid, false, 0, false},
        {8, 3, 2 | 16, 16, 1, Grid, Grid, Grid, false, 0, false},
        {12, 4, 1 | 4 | 16, 5, 1, Grid, Grid, Grid, false, 0, false},
        {12, 1, 2 | 8, 3, 0.5, Grid, Grid, Grid, false, 0, false},
        {6, 2, 2 | 4 | 8, 2, 0.0, Grid, Grid, Grid, false, 0, false},
        {6, 2, 1 | 8, 2, 1e300, Grid, Grid, Grid, false, 0, false},
        {4, 2, 2, 2, 1, Zero, Zero, Zero, false, 0, false},
        {4, 2, 1 | 2, 2, 1, Same, Grid, Grid, false, 0, false},
        {4, 2, 0, 3, 1, Grid, Negative, Grid, false, 0, false},
        {5, 3, 4, 3, 1, Special, Special, Special, false, 0, false},
        {5, 3, 1 | 2, 3, 1, Special, Grid, Special, false, 0, false},
        {4, 2, 2 | 4, 2, 1, Huge, Huge, Huge, false, 0, false},
        {4, 2, 1 | 2, 2, 1, Tiny, Tiny, Tiny, false, 0, false},
        {3, 2, 1, 2, 1, Grid, Zero, Grid, false, 0, false},
        // Several blocks (blockCount 2 to 4), values drawn from a seed.
        {300, 2, 2 | 4, 3, 1, Grid, Grid, Grid, true, 1, false},
        {384, 3, 1 | 2, 8, 1, Grid, Grid, Grid, true, 2, false},
        {340, 2, 2, 3, 1, Grid, Grid, Grid, true, 5, false},
        {370, 1, 16, 16, 1, Grid, Grid, Grid, true, 3, true},
        {270, 2, 1 | 4 | 8, 5, 2, Grid, Grid, Grid, true, 4, true},
    };
    // Regression of the check itself: with NaN among the centres and sizes
    // the box distances of the engine and bidist are both NaN, of different
    // signs (the compiler orders the operands of a sum differently).
    {
        EngineInput e;
        e.n = 300;
        e.p = 2;
        e.full = true;
        e.threads = 16;
        e.large = true;
        e.seed = 3;
        e.specials = true;
        Writer w;
        e.write(w);
        c.write("engine", "nan-operand-order", w);
    }
    Filler fe{13u};
    for (const EngineCase& k : engines) {
        EngineInput e;
        e.n = k.n;
        e.p = k.p;
        e.sphere = k.flags & 1;
        e.roots = k.flags & 2;
        e.weighted = k.flags & 4;
        e.scaled = k.flags & 8;
        e.full = k.flags & 16;
        e.threads = k.threads;
        e.scale = k.scale;
        e.large = k.large;
        e.seed = k.seed;
        e.specials = k.specials;
        // Large problems keep their default vectors and consume nothing from fe, so adding one
        // does not change the values of the small ones.
        if (!k.large) {
            e.X = Vec(k.n * k.p);
            e.size = Vec(e.sizes());
            e.lower = Vec(sq(k.n), 0.0);
            e.upper = Vec(sq(k.n), 0.0);
            e.weight = Vec(sq(k.n), 0.0);
            fe.fill(e.X, k.x, -2, 3);
            fe.fill(e.size, k.size, 0, 1.5);
            fe.fillDiss(e.lower, e.upper, k.n, k.diss);
            // Weights on the grid of [0, 2), every third pair 0.
            int pair = 0;
            // pair counts the entries above the diagonal column by column, so the zeros fall on
            // pairs 1, 4, 7 and so on: (0,2) is pair 1 and (1,3) is pair 4. The weights are filled
            // whether or not the row is weighted, so switching that flag leaves later draws alone.
            for (int j = 0; j < k.n; j++)
                for (int i = 0; i < j; i++, pair++)
                    e.weight[i + j * k.n] = e.weight[j + i * k.n] =
                        pair % 3 == 1 ? 0.0 : fe.next(Grid, 0, 2);
            if (e.full)  // break the symmetry below the diagonal
                for (int j = 0; j < k.n; j++)
                    for (int i = j + 1; i < k.n; i++)
                        e.lower[i + j * k.n] = fe.next(k.diss, 0, 4);
        }
        Writer w;
        e.write(w);
        c.add("engine", w);
    }

    // The batch (search_fuzz.cpp's layout): each model with boxes and
    // spheres, with and without weights, every move, an interrupt and a
    // failing fit; dissimilarities lower < upper on the grid.
    Filler fs{11u};
    for (int model = 0; model < 3; model++)
        for (int flags = 0; flags < 4; flags++) {
            const bool sphere = flags & 1, weighted = flags & 2;
            const int n = 4 + flags, p = sphere ? 2 : 1 + (model + flags) % 3;
            const int K = model == 0 ? 1 : 2, nstart = 2 + flags % 3;
            Writer w;
            w.byte(model | (sphere ? 4 : 0) | (weighted ? 8 : 0));
            w.count(n, 1).count(p, 1);
            if (model != 0)
                w.count(K, 1);
            if (model == 2)
                w.byte(flags % 3);  // q: 0, 1 or p
            // In the order of the layout: starts, stage 2, itmax 30, memory 5, patience 1, budget
            // 2 (in units of 25, so 50 evaluations) and confirm 2. count(v, 1) stores v - 1.
            w.count(nstart, 1).count(2, 1).byte(30).count(5, 1).byte(1).byte(2).count(2, 1);
            // 63 sets all six bits of the kinds. Multiplying by 0x55 repeats the two bits of flags
            // in all four fields of the byte: 0x00, 0x55, 0xAA, 0xFF.
            w.byte(63).byte(flags & 1).byte(flags * 0x55).byte(0);
            w.count(2, 1).real(0.0625).real(0.25);    // spreads
            // The layout stores both fault positions plus one, so 0 means no fault. The last byte
            // is the generator's seed.
            w.byte(flags == 1 ? 40 : 0).byte(flags == 2 ? 3 : 0).byte(flags);
            // No scale is written ahead of these, because the first byte never has bit 4 set.
            w.count(1 + flags % 4, 1).count(4, 1).byte(flags & 1);
            const int ns = sphere ? n : n * p;
            const int q = model == 2 ? (flags % 3 == 0 ? 0 : flags % 3 == 1 ? 1 : sphere ? 1 : p) : 0;
            // Parameters per start: the centres, then K sets of sizes for model 1, otherwise one
            // set and K * q more. Example: model 1 with flags 0 has n = 4, p = 2, K = 2 and ns =
            // 8, so npar = 8 + 16 = 24.
            const int npar = n * p + (model == 1 ? K * ns : ns + K * q);
            for (int j = 0; j < nstart; j++)
                for (int e = 0; e < npar; e++)
                    w.real(e < n * p ? fs.next(Grid, -2, 2) : fs.next(Grid, 0.0625, 1));
            for (int k = 0; k < K; k++) {
                Vec lower(sq(n), 0.0), upper(sq(n), 0.0);
                fs.fillDiss(lower, upper, n, Grid);
                writeMatrix(w, lower, n, false);
                writeMatrix(w, upper, n, false);
                // Weights follow the two matrices of the same k, as the reader takes all three
                // before moving to the next. Pairs whose indices sum to a multiple of 4, such as
                // (1,3), get weight 0.
                if (weighted)
                    for (int j = 0; j < n; j++)
                        for (int i = 0; i < j; i++)
                            w.real((i + j) % 4 == 0 ? 0.0 : fs.next(Grid, 0.5, 2));
            }
            if (model == 1)
                w.real(1.0).real(0.5);  // level weights
            c.add("search", w);
        }

    // The passes over the dissimilarities (diss_fuzz.cpp's layout).
    Filler fd{13u};
    for (int n : {0, 1, 2, 5, 9, 12})
        for (int flags = 0; flags < 4; flags++) {
            Writer w;
            w.count(n, 0).count(flags % 4, 0).byte(flags).real(1e-8).real(flags & 1 ? 0.5 : 1.0);
            Vec lower(sq(n), 0.0), upper(sq(n), 0.0);
            fd.fillDiss(lower, upper, n, flags == 3 ? Special : Grid);
            writeMatrix(w, lower, n, flags & 2);
            writeMatrix(w, upper, n, flags & 2);
            if (flags & 1)
                for (int e = 0; e < (flags & 2 ? n * (n - 1) : n * (n - 1) / 2); e++)
                    w.real(e % 3 == 0 ? 0.0 : fd.next(Grid, 0, 2));
            // Enough values for two matrices in either mode: n = 5 gives 40 when full and 20 when
            // not. For n = 0 and n = 1 the product is 0 and nothing is written.
            for (int e = 0; e < (flags & 2 ? 2 : 1) * n * (n - 1); e++)
                w.real(fd.next(Grid, 0, 5));
            // The count is n times the second number in the header, so flags 0 writes none.
            for (int e = 0; e < n * (flags % 4); e++)
                w.real(fd.next(Grid, -2, 2));
            c.add("diss", w);
        }
    return 0;
}
