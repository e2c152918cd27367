# The memory a fit will need is estimated before it starts; a fit the
# machine cannot hold stops at once, naming what it needs and what there is.

memory_case <- function(n = 40) {
    set.seed(1)
    box_dist(matrix(rnorm(2 * n), n), matrix(runif(2 * n, 0, 0.2), n))
}

test_that("a fit larger than the memory limit stops before it starts", {
    d <- memory_case()
    withr::local_options(Tavrex.memory_limit = 1e5)
    # 40 boxes in 2 dimensions: classical scaling forms 6 n^2 doubles, the
    # result 2 n^2, and 64 doubles per parameter (160 of them) cover the
    # starts and the engine: 8 (9600 + 3200 + 10240) = 184320 bytes
    seen <- new.env()
    seen$started <- FALSE
    suppressMessages(trace("autoStarts", where = asNamespace("Tavrex"),
                           print = FALSE, tracer = bquote(
                               assign("started", TRUE, envir = .(seen)))))
    on.exit(suppressMessages(untrace("autoStarts",
                                     where = asNamespace("Tavrex"))),
            add = TRUE)
    err <- expect_error(imds(d$lower, d$upper), class = "tavrex_memory_error")
    expect_false(seen$started)
    expect_identical(conditionMessage(err), paste(
        "a fit of 40 objects needs about 184.3 kB of memory beyond its data",
        "and 100 kB are available: fit on landmarks (landmarks = TRUE: nothing",
        "n x n is formed), fit fewer objects, or free memory (set",
        "options(Tavrex.memory_limit = <bytes>) if more can be given)"))
    # majorization of spheres with two starts: 17 n^2 for a solver call and
    # 2 n^2 kept by each start, 2 n^2 for the result, 64 per parameter
    # (120): 8 (33600 + 3200 + 7680) = 355840 bytes; the default method
    # needs 8 (9600 + 3200 + 7680) = 163840 and is named as the way out
    withr::local_options(Tavrex.memory_limit = 2e5)
    expect_error(imds(d$lower, d$upper, model = "sphere",
                      method = "majorization", nstart = 2),
                 "needs about 355.8 kB .* 200 kB are available: use method = \"auto\" \\(about 163.8 kB\\)",
                 class = "tavrex_memory_error")
    expect_identical(Tavrex:::fitMemory(1e4, 2, "auto", "box"),
                     8 * (2e8 + 64 * 4e4))
})

test_that("nested and several-source fits are refused alike", {
    d <- memory_case(30)
    withr::local_options(Tavrex.memory_limit = 1e4)
    h <- hdiss(list(0.5 * d$lower, 0.4 * d$lower), list(d$upper, 1.2 * d$upper))
    expect_error(imds(h), "a fit of 30 objects needs about",
                 class = "tavrex_memory_error")
    expect_error(imds(list(d, d)), "a fit of 30 objects needs about",
                 class = "tavrex_memory_error")
})

test_that("a limit the fit stays under changes nothing", {
    d <- memory_case(20)
    plain <- imds(d$lower, d$upper, model = "sphere")
    withr::local_options(Tavrex.memory_limit = 1e9)
    limited <- imds(d$lower, d$upper, model = "sphere")
    plain$call <- limited$call <- NULL
    expect_identical(limited, plain)
    withr::local_options(Tavrex.memory_limit = Inf)
    expect_s3_class(imds(d$lower, d$upper, nstart = 1), "imds")
})

test_that("the limit must be a positive number of bytes", {
    d <- memory_case(10)
    for (bad in list("1 GB", -1, 0, NA_real_, c(1e9, 2e9)))
        withr::with_options(list(Tavrex.memory_limit = bad),
            expect_error(imds(d$lower, d$upper),
                         "'options(Tavrex.memory_limit)' must be a positive number of bytes",
                         fixed = TRUE))
    # without the option: what the system reports, where it does
    withr::local_options(Tavrex.memory_limit = NULL)
    avail <- Tavrex:::memoryAvailable()
    if (file.exists("/proc/meminfo"))
        expect_gt(avail, 0)
    else expect_identical(avail, NA_real_)
})
