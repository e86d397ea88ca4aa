// gruppetto-save: prints profile.dat and cmp.dat as JSON and writes test files of both kinds.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Random.h"
#include "platform/io/Application.h"
#include "platform/io/Log.h"
#include "platform/io/Nrbf.h"
#include "platform/io/Storage.h"
#include "progression/FNames.h"
#include "progression/MenuChampionship.h"
#include "progression/SaveData.h"

namespace {

// Turns one command line into one action: main silences the log, picks the command from the first
// argument and hands the file name to Dump or, with parsed Options, to one of the two writers.
// Dump reads the bytes, finds the class at the root, decodes that class and prints one JSON line
// once it is complete. The writers check their options, fill a save object, encode it and leave
// the result to Write. Failures are told on stderr and travel back through return values as one of
// the three exit codes.
constexpr const char* kUsage =
    "Usage:\n"
    "  gruppetto-save dump FILE\n"
    "  gruppetto-save write-profile FILE (--key K | --null-key) --ad 0|1\n"
    "  gruppetto-save write-championship FILE --stages N --finished K --difficulty D [--seed S]\n"
    "  gruppetto-save --help | --version\n"
    "Exit status: 0 done, 1 a file that cannot be read or written, 2 bad arguments, 3 not a valid save "
    "file\n";

// The same code for bad arguments in every program of the game.
constexpr int kExitFile = 1, kExitUsage = 2, kExitDamaged = 3;

// 64 MiB, handed to Storage::Read as its limit; Dump reports a file over it as damaged.
constexpr size_t kMaxFileBytes = 64u << 20;

// Returns the exit code so that a caller can print the reason and leave in one return statement.
int Usage(const std::string& why) {
    std::fprintf(stderr, "gruppetto-save: %s\n%s", why.c_str(), kUsage);
    return kExitUsage;
}

// JSON string; bytes that are not valid UTF-8 become U+FFFD, as the runtime's decoder reads them.
std::string Json(const std::string& s) {
    std::string out = "\"";
    // No step in the loop header: each branch moves i by the number of bytes it used.
    for (size_t i = 0; i < s.size();) {
        // Where char is signed, bytes from 0x80 up would be negative and fall into the control
        // character branch without this cast.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            const size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            // The length is tested before the loop below reads ahead, so a sequence cut off by the
            // end of the string is not read past it.
            bool valid = n > 0 && i + n <= s.size();
            uint32_t cp = n == 4 ? c & 0x07 : n == 3 ? c & 0x0F : c & 0x1F;
            for (size_t k = 1; valid && k < n; ++k) {
                const auto cont = static_cast<unsigned char>(s[i + k]);
                valid = (cont & 0xC0) == 0x80;
                // Each continuation byte adds six bits: E2 82 AC starts at 0x2, grows to 0x82 and
                // ends as 0x20AC, the euro sign.
                cp = (cp << 6) | (cont & 0x3F);
            }
            valid = valid && !(n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) &&
                    !(n == 4 && (cp < 0x10000 || cp > 0x10FFFF));
            if (valid) {
                out.append(s, i, n);
                i += n;
            } else {
                // Only one byte is skipped, so the next one is tried as a new start: E2 followed
                // by 41 gives U+FFFD and then A.
                out += "\xEF\xBF\xBD";
                ++i;
            }
        }
    }
    return out + "\"";
}

// Without a precision, to_chars writes the shortest text that reads back as the same float,
// whatever the locale: 0.1f gives 0.1. JSON has no NaN or infinity, hence null.
std::string Number(float f) {
    if (!std::isfinite(f)) return "null";
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    return ec == std::errc() ? std::string(buf, end) : "null";
}

