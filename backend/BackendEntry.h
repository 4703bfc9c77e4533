#ifndef VQIP_BACKEND_ENTRY_H
#define VQIP_BACKEND_ENTRY_H

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "backend/BackendArguments.h"
#include "cache/BuildSettings.h"
#include "foundation/Status.h"
#include "job/CancelSignal.h"
#include "job/JobFailure.h"
#include "job/JobInput.h"
#include "job/JobListener.h"
#include "job/PrinterSettings.h"
#include "job/PrintJob.h"
#include "job/PrinterConnector.h"

// The backend's command-line behaviour: picks discovery or print mode by the
// argument count, runs a print job from the device URI in the program name to
// the last byte the printer accepts, and decides the exit status (0 only when
// every byte of every copy reached the printer). Discovery and the one try to
// reach the printer are handed in, so the same flow serves the installed
// backend and a test's stand-ins. The settings are read from the environment
// here (settingsFromEnvironment, with the executable's built-in ones), once,
// for discovery and print mode: one that cannot be used ends the run with its
// "ERROR:" line and status 1. The job tells the scheduler through the
// backend's listener (JobLines). A failed job ends with one line, "ERROR:
// Unable to send print file to printer: " and its cause: the sentence of a
// JobFailure, else the system's description of the error number the failure
// carries, or a sentence that says what went wrong when it has no system cause.
//     BackendEntry entry([](const PrinterSettings& s) { discoverPrinters(s); }, reachFor,
//                        stderr, companions, buildSettings());   // reachFor: one try
//     return entry.run(argc, argv);
//     return entry.run(argc, argv);
class BackendEntry {
public:
    using Discovery = std::function<void(const PrinterSettings& settings)>;
    // One try to reach the printer of a device URI (PrinterConnector retries
    // it) with the queue's settings, telling `listener`; `cancelled` says
    // whether the job has been cancelled, so a try under way can end at once.
    // A JobFailure says why the URI cannot be used.
    using ReachFactory = std::function<PrinterConnector::Reach(
        const std::string& uri, std::function<bool()> cancelled, const PrinterSettings& settings,
        JobListener& listener)>;

    // What runs beside the job's data path once the printer is reached
    // (PrintJob::Options::companion). Empty, or a null companion: nothing
    // runs beside the job.
    using CompanionFactory = PrintJob::StartCompanion;

    BackendEntry(Discovery discover, ReachFactory reachPrinter, std::FILE* messages = stderr,
                 CompanionFactory startCompanion = nullptr, BuildSettings built = BuildSettings());

    // Makes standard error unbuffered and ignores SIGPIPE; a job read from
    // standard input notes SIGTERM instead of ending (CancelSignal), so the
    // data already taken is sent.
    int run(int argc, char* argv[]);

private:
    // perror's form: the text, ": ", the description of errno, a newline.
    void reportError(const char* text, int error);
    // The job from the URI to its end; the listener has been told a failure.
    VQ::SNMP_Printing::Status print(const BackendArguments& args, const PrinterSettings& settings, JobInput& input,
                                    CancelSignal* cancel, JobListener& listener);

    Discovery discover_;
    ReachFactory reachPrinter_;
    std::FILE* messages_;
    CompanionFactory startCompanion_;
    BuildSettings built_;
};

#endif
