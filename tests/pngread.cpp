// PNG files for the tests, read through libpng in any of its formats and converted to 8-bit RGB
// without any colour or gamma change.
#include "pngread.h"

#include <csetjmp>
#include <cstdio>

#include <png.h>

namespace {

struct PngFile {
    std::FILE* File = nullptr;
    png_structp Png = nullptr;
    png_infop Info = nullptr;
    ~PngFile() {
        if (Png) png_destroy_read_struct(&Png, Info ? &Info : nullptr, nullptr);
        if (File) std::fclose(File);
    }
};

void Quiet(png_structp, png_const_charp) {}

} // namespace

bool ReadPng(const std::string& path, Picture* pic, std::string* why) {
    PngFile f;
    std::vector<uint8_t> rgb;
    std::vector<png_bytep> rows;
    f.File = std::fopen(path.c_str(), "rb");
    if (!f.File) {
        *why = path + ": cannot be opened";
        return false;
    }
    f.Png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, Quiet);
    if (f.Png) f.Info = png_create_info_struct(f.Png);
    if (!f.Png || !f.Info) {
        *why = "libpng cannot start";
        return false;
    }
    if (setjmp(png_jmpbuf(f.Png))) {
        *why = path + ": not a readable PNG file";
        return false;
    }
    png_init_io(f.Png, f.File);
    png_read_info(f.Png, f.Info);
    const int colour = png_get_color_type(f.Png, f.Info);
    png_set_expand(f.Png); // palette and low-depth grey to 8 bits, tRNS to alpha
    png_set_strip_16(f.Png);
    png_set_strip_alpha(f.Png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(f.Png);
    png_set_interlace_handling(f.Png);
    png_read_update_info(f.Png, f.Info);
    const png_uint_32 width = png_get_image_width(f.Png, f.Info),
                      height = png_get_image_height(f.Png, f.Info);
    if (png_get_rowbytes(f.Png, f.Info) != size_t(width) * 3) {
        *why = path + ": unexpected row layout";
        return false;
    }
    rgb.resize(size_t(width) * height * 3);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgb.data() + size_t(y) * width * 3;
    png_read_image(f.Png, rows.data());
    png_read_end(f.Png, nullptr);
    pic->Width = int(width);
    pic->Height = int(height);
    pic->Rgb = std::move(rgb);
    return true;
}
