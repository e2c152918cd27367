## Plain-R versions of the engine's placement, cross dissimilarities and
## table stress, with the engine's signatures and results: correct but slow
## (the placement runs optim() four times per object). The landmark route
## (landmarks.R) calls only these names.

## Places m new objects, each on its own, against L fixed shapes (X, size):
## each row's box or sphere minimises its stress
## sum_j w_j ((l_j - dL_j)^2 + (u_j - dU_j)^2) by BFGS over the centre and
## the square roots of the size, from the starts of predict.imds(). Returns
## list(conf, size, stress, norm), one row (or element) per new object.
enginePlace <- function(shape, X, size, lower, upper, weights = NULL)
{
    sphere <- identical(shape, "sphere")
    X <- unname(as.matrix(X))
    size <- if (sphere) as.double(size) else unname(as.matrix(size))
    p <- ncol(X)
    m <- nrow(lower)
    W <- if (is.null(weights)) matrix(1, m, ncol(lower)) else weights
    f <- if (sphere) newSphereStress else newBoxStress
    k <- if (sphere) 1L else p
    conf <- matrix(0, m, p)
    sz <- matrix(0, m, k)
    stress <- norm <- numeric(m)
    for (i in seq_len(m)) {
        w <- W[i, ]
        on <- w > 0
        l <- ifelse(on, lower[i, ], 0)
        u <- ifelse(on, upper[i, ], 0)
        half <- ((u - l) / 2)[on]
        s0 <- if (sphere) mean(half - size[on])
              else mean(half / meanL1Norm(p) - rowMeans(size)[on])
        s0 <- max(s0, 0.01 * mean(half), 1e-3 * mean(u[on]), 1e-10)
        root0 <- rep(sqrt(s0), k)
        best <- NULL
        for (c0 in predictStarts(X[on, , drop = FALSE], l[on], u[on])) {
            o <- stats::optim(c(c0, root0), f,
                              function(v, ...) f(v, ..., grad = TRUE),
                              X, size, l, u, w, method = "BFGS",
                              control = list(maxit = 2000, reltol = 1e-16))
            if (is.null(best) || o$value < best$value)
                best <- o
        }
        conf[i, ] <- best$par[seq_len(p)]
        sz[i, ] <- best$par[p + seq_len(k)]^2
        stress[i] <- best$value
        norm[i] <- sum(w * (l^2 + u^2))
    }
    list(conf = conf, size = if (sphere) sz[, 1L] else sz, stress = stress,
         norm = norm)
}

## Box dissimilarities of the rows of (centreA, halfA) to the rows of
## (centreB, halfB), no missing values: list(lower = m x k, upper = m x k).
engineCrossDiss <- function(centreA, halfA, centreB, halfB)
    crossBoxDistances(unname(as.matrix(centreA)), unname(as.matrix(halfA)),
                      unname(as.matrix(centreB)), unname(as.matrix(halfB)))

## c(raw, norm): the interval stress of a configuration (conf, size) and its
## normalisation over the pairs i < j (pairs = NULL, in blocks of rows) or
## over the rows of the k x 2 matrix `pairs`, the dissimilarities computed
## from the table (centre, half) as idiss() computes them; every weight 1.
engineTableStress <- function(shape, conf, size, centre, half, pairs = NULL)
{
    sphere <- identical(shape, "sphere")
    conf <- unname(as.matrix(conf))
    size <- if (sphere) as.double(size) else unname(as.matrix(size))
    centre <- unname(as.matrix(centre))
    half <- unname(as.matrix(half))
    terms <- function(i, j) {
        d <- pairBoxDistances(centre[i, , drop = FALSE], half[i, , drop = FALSE],
                              centre[j, , drop = FALSE], half[j, , drop = FALSE])
        m <- if (sphere) {
                 e <- sqrt(rowSums((conf[i, , drop = FALSE] -
                                    conf[j, , drop = FALSE])^2))
                 list(lower = pmax(e - size[i] - size[j], 0),
                      upper = e + size[i] + size[j])
             } else pairBoxDistances(conf[i, , drop = FALSE],
                                     size[i, , drop = FALSE],
                                     conf[j, , drop = FALSE],
                                     size[j, , drop = FALSE])
        c(raw = sum((d$lower - m$lower)^2 + (d$upper - m$upper)^2),
          norm = sum(d$lower^2 + d$upper^2))
    }
    if (!is.null(pairs))
        return(terms(pairs[, 1L], pairs[, 2L]))
    n <- nrow(conf)
    total <- c(raw = 0, norm = 0)
    ## rows in blocks of about 10^6 pairs each
    i0 <- 1L
    while (i0 < n) {
        i1 <- i0
        count <- n - i0
        while (i1 + 1L < n && count + (n - i1 - 1L) <= 1e6) {
            i1 <- i1 + 1L
            count <- count + n - i1
        }
        rows <- i0:i1
        i <- rep(rows, n - rows)
        j <- unlist(lapply(rows, function(r) seq.int(r + 1L, n)))
        total <- total + terms(i, j)
        i0 <- i1 + 1L
    }
    total
}

## The smallest and largest distances between the boxes (C1[k, ], H1[k, ])
## and (C2[k, ], H2[k, ]), pair k by pair k.
pairBoxDistances <- function(C1, H1, C2, H2)
{
    sumL <- sumU <- numeric(nrow(C1))
    for (k in seq_len(ncol(C1))) {
        a <- abs(C1[, k] - C2[, k])
        w <- H1[, k] + H2[, k]
        sumL <- sumL + pmax(a - w, 0)^2
        sumU <- sumU + (a + w)^2
    }
    list(lower = sqrt(sumL), upper = sqrt(sumU))
}
