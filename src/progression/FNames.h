// FNames: the table of surnames given to the computer riders of a championship.
#pragma once

#include <array>
#include <string>

class FNames {
public:
    FNames();
    // One surname at random; the table's last entry is never drawn.
    std::string getNames();

private:
    std::array<std::string, 98> names;
};
