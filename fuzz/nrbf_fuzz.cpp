// libFuzzer target: the MS-NRBF reader and the save-record decoders on arbitrary bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/io/Nrbf.h"
#include "progression/SaveData.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    eng::nrbf::ReadResult r = eng::nrbf::Read(bytes);
    if (r.graph) {
        // Whatever the reader accepts, the writer must turn into a stream the reader accepts again.
        if (!eng::nrbf::Read(eng::nrbf::Write(*r.graph)).graph) std::abort();
    } else if (r.error.empty()) {
        std::abort();
    }

    if (auto p = DecodeLocalGameData(bytes)) {
        if (!DecodeLocalGameData(EncodeLocalGameData(*p.value))) std::abort();
    }
    if (auto c = DecodeLocalChampionship(bytes)) {
        auto again = DecodeLocalChampionship(EncodeLocalChampionship(*c.value));
        if (!again || again.value->Players.size() != c.value->Players.size()) std::abort();
    }
    return 0;
}
