## imds(nstart = 8) one start after another against two workers through
## future (plan(multisession, workers = 2)). The workers are started and
## have loaded Tavrex before the clock runs; both runs draw the same starts.
source("common.R")
has_imds <- exists("imds", envir = asNamespace("Tavrex"), inherits = FALSE)
if (!has_imds || !requireNamespace("future", quietly = TRUE) ||
    !requireNamespace("future.apply", quietly = TRUE)) {
    save_result(data.frame(note = "imds(nstart=) or future.apply missing"), "parallel")
    quit(save = "no")
}
quick <- nzchar(Sys.getenv("TAVREX_BENCH_QUICK"))

n <- if (quick) 60 else 80
prob <- interval_problem(n, 2, "box", seed = 5)
run <- function() {
    set.seed(42)
    imds(prob$lowerDiss, prob$upperDiss, ndim = 2, model = "box",
         nstart = 8, eps = 1e-6)
}

future::plan(future::sequential)
t_seq <- elapsed(fit_seq <- run())

future::plan(future::multisession, workers = 2)
invisible(future.apply::future_lapply(1:2, function(i) {
    suppressMessages(library(Tavrex))
    Sys.getpid()
}))
t_par <- elapsed(fit_par <- run())
future::plan(future::sequential)

res <- data.frame(model = "box", n = n, nstart = 8,
                  sequential_s = t_seq, parallel_s = t_par,
                  speedup = t_seq / t_par,
                  same_fit = identical(fit_seq$starts$stress, fit_par$starts$stress),
                  iterations = paste(fit_seq$starts$niter, collapse = " "))
print(res)
save_result(res, "parallel")
