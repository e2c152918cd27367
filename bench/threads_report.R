## threads.md from threads.rds (threads.R): each fit's CPU and elapsed
## seconds on 1 and 2 threads (and the baseline's on 1), the ratio of
## elapsed to CPU on 2 threads, and whether its bits were kept.
## Usage: Rscript threads_report.R [threads.rds [threads.md]]
args <- commandArgs(trailingOnly = TRUE)
r <- readRDS(if (length(args) >= 1L) args[1L] else "threads.rds")
out <- if (length(args) >= 2L) args[2L] else "threads.md"
f <- r$fits
configs <- unique(f$config)
wide <- do.call(rbind, lapply(split(f, factor(f$name, unique(f$name))),
    function(d) {
        row <- data.frame(name = d$name[1L], n = d$n[1L])
        for (cfg in configs) {
            x <- d[d$config == cfg, ]
            row[[paste(cfg, "cpu")]] <- x$cpu
            row[[paste(cfg, "elapsed")]] <- x$elapsed
        }
        base <- grepl("^baseline", d$config)
        row$identical <- all(d$identical[!base])
        row$baseSame <- if (any(base)) all(d$identical[base]) else NA
        row
    }))
two <- wide[["2 threads elapsed"]] / wide[["2 threads cpu"]]
fmt <- function(x) formatC(x, format = "f", digits = 2)
big <- wide[["1 thread cpu"]] > 0.2
lines <- c(
    "# The default fits on 1 and 2 threads",
    "",
    "Made by `make -C bench threads` (`threads.R`, then `threads_report.R`).",
    paste("CPU (every thread's) and elapsed seconds of each default fit, each",
          "configuration in a child R of its own, one after another for each",
          "problem;", if (any(grepl("^baseline", configs)))
          sprintf("`baseline` is another version (`TAVREX_BASELINE`: %s), on the threads named;",
                  if (is.null(r$baseline) || is.na(r$baseline)) "the version before the pool" else r$baseline),
          "`identical`: the fit object (but its call) the same on every",
          "configuration of this version, bit for bit.",
          "`2 threads` is the default: no option, no `TAVREX_NUM_THREADS`",
          sprintf("(the batch's threads: %s).", paste(unique(
              f$batch[f$config == "2 threads"]), collapse = ", ")),
          if (!is.null(r$affinity)) sprintf("Cores allowed: %s.", r$affinity)),
    "",
    paste0("| problem | n | ", paste(sprintf("%s cpu | %s elapsed", configs,
                                                configs), collapse = " | "),
           " | 2 threads: elapsed / cpu | identical |"),
    paste0("|---|---:|", strrep("---:|", 2 * length(configs) + 1), "---|"))
for (i in seq_len(nrow(wide))) {
    cells <- unlist(lapply(configs, function(cfg)
        c(fmt(wide[[paste(cfg, "cpu")]][i]), fmt(wide[[paste(cfg, "elapsed")]][i]))))
    lines <- c(lines, sprintf("| %s | %d | %s | %s | %s |", wide$name[i],
                              wide$n[i], paste(cells, collapse = " | "),
                              fmt(two[i]), if (wide$identical[i]) "yes" else "**no**"))
}
tot <- function(cfg, what, sel = TRUE) sum(wide[[paste(cfg, what)]][sel])
lines <- c(lines, "",
    sprintf("Over all %d fits: 1 thread %s s CPU, %s s elapsed; 2 threads %s s CPU, %s s elapsed (elapsed / CPU %s).",
            nrow(wide), fmt(tot("1 thread", "cpu")), fmt(tot("1 thread", "elapsed")),
            fmt(tot("2 threads", "cpu")), fmt(tot("2 threads", "elapsed")),
            fmt(tot("2 threads", "elapsed") / tot("2 threads", "cpu"))),
    sprintf("The %d fits over 0.2 s of CPU on 1 thread: 2 threads' elapsed / CPU %s over all of them, from %s to %s; elapsed on 2 threads / elapsed on 1: %s.",
            sum(big), fmt(tot("2 threads", "elapsed", big) / tot("2 threads", "cpu", big)),
            fmt(min(two[big])), fmt(max(two[big])),
            fmt(tot("2 threads", "elapsed", big) / tot("1 thread", "elapsed", big))),
    if (any(grepl("^baseline", configs))) {
        b <- grep("^baseline", configs, value = TRUE)[1L]
        c(sprintf("%s: %s s CPU, %s s elapsed.", sub("^b", "B", b),
                  fmt(tot(b, "cpu")), fmt(tot(b, "elapsed"))),
          sprintf("The %d fits over 0.2 s of CPU on 1 thread: the baseline's elapsed / CPU %s, its elapsed / this version's on 2 threads %s.",
                  sum(big), fmt(tot(b, "elapsed", big) / tot(b, "cpu", big)),
                  fmt(tot(b, "elapsed", big) / tot("2 threads", "elapsed", big))),
          sprintf("The baseline's fit identical to this version's on %d of the %d problems.",
                  sum(wide$baseSame), nrow(wide)))
    },
    sprintf("Every fit identical on every configuration: %s.",
            if (all(wide$identical)) "yes" else "**no**"),
    sprintf("Load average (1, 5, 15 min) at the start of the fits: %s; at the end: %s.",
            paste(strsplit(r$load[["start"]], " ")[[1]][1:3], collapse = " "),
            paste(strsplit(r$load[["end"]], " ")[[1]][1:3], collapse = " ")))
writeLines(lines, out)
