# imds_refine(): every object of a landmark fit moved together by L-BFGS on
# the stress over every pair of its interval table, the dissimilarities
# formed pair by pair from the table.

## An interval table of n rows near a plane in q variables, as idiss()
## reads it.
refine_table <- function(n, q = 3, seed = 1) {
    set.seed(seed)
    x <- matrix(rnorm(2 * n), n, 2) %*% matrix(rnorm(2 * q), 2, q)
    h <- matrix(runif(n * q, 0.05, 0.4), n, q)
    tab <- cbind(x - h, x + h)
    rownames(tab) <- paste0("r", seq_len(n))
    quiet_fit(idiss(tab, lower_cols = seq_len(q), upper_cols = q + seq_len(q)))
}

## The raw stress and its norm over every pair, from the n x n matrices and
## the distances of the package's routines.
dense_stress <- function(model, conf, size, d) {
    m <- if (model == "box") box_dist(conf, size) else sphere_dist(conf, size)
    up <- upper.tri(d$lower)
    c(raw = sum((d$lower[up] - m$lower[up])^2 + (d$upper[up] - m$upper[up])^2),
      norm = sum(d$lower[up]^2 + d$upper[up]^2))
}

test_that("the stress over the pairs of the table is the dense stress, its gradient central differences", {
    d <- refine_table(70)
    L <- as.matrix(d, "lower")
    U <- as.matrix(d, "upper")
    set.seed(4)
    for (model in c("box", "sphere")) {
        n <- 70
        X <- matrix(rnorm(2 * n), n, 2)
        S <- if (model == "box") matrix(runif(2 * n, 0, 0.3), n, 2)
             else runif(n, 0, 0.3)
        g <- Tavrex:::engineTableGradient(model, X, S, d$centre, d$halfwidth)
        s <- dense_stress(model, X, S, list(lower = L, upper = U))
        expect_equal(g$stress, s[["raw"]], tolerance = 1e-12)
        expect_equal(g$norm, s[["norm"]], tolerance = 1e-12)
        # the same bits as the stress the landmark route reports
        t <- Tavrex:::engineTableStress(model, X, S, d$centre, d$halfwidth)
        expect_identical(g$stress, t[["raw"]])
        expect_identical(g$norm, t[["norm"]])
        expect_equal(sum(g$share), 2 * g$stress, tolerance = 1e-12)
        # the gradient as the columns of R hold the configuration
        f <- function(v) {
            Xv <- matrix(v[seq_len(2 * n)], n, 2)
            Sv <- if (model == "box") matrix(v[-seq_len(2 * n)], n, 2)
                  else v[-seq_len(2 * n)]
            Tavrex:::engineTableStress(model, Xv, Sv, d$centre, d$halfwidth)[["raw"]]
        }
        v <- c(X, S)
        k <- c(1:3, 2 * n - 1, 2 * n + 1:2, length(v))
        num <- vapply(k, function(e) {
            h <- replace(numeric(length(v)), e, 1e-6)
            (f(v + h) - f(v - h)) / 2e-6
        }, numeric(1))
        expect_equal(c(g$conf, g$size)[k], num, tolerance = 1e-6)
    }
})

