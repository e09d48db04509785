// Run-time defaults of the sanitizer build (-DVORN_SANITIZE=ON). The filters
// run under cupsd, which hands them only the environment it chooses, so
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS never reach them: the defaults
// live in the programs. The build links this file into every program that
// uses the job coordination module (common/CMakeLists.txt); in other builds
// nothing calls it.

// Memory that third-party libraries keep until exit and that is not ours to
// free. libcups keeps a few strings of its PPD cache (made by cupsMarkOptions)
// after ppdClose.
extern "C" const char* __lsan_default_suppressions() { return "leak:_ppdCacheCreateWithPPD\n"; }

// Undefined behaviour ends the program, as a memory error does, so that a
// test of the job sees it.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
