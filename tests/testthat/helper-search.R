## Interval table of 12 groups of 5 observations of 30 variables driven by
## three factors with group effects (minimum and maximum within each group).
factor_table <- function(seed)
{
    set.seed(seed)
    L <- matrix(stats::rnorm(90), 30)
    g <- rep(1:12, each = 5)
    mu <- matrix(stats::rnorm(36), 12)
    x <- (mu[g, ] + 0.6 * matrix(stats::rnorm(180), 60)) %*% t(L) +
        0.3 * matrix(stats::rnorm(1800), 60)
    quiet_idiss(apply(x, 2, function(v) tapply(v, g, min)),
          apply(x, 2, function(v) tapply(v, g, max)))
}


# idiss() of tables without names says once that it pairs their columns by
# position: expected here, and silenced.
quiet_idiss <- function(...)
    withCallingHandlers(idiss(...), tavrex_idiss_message = function(m)
        invokeRestart("muffleMessage"))
