#include "tools/snapshot/png_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The directory part of `path` with a trailing slash, or "" for a bare name.
std::string DirectoryOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string BaseNameOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// libpng reports errors through a longjmp; keep the message for the caller.
void PngError(png_structp png, png_const_charp message)
{
    auto* error = static_cast<std::string*>(png_get_error_ptr(png));
    *error = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp)
{
}

}  // namespace

bool BeginPendingFile(const std::string& path, PendingFile& pending, std::string& error)
{
    pending = PendingFile();
    if (path.empty() || path.back() == '/') {
        error = std::strerror(EISDIR);
        return false;
    }
    struct stat existing;
    if (stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        error = std::strerror(EISDIR);
        return false;
    }
    pending.path = path;
    // A hidden name in the same directory, so the final rename stays on one
    // file system and is atomic.
    std::string name = DirectoryOf(path) + "." + BaseNameOf(path) + ".XXXXXX";
    std::vector<char> buffer(name.begin(), name.end());
    buffer.push_back('\0');
    const int fd = mkstemp(buffer.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    pending.tempPath = buffer.data();
    // mkstemp makes the file private; give it the permissions an ordinary new
    // file would get under the current umask.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    pending.file = fdopen(fd, "wb");
    if (pending.file == nullptr) {
        error = std::strerror(errno);
        close(fd);
        DiscardPendingFile(pending);
        return false;
    }
    return true;
}

bool WritePng(PendingFile& pending, int width, int height, const std::vector<uint8_t>& rgb,
              std::string& error)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, PngError, PngWarning);
    if (png == nullptr) {
        error = "out of memory";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    std::vector<png_const_bytep> rows(height);
    for (int y = 0; y < height; y++) {
        rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, pending.file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_text software;
    std::memset(&software, 0, sizeof software);
    software.compression = PNG_TEXT_COMPRESSION_NONE;
    software.key = const_cast<png_charp>("Software");
    software.text = const_cast<png_charp>("quellspan-snapshot " QS_VERSION);
    png_set_text(png, info, &software, 1);
    png_write_info(png, info);
    png_write_rows(png, const_cast<png_bytepp>(rows.data()), height);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    if (std::fflush(pending.file) != 0 || std::ferror(pending.file)) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

bool CommitPendingFile(PendingFile& pending, std::string& error)
{
    FILE* file = pending.file;
    pending.file = nullptr;
    if (std::fclose(file) != 0) {
        error = std::strerror(errno);
        DiscardPendingFile(pending);
        return false;
    }
    if (std::rename(pending.tempPath.c_str(), pending.path.c_str()) != 0) {
        error = std::strerror(errno);
        DiscardPendingFile(pending);
        return false;
    }
    pending.tempPath.clear();
    return true;
}

void DiscardPendingFile(PendingFile& pending)
{
    if (pending.file != nullptr) {
        std::fclose(pending.file);
        pending.file = nullptr;
    }
    if (!pending.tempPath.empty()) {
        unlink(pending.tempPath.c_str());
        pending.tempPath.clear();
    }
}
