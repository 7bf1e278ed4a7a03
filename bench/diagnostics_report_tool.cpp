// Prints this machine's diagnostics report, as the application would copy it, from the facts a
// process holds without the application's live objects: the system and slow facts (gathered
// here, off any show), the open files, the event log and the user names the report masks.
//
//   diagnostics_report_tool [server log] [web camera certificate]

#include "AppDiagnostics/DiagnosticsReport.h"
#include "Persistence/AppStorage.h"
#include "Platform/Files/XDGPaths.h"

#include <cstdio>

int main(int argc, char** argv) {
    using namespace lumetra;
    const std::filesystem::path log =
        argc > 1 ? argv[1] : AppStorage::directory("Logs") / "livekit-server.log";
    const std::filesystem::path certificate =
        argc > 2 ? argv[2] : AppStorage::directory("WebCamera") / "cert.pem";
    DiagnosticsReport::Sources sources;
    sources.slow = DiagnosticsReport::SlowFacts::gather(log, certificate);
    sources.powerLine = "AC  ·  Low Power Mode off  ·  thermal nominal";
    sources.userNames = DiagnosticsReport::currentUserNames();
    sources.homeFolder = XDGPaths::home().string();
    const auto snapshot = DiagnosticsReport::capture(sources);
    std::fputs(DiagnosticsReport::render(snapshot).c_str(), stdout);
    std::fputc('\n', stdout);
    return 0;
}