test_that("refinement lowers the stress of a placed configuration, recomputed over every pair", {
    d <- refine_table(90)
    L <- as.matrix(d, "lower")
    U <- as.matrix(d, "upper")
    for (model in c("box", "sphere")) {
        set.seed(5)
        fit <- quiet_fit(imds(d, model = model, landmarks = 15))
        sizeName <- if (model == "box") "halfwidth" else "radius"
        ref <- imds_refine(fit, maxit = 10)
        expect_lt(ref$stress.norm, fit$stress.norm)
        expect_identical(ref$refined$stress.before, fit$stress.norm)
        expect_lte(ref$refined$iterations, 10L)
        expect_gte(ref$refined$evaluations, ref$refined$iterations)
        # the stress that the fit reports is that of its configuration
        s <- dense_stress(model, ref$conf, ref[[sizeName]], list(lower = L, upper = U))
        expect_equal(ref$stress.raw, s[["raw"]], tolerance = 1e-10)
        expect_equal(ref$stress.norm, s[["raw"]] / s[["norm"]], tolerance = 1e-10)
        expect_equal(ref$stress, sqrt(ref$stress.norm))
        expect_equal(sum(ref$spp), 100)
        expect_equal(unname(colMeans(ref$conf)), c(0, 0), tolerance = 1e-12)
        expect_true(all(ref[[sizeName]] >= 0))
        expect_identical(dimnames(ref$conf), dimnames(fit$conf))
        expect_equal(fitted(ref)$lower,
                     if (model == "box") box_dist(ref$conf, ref$halfwidth)$lower
                     else sphere_dist(ref$conf, ref$radius)$lower,
                     tolerance = 1e-12, ignore_attr = TRUE)
        # more iterations go lower still; none leaves the configuration
        expect_lte(imds_refine(fit, maxit = 30)$stress.norm, ref$stress.norm)
        zero <- imds_refine(fit, maxit = 0)
        expect_identical(zero$refined$iterations, 0L)
        expect_equal(zero$conf, fit$conf, tolerance = 1e-14)
        expect_equal(zero$stress.norm, fit$stress.norm, tolerance = 1e-12)
    }
})

test_that("a refined fit is the same on any number of threads, and its stress the same beyond the dense size", {
    d <- refine_table(150)
    set.seed(6)
    fit <- quiet_fit(imds(d, landmarks = 20))
    one <- withr::with_options(list(Tavrex.threads = 1L), imds_refine(fit, 8))
    three <- withr::with_options(list(Tavrex.threads = 3L), imds_refine(fit, 8))
    expect_identical(one$conf, three$conf)
    expect_identical(one$halfwidth, three$halfwidth)
    expect_identical(one$stress.norm, three$stress.norm)
    # past the size where the fit holds its distances: the stress and each
    # object's share from the engine's last pass
    sparse <- fit
    sparse$lowerDist <- sparse$upperDist <- NULL
    far <- imds_refine(sparse, 8)
    expect_identical(far$conf, one$conf)
    expect_null(far$lowerDist)
    expect_equal(far$stress.norm, one$stress.norm, tolerance = 1e-12)
    expect_equal(far$stress.raw, one$stress.raw, tolerance = 1e-12)
    expect_equal(far$spp, one$spp, tolerance = 1e-10)
})

test_that("print says the fit was refined; verbose gives the stress before and after", {
    d <- refine_table(60)
    set.seed(7)
    fit <- quiet_fit(imds(d, landmarks = 12))
    out <- capture.output(ref <- imds_refine(fit, maxit = 3, tol = 0, verbose = TRUE))
    expect_identical(out, sprintf(
        "refined: 3 iteration(s), %d pass(es) over the pairs; normalized stress %s -> %s",
        ref$refined$evaluations, format(fit$stress.norm, digits = 4),
        format(ref$stress.norm, digits = 4)))
    expect_true(sprintf("Refined: 3 iteration(s) over every pair (normalized stress %s before)",
                        format(fit$stress.norm, digits = 4)) %in% capture.output(print(ref)))
    expect_false(any(grepl("^Refined", capture.output(print(fit)))))
})

test_that("imds_refine() refuses what it cannot refine, naming the argument", {
    d <- refine_table(40)
    set.seed(8)
    fit <- quiet_fit(imds(d, landmarks = 10))
    full <- quiet_fit(imds(d, landmarks = FALSE, nstart = 1))
    lo <- as.matrix(d, "lower")
    lo[2, 5] <- lo[5, 2] <- NA
    m <- quiet_fit(imds(lo, as.matrix(d, "upper"), landmarks = 10))
    cases <- list(
        list(full, 10, 1e-6, "'fit' must be a fit of imds\\(\\) on landmarks"),
        list(list(a = 1), 10, 1e-6, "'fit' must be a fit of imds\\(\\) on landmarks"),
        list(m, 10, 1e-6, "'fit' must be a fit of an interval table .* or of matrices without missing"),
        list(fit, -1, 1e-6, "'maxit' must be at least 0"),
        list(fit, 2.5, 1e-6, "'maxit' must be a whole number"),
        list(fit, NA, 1e-6, "'maxit' must be a single finite number"),
        list(fit, "10", 1e-6, "'maxit' must be a single finite number"),
        list(fit, c(1, 2), 1e-6, "'maxit' must be a single finite number"),
        list(fit, 10, -1, "'tol' must be non-negative"),
        list(fit, 10, NA, "'tol' must be a single finite number"))
    for (k in cases)
        expect_error(imds_refine(k[[1]], maxit = k[[2]], tol = k[[3]]), k[[4]])
    expect_error(imds_refine(fit, verbose = NA), "'verbose' must be TRUE or FALSE")
})

