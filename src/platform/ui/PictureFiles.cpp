// Reading PNG files into the picture registry with stb_image. A file of its own, so that a program
// that reads no picture files (the headless runner) can link without the image library.
#include <stb_image.h>

#include "platform/io/Log.h"
#include "platform/ui/Pictures.h"

namespace eng {

bool Pictures::LoadPng(const std::string& name, const std::string& path, Vec4 border) {
    int w = 0, h = 0, n = 0;
    unsigned char* data = stbi_load(path.c_str(), &w, &h, &n, 4);
    if (!data) {
        Log::Error("Picture \"" + name + "\": cannot read " + path + " (" +
                   (stbi_failure_reason() ? stbi_failure_reason() : "unknown") + ")");
        return false;
    }
    Picture p;
    p.name = name;
    p.width = w;
    p.height = h;
    p.rgba.assign(data, data + static_cast<size_t>(w) * h * 4);
    p.border = border;
    stbi_image_free(data);
    return Register(std::move(p));
}

}  // namespace eng
