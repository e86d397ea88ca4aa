// gruppetto-sim's picture files: none. Nothing it runs is drawn, so it reads no PNG; standing in
// for the reader here lets it link without the image library, whose loading and relocation cost a
// run about as much as 700 of its frames. A picture asked for all the same is refused, with a log
// line, as an unreadable file is.
#include "platform/io/Log.h"
#include "platform/ui/Pictures.h"

namespace eng {

bool Pictures::LoadPng(const std::string& name, const std::string& path, Vec4) {
    Log::Error("Picture \"" + name + "\": gruppetto-sim reads no picture files (" + path + ")");
    return false;
}

}  // namespace eng