// The bytes are parsed as a plain object graph first, only to learn the root's class; the decoder
// for that class then starts again from the same bytes.
int Dump(const std::string& path) {
    eng::FileRead file = eng::Storage::Read(path, kMaxFileBytes);
    if (file.status == eng::FileRead::Status::Missing) {
        std::fprintf(stderr, "gruppetto-save: %s: no such file\n", path.c_str());
        return kExitFile;
    }
    if (file.status != eng::FileRead::Status::Ok) {
        std::fprintf(stderr, "gruppetto-save: %s\n", file.error.c_str());
        // A file over the limit was there but cannot be a save, so it exits with 3; the other read
        // failures exit with 1.
        return file.status == eng::FileRead::Status::TooLarge ? kExitDamaged : kExitFile;
    }
    eng::nrbf::ReadResult graph = eng::nrbf::Read(file.bytes);
    if (!graph.graph) {
        std::fprintf(stderr, "gruppetto-save: %s: damaged: %s\n", path.c_str(), graph.error.c_str());
        return kExitDamaged;
    }
    const eng::nrbf::Object* root = graph.graph->root;
    // A missing root or one that is not a class leaves the name empty, which matches neither
    // decoder and ends in the last branch.
    const std::string cls = root && root->kind == eng::nrbf::Object::Kind::Class ? root->cls->name : "";
    std::string out;
    std::string error;
    if (cls == "LocalGameData") {
        auto d = DecodeLocalGameData(file.bytes);
        if (d) {
            out = "{\"type\":\"LocalGameData\",\"UserKey\":" +
                  (d.value->UserKey ? Json(*d.value->UserKey) : "null") +
                  ",\"shouldShowAdAtNextRace\":" + (d.value->shouldShowAdAtNextRace ? "true" : "false") + "}";
        }
        // Copied after a success too, which does not matter: error is looked at only if out stayed
        // empty.
        error = d.error;
    } else if (cls == "LocalChampionship") {
        auto d = DecodeLocalChampionship(file.bytes);
        if (d) {
            const LocalChampionship& c = *d.value;
            out = "{\"type\":\"LocalChampionship\",\"nbRaces\":" + std::to_string(c.nbRaces) +
                  ",\"finishedRaces\":" + std::to_string(c.finishedRaces) +
                  ",\"difficulty\":" + std::to_string(c.difficulty) + ",\"Players\":[";
            for (size_t i = 0; i < c.Players.size(); ++i) {
                const CmpPlayerData& p = c.Players[i];
                // The comma goes in front of each player but the first, so an empty list gives a
                // plain [].
                out += (i ? ",{\"pId\":" : "{\"pId\":") + std::to_string(p.pId) +
                       ",\"name\":" + Json(p.name) + ",\"totalTime\":" + Number(p.totalTime) + "}";
            }
            out += "]}";
        }
        error = d.error;
    } else {
        error =
            "not a save file (root is " + (cls.empty() ? std::string("not a class") : "class " + cls) + ")";
    }
    // Empty output is the failure mark for all three branches, since a decoded save has at least
    // its braces.
    if (out.empty()) {
        std::fprintf(stderr, "gruppetto-save: %s: damaged: %s\n", path.c_str(), error.c_str());
        return kExitDamaged;
    }
    std::printf("%s\n", out.c_str());
    return 0;
}

// Options after the file name: "--name value" pairs and bare flags.
struct Options {
    // Kept in command line order, repeats included; Has and Get stop at the first match, so the
    // first of two equal options counts.
    std::vector<std::pair<std::string, std::optional<std::string>>> items;

    static std::optional<Options> Parse(int argc, char** argv, int from, const std::vector<std::string>& bare,
                                        std::string& error) {
        Options o;
        for (int i = from; i < argc; ++i) {
            std::string name = argv[i];
            bool isBare = false;
            for (const auto& b : bare) isBare |= b == name;
            if (isBare) {
                o.items.push_back({name, std::nullopt});
            } else if (name.rfind("--", 0) == 0 && i + 1 < argc) {
                // The next argument is taken as the value whatever it looks like, so a key may
                // itself begin with dashes.
                o.items.push_back({name, std::string(argv[++i])});
            } else {
                error = "unexpected argument " + name;
                return std::nullopt;
            }
        }
        return o;
    }
    bool Has(const std::string& name) const {
        for (const auto& [n, v] : items)
            if (n == name) return true;
        return false;
    }
    // Gives nullopt both for an absent option and for a bare one; Has tells the two apart.
    std::optional<std::string> Get(const std::string& name) const {
        for (const auto& [n, v] : items)
            if (n == name) return v;
        return std::nullopt;
    }
    bool Int(const std::string& name, int lo, int hi, long long& out, std::string& error) const {
        const auto v = Get(name);
        if (!v) {
            error = "missing " + name;
            return false;
        }
        // from_chars takes no leading space or plus sign, and the check of end refuses trailing
        // text such as 3x. A value out of range has already been stored in out, so callers must
        // not use it after false.
        auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), out);
        if (ec != std::errc() || end != v->data() + v->size() || out < lo || out > hi) {
            error = name + " must be an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        return true;
    }
};

