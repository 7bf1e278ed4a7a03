#pragma once

#include "TestSupport/ChildProgram.h"
#include "TestSupport/Qt/TestApplication.h"
#include "TestSupport/TempDir.h"

#include <QString>
#include <QStringList>

#include <csignal>
#include <string>
#include <vector>

namespace lumetra::testing {

// Runs an outside program to its end while the event loop keeps turning (the program may be
// asking the application for something): its exit code (-1 when it did not end normally within
// runUntil's bound) and outputs. Spawned with posix_spawn rather than QProcess: the thread
// sanitizer's runtime takes QProcess's clone(CLONE_VM) for a fork of this many-threaded process,
// in the shared memory, and ends the process at its next new thread.
inline ProgramResult runBesideEventLoop(const QString& program, const QStringList& arguments) {
    std::vector<std::string> argv;
    for (const QString& argument : arguments) {
        argv.push_back(argument.toStdString());
    }
    TempDir folder;
    ChildProgram child(program.toStdString(), std::move(argv), folder.path());
    ProgramResult result;
    if (!child.started()) {
        result.errors = "could not start " + program.toStdString();
        return result;
    }
    if (!runUntil([&] { return !child.running(); })) {
        child.kill(SIGKILL);
    }
    result.status = child.wait(0).value_or(-1);
    result.output = child.output();
    result.errors = child.errors();
    return result;
}

}  // namespace lumetra::testing
