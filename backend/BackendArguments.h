#ifndef VQIP_BACKEND_ARGUMENTS_H
#define VQIP_BACKEND_ARGUMENTS_H

#include <string>

// What the command line asks of the backend, as the CUPS scheduler passes it:
// the program name alone for discovery; the program name (the device URI),
// job-id, user, title, copies, options and an optional print file for a job.
class BackendArguments {
public:
    enum class Mode { Discovery, Print, Usage };

    BackendArguments(int argc, char* argv[]);

    Mode mode() const { return mode_; }
    // The device URI as the scheduler passed it.
    const std::string& programName() const { return programName_; }
    bool hasFile() const { return hasFile_; }
    const std::string& file() const { return file_; }
    // 1 for a job on standard input; otherwise the copies argument.
    int copies() const { return copies_; }

    // Reads a number as atoi does (leading space, a sign, the digits up to the
    // first other character, 0 without digits), clamped to the int range.
    static int parseCount(const std::string& text);

private:
    Mode mode_ = Mode::Usage;
    std::string programName_;
    bool hasFile_ = false;
    std::string file_;
    int copies_ = 1;
};

#endif
