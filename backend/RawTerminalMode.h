#ifndef VQIP_RAW_TERMINAL_MODE_H
#define VQIP_RAW_TERMINAL_MODE_H

#include <termios.h>

// While it lives, a job input that is a terminal passes its bytes unedited:
// line editing, echo and signal characters are off. Any other descriptor is
// left alone. The terminal's own settings come back when it goes, so a job run
// by hand from a shell does not leave the shell's terminal changed.
class RawTerminalMode {
public:
    explicit RawTerminalMode(int fd);
    ~RawTerminalMode();
    RawTerminalMode(const RawTerminalMode&) = delete;
    RawTerminalMode& operator=(const RawTerminalMode&) = delete;

    bool changed() const { return changed_; }

private:
    int fd_;
    bool changed_ = false;
    termios saved_{};
};

#endif
