# Bad inputs to every exported function: each call must stop with a message
# that starts with the name of the argument at fault, before any native call.
# Successful calls must leave the caller's objects as they were.

api_fixture <- function() {
    set.seed(7)
    conf <- matrix(stats::rnorm(12), 6, 2)
    hw <- matrix(stats::runif(12, 0, 0.3), 6, 2)
    d <- box_dist(conf, hw)
    list(conf = conf, hw = hw, L = d$lower, U = d$upper,
         lo = matrix(c(1, 2, 4, 0, 1, 3), 3, 2),
         hi = matrix(c(2, 3, 5, 1, 2, 4), 3, 2))
}

with_entry <- function(m, i, j, value) {
    m[i, j] <- value
    m
}

test_that("every exported function names the bad argument", {
    fx <- api_fixture()
    L <- fx$L
    U <- fx$U
    conf <- fx$conf
    hw <- fx$hw
    r <- rowMeans(hw)
    big <- 2 * max(U)
    fit <- imds(L, U, method = "bfgs", itmax = 5)
    one <- matrix(1, 6, 6)
    sym_entry <- function(m, i, j, value) with_entry(with_entry(m, i, j, value), j, i, value)
    # two groups of objects with no pair of positive weight between them
    apart <- one
    apart[1:2, 3:6] <- apart[3:6, 1:2] <- 0
    tab <- data.frame(a = 1:3, b = 2:4, c = 3:5, d = 4:6)
    # an object whose every dissimilarity is missing
    isolated <- L
    isolated[1, -1] <- isolated[-1, 1] <- NA
    cases <- list(
        # imds: dissimilarities
        list("lower", imds, list("a", U)),
        list("lower", imds, list(L[, -1], U)),
        list("lower", imds, list(with_entry(L, 1, 2, 0.5), U)),
        list("lower", imds, list(with_entry(L, 2, 3, -1), with_entry(U, 2, 3, -1))),
        list("lower", imds, list(with_entry(L, 2, 3, NaN), U)),
        list("lower", imds, list(with_entry(L, 2, 3, NA), U)),
        list("upper", imds, list(L, with_entry(with_entry(U, 2, 3, Inf), 3, 2, Inf))),
        list("lower", imds, list(with_entry(with_entry(L, 1, 2, big), 2, 1, big), U)),
        list("lower", imds, list(L[1, 1, drop = FALSE], U[1, 1, drop = FALSE])),
        list("upper", imds, list(L, NULL)),
        list("upper", imds, list(L, U[-1, -1])),
        list("upper", imds, list(idiss(fx$lo, fx$hi), U)),
        list("upper", imds, list(L * 0, U * 0)),
        # imds: weights
        list("weights", imds, list(L, U, weights = -one)),
        list("weights", imds, list(L, U, weights = with_entry(one, 1, 2, 2))),
        list("weights", imds, list(L, U, weights = one[-1, -1])),
        list("weights", imds, list(L, U, weights = one * 0)),
        list("weights", imds, list(L, U, weights = sym_entry(one, 1, 2, NA))),
        list("weights", imds, list(L, U, weights = sym_entry(one, 1, 2, Inf))),
        list("weights", imds, list(L, U, weights = "a")),
        list("weights", imds, list(L, U, weights = apart)),
        list("lower", imds, list(isolated, U)),
        list("method", imds, list(L, U, weights = sym_entry(one, 1, 2, 0.5),
                                  method = "majorization")),
        # imds: controls
        list("ndim", imds, list(L, U, ndim = 0)),
        list("ndim", imds, list(L, U, ndim = 6)),
        list("ndim", imds, list(L, U, ndim = 1.5)),
        list("ndim", imds, list(L, U, ndim = "2")),
        list("itmax", imds, list(L, U, itmax = 0)),
        list("itmax", imds, list(L, U, itmax = 10.5)),
        list("itmax", imds, list(L, U, itmax = .Machine$integer.max)),
        list("itmax", imds, list(L, U, itmax = NA)),
        list("eps", imds, list(L, U, eps = -1e-6)),
        list("eps", imds, list(L, U, eps = Inf)),
        list("eps", imds, list(L, U, eps = c(1, 2))),
        list("nstart", imds, list(L, U, nstart = 0)),
        list("print_every", imds, list(L, U, print_every = 0)),
        list("print_every", imds, list(L, U, print_every = 2.5)),
        list("relax", imds, list(L, U, relax = NA)),
        list("relax", imds, list(L, U, relax = 1)),
        list("rescale", imds, list(L, U, rescale = "yes")),
        list("verbose", imds, list(L, U, verbose = c(TRUE, FALSE))),
        list("model", imds, list(L, U, model = "cube")),
        list("method", imds, list(L, U, method = "newton")),
        # imds: starts
        list("init", imds, list(L, U, init = "classical")),
        list("init", imds, list(L, U, init = list(conf = conf))),
        list("init$conf", imds, list(L, U, init = list(conf = conf[-1, ], halfwidth = hw))),
        list("init$conf", imds, list(L, U, init = list(conf = cbind(conf, 1), halfwidth = hw))),
        list("init$halfwidth", imds, list(L, U, init = list(conf = conf, halfwidth = hw[, 1]))),
        list("init$halfwidth", imds, list(L, U, init = list(conf = conf, halfwidth = -hw))),
        list("init$radius", imds, list(L, U, model = "sphere", init = list(conf = conf, radius = r[-1]))),
        list("init$radius", imds, list(L, U, model = "sphere", init = list(conf = conf, radius = c(NA, r[-1])))),
        list("init", imds, list(L, U, init = "data")),
        list("init", imds, list(L, U, init = c("torgerson", "random"))),
        list("init", imds, list(L, U, init = 1)),
        list("nstart", imds, list(L, U, nstart = 2.5)),
        list("upper", imds, list(with_entry(with_entry(L, 1, 2, 1e-200), 2, 1, 1e-200),
                                 with_entry(with_entry(U, 1, 2, 1e200), 2, 1, 1e200))),
        # idiss
        list("lower", idiss, list(fx$lo)),
        list("lower", idiss, list(cbind(fx$lo, fx$hi)[, 1:3])),
        list("lower", idiss, list(fx$hi, fx$lo)),
        list("lower", idiss, list(with_entry(fx$lo, 1, 1, -Inf), fx$hi)),
        list("lower", idiss, list(fx$lo[1, , drop = FALSE], fx$hi[1, , drop = FALSE])),
        list("lower", idiss, list(data.frame(a = "x", b = "y"))),
        list("upper", idiss, list(fx$lo, fx$hi[, 1, drop = FALSE])),
        list("upper", idiss, list(fx$lo, with_entry(fx$hi, 2, 2, Inf))),
        list("scale", idiss, list(fx$lo, fx$hi, scale = "mad")),
        list("lower", idiss, list(tab)),
        list("lower_cols", idiss, list(tab, lower_cols = "zz", upper_cols = "b")),
        list("lower_cols", idiss, list(tab, lower_cols = NA, upper_cols = "b")),
        list("lower_cols", idiss, list(tab, lower_cols = 5, upper_cols = 2)),
        list("lower_cols", idiss, list(tab, lower_cols = c("a", "a"), upper_cols = c("b", "c"))),
        list("upper_cols", idiss, list(tab, lower_cols = "a")),
        list("upper_cols", idiss, list(tab, lower_cols = "a", upper_cols = "a")),
        list("lower", idiss, list(data.frame(a_min = c(1, 2, 3), a_max = c(2, 1, 4)))),
        list("lower", idiss, list(data.frame(a_lo = c(1, 2, 3), a_hi = c(2, Inf, 4)))),
        list("lower", idiss, list(data.frame(a.min = c("1", "2"), a.max = c("2", "3")))),
        list("lower", idiss, list(matrix(2, 3, 2), matrix(2, 3, 2))),
        list("lower", idiss, list(structure(data.frame(a = 1:3),
                                            class = c("symbolic_tbl", "data.frame")))),
        list("lower", idiss, list(structure(
            list(a = structure(complex(real = c(1, -Inf, 2), imaginary = c(2, 3, 3)),
                               class = "symbolic_interval")),
            row.names = c(NA, -3L), class = c("symbolic_tbl", "data.frame")))),
        list("dims", plot, list(quiet_fit(imds(L, U, itmax = 5)), type = "bubble", dims = c(1, 3))),
        # evaluators
        list("conf", box_dist, list(conf[1, , drop = FALSE], hw[1, , drop = FALSE])),
        list("conf", box_dist, list(as.character(conf), hw)),
        list("conf", box_dist, list(with_entry(conf, 1, 1, Inf), hw)),
        list("halfwidth", box_dist, list(conf, hw[-1, ])),
        list("halfwidth", box_dist, list(conf, -hw)),
        list("lower", box_stress, list(conf, hw, L[-1, -1], U[-1, -1])),
        list("lower", box_stress, list(conf, hw, U, L)),
        list("upper", box_stress, list(conf, hw, L)),
        list("halfwidth_root", box_grad, list(conf, hw[, 1], L, U)),
        list("halfwidth_root", box_grad, list(conf, with_entry(hw, 1, 1, NaN), L, U)),
        list("radius", sphere_dist, list(conf, r[-1])),
        list("radius", sphere_dist, list(conf, -r)),
        list("radius", sphere_stress, list(conf, c(r[-1], Inf), L, U)),
        list("lower", sphere_stress, list(conf, r, with_entry(L, 1, 2, 0.5), U)),
        list("radius_root", sphere_grad, list(conf, hw, L, U)),
        list("conf", sphere_grad, list(list(1, 2), r, L, U)),
        # judging a fit
        list("X", procrustes_align, list(as.character(conf), conf)),
        list("X", procrustes_align, list(conf[1, , drop = FALSE], conf[1, , drop = FALSE])),
        list("Y", procrustes_align, list(conf, conf[-1, ])),
        list("Y", procrustes_align, list(conf, with_entry(conf, 1, 1, NA))),
        list("scale", procrustes_align, list(conf, conf, scale = NA)),
        list("fit", imds_permtest, list(list(conf = conf))),
        list("nrep", imds_permtest, list(fit, nrep = 0)),
        list("nrep", imds_permtest, list(fit, nrep = 2.5)),
        list("verbose", imds_permtest, list(fit, nrep = 1, verbose = "no")),
        list("...", imds_permtest, list(fit, 1, FALSE, 1, 3)),
        list("nstart", imds_permtest, list(fit, nrep = 1, nstart = 0)),
        list("nstart", imds_permtest, list(fit, nrep = 1, nstart = "all")),
        list("...", imds_permtest, list(fit, nrep = 1, ndim = 3)),
        list("...", imds_permtest, list(fit, nrep = 1, weights = L)),
        list("itmax", imds_permtest, list(fit, nrep = 1, itmax = 0)),
        list("nstart", imds_randomstress, list(5, nrep = 1, nstart = 1.5)),
        list("...", imds_randomstress, list(5, nrep = 1, lower = L)),
        list("n", imds_randomstress, list(2)),
        list("n", imds_randomstress, list(NA)),
        list("ndim", imds_randomstress, list(5, ndim = 5)),
        list("model", imds_randomstress, list(5, model = "cube")),
        list("nrep", imds_randomstress, list(5, nrep = -1)),
        list("d", imds_scree, list(L)),
        list("lower", imds_scree, list(list(lower = U, upper = L))),
        list("ndim", imds_scree, list(list(lower = L, upper = U), ndim = 0:2)),
        list("ndim", imds_scree, list(list(lower = L, upper = U), ndim = 6)),
        list("ndim", imds_scree, list(list(lower = L, upper = U), ndim = c(1, 1))),
        list("ndim", imds_scree, list(list(lower = L, upper = U), ndim = "2")),
        list("model", imds_scree, list(list(lower = L, upper = U), model = "cube")),
        list("...", imds_scree, list(list(lower = L, upper = U), ndim = 1, model = "box", FALSE, 3)),
        list("...", imds_scree, list(list(lower = L, upper = U), ndim = 1, lower = L)),
        list("fit", imds_jackknife, list(L)),
        list("fit", imds_jackknife, list(quiet_fit(imds(L[1:3, 1:3], U[1:3, 1:3], itmax = 5)))),
        list("verbose", imds_jackknife, list(fit, verbose = NA)),
        list("nstart", imds_jackknife, list(fit, nstart = -1)),
        list("...", imds_jackknife, list(fit, model = "sphere")),
        list("lower", predict, list(fit, L[1, -1], U[1, ])),
        list("lower", predict, list(fit, -L[1:2, ], U[1:2, ])),
        list("lower", predict, list(fit, "a", U[1, ])),
        list("lower", predict, list(fit, U[1, ] + 1, U[1, ])),
        list("upper", predict, list(fit, L[1:2, ], U[1, ])),
        list("upper", predict, list(fit, L[1, ], with_entry(U[1:2, ], 1, 1, Inf))),
        list("object", Tavrex:::predict.imds, list(list(), L[1, ], U[1, ])),
        list("lower", predict, list(fit)),
        list("upper", predict, list(fit, L[1, ])),
        list("lower", predict, list(fit, rep(NA_real_, 6), U[1, ])),
        list("weights", predict, list(fit, L[1, ], U[1, ], weights = -one[1, ])),
        list("weights", predict, list(fit, L[1, ], U[1, ], weights = one[1, -1])),
        list("weights", predict, list(fit, L[1, ], U[1, ], weights = one[1, ] * 0)),
        list("weights", predict, list(fit, L[1, ], U[1, ], weights = c(NA, one[1, -1]))),
        list("newdata", predict, list(fit, newdata = fx$lo)),
        list("newdata", predict, list(fit, L[1, ], U[1, ], newdata = fx$lo))
    )
    methods <- c("auto", "majorization", "bfgs", "lbfgs")
    for (case in cases) {
        arg <- gsub("$", "\\$", case[[1]], fixed = TRUE)
        # every fitting method checks the same arguments first
        each <- if (identical(case[[2]], imds) && is.null(case[[3]]$method))
                    lapply(methods, function(m) c(case[[3]], method = m))
                else list(case[[3]])
        for (args in each)
            expect_error(suppressMessages(do.call(case[[2]], args)),
                         paste0("^'", arg, "' "),
                         info = paste(case[[1]], deparse(args)[1]))
    }
})

