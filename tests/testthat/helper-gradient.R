## Central differences of a scalar function f at v, one coordinate at a
## time (step h): the check of every analytic gradient.
central_diff <- function(f, v, h = 1e-6)
    vapply(seq_along(v), function(k) {
        e <- replace(numeric(length(v)), k, h)
        (f(v + e) - f(v - e)) / (2 * h)
    }, numeric(1))
