// IOLocalGameData: the two local save files (profile.dat, cmp.dat) and the championship in memory.
#pragma once

#include <optional>
#include <string>

#include "platform/core/Object.h"
#include "progression/SaveData.h"

class IOLocalGameData : public eng::Component {
public:
    // The running championship; empty when none runs.
    std::optional<LocalChampionship> championship;

    // profile.dat into Profile.UserKey (a null key reads as empty) and the advert flag. A missing file
    // leaves the profile as it is; an unreadable one too, after moving it aside.
    void LoadFile();
    void SaveFile();
    // profile.dat with a null key and the current advert flag (disconnect).
    void EraseFileContent();
    // Replaces `championship` with cmp.dat; a missing or unreadable file leaves it unchanged.
    void LoadChampionship();
    // Writes `championship`, or deletes cmp.dat when there is none.
    void SaveChampionship();

    static std::string ProfilePath();
    static std::string ChampionshipPath();

private:
    void WriteProfile(const LocalGameData& data);
};
