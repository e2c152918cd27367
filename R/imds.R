#' Multidimensional scaling of interval dissimilarities
#'
#' Represents objects whose pairwise dissimilarities are intervals as boxes or
#' as spheres in a low-dimensional space, fitted so that the smallest and the
#' largest distances between the shapes match the lower and the upper
#' dissimilarities in the least-squares sense.
#'
#' @param lower,upper lower and upper dissimilarities: symmetric non-negative
#'   matrices or `"dist"` objects of the same size with `lower <= upper`; or,
#'   as `lower` with `upper = NULL`, one `"idiss"` object (from [idiss()]) or
#'   a list with elements `lower` and `upper` (such as the result of
#'   [box_dist()]); or one `"hdiss"` object (from [hdiss()]) of nested
#'   levels, fitted by nested shapes (see [imds_nested]); or a list of
#'   sources (see [imds_sources-methods]).
#'   When both matrices name their objects, those of `upper` are matched to
#'   those of `lower` by name, in any order (a name without its match is an
#'   error listing both sides).
#'   Only the pairs \eqn{i < j} are used; the diagonal is ignored. `NA`
#'   marks a missing dissimilarity (see Details). Duplicated object names
#'   (the row names) are made unique with [make.unique()], with a message.
#' @param ndim number of dimensions, at least 1 and less than the number of
#'   objects.
#' @param model `"box"` (a centre and one half-width per dimension for each
#'   object) or `"sphere"` (a centre and a radius).
#' @param method `"auto"` (the default: several starts fitted by
#'   `"lbfgs"`, see Details), `"majorization"` (the iterative majorization
#'   algorithm of the model), `"bfgs"` ([stats::optim()] with `method =
#'   "BFGS"` on the centres and the square roots of the sizes, with analytic
#'   gradients) or `"lbfgs"` (the same with `method = "L-BFGS-B"`, which
#'   keeps a few vectors in place of a dense Hessian and scales to thousands
#'   of objects).
#' @param weights `NULL` (every pair weighs 1) or non-negative pair weights:
#'   a symmetric `n x n` matrix or a `"dist"` object, not all zero; when both
#'   the weights and the dissimilarities name their objects, matched by name
#'   (a name without its match is an error listing both sides), otherwise
#'   taken in the order of the objects. Each
#'   pair's two terms of the stress are multiplied by its weight; a pair of
#'   weight zero takes no part in the fit. Not for `"majorization"`.
#' @param init starting configuration: `NULL` (the default: the starts of
#'   the strategy for `"auto"`, `"torgerson"` for the other methods),
#'   `"torgerson"` (classical scaling, see Details), `"random"`, `"data"`
#'   (the boxes of the interval data; `lower` must be an `"idiss"` object),
#'   `"sphere"` (for boxes: the centres of a sphere fit), or a list with
#'   elements `conf` (an `n x ndim` matrix of centres) and `radius` (length
#'   `n`, spheres) or `halfwidth` (`n x ndim`, boxes), in the units of the
#'   data.
#' @param nstart number of starts. For the methods other than `"auto"`, or
#'   with a configuration of your own as `init`, the first start uses `init`
#'   and the others are random (default 1). For `"auto"`, the total number
#'   of starts of the strategy (default: by the number of objects, see
#'   Details); a named `init` (`"torgerson"`, `"data"`, `"random"`,
#'   `"sphere"`) is then the strategy's first start, and the fit ends no
#'   higher than the default's. The best fit (lowest stress) is returned.
#'   Any whole number up to `.Machine$integer.max` is taken: the random
#'   starts are drawn as they are fitted (see Details).
#' @param relax `TRUE` to double every majorization step (over-relaxation),
#'   which usually converges in fewer iterations. Majorization only.
#' @param rescale `TRUE` to rescale the configuration by its least-squares
#'   factor after every majorization step. Majorization only.
#' @param itmax maximum number of iterations.
#' @param eps convergence criterion on the normalized stress (see Value):
#'   majorization stops when one iteration lowers it by less than `eps`; for
#'   `"bfgs"` it is the relative tolerance `reltol` of [stats::optim()], for
#'   `"lbfgs"` and `"auto"` the relative reduction `factr` (in units of the
#'   machine epsilon) of L-BFGS-B.
#' @param verbose `TRUE` to print the progress of the fit, in the same
#'   format for every method and always as the normalized stress (see
#'   Value), with seven significant digits (`sprintf("%.6e")`): for
#'   `"majorization"`, `"bfgs"` and `"lbfgs"`, a line naming each start
#'   (`start 2 of 5 (random)`), its stress at the start and every
#'   `print_every` steps, and how it ended
#'   (`converged after 153 iterations: normalized stress 3.560117e-04`); for
#'   `"auto"`, one line per start saying how it ended, and beyond 200
#'   objects the progress of the run that finishes the best start. With
#'   several starts a last line names the start returned and its stress
#'   (`best: start 3 of 5 (torgerson), normalized stress 3.560117e-04`).
#'   Majorization counts iterations, the quasi-Newton methods evaluations of
#'   the gradient (as in `history`). Starts fitted one by one (those of
#'   every method but `"auto"` up to 100 objects, whose starts are fitted
#'   together) are also steps of the progress signalled through
#'   \pkg{progressr}, shown only when asked for (see the section Progress
#'   of [Tavrex-package]).
#' @param print_every with `verbose = TRUE`, the stress is printed every
#'   `print_every` iterations (evaluations for the quasi-Newton methods),
#'   counted from the start of the fit.
#' @param constraint for a list of sources only (see [imds_sources-methods]):
#'   `"indscal"` (one weight per source and dimension; the default for
#'   boxes), `"isotropic"` (one weight per source; the default for
#'   spheres) or `"identity"` (every weight 1: one configuration for all
#'   sources).
#' @param landmarks for one matrix of intervals: `NULL` (the default: every
#'   object fitted jointly up to 5000 objects, the landmark route beyond),
#'   `TRUE` (the landmark route with 2 x 10^7 / n landmarks, between 1000
#'   and 2000, or half the objects when fewer), a number of landmarks, the
#'   landmarks' indices or labels,
#'   or `FALSE` (every object fitted jointly at any size). See Details.
#'
#' @details The interval stress of a configuration is \deqn{\sigma =
#'   \sum_{i<j} (\delta^L_{ij} - d^L_{ij})^2 + (\delta^U_{ij} -
#'   d^U_{ij})^2,}{sigma = sum_{i<j} (lower_ij - dmin_ij)^2 + (upper_ij -
#'   dmax_ij)^2,} where \eqn{d^L_{ij}}{dmin_ij} and \eqn{d^U_{ij}}{dmax_ij} are
#'   the smallest and largest Euclidean distances between the shapes of
#'   objects \eqn{i} and \eqn{j} (see [box_dist()]).
#'
#'   **Weights and missing dissimilarities.** With pair weights
#'   \eqn{w_{ij}} the stress is \eqn{\sum_{i<j} w_{ij} ((\delta^L_{ij} -
#'   d^L_{ij})^2 + (\delta^U_{ij} - d^U_{ij})^2)}{sum_{i<j} w_ij ((lower_ij -
#'   dmin_ij)^2 + (upper_ij - dmax_ij)^2)}, and the normalized stress, the
#'   stress per point and the standard scale (see Units) are weighted alike.
#'   The weights are first divided by their mean over the pairs of positive
#'   weight, so multiplying all of them by a constant changes nothing, not
#'   even the raw stress (up to rounding); weights all equal are no weights.
#'   A pair with a missing (`NA` or `NaN`) lower or upper dissimilarity has
#'   weight zero, with a message counting the missing pairs (those with both
#'   bounds missing and those with one): a pair is one term of the model,
#'   and one known bound alone is not used. Pairs of weight zero take no part
#'   in the stress, its normalisation, the standard scale or the starts, and
#'   have `NA` residuals. When the pairs of positive weight split the objects
#'   into groups with no such pair between them, the groups have no joint
#'   configuration and the fit stops with an error giving the groups' sizes
#'   and first objects. The majorization solvers take no weights: with
#'   weights or missing pairs use `"auto"`, `"lbfgs"` or `"bfgs"`.
#'
#'   **Units.** The fit does not depend on the units of the data: both
#'   matrices are divided by the root mean square of the dissimilarities
#'   above the diagonal (returned as `scale`), fitted there, and the centres,
#'   sizes and distances multiplied back. The raw stress and the history are
#'   in the data's units; the normalized stress, which the console lines of
#'   `verbose = TRUE` show, is the same in any units.
#'
#'   **The default strategy, `method = "auto"`.** The starts are, in this
#'   order: the data's own boxes when `lower` is an `"idiss"` object (with
#'   no more interval variables than `ndim` an exact fit of the box model;
#'   with more, the boxes' shadows on the principal axes of the midpoints
#'   and, for boxes, on those axes turned by varimax and by 10, 20, ..., 80
#'   degrees in the plane of the first two, and in three or more dimensions
#'   by 40 random turns), the Torgerson start, for boxes the configuration
#'   of a sphere fit, then random starts: 30 up to 50 objects, 20 up to 100,
#'   10 up to 200, 4 up to 500 and none beyond. The random starts come from
#'   the strategy's own seeded stream: the default fit is the same at every
#'   call, with or without a parallel plan, and the caller's random numbers
#'   are left as they were. Up to 200 objects the starts, and the search
#'   below, run in one call into the package's evaluation engine, without a
#'   return to R between evaluations or fits: each start is fitted by
#'   limited-memory BFGS (10 pairs kept, backtracking line search) over the
#'   centres and the square roots of the sizes, to a relative decrease of
#'   1e-7 per iteration, and the winner is then fitted on to `eps`. A fit
#'   whose normalized stress falls below 1e-12 is exact: it ends the fit at
#'   once (the starts after it are not fitted, and `starts` shows them with
#'   `NA`). Beyond 200 objects every start runs 30 iterations of L-BFGS-B and
#'   the best is finished. A box fit of 1000 objects in two dimensions takes
#'   about 0.7 seconds on two cores, of 3000 about 4 and of 10 000 about 50
#'   (`bench/strategy.md` and `bench/engine.md` in the sources); the stress
#'   and its gradient run on several threads (see [imds_threads()]).
#'
#'   **The search.** Up to 100 objects the strategy then searches the
#'   funnels of the starts' minima, the lowest first (the moves from one
#'   minimum stay in its funnel, and the lowest stress is often reached from
#'   the second to the fifth lowest minimum). A move is the origin's best
#'   configuration with every centre shifted a little (by 2% to 40% of the
#'   configuration's spread) and the sizes shaken, with its collapsed sizes
#'   (below 5% of the mean) grown again, or with the places of a few objects
#'   exchanged; for boxes also with the centres turned in the plane of two
#'   axes, the half-widths of two axes exchanged for every box, or a few
#'   boxes turned a quarter turn. Each move is fitted over the square roots
#'   of the sizes and again over the sizes themselves bounded below by zero
#'   (a size at zero keeps the gradient of the size itself and can grow
#'   again, where the gradient with respect to its root vanishes), and a
#'   lower minimum is adopted at once. After 5 rounds of moves that lower
#'   the stress by less than 0.01% the search goes on from the next lowest
#'   distinct minimum. It stops once its best has been reached from three
#'   starts (by their own fits or by the search of their funnels), at an
#'   exact fit, or when its budget is spent: `1e8 / (1000 + p n (n - 1) /
#'   2)` evaluations of the stress for `n` objects in `p` dimensions, fewer
#'   for larger problems so that the work takes about the same time at every
#'   size. The moves are drawn from the strategy's own stream. When the
#'   moves lowered the stress, `starts` ends with a row `"search"`. The
#'   starts and the moves are fitted two at a time on two threads by
#'   default, or on the number of threads set (see [imds_threads()]): the
#'   fit is the same bit for bit on any number.
#'
#'   **More starts.** The starts come in stages of the default's number of
#'   starts, each fitted and searched as above with its own budget, and the
#'   starts of `nstart = k` are the first `k` of those of any larger
#'   `nstart`. Nothing a stage does depends on the stages after it: the fit
#'   with `nstart` a multiple of the default's number (twice it, as the
#'   confidence message advises) begins with the default fit, and never ends
#'   higher.
#'
#'   **Confidence.** `confidence` counts the starts from which the lowest
#'   stress was reached, by their own fit or by the search of their funnel
#'   (within a relative 1e-4, the resolution of the fits compared), with the
#'   number of starts fitted and of moves searched, and says whether the fit
#'   is exact. When the lowest stress was reached from one start only, and
#'   the fit is not exact, the default strategy says so with a message of
#'   class `"tavrex_confidence_message"` that suggests twice the starts
#'   (silence it with [suppressMessages()]); on the panels in `bench/`
#'   (`tables.md`) the default fit ended within 1% of the lowest stress known
#'   on 38 of the 39 problems whose best was reached from two starts or more
#'   (the other 2% above it), and on 13 of the 21 reached from one. Beyond
#'   200 objects only the best start is fitted to the end, and no message is
#'   given.
#'
#'   **Starts.** The Torgerson start places the centres by classical scaling
#'   ([stats::cmdscale()], by subspace iteration beyond 500 objects) of the
#'   midpoint dissimilarities \eqn{(\delta^L + \delta^U)/2}. A pair of
#'   weight zero takes there the length of the shortest path between its
#'   objects through the pairs of positive weight (beyond 500 objects, paths
#'   through fewer of them, evenly spaced, at the cost of 500): on exact
#'   configurations of 30 objects with 10\% to 50\% of the pairs missing,
#'   this start had 4 to 20 times less stress than the mean midpoint in
#'   their place. The sizes below are weighted least-squares solutions over
#'   the pairs of positive weight. For two separated spheres \eqn{d^U - d^L = 2(r_i + r_j)}, so the starting radii solve
#'   \eqn{r_i + r_j = (\delta^U_{ij} - \delta^L_{ij})/2} in the least-squares
#'   sense (raised to a small positive floor). For boxes the same values are
#'   divided by the mean \eqn{L_1} norm of a random unit direction in `ndim`
#'   dimensions (1 in one dimension, \eqn{4/\pi} in two), since two boxes far
#'   apart along the unit direction \eqn{e} with equal half-widths in every
#'   dimension have \eqn{d^U - d^L \approx 2(h_i + h_j)|e|_1}{dmax - dmin ~ 2
#'   (h_i + h_j) |e|_1}. Random starts draw normal centres, scaled to the size
#'   of the dissimilarities, and uniform sizes around the same level; with
#'   `init = "random"` or `nstart > 1` for the other methods they come from
#'   R's random number generator (use [set.seed()] for reproducible fits).
#'
#'   With several starts, the starts run in parallel through
#'   \pkg{future.apply} when that package is installed and a parallel plan
#'   has been chosen with [future::plan()]; otherwise one after another. The
#'   random starts are
#'   drawn in the calling process, 10 000 at a time (in whole stages of the
#'   strategy), each chunk just before it is fitted, so the result does not
#'   depend on the plan and the memory does not grow with `nstart`. Beyond
#'   10 000 starts only the best fit and the table of starts are kept
#'   (`startconf` is `NULL`), each chunk of the strategy's starts is fitted
#'   and searched as a batch of its own (the moves' stream going on from
#'   chunk to chunk, an exact fit ending the run), and a line after each
#'   chunk says how many starts were fitted (with `verbose = TRUE`, and
#'   every five seconds in interactive sessions).
#'
#'   A start of your own whose centres are all equal along a dimension (all
#'   zero, say) is a stationary point that is no minimum: no centre can move
#'   along that dimension. Such dimensions are spread by normal draws of
#'   0.01 times the root mean square of the dissimilarities, from a stream of
#'   the package's own, with a message of class `"tavrex_start_message"`.
#'
#'   **Orientation.** The stress does not change when the configuration is
#'   moved, nor (spheres) turned or reflected, nor (boxes) when its axes are
#'   permuted or reflected, so the configuration returned is put in one
#'   frame, the same whatever the units, the threads or the plan: centred;
#'   spheres on the principal axes of their centres, by decreasing variance;
#'   boxes (whose distances depend on the axes) keep their axes, ordered by
#'   decreasing variance of the centres, the half-widths (and the weights
#'   per dimension of several sources) with them; each axis reflected so that
#'   the sum of the cubed coordinates of the centres is positive (when it is
#'   nearly zero, a relative 1e-8, so that the coordinate of largest
#'   magnitude, the first such object's, is positive).
#'
#'   **Majorization.** Over-relaxation reached the final stress in about half
#'   the iterations of plain majorization for both models; rescaling after
#'   every step made no consistent difference, so it is off. Box
#'   majorization creeps along plateaus and needs thousands of iterations,
#'   hence `itmax = 10000`. When two centres nearly coincide the box update
#'   can move the whole configuration along a dimension, which costs digits;
#'   long fits therefore run in chunks of 100 iterations, moved back to the
#'   origin between them (the history, the iteration count and the console
#'   lines are those of one run).
#'
#'   **Failures.** A fit never hands back a result worse than its start: a
#'   method that ends with a non-finite stress, or above the stress of its
#'   start, returns the start with `converged = FALSE` and a warning of class
#'   `"tavrex_fit_warning"`. With several starts, a start whose decomposition
#'   or quasi-Newton run fails is left out (with the same warning class) and
#'   the others are kept; when every start fails, or with a single start, a
#'   failed singular value decomposition stops with an error of class
#'   `"tavrex_svd_error"` and a failed quasi-Newton run (`optim()` stopping
#'   on a non-finite stress) with one of class `"tavrex_optim_error"`.
#'   A failed workspace allocation stops with an error of class
#'   `"tavrex_memory_error"`, and a user interrupt is signalled as an
#'   `"interrupt"` condition with the message `"interrupted"`.
#'
#'   **Memory and interrupts.** Before it starts, a fit estimates the memory
#'   it will still need (the copies of the dissimilarities it makes, the
#'   solvers' workspace, each start's distances and the result's matrices:
#'   about `16 n^2` bytes for the default method, ten times that for
#'   `"majorization"`) and stops with an error of class
#'   `"tavrex_memory_error"` giving the figure needed and the figure
#'   available when the machine cannot give it. The memory available is the
#'   option `Tavrex.memory_limit` (in bytes; `Inf` for no check) when set,
#'   else what the system reports as available (`MemAvailable` in
#'   `/proc/meminfo`), else unchecked. Every method answers an interrupt
#'   within about a second at any size: one iteration of `"majorization"`
#'   is `ndim` singular value decompositions of an `n x n` matrix, which
#'   nothing can interrupt (seconds each at `n = 1000`), so from 200 objects
#'   on, on Unix, each call of its solver runs in a forked copy of the R
#'   process that an interrupt kills (`options(Tavrex.fork = FALSE)` keeps
#'   it in the session); the results are the same bit for bit.
#'
#'   **Nested levels and several sources.** An `"hdiss"` object of nested
#'   levels is fitted by nested shapes, one centre and K nested sizes per
#'   object (see [imds_nested] for the model, the arguments it takes and its
#'   result, of class `c("imds_nested", "imds")`), and a list of sources by
#'   one common configuration that each source sees stretched by its own
#'   weights (see [imds_sources-methods], class `c("imds_sources",
#'   "imds")`). Both are fitted as above: the same strategy and search, the
#'   same paths beyond 100 and 200 objects, the same handling of failed
#'   starts, the same verbose lines and confidence; the judging tools take
#'   them as they take an interval fit.
#'
#'   **Landmarks.** Past a few thousand objects the two `n x n` matrices
#'   and a joint fit cost memory and time that grow with `n^2`. The landmark
#'   route fits `L` objects drawn at random with R's generator (use
#'   [set.seed()] for the same landmarks; drawn at random rather than spread
#'   out by max-min, which puts them on the edge of the cloud and did worse)
#'   by the method chosen on their `L x L` dissimilarities, then places
#'   every other object on its own against the landmarks' fitted shapes, as
#'   [predict.imds()] does. From an interval table ([idiss()] of more than
#'   5000 objects keeps the table, not the matrices) nothing `n x n` is
#'   formed: the dissimilarities of each chunk of objects to the landmarks
#'   are computed from the table. The chunks (of 1000 objects) are sent to
#'   the workers of a [future::plan()] other than sequential through
#'   \pkg{future.apply} (`plan(multisession)` on one machine,
#'   `plan(cluster, workers = c("host1", "host2"))` over ssh,
#'   \pkg{future.mirai}, or a job scheduler through \pkg{future.batchtools});
#'   each object's place depends on its own data only, so the result is the
#'   same bit for bit under any plan. Progress is reported through
#'   \pkg{progressr} when installed (see [progressr::handlers()]). The stress
#'   of the result is over every pair: from the matrices, or from the table
#'   up to 10^8 pairs, beyond which it is estimated from 10^6 pairs drawn at
#'   random, with its standard error (`stress.estimate`; printed as
#'   `about 0.00078 +/- 0.00001 from 10^6 pairs`, with a plus-minus sign). The stress per point is
#'   then each object's stress against the landmarks, as a share. Beyond
#'   2000 objects the result holds no `n x n` matrix: [fitted()] and
#'   [residuals()] form them when asked, when they fit in memory. The
#'   result says which objects were landmarks (`landmarks`).
#'
#' @return An object of class `"imds"`, a list with
#'   \item{conf}{the `n x ndim` matrix of centres, rows named by the objects,
#'     in the canonical orientation (see Details): centred at the origin.}
#'   \item{radius, halfwidth}{the radii (`model = "sphere"`, a named vector) or
#'     the `n x ndim` matrix of half-widths (`model = "box"`).}
#'   \item{lowerDist, upperDist}{the fitted smallest and largest distances
#'     (`n x n`).}
#'   \item{lowerDiss, upperDiss}{the dissimilarities fitted (`n x n`), `NA`
#'     for the pairs of weight zero.}
#'   \item{stress}{Stress-1, the square root of `stress.norm`: the figure
#'     \pkg{smacof} reports as `stress`.}
#'   \item{stress.raw}{the raw interval stress \eqn{\sigma}, in squared units
#'     of the data.}
#'   \item{stress.norm}{the normalized stress, \eqn{\sigma} divided by
#'     \eqn{\sum_{i<j} (\delta^L_{ij})^2 + (\delta^U_{ij})^2} (each pair
#'     times its weight).}
#'   \item{spp}{stress per point: each object's share of the stress in
#'     percent (half of each pair's term goes to each of its objects; equal
#'     shares when the stress is zero).}
#'   \item{history}{the raw stress along the best fit's own path, at every
#'     iteration (for `"lbfgs"` and `"auto"`, at every evaluation of
#'     L-BFGS-B), the starting value first: the fit of its start (or of the
#'     search's move that found it) and, for the strategy, its fit on at
#'     full tolerance.}
#'   \item{niter, converged}{the number of iterations (evaluations for
#'     `"lbfgs"` and `"auto"`) of that path, `length(history) - 1`, and
#'     whether its convergence criterion was met before `itmax`.}
#'   \item{evaluations}{the evaluations of the stress (iterations for
#'     `"majorization"`) of the whole fit: every start's fit, the fits that
#'     made starts (the boxes' sphere start) and the search's moves, each
#'     fit counting its start's own evaluation.}
#'   \item{model, method}{as given.}
#'   \item{nstart}{the number of starts (the row `"search"` of `starts` is
#'     not one).}
#'   \item{starts}{a data frame with one row per start: `start`, `init`
#'     (`"data"`, `"data-varimax"`, `"data-turned"`, `"torgerson"`,
#'     `"sphere"`, `"random"`, `"user"` or `"search"`), `stress` (Stress-1,
#'     as the fit's; `NA` for a failed start), `stress.raw`, `niter`,
#'     `converged` and `stress.norm`.}
#'   \item{startconf}{with several starts, a list of each start's fitted
#'     centres, turned and moved onto `conf` by [procrustes_align()] so that
#'     the local minima can be compared; `NULL` for a failed start.}
#'   \item{confidence}{a list: `nbest`, the number of starts from which the
#'     lowest stress was reached (within `tol` relative), of `nstart` starts
#'     fitted, with `nmove` moves of the search; `exact`, whether the
#'     normalized stress is below 1e-12 (see Details).}
#'   \item{search}{for the default strategy up to 200 objects, what its
#'     search did: `rounds`, `moves`, `evaluations` of the stress (the
#'     starts' and the moves'), and `origins` (as `confidence$nbest`).}
#'   \item{scale}{the factor the data were divided by for fitting.}
#'   \item{weights}{`NULL` when every pair weighs 1; otherwise the `n x n`
#'     pair weights used, divided by their mean over the pairs of positive
#'     weight, zero for the missing pairs.}
#'   \item{settings}{the settings of the fit (`method`, `init` when given by
#'     name, `nstart`, `relax`, `rescale`, `itmax`, `eps`), with which the
#'     judging tools refit.}
#'   \item{data}{the `"idiss"` object fitted, when `lower` was one, else
#'     `NULL`: [predict.imds()] places new rows of interval data with its
#'     boxes and divisors (`units`).}
#'   \item{call, nobj, ndim}{the call, the number of objects and of
#'     dimensions.}
#'   \item{landmarks, stress.estimate}{on the landmark route only: the
#'     landmarks' indices (named by the objects), and `NULL` for a stress
#'     computed over every pair or, for an estimate, a list of `pairs` (the
#'     number drawn), `se` (the standard error of `stress.norm`) and `se1`
#'     (that of `stress`). `history`, `niter`, `converged`, `starts` and
#'     `confidence` are those of the landmarks' fit, and `lowerDist`,
#'     `upperDist`, `lowerDiss` and `upperDiss` `NULL` beyond 2000
#'     objects.}
#'
#' @references T. Denoeux and M. Masson (2000). Multidimensional scaling of
#'   interval-valued dissimilarity data. *Pattern Recognition Letters*, 21,
#'   83--92.
#'
#'   P. J. F. Groenen, S. Winsberg, O. Rodriguez and E. Diday (2006). I-Scal:
#'   Multidimensional scaling of interval dissimilarities. *Computational
#'   Statistics and Data Analysis*, 51, 360--378.
#'
#'   P. J. F. Groenen and S. Winsberg (2006). Multidimensional scaling of
#'   interval dissimilarities: three-way symbolic MDS. In *Data Science and
#'   Classification*, Springer.
#'
#'   J. de Leeuw and P. Mair (2009). Multidimensional scaling using
#'   majorization: SMACOF in R. *Journal of Statistical Software*, 31(3).
#'
#' @seealso [idiss()] for dissimilarities of interval-valued data,
#'   [hdiss()] for nested levels,
#'   [plot.imds()], [summary.imds()], [box_dist()] and the other evaluators.
#'
#' @examples
#' set.seed(2)
#' conf <- matrix(rnorm(16), 8, 2)
#' d <- box_dist(conf, matrix(runif(16, 0, 0.4), 8, 2))
#' fit <- imds(d$lower, d$upper, model = "box")
#' fit
#' summary(fit)
#' head(fit$starts)
#'
#' # spheres, majorization, three starts, with the progress of each
#' fit2 <- imds(d$lower, d$upper, model = "sphere", method = "majorization",
#'              nstart = 3, verbose = TRUE, print_every = 50)
#' fit2$starts
#'
#' # interval data: the oils, starting from the data's own boxes
#' imds(idiss(oils), model = "box")
#'
#' # missing dissimilarities, and weights that halve the pairs of object 1
#' L <- d$lower
#' U <- d$upper
#' L[2, 3] <- L[3, 2] <- U[2, 3] <- U[3, 2] <- NA
#' W <- matrix(1, 8, 8)
#' W[1, ] <- W[, 1] <- 0.5
#' fitw <- imds(L, U, weights = W, method = "lbfgs")
#' fitw$stress.norm
#' residuals(fitw)$lower[1:3, 1:3]
#' @export
imds <- function(lower, upper = NULL, ndim = 2, model = c("box", "sphere"),
                 method = c("auto", "majorization", "bfgs", "lbfgs"),
                 weights = NULL, init = NULL, nstart = NULL, relax = TRUE,
                 rescale = FALSE, itmax = 10000, eps = 1e-10, verbose = FALSE,
                 print_every = 100, constraint = NULL, landmarks = NULL)
{
    call <- match.call()
    several <- inherits(lower, "hdiss") || is.null(upper) && isSourceList(lower)
    if (several && !is.null(landmarks) && !isFALSE(landmarks))
        argError("landmarks", "applies to one matrix of intervals (boxes or ",
                 "spheres), not to nested levels or several sources")
    lm <- if (!several) {
              labels <- dataLabels(lower, upper)
              if (is.character(landmarks) && is.null(labels))
                  argError("landmarks", "gives labels but the objects have ",
                           "no names: give their indices")
              checkLandmarks(landmarks, dataCount(lower, upper), labels,
                             checkCount(ndim, "ndim", 1L))
          }
    if (!is.null(lm))
        return(landmarkFit(lm, lower, upper, ndim, model, method, weights,
                           init, nstart, relax, rescale, itmax, eps, verbose,
                           print_every, call))
    fitModel(modelFor(lower, upper, ndim, model, method, weights, init,
                      nstart, relax, rescale, itmax, eps, verbose,
                      print_every, constraint), call)
}

## The model of imds()'s arguments (see model.R): nested levels for an
## "hdiss" object, several sources for a list of them, else intervals.
modelFor <- function(lower, upper, ndim, model, method, weights, init, nstart,
                     relax, rescale, itmax, eps, verbose, print_every,
                     constraint)
{
    if (inherits(lower, "hdiss")) {
        if (!is.null(constraint))
            argError("constraint", "applies to a list of sources only")
        return(nestedModel(lower, upper, ndim, model, method, weights, init,
                           nstart, itmax, eps, verbose, print_every))
    }
    model <- checkChoice(model, c("box", "sphere"), "model")
    method <- checkChoice(method, c("auto", "majorization", "bfgs", "lbfgs"),
                          "method")
    if (is.null(upper) && isSourceList(lower)) {
        if (method != "auto")
            argError("method", "must be \"auto\" for a list of sources")
        return(sourcesModel(lower, ndim, model, constraint, weights, init,
                            nstart, itmax, eps, verbose, print_every))
    }
    if (!is.null(constraint))
        argError("constraint", "applies to a list of sources only")
    intervalModel(lower, upper, ndim, model, method, weights, init, nstart,
                  relax, rescale, itmax, eps, verbose, print_every)
}
