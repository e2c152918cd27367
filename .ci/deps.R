## The R side of .ci/deps: resolves the packages a level needs by version,
## not by presence, and installs or upgrades what falls short.
##
##   Rscript --vanilla .ci/deps.R install PKG ...   install what is missing
##                                                  or too old
##   Rscript --vanilla .ci/deps.R plan PKG ...      say what install would
##                                                  do, change nothing
##   Rscript --vanilla .ci/deps.R check PKG ...     offline: every version
##                                                  requirement in the closure
##                                                  of PKG ... is met by what
##                                                  is installed (exit 1 if not)
##
## The closure of a package is what it needs to load: its Depends, Imports
## and LinkingTo, recursively, and with them the requirements of the
## package's own DESCRIPTION (read from the working directory). A package
## is installed when it is missing, and upgraded to CRAN's version when its
## installed version is below what one of the packages that will be loaded
## requires (not merely below CRAN's): Debian's packages stay where they
## serve. Requirements are taken from the version each package will have:
## CRAN's for a package to be installed, its own DESCRIPTION otherwise, so
## an upgrade that asks for newer dependencies brings them too. Installs go
## into the first library of .libPaths().
args <- commandArgs(trailingOnly = TRUE)
mode <- args[1L]
wanted <- args[-1L]
stopifnot(mode %in% c("install", "plan", "check"))
fields <- c("Depends", "Imports", "LinkingTo")
repos <- "https://cloud.r-project.org"
say <- function(...) message("deps: ", ...)

base <- rownames(installed.packages(priority = "base"))
inst <- installed.packages(fields = fields)
inst <- inst[!duplicated(inst[, "Package"]), , drop = FALSE]  # first on the path wins
rownames(inst) <- inst[, "Package"]

## Requirements of one DESCRIPTION's dependency fields: a data frame of
## package, operator and version (NA where none is given).
requirements <- function(fieldvals)
{
    txt <- paste(fieldvals[!is.na(fieldvals)], collapse = ",")
    parts <- trimws(strsplit(txt, ",")[[1L]])
    parts <- parts[nzchar(parts)]
    pkg <- sub("^([A-Za-z0-9.]+).*$", "\\1", parts)
    op <- ifelse(grepl("\\(", parts),
                 sub("^[^(]*\\(\\s*([<>=!]+).*$", "\\1", parts), NA)
    ver <- ifelse(grepl("\\(", parts),
                  sub("^[^(]*\\([<>=!]+\\s*([^) ]+)\\s*\\).*$", "\\1", parts), NA)
    data.frame(pkg = pkg, op = op, ver = ver, stringsAsFactors = FALSE)
}
meets <- function(have, op, ver)
    is.na(op) || do.call(op, list(package_version(have), package_version(ver)))

own <- read.dcf("DESCRIPTION", fields = fields)[1L, ]
own_req <- requirements(own)
rver <- as.character(getRversion())

## The offline check: what is installed meets every requirement of its
## closure.
if (mode == "check") {
    todo <- wanted
    seen <- character()
    bad <- character()
    reqs <- list(own = own_req[own_req$pkg %in% c(wanted, "R"), ])
    while (length(todo)) {
        p <- todo[1L]
        todo <- todo[-1L]
        if (p %in% seen || p %in% c(base, "R"))
            next
        seen <- c(seen, p)
        if (!p %in% rownames(inst)) {
            bad <- c(bad, sprintf("%s is not installed", p))
            next
        }
        r <- requirements(inst[p, fields])
        reqs[[p]] <- r
        todo <- c(todo, setdiff(r$pkg, seen))
    }
    for (who in names(reqs)) {
        r <- reqs[[who]]
        for (k in seq_len(nrow(r))) {
            have <- if (r$pkg[k] == "R") rver else
                if (r$pkg[k] %in% rownames(inst)) inst[r$pkg[k], "Version"] else NA
            if (is.na(have) || r$pkg[k] %in% base && r$pkg[k] != "R")
                next
            if (!meets(have, r$op[k], r$ver[k]))
                bad <- c(bad, sprintf("%s needs %s (%s %s), installed %s",
                                      who, r$pkg[k], r$op[k], r$ver[k], have))
        }
    }
    if (length(bad)) {
        say("versions: ", length(bad), " requirement(s) not met:")
        for (b in unique(bad)) message("  ", b)
        say("(.ci/deps LEVEL installs or upgrades what falls short)")
        quit(status = 1L)
    }
    say("versions: every requirement of the ", length(seen),
        " packages in the closure of ", paste(wanted, collapse = " "),
        " is met")
    quit(status = 0L)
}