int Write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::string why;
    if (!eng::Storage::WriteAtomic(path, bytes, &why)) {
        // The system's reason ("No space left on device"...); the old file stays as it was.
        std::fprintf(stderr, "gruppetto-save: %s\n", why.c_str());
        return kExitFile;
    }
    return 0;
}

int WriteProfile(const std::string& path, const Options& o) {
    std::string error;
    long long ad = 0;
    // The two are equal when both or neither are given, and both cases are refused.
    if (o.Has("--key") == o.Has("--null-key")) return Usage("give either --key K or --null-key");
    if (!o.Int("--ad", 0, 1, ad, error)) return Usage(error);
    LocalGameData data(o.Has("--key") ? o.Get("--key") : std::nullopt);
    data.shouldShowAdAtNextRace = ad == 1;
    return Write(path, EncodeLocalGameData(data));
}

int WriteChampionship(const std::string& path, const Options& o) {
    std::string error;
    long long stages = 0, finished = 0, difficulty = 0, seed = 0;
    // The order matters: stages must be parsed before it can serve as the upper limit of finished.
    // The chain stops at the first failure, so error describes that one.
    if (!o.Int("--stages", MenuChampionship::kMinStages, MenuChampionship::kMaxStages, stages, error) ||
        !o.Int("--finished", 0, static_cast<int>(stages), finished, error) ||
        !o.Int("--difficulty", 0, 2, difficulty, error))
        return Usage(error);
    if (o.Has("--seed")) {
        if (!o.Int("--seed", 0, INT32_MAX, seed, error)) return Usage(error);
    } else {
        seed = static_cast<long long>(std::time(nullptr));
    }
    // Has to come before the stage times are drawn below, or --seed would not govern them.
    eng::Random::InitState(static_cast<uint64_t>(seed));

    LocalChampionship c;
    c.nbRaces = static_cast<int32_t>(stages);
    c.finishedRaces = static_cast<int32_t>(finished);
    c.difficulty = static_cast<int32_t>(difficulty);
    FNames names;
    // The loop adds to the times set here: three finished stages add 510 to 810 seconds per rider,
    // none adds nothing.
    c.Players = MenuChampionship::NewParticipants("player", names);
    // Stage times of a 1936 m course, a little under three to four and a half minutes each.
    for (CmpPlayerData& p : c.Players)
        for (long long k = 0; k < finished; ++k) p.totalTime += eng::Random::Range(170.0f, 270.0f);
    return Write(path, EncodeLocalChampionship(c));
}

}  // namespace

int main(int argc, char** argv) {
    eng::Log::SetQuiet(true);
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::string(argv[1]) == "--version") {
        std::printf("gruppetto-save %s\n", eng::Application::version());
        return 0;
    }
    // Help and version count only as the sole argument. From here on both argv[1] and argv[2]
    // exist.
    if (argc < 3) return Usage("missing command or file");
    const std::string command = argv[1];
    const std::string path = argv[2];
    std::string error;
    if (command == "dump") return argc == 3 ? Dump(path) : Usage("dump takes one file");
    if (command == "write-profile") {
        auto o = Options::Parse(argc, argv, 3, {"--null-key"}, error);
        return o ? WriteProfile(path, *o) : Usage(error);
    }
    if (command == "write-championship") {
        // No bare names are given, so every option of this command must bring a value.
        auto o = Options::Parse(argc, argv, 3, {}, error);
        return o ? WriteChampionship(path, *o) : Usage(error);
    }
    return Usage("unknown command " + command);
}
