// IOLocalGameData: reading and crash-safe writing of the save files; unreadable ones are moved aside.
#include "progression/IOLocalGameData.h"

#include <charconv>
#include <vector>

#include "flow/GameRoot.h"
#include "platform/io/Application.h"
#include "platform/io/Log.h"
#include "platform/io/Storage.h"
#include "progression/MenuChampionship.h"
#include "progression/Profile.h"
#include "progression/Standings.h"

using eng::Log;
using eng::Storage;

namespace {

// Far above any real save file (a championship takes about 3 KB).
constexpr size_t kMaxSaveFileBytes = 1 << 20;

// Moves the profile and the championship between memory and their two files. Loading goes through
// reading, decoding and, for the championship, a rule check; memory changes only after all of
// these succeed, and a file failing one of them is set aside. Saving encodes the current state and
// replaces the file as a whole. Failures are logged and not reported to the caller.
Profile* PlayerProfile() {
    GameRoot* root = GameRoot::Instance();
    return root ? root->PlayerProfile.get() : nullptr;
}

// Moves an unreadable save file aside so that the next save cannot overwrite what may still be rescued.
void SetAside(const std::string& path, const std::string& why) {
    const auto moved = Storage::MoveAside(path, "damaged");
    Log::Warning(path + " cannot be read (" + why + "); " +
                 (moved ? "moved to " + *moved : std::string("left in place")) + "; going on without it");
}

// Checks what the championship rules rely on: the participant at list position k is peloton rider k.
std::string ChampionshipFault(const LocalChampionship& c) {
    constexpr int kParticipants = MenuChampionship::kParticipants;
    if (c.Players.size() != kParticipants) return std::to_string(c.Players.size()) + " participants";
    std::vector<bool> seen(kParticipants, false);
    for (const CmpPlayerData& p : c.Players) {
        // With exactly 70 entries, ids within 0 to 69 and no repeats, each id must occur once, so
        // sorting by id puts rider k at position k.
        if (p.pId < 0 || p.pId >= kParticipants || seen[p.pId]) return "participant ids are not 0 to 69";
        seen[p.pId] = true;
    }
    // Equality is allowed: 3 of 3 is a finished championship still waiting to be closed, while 4
    // of 3 is refused.
    if (c.nbRaces < 1 || c.finishedRaces < 0 || c.finishedRaces > c.nbRaces)
        return "stage counts out of range";
    return "";
}

std::string FloatText(float f) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f);
    // to_chars writes no terminating zero, so the string is built from the range up to `end`.
    return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

}  // namespace

std::string IOLocalGameData::ProfilePath() {
    return eng::Application::persistentDataPath() + "/profile.dat";
}

std::string IOLocalGameData::ChampionshipPath() {
    return eng::Application::persistentDataPath() + "/cmp.dat";
}

void IOLocalGameData::LoadFile() {
    const std::string path = ProfilePath();
    eng::FileRead r = Storage::Read(path, kMaxSaveFileBytes);
    // No file is the normal state before the first save, so there is nothing to warn about or
    // move.
    if (r.status == eng::FileRead::Status::Missing) return;
    if (r.status != eng::FileRead::Status::Ok) return SetAside(path, r.error);
    auto data = DecodeLocalGameData(r.bytes);
    if (!data) return SetAside(path, data.error);
    // The profile is looked up only after decoding, so a damaged file is moved aside even when
    // there is no profile to fill.
    Profile* profile = PlayerProfile();
    if (!profile) return;
    profile->UserKey = data.value->UserKey.value_or("");
    profile->ShouldShowAdAtNextRace = data.value->shouldShowAdAtNextRace;
}

void IOLocalGameData::SaveFile() {
    Profile* profile = PlayerProfile();
    // Without a profile nothing is written, and an existing file keeps its content.
    if (!profile) return;
    LocalGameData data(profile->UserKey);
    data.shouldShowAdAtNextRace = profile->ShouldShowAdAtNextRace;
    WriteProfile(data);
}

void IOLocalGameData::EraseFileContent() {
    Profile* profile = PlayerProfile();
    // Only the file loses the key. Profile.UserKey is untouched, so a later SaveFile writes it
    // back unless the caller clears it too.
    LocalGameData data(std::nullopt);
    data.shouldShowAdAtNextRace = profile && profile->ShouldShowAdAtNextRace;
    WriteProfile(data);
}

void IOLocalGameData::WriteProfile(const LocalGameData& data) {
    if (!Storage::WriteAtomic(ProfilePath(), EncodeLocalGameData(data)))
        Log::Warning("profile.dat not saved");
}

void IOLocalGameData::LoadChampionship() {
    const std::string path = ChampionshipPath();
    eng::FileRead r = Storage::Read(path, kMaxSaveFileBytes);
    if (r.status == eng::FileRead::Status::Missing) return;
    if (r.status != eng::FileRead::Status::Ok) return SetAside(path, r.error);
    auto loaded = DecodeLocalChampionship(r.bytes);
    if (!loaded) return SetAside(path, loaded.error);
    // The check runs before the move below, so a file that decodes but breaks the rules cannot
    // replace the championship in memory.
    if (std::string fault = ChampionshipFault(*loaded.value); !fault.empty()) return SetAside(path, fault);
    championship = std::move(loaded.value);
    for (const CmpPlayerData& p : championship->Players) {
        Log::Info("C: " + FloatText(p.totalTime));
        // Still read: the standings show such a time as "--:--:--" rather than refuse the whole file.
        if (!IsShowableTime(p.totalTime))
            Log::Warning("cmp.dat: participant " + std::to_string(p.pId) + " (" + p.name + ") has the total time " +
                         FloatText(p.totalTime) + ", which cannot be shown");
    }
}

void IOLocalGameData::SaveChampionship() {
    const std::string path = ChampionshipPath();
    if (!championship) {
        // The file has to go as well: MenuChampionship::updateVal loads it whenever it knows of no
        // championship, and a closed one would come back.
        Storage::Delete(path);
        return;
    }
    if (!Storage::WriteAtomic(path, EncodeLocalChampionship(*championship)))
        Log::Warning("cmp.dat not saved");
}
