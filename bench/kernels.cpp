// Benchmark-only entry point: a routine that does nothing. Called through .C
// with an evaluator's own arguments, it measures what the call itself costs
// (the copies .C makes of every argument, in and out) apart from the work.
//
// Compiled into bench/build/bench.so; never part of the package library.
extern "C" void benchNoop(void*, void*, void*, void*, void*, void*, void*,
                          void*, void*, void*)
{
}
