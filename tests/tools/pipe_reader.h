// Reads a named pipe on a thread of its own, as another program reading a
// tool's output would.
#ifndef QUELLSPAN_TESTS_TOOLS_PIPE_READER_H
#define QUELLSPAN_TESTS_TOOLS_PIPE_READER_H

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class PipeReader
{
public:
    // Opens the named pipe at `path` for reading at once (without waiting for
    // a writer), so that whatever the writer does to the name, this reader
    // holds the pipe itself.
    explicit PipeReader(const std::string& path)
    {
        fd_ = open(path.c_str(), O_RDONLY | O_NONBLOCK);
        if (fd_ < 0)
        {
            return;
        }
        thread_ = std::thread([this] { Read(); });
    }

    PipeReader(const PipeReader&) = delete;
    PipeReader& operator=(const PipeReader&) = delete;

    ~PipeReader()
    {
        Finish();
    }

    // Everything the writers sent; call once they have all ended.
    std::string Finish()
    {
        writersDone_ = true;
        if (thread_.joinable())
        {
            thread_.join();
        }
        if (fd_ >= 0)
        {
            close(fd_);
            fd_ = -1;
        }
        return received_;
    }

private:
    // Until the writers have ended, an empty read only means that none is
    // connected yet; after that it means the pipe is drained.
    void Read()
    {
        char buffer[8192];
        for (;;)
        {
            const bool last = writersDone_;
            const ssize_t n = read(fd_, buffer, sizeof buffer);
            if (n > 0)
            {
                received_.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (last)
            {
                return;
            }
            pollfd wait = {fd_, POLLIN, 0};
            if (poll(&wait, 1, 10) < 0)
            {
                return;
            }
            if (wait.revents & POLLHUP)
            {
                // No writer at the moment: poll would answer at once.
                usleep(10000);
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> writersDone_{false};
    std::string received_;
    std::thread thread_;
};

#endif
