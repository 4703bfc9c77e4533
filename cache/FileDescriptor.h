#ifndef VQ_FILE_DESCRIPTOR_H
#define VQ_FILE_DESCRIPTOR_H

// Owns one POSIX file descriptor and closes it exactly once: in close(),
// which reports the result, or else in the destructor.
//     FileDescriptor fd(open(path, O_RDONLY | O_CLOEXEC));
//     if (fd.isValid()) read(fd.get(), ...);
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor();
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    bool isValid() const { return fd_ >= 0; }
    int get() const { return fd_; }
    // False when closing reported an error (for a written file: the data may be lost).
    bool close();

private:
    int fd_;
};

#endif
