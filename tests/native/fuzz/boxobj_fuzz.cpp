// Fuzz target: boxobj. Checks: the value is always written, +0 for n < 2;
// it is the sum over pairs (in pass order) of the terms of bidist's
// distances; it does not depend on the diagonal or the lower triangle of the
// dissimilarities; no allocation.
#include "evaluator_inputs.h"
#include "host_stub.h"
#include "host/exports.h"

using namespace fuzz;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const BoxInput in = BoxInput::read(r, true);
    const int n = in.n;
    auto pn = arg(n), pp = arg(in.p);

    stub::reset();
    Vec value(1);
    boxobj(value.data(), in.X.data(), in.h.data(), in.lowerDiss.data(),
           in.upperDiss.data(), pn.get(), pp.get());
    checkNoAllocation("boxobj");
    if (isSentinel(value[0]))
        fail("boxobj wrote no value");
    if (n < 2 && !sameBits(value[0], 0.0))
        fail("boxobj for n = %d: %a, not +0", n, value[0]);

    if (n >= 2) {
        Vec lower(sq(n)), upper(sq(n));
        bidist(in.X.data(), in.h.data(), lower.data(), upper.data(), pn.get(), pp.get());
        double sum = 0.0;
        for (int i = 0; i < n - 1; i++)
            for (int j = i + 1; j < n; j++) {
                const int e = i + j * n;
                const double du = upper[e] - in.upperDiss[e], dl = lower[e] - in.lowerDiss[e];
                sum = (du * du + dl * dl) + sum;
            }
        if (!sameValue(sum, value[0]))
            fail("boxobj %a, sum of bidist's terms %a", value[0], sum);
    }

    Vec lowerDiss = in.lowerDiss, upperDiss = in.upperDiss;
    for (int j = 0; j < n; j++)
        for (int i = j; i < n; i++) {
            lowerDiss[i + j * n] = NAN;
            upperDiss[i + j * n] = i == j ? -1e300 : 4.5;
        }
    Vec again(1);
    boxobj(again.data(), in.X.data(), in.h.data(), lowerDiss.data(),
           upperDiss.data(), pn.get(), pp.get());
    if (!sameBits(again[0], value[0]))
        fail("boxobj reads the diagonal or lower triangle: %a then %a", value[0], again[0]);
    stub::reset();
    return 0;
}
