// What the sanitizer build's leak checker leaves alone: leaks of libraries outside the project,
// reported at exit. Read by the sanitizer runtime; the symbol does nothing in other builds.
// fontconfig keeps its configuration for the life of the process (Qt never releases it).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}
