// For the sanitizer build only, preloaded into every test process: dlclose does nothing.
// The GL driver is unloaded at exit, and LeakSanitizer, reporting after that, could then not
// name the library that holds a leak; kept loaded, the driver's and the toolkit's own
// allocations are suppressed by library name (tests/lsan.supp) and everything else reports.
extern "C" int dlclose(void* /*handle*/) {
    return 0;
}
