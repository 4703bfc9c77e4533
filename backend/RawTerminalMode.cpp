#include "backend/RawTerminalMode.h"

#include <unistd.h>

RawTerminalMode::RawTerminalMode(int fd) : fd_(fd) {
    if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) return;
    termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    // A terminal that refuses the change is printed from as it is.
    changed_ = tcsetattr(fd_, TCSANOW, &raw) == 0;
}

RawTerminalMode::~RawTerminalMode() {
    if (changed_) tcsetattr(fd_, TCSANOW, &saved_);
}