db <- available.packages(repos = repos)
## The closure on CRAN's versions covers every package that can be loaded,
## whichever of them end up upgraded.
closure <- unique(c(wanted, unlist(tools::package_dependencies(
    wanted, db = db, recursive = TRUE, which = fields))))
closure <- setdiff(closure, c(base, "R"))
missing <- setdiff(closure, rownames(inst))
unknown <- setdiff(missing, rownames(db))
if (length(unknown))
    stop("not on CRAN and not installed: ", paste(unknown, collapse = " "))

## The fixed point: a package joins the plan when it is missing or when
## something that will be loaded needs a newer version than it has.
plan <- missing
why <- setNames(rep("missing", length(missing)), missing)
repeat {
    added <- FALSE
    for (q in c("own", closure)) {
        r <- if (q == "own") own_req else
            if (q %in% plan) requirements(db[q, fields]) else requirements(inst[q, fields])
        r <- r[!is.na(r$op) & r$pkg %in% c(closure, "R"), , drop = FALSE]
        for (k in seq_len(nrow(r))) {
            p <- r$pkg[k]
            if (p == "R") {
                if (!meets(rver, r$op[k], r$ver[k]))
                    stop(sprintf("%s needs R %s %s; this is R %s", q, r$op[k],
                                 r$ver[k], rver))
                next
            }
            if (p %in% plan) {
                if (!meets(db[p, "Version"], r$op[k], r$ver[k]))
                    stop(sprintf("%s needs %s %s %s; CRAN has %s", q, p, r$op[k],
                                 r$ver[k], db[p, "Version"]))
                next
            }
            if (!meets(inst[p, "Version"], r$op[k], r$ver[k])) {
                plan <- c(plan, p)
                why[p] <- sprintf("%s %s too old: %s needs %s %s", p,
                                  inst[p, "Version"], if (q == "own") "Tavrex" else q,
                                  r$op[k], r$ver[k])
                added <- TRUE
            }
        }
    }
    if (!added)
        break
}

if (!length(plan)) {
    say("R packages: all ", length(closure), " in the closure of ",
        paste(wanted, collapse = " "), " present at versions that suffice")
    quit(status = 0L)
}
## Dependencies first, so that each build finds what it links against.
deps <- tools::package_dependencies(plan, db = db, which = fields)
order <- character()
while (length(rest <- setdiff(plan, order))) {
    ready <- rest[vapply(rest, function(p) all(intersect(deps[[p]], plan) %in% order),
                         logical(1))]
    if (!length(ready))
        ready <- rest
    order <- c(order, sort(ready))
}
say("R packages to install or upgrade into ", .libPaths()[1L], ": ",
    length(order), " of the ", length(closure), " in the closure")
for (p in order)
    message(sprintf("  %-14s %-9s -> %s (%s)", p,
                    if (p %in% rownames(inst)) inst[p, "Version"] else "-",
                    db[p, "Version"], why[p]))
if (mode == "plan")
    quit(status = 0L)
## In parallel where the dependency order allows (install.packages keeps
## it); each package's build log is kept only when it fails.
jobs <- max(1L, as.integer(Sys.getenv("JOBS", "2")), na.rm = TRUE)
say("installing ", length(order), " packages, ", jobs, " at a time")
install.packages(order, repos = repos, quiet = TRUE, dependencies = FALSE,
                 Ncpus = jobs, keep_outputs = FALSE)
