## The R blocks of a markdown file, each a character vector of its lines.
readmeBlocks <- function(path)
{
    lines <- readLines(path, warn = FALSE)
    open <- grep("^```r\\s*$", lines)
    close <- grep("^```\\s*$", lines)
    lapply(open, function(o) {
        e <- close[close > o][1L]
        lines[seq.int(o + 1L, e - 1L)]
    })
}
