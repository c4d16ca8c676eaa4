// Writing a program's output to a name given by the user, without ever
// clobbering what that name stands for.
//
// Every program of the project that writes a file goes through here: the
// export and snapshot tools, and the generators that run during the build.
//
//   "-"                  standard output.
//   a regular file, or   written to a temporary file beside it, synced, closed
//   nothing yet          and renamed onto it once complete. A failure removes
//                        the temporary file and leaves the old contents alone.
//                        An existing file keeps its permissions (and, where
//                        we may give it, its owner); other hard links to it
//                        keep the old contents.
//   a symbolic link      followed to its target (also a dangling one, whose
//                        target is then created); the target is written as
//                        above and the link stays a link.
//   anything else        (a device such as /dev/null or /dev/full, a named
//                        pipe, /dev/stdout) written straight into, never
//                        replaced.
//   a directory          refused.
//
// Every failure is reported as "cannot write NAME: REASON", NAME as the user
// gave it and REASON as strerror gives it.
#ifndef QUELLSPAN_TOOLS_COMMON_OUTPUT_FILE_H
#define QUELLSPAN_TOOLS_COMMON_OUTPUT_FILE_H

#include <cstddef>
#include <string>

// An output being written. Fill it with OpenOutputFile, end it with
// CommitOutputFile or DiscardOutputFile.
struct OutputFile {
    std::string name;       // as the user gave it; "-" is standard output
    std::string target;     // the file the bytes go to, symbolic links followed
    std::string temporary;  // set while writing beside `target`, renamed onto it at the end
    int fd = -1;
    bool ownsFd = false;  // opened here (closed here), not an inherited descriptor
    std::string error;    // the first failure, "cannot write NAME: REASON"
};

// Opens `name` for writing as described above. On failure returns false with
// the reason in `file.error`; nothing is left behind.
bool OpenOutputFile(const std::string& name, OutputFile& file);

// Whether `name` leads to a named pipe, its symbolic links followed as
// OpenOutputFile follows them. Found from lstat alone: opening a pipe for
// writing waits until something reads it, so a program that cannot write
// into one asks this first. Standard output and the process's own
// descriptors are not looked at (they are open already: ask them).
bool OutputIsNamedPipe(const std::string& name);

// Writes all `size` bytes, across short writes and interruptions. On failure
// returns false with the reason in `file.error`; the caller then discards.
bool WriteOutputFile(OutputFile& file, const void* data, size_t size);

// Finishes the output: syncs, closes and renames the temporary file into
// place, or closes the device or pipe written into. On failure the temporary
// file is removed and the reason is in `file.error`.
bool CommitOutputFile(OutputFile& file);

// Records a failure that the caller found while making the output (an
// encoder's error, say), in the same form: "cannot write NAME: REASON". The
// first failure recorded stays.
void SetOutputFileError(OutputFile& file, const std::string& reason);

// Gives the output up: closes it and removes the temporary file, if any. The
// file under the name is as it was before.
void DiscardOutputFile(OutputFile& file);

// Open, write and commit in one call, for programs with the whole output in
// memory. On failure `error` holds "cannot write NAME: REASON".
bool WriteWholeOutputFile(const std::string& name, const std::string& bytes, std::string& error);

#endif