test_that("the object limit and count checks name their argument", {
    expect_error(Tavrex:::checkNobj(46341L, "lower"), "^'lower' .*46340")
    expect_silent(Tavrex:::checkNobj(46340L, "lower"))
    expect_identical(Tavrex:::checkCount(.Machine$integer.max - 1, "itmax", 1L,
                                         .Machine$integer.max - 1L),
                     .Machine$integer.max - 1L)
})

test_that("fits and evaluators leave the caller's objects untouched", {
    fx <- api_fixture()
    keep <- fx
    start <- list(conf = fx$conf, halfwidth = fx$hw)
    keepStart <- start
    imds(fx$L, fx$U, init = start, itmax = 5)
    imds(fx$L, fx$U, method = "bfgs", init = start, itmax = 5)
    imds(fx$L, fx$U, model = "sphere", itmax = 5)
    box_grad(fx$conf, sqrt(fx$hw), fx$L, fx$U)
    sphere_grad(fx$conf, rowMeans(fx$hw), fx$L, fx$U)
    box_stress(fx$conf, fx$hw, fx$L, fx$U)
    expect_identical(fx, keep)
    expect_identical(start, keepStart)
})

test_that("dist objects, idiss objects and matrices give the same fit", {
    fx <- api_fixture()
    m <- imds(fx$L, fx$U, itmax = 20)
    d <- imds(stats::as.dist(fx$L), stats::as.dist(fx$U), itmax = 20)
    i <- imds(structure(list(lower = fx$L, upper = fx$U), class = "idiss"),
              itmax = 20)
    expect_identical(unname(d$conf), unname(m$conf))
    expect_identical(i$conf, m$conf)
    expect_identical(d$history, m$history)
    # only the upper triangle is read: a lower triangle that differs by
    # rounding is replaced, not an error
    L2 <- fx$L
    L2[2, 1] <- L2[2, 1] * (1 + 1e-15)
    expect_identical(imds(L2, fx$U, itmax = 20)$conf, m$conf)
})
