// The order in which the menu table's sections are built (and so drawn): the shell's back rows, the
// panels' screens, then the shell's front rows over them.
#include "content/menu/MenuTable.h"

namespace content::menu {

std::span<const Section> Sections() {
    static const Section all[] = {
        ShellSection(),         PlayerScreenSection(),       BikeScreenSection(),    RacesScreenSection(),
        ResultScreenSection(),  ChampionshipScreenSection(), AccountScreenSection(), TipsScreenSection(),
        ShellFrontSection(),
    };
    return all;
}

}  // namespace content::menu
