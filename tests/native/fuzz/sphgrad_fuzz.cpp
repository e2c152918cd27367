// Fuzz target: sphgrad. Checks: nothing written for n <= 0, all +0 for
// n = 1, every entry written otherwise; no allocation; the diagonal of the
// five matrices is never read.
#include "evaluator_inputs.h"
#include "host_stub.h"
#include "host/exports.h"

using namespace fuzz;

static Vec gradient(const SphgradInput& in, const Vec* M)
{
    auto pn = arg(in.n), pp = arg(in.p);
    Vec grad(prod(in.n, in.p) + std::max(in.n, 0));
    stub::reset();
    sphgrad(grad.data(), in.X.data(), in.s.data(), M[0].data(), M[1].data(),
            M[2].data(), M[3].data(), M[4].data(), pn.get(), pp.get());
    checkNoAllocation("sphgrad");
    stub::reset();
    return grad;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader r(data, size);
    const SphgradInput in = SphgradInput::read(r);
    const int n = in.n;

    const Vec grad = gradient(in, in.M);
    checkAll("grad", grad, n >= 1);
    if (n == 1)
        for (std::size_t e = 0; e < grad.size(); e++)
            if (!sameBits(grad[e], 0.0))
                fail("sphgrad for n = 1: grad[%zu] = %a", e, grad[e]);

    const double other[5] = {NAN, -1.0, 1e300, -0.0, 7.5};
    Vec M[5] = {Vec(0), Vec(0), Vec(0), Vec(0), Vec(0)};
    for (int m = 0; m < 5; m++)
        M[m] = otherDiagonal(in.M[m], n, other[m]);
    if (!gradient(in, M).sameBitsAs(grad))
        fail("sphgrad reads the diagonal of its matrices");
    return 0;
}
