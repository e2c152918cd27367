// Inputs of the four routines that evaluate a configuration once. Layout:
// n, p, a flag byte (bit 0: read every entry off the diagonal of the n x n
// matrices; otherwise the entries above it, mirrored below), then the centres
// and sizes, then the matrices entry by entry (diagonal 0).
#ifndef TAVREX_FUZZ_EVALUATOR_INPUTS_H
#define TAVREX_FUZZ_EVALUATOR_INPUTS_H

#include "checks.h"
#include "host_stub.h"

namespace fuzz {

inline Vec readMatrix(Reader& r, int n, bool full)
{
    Vec M(sq(n), 0.0);
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++) {
            if (i == j || (!full && i > j))
                continue;
            M[i + j * n] = r.real();
            if (!full)
                M[j + i * n] = M[i + j * n];
        }
    return M;
}

inline void writeMatrix(Writer& w, const Vec& M, int n, bool full)
{
    for (int j = 0; j < n; j++)
        for (int i = 0; i < n; i++)
            if (i != j && (full || i < j))
                w.real(M[i + j * n]);
}

inline Vec readVec(Reader& r, long len)
{
    Vec v(len);
    for (std::size_t e = 0; e < v.size(); e++)
        v[e] = r.real();
    return v;
}

inline void writeVec(Writer& w, const Vec& v)
{
    for (std::size_t e = 0; e < v.size(); e++)
        w.real(v[e]);
}

// bidist, boxobj, boxgrad: centres, half-widths (or their roots), and for
// boxobj and boxgrad the two dissimilarity matrices.
struct BoxInput {
    int n = 0, p = 0;
    bool full = false;
    Vec X{0}, h{0}, lowerDiss{0}, upperDiss{0};

    static BoxInput read(Reader& r, bool withDiss)
    {
        BoxInput in;
        in.n = readN(r);
        in.p = r.count(0, 4);
        in.full = r.byte() & 1;
        in.X = readVec(r, prod(in.n, in.p));
        in.h = readVec(r, prod(in.n, in.p));
        if (withDiss) {
            in.lowerDiss = readMatrix(r, in.n, in.full);
            in.upperDiss = readMatrix(r, in.n, in.full);
        }
        return in;
    }
    void write(Writer& w, bool withDiss) const
    {
        writeN(w, n);
        w.count(p, 0).byte(full ? 1 : 0);
        writeVec(w, X);
        writeVec(w, h);
        if (withDiss) {
            writeMatrix(w, lowerDiss, n, full);
            writeMatrix(w, upperDiss, n, full);
        }
    }
};

// sphgrad: centres, radius roots, and five matrices: centre, lower and upper
// distances, lower and upper dissimilarities.
struct SphgradInput {
    int n = 0, p = 0;
    bool full = false;
    Vec X{0}, s{0};
    Vec M[5] = {Vec(0), Vec(0), Vec(0), Vec(0), Vec(0)};

    static SphgradInput read(Reader& r)
    {
        SphgradInput in;
        in.n = readN(r);
        in.p = r.count(0, 4);
        in.full = r.byte() & 1;
        in.X = readVec(r, prod(in.n, in.p));
        in.s = readVec(r, std::max(in.n, 0));
        for (Vec& m : in.M)
            m = readMatrix(r, in.n, in.full);
        return in;
    }
    void write(Writer& w) const
    {
        writeN(w, n);
        w.count(p, 0).byte(full ? 1 : 0);
        writeVec(w, X);
        writeVec(w, s);
        for (const Vec& m : M)
            writeMatrix(w, m, n, full);
    }
};

// A copy of M with every diagonal entry replaced: the routines never read it.
inline Vec otherDiagonal(const Vec& M, int n, double v)
{
    Vec c = M;
    for (int i = 0; i < n; i++)
        c[i + i * n] = v;
    return c;
}

inline void checkNoAllocation(const char* routine)
{
    if (!stub::callocRequests().empty())
        fail("%s allocated memory", routine);
}

} // namespace fuzz

#endif
