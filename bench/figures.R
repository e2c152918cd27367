## Are the README's measured figures those of the latest runs? In README.md
## every measured figure stands in a block that names the results file it
## comes from and the command that makes that file:
##
##   <!-- figures from bench/engine.md, made by `make -C bench engine` -->
##   ...
##   <!-- end of figures -->
##
## Every number in the block (outside code) must stand in the named file,
## as a whole number: a run that changes a figure leaves the README's one
## behind, and this check names it. Run from the package root:
##   Rscript bench/figures.R [README.md]
## (the last step of `make -C bench`; tests/testthat/test-readme-offcran.R
## runs it too). Exits 1 when a figure is stale or a file is missing.

## The figure blocks of a markdown file: list of (file, command, line, text).
figure_blocks <- function(path) {
    lines <- readLines(path, warn = FALSE)
    open <- grep("^<!-- figures from \\S+, made by .* -->$", lines)
    close <- grep("^<!-- end of figures -->$", lines)
    lapply(open, function(o) {
        e <- close[close > o][1L]
        if (is.na(e))
            stop(path, ":", o, ": a figure block without its end", call. = FALSE)
        list(file = sub("^<!-- figures from (\\S+), made by .*$", "\\1", lines[o]),
             command = sub("^.*, made by (.*) -->$", "\\1", lines[o]),
             line = o, text = lines[seq.int(o + 1L, e - 1L)])
    })
}

## The numbers of some markdown text, without code (fenced blocks and
## backtick spans) and link targets, where numbers are not figures.
figure_numbers <- function(text) {
    fence <- cumsum(grepl("^```", text)) %% 2L == 1L | grepl("^```", text)
    text <- paste(text[!fence], collapse = " ")
    text <- gsub("`[^`]*`", " ", text)
    text <- gsub("\\]\\([^)]*\\)", "]", text)
    unique(regmatches(text, gregexpr("[0-9]+(\\.[0-9]+)?", text))[[1L]])
}

## One line per figure of `readme` that its results file does not hold.
stale_figures <- function(readme = "README.md", root = dirname(readme)) {
    out <- character()
    for (b in figure_blocks(readme)) {
        src <- file.path(root, b$file)
        if (!file.exists(src)) {
            out <- c(out, sprintf("%s:%d: %s is missing (made by %s)",
                                  basename(readme), b$line, b$file, b$command))
            next
        }
        have <- paste(readLines(src, warn = FALSE), collapse = "\n")
        for (x in figure_numbers(b$text)) {
            pat <- paste0("(?<![0-9.])", gsub(".", "\\.", x, fixed = TRUE),
                          "(?![0-9]|\\.[0-9])")
            if (!grepl(pat, have, perl = TRUE))
                out <- c(out, sprintf("%s:%d: %s is not in %s (made by %s)",
                                      basename(readme), b$line, x, b$file,
                                      b$command))
        }
    }
    out
}

if (sys.nframe() == 0L) {
    args <- commandArgs(trailingOnly = TRUE)
    readme <- if (length(args)) args[1L] else "README.md"
    stale <- stale_figures(readme)
    if (length(stale)) {
        writeLines(c(stale, sprintf(
            "%d figure(s) of %s differ from their results files: copy the new figures in", length(stale), readme)))
        quit(status = 1L)
    }
    cat(sprintf("%s: %d figure blocks, every figure from its results file\n",
                readme, length(figure_blocks(readme))))
}
