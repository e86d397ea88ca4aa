// SaveData: the records of profile.dat and cmp.dat and their MS-NRBF form.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// Identity of the code module that the save files name as the home of these classes.
inline constexpr const char* kSaveLibraryName =
    "Gruppetto, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null";

// Content of profile.dat.
struct LocalGameData {
    std::optional<std::string> UserKey;  // null after a disconnect
    bool shouldShowAdAtNextRace = false;

    explicit LocalGameData(std::optional<std::string> usrKey) : UserKey(std::move(usrKey)) {}
};

// One participant of a championship.
struct CmpPlayerData {
    int32_t pId = 0;
    std::string name;
    float totalTime = 0;  // seconds
};

// Content of cmp.dat.
struct LocalChampionship {
    int32_t nbRaces = 0;
    int32_t finishedRaces = 0;
    int32_t difficulty = 0;
    std::vector<CmpPlayerData> Players;
};

template <class T>
struct Decoded {
    std::optional<T> value;
    std::string error;  // one line, set when value is empty

    explicit operator bool() const { return value.has_value(); }
};

std::vector<uint8_t> EncodeLocalGameData(const LocalGameData& data);
std::vector<uint8_t> EncodeLocalChampionship(const LocalChampionship& championship);

// Any library name and version is accepted; the class and member names and types must be ours.
Decoded<LocalGameData> DecodeLocalGameData(std::span<const uint8_t> bytes);
Decoded<LocalChampionship> DecodeLocalChampionship(std::span<const uint8_t> bytes);

// Capacity of a list grown by adding one item at a time: 4, then doubled whenever full.
int32_t ListCapacityAfterAdds(int32_t count);
