# Tavrex: build, demo and tests. Every target installs what it needs first,
# and no more: `make demo` only what building the package takes, `make test`
# also the test tools and packages, `make robust` and `make bench` also the
# sanitizers, valgrind and bench (.ci/deps, by level).
R ?= R
RSCRIPT ?= Rscript
# Compilations at once (the package, its check and the native harness).
JOBS ?= 2
PKG_VERSION := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL := Tavrex_$(PKG_VERSION).tar.gz

.PHONY: deps-demo deps deps-extra install demo test check test-native test-r \
  bench robust fuzz fresh clean

deps-demo:
	@JOBS=$(JOBS) bash .ci/deps demo
deps:
	@JOBS=$(JOBS) bash .ci/deps test
deps-extra:
	@JOBS=$(JOBS) bash .ci/deps extra

# Builds and installs the package; the compiler's lines go to install.log.
install:
	@echo "install: building and installing Tavrex (log: install.log)"
	@MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --preclean --no-multiarch . > install.log 2>&1 || \
	  { tail -40 install.log; echo "install: FAILED"; exit 1; }
	@rm -f src/*.o src/*/*.o src/*.so
	@echo "install: done ($$(Rscript -e 'cat(find.package("Tavrex"))'))"

# The demo installs the package as a user's R would from CRAN: from the
# tarball R CMD build makes, which holds the built vignette, so that
# vignette("tavrex") finds it afterwards (R CMD INSTALL of the source tree
# leaves the vignette out). The build's and the install's lines go to
# demo-output/install.log.
demo: deps-demo
	@mkdir -p demo-output
	@echo "demo: building Tavrex with its vignette and installing it (log: demo-output/install.log)"
	@cd demo-output && rm -f $(TARBALL) && MAKEFLAGS=-j$(JOBS) $(R) CMD build .. > install.log 2>&1 && \
	  MAKEFLAGS=-j$(JOBS) $(R) CMD INSTALL --no-multiarch $(TARBALL) >> install.log 2>&1 || \
	  { tail -40 install.log; echo "demo: install FAILED"; exit 1; }
	@echo "demo: installed in $$($(RSCRIPT) -e 'cat(find.package("Tavrex"))'), with vignette(\"tavrex\", package = \"Tavrex\")"
	$(RSCRIPT) --vanilla scripts/demo.R demo-output

# Every test once: R CMD check runs the testthat suite under CRAN's
# conditions (the tests that skip on CRAN live in test-*-offcran.R), the
# native harness runs, and the last pass runs the off-CRAN files only, on
# the package check installed (no third build). Each runner ends with a
# line "N passed, N failed".
test: deps
	@$(MAKE) --no-print-directory check
	@$(MAKE) --no-print-directory test-native
	@$(MAKE) --no-print-directory robust-build
	@$(MAKE) --no-print-directory test-r CHECKED=1

# The build makes the vignette (knitr and markdown, no pandoc) so that the
# tarball holds its output, as CRAN expects; check then runs it again.
check:
	rm -rf check && mkdir -p check
	cd check && MAKEFLAGS=-j$(JOBS) $(R) CMD build .. > build.log 2>&1 || { cat build.log; exit 1; }
	cd check && MAKEFLAGS=-j$(JOBS) _R_CHECK_SYSTEM_CLOCK_=FALSE _R_CHECK_CRAN_INCOMING_REMOTE_=false \
	  _R_CHECK_CRAN_INCOMING_=false $(R) CMD check --as-cran --no-manual $(TARBALL); \
	  status=$$?; bash ../.ci/check-summary Tavrex.Rcheck; exit $$status
	@! grep -E "^Status:.*(ERROR|WARNING)" check/Tavrex.Rcheck/00check.log

test-native:
	@$(MAKE) --no-print-directory -j$(JOBS) -C tests/native test

# The off-CRAN files, on the installed package (CHECKED=1: the one R CMD
# check installed in check/Tavrex.Rcheck).
test-r:
	$(if $(CHECKED),R_LIBS="$(CURDIR)/check/Tavrex.Rcheck$${R_LIBS:+:$$R_LIBS}") \
	  NOT_CRAN=true $(RSCRIPT) --vanilla .ci/testthat.R offcran

bench: deps-extra
	@$(MAKE) --no-print-directory install
	$(MAKE) -C bench

robust: deps-extra
	@$(MAKE) --no-print-directory install
	bash tests/robust/run

# The fuzz targets and the programs of `make robust`, built only (clang):
# `make test` builds them so that a link failure shows in CI.
.PHONY: robust-build
robust-build:
	@bash tests/native/check-sources
	@$(MAKE) --no-print-directory -s -j$(JOBS) -C tests/native/fuzz all
	@$(MAKE) --no-print-directory -s -j$(JOBS) -C tests/robust all
	@echo "robust-build: the fuzz targets and the robustness programs link"

fuzz: deps-extra
	$(MAKE) -C tests/native/fuzz corpus-check fuzz

# A new machine's R, on this one: every level installed into an empty
# library with only R's own library and Debian's site library visible (the
# base image's packages; not the local site library that installs go to,
# nor a user library), then the package built, the demo and the tests run
# against it. System packages are the machine's (.ci/deps installs those
# that are missing). The library is removed afterwards (KEEP=1 keeps it).
fresh:
	@lib=$$(mktemp -d /tmp/tavrex-fresh.XXXXXX); start=$$(date +%s); \
	  echo "fresh: empty library $$lib; visible besides it: $$(R RHOME)/library, /usr/lib/R/site-library"; \
	  export R_LIBS="$$lib" R_LIBS_SITE=/usr/lib/R/site-library R_LIBS_USER=/nonexistent; \
	  JOBS=$(JOBS) bash .ci/deps extra && $(MAKE) --no-print-directory demo && \
	    $(MAKE) --no-print-directory test; status=$$?; \
	  echo "fresh: $$(( $$(date +%s) - start )) s in all, exit status $$status"; \
	  [ -n "$(KEEP)" ] || rm -rf "$$lib"; exit $$status

clean:
	rm -rf check demo-output install.log src/*.o src/*/*.o src/*.so
	-$(MAKE) -C tests/native clean
	-$(MAKE) -C tests/native/fuzz clean
	-$(MAKE) -C tests/robust clean
