## One solver call for the instruction profile: Rscript profile.R model n p iter
## (run under callgrind with collection switched on inside the solver only).
source("common.R")
a <- commandArgs(TRUE)
prob <- interval_problem(as.integer(a[2]), as.integer(a[3]), a[1], seed = 1)
invisible(capture.output(solve_native(prob, as.integer(a[4]))))
