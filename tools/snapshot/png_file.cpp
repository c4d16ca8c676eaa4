#include "tools/snapshot/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <string>

namespace {

// What libpng's callbacks need: the output, and libpng's own complaint.
struct PngSink {
    OutputFile* file;
    std::string message;
};

// libpng reports errors through a longjmp; keep the message for the caller.
void PngError(png_structp png, png_const_charp message)
{
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->message = message;
    png_longjmp(png, 1);
}

void PngWarning(png_structp, png_const_charp) {}

// Every byte libpng makes goes straight to the output; a failed write ends
// the picture (the output keeps the reason).
void PngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    if (!WriteOutputFile(*sink->file, data, length)) {
        png_error(png, "write failed");
    }
}

// Nothing is buffered on the way: WriteOutputFile has handed every byte over.
void PngFlush(png_structp) {}

}  // namespace

bool WritePng(OutputFile& file, int width, int height, const std::vector<uint8_t>& rgb)
{
    PngSink sink = {&file, std::string()};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
    if (png == nullptr) {
        SetOutputFileError(file, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        SetOutputFileError(file, "out of memory");
        return false;
    }
    std::vector<png_const_bytep> rows(height);
    for (int y = 0; y < height; y++) {
        rows[y] = rgb.data() + static_cast<size_t>(y) * width * 3;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        // A failed write has already said why; otherwise it is libpng's own.
        SetOutputFileError(file, sink.message);
        return false;
    }
    png_set_write_fn(png, &sink, PngWrite, PngFlush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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
    return true;
}