test_that("a landmark fit of matrices is refined by the fit's own L-BFGS-B over the matrices", {
    d <- refine_table(80)
    L <- as.matrix(d, "lower")
    U <- as.matrix(d, "upper")
    set.seed(9)
    W <- matrix(runif(80 * 80, 0.5, 1.5), 80, 80)
    W <- (W + t(W)) / 2
    for (model in c("box", "sphere")) {
        set.seed(10)
        fit <- quiet_fit(imds(L, U, model = model, landmarks = 15, weights = W))
        ref <- imds_refine(fit, maxit = 10)
        expect_lt(ref$stress.norm, fit$stress.norm)
        expect_identical(ref$refined$stress.before, fit$stress.norm)
        expect_lte(ref$refined$iterations, 10L)
        expect_lt(ref$refined$iterations, ref$refined$evaluations)
        # the weighted stress of the refined configuration over every pair,
        # with the weights as the fit holds them (normalized)
        Wf <- fit$weights
        expect_identical(ref$weights, Wf)
        sizeName <- if (model == "box") "halfwidth" else "radius"
        m <- if (model == "box") box_dist(ref$conf, ref$halfwidth)
             else sphere_dist(ref$conf, ref$radius)
        up <- upper.tri(L)
        raw <- sum(Wf[up] * ((L[up] - m$lower[up])^2 + (U[up] - m$upper[up])^2))
        expect_equal(ref$stress.raw, raw, tolerance = 1e-8)
        expect_equal(ref$stress.norm, raw / sum(Wf[up] * (L[up]^2 + U[up]^2)),
                     tolerance = 1e-8)
        expect_identical(ref$landmarks, fit$landmarks)
        expect_true(all(ref[[sizeName]] >= 0))
        expect_identical(imds_refine(fit, maxit = 0)$conf, fit$conf)
    }
})

test_that("the passes computed as groups of pairs from the rows each needs, in any number of sets, give the same bits", {
    # 800 objects: 13 blocks of 64 rows in 12 groups. The evaluation that
    # sends the sets to workers, here mapped by lapply() in this process;
    # the engine adds the groups in group order as in its own pass.
    d <- refine_table(800, q = 4)
    n <- 800
    set.seed(12)
    X <- matrix(rnorm(2 * n), n, 2)
    for (model in c("box", "sphere")) {
        S <- if (model == "box") matrix(runif(2 * n, 0, 0.3), n, 2)
             else runif(n, 0, 0.3)
        code <- Tavrex:::shape(model)$code
        C <- unname(d$centre)
        H <- unname(d$halfwidth)
        refine <- function(evaluate)
            .Call(Tavrex:::C_tavrex_refine$address, code, X, S, C, H,
                  list(maxit = 4L, tol = 0, memory = 10L), 2L, evaluate, NULL)
        whole <- refine(NULL)
        expect_identical(whole$iterations, 4L)
        sets <- integer()
        for (K in c(1L, 2L, 5L, 12L, 20L)) {
            ev <- Tavrex:::refineRemote(code, C, H, n, map = function(x, f) {
                sets <<- c(sets, length(x))
                lapply(x, f)
            }, workers = K)
            expect_identical(refine(ev), whole, label = paste(model, K, "sets"))
            # each set holds the rows from its first group's on, no more
            rows <- vapply(environment(ev)$jobs, function(j) nrow(j$centre), 0)
            first <- .Call(Tavrex:::C_tavrex_refine_layout$address, 800L)
            starts <- vapply(environment(ev)$jobs, `[[`, 0L, "from")
            expect_identical(rows, n - first[starts + 1L])
        }
        expect_identical(unique(sets), c(1L, 2L, 5L, 12L))
    }
})
