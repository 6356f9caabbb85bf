// Screenshots: RGB pictures as compressed PNG files through libpng, written safely.
#include <png.h>

#include <string>
#include <vector>

#include "platform/headless/headless.h"
#include "shell/shell.h"

int WritePng(const std::string& path, const uint8_t* rgb, int width, int height) {
    if (!rgb || width <= 0 || height <= 0) return 1;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(width);
    image.height = png_uint_32(height);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb, 0, nullptr) || size == 0) return 1;
    std::vector<uint8_t> png(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb, 0, nullptr)) return 1;
    std::string error;
    return WriteFileAtomic(path, png.data(), size, &error);
}
