// What the sanitizer build's leak checker leaves alone: leaks of libraries outside the project,
// reported at exit. Read by the sanitizer runtime; the symbol does nothing in other builds.
// fontconfig keeps its configuration for the life of the process (Qt never releases it).
// Mesa's software rasteriser now and then loses a block of its own memory by exit; the
// GL objects we make stay reachable through its tables, so a direct leak there is its own.
// libdbus keeps the buffers of the session-bus connection Qt opens under X11 until exit.
// GLib gives up its quark table's old block when GStreamer's quarks outgrow it (readers may
// still hold it); GLib carries no frame pointers, so at exit every GLib block shows only
// g_malloc and the library itself is named. (The WebRTC peer's own references were checked with
// the slow unwinder, which does see through it.)
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n"
           "leak:swrast_dri.so\n"
           "leak:libdbus-1.so\n"
           "leak:libglib-2.0.so\n";
}
