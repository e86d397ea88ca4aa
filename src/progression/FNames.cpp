// FNames: the surname table and its draw.
#include "progression/FNames.h"

#include "platform/core/Random.h"

// Fills a fixed table of surnames, from which getNames picks one by a random index. Several
// surnames occur more than once, so they come up more often, and nothing remembers earlier draws,
// so two riders can get the same one. The array size in the header must match this list: a longer
// list does not compile, a shorter one leaves empty strings at the end that can be drawn.
FNames::FNames()
    : names{"Nielsen",   "Jensen",   "Hansen",    "Pedersen",   "Andersen", "Christensen", "Larsen",
            "Rasmussen", "Petersen", "Madsen",    "Kristensen", "Olsen",    "Thomsen",     "Christiansen",
            "Poulsen",   "Johansen", "Mortensen", "Peeters",    "Maes",     "Jacobs",      "Mertens",
            "Willems",   "Claes",    "Goossens",  "De Smet",    "Dubois",   "Lambert",     "Dupont",
            "Martin",    "Simon",    "Tamm",      "Saar",       "Sepp",     "Magi",        "Kask",
            "Kukk",      "Lives",    "Koppel",    "Ivanov",     "Smirnov",  "Vassiljev",   "Petrov",
            "Pavlov",    "Andrejev", "Joensen",   "Hansen",     "Olsen",    "Poulsen",     "Petersen",
            "Thomsen",   "Nielsen",  "Rasmussen", "Bernard",    "Dubois",   "Thomas",      "Robert",
            "Richard",   "Petit",    "Durand",    "Leroy",      "Moreau",   "Simon",       "Laurent",
            "Lefebvre",  "Michel",   "Garcia",    "David",      "Roux",     "Vincent",     "Fournier",
            "Morel",     "Girard",   "Mercier",   "Bonnet",     "Martinez", "Rossi",       "Esposito",
            "Bianchi",   "Romano",   "Ricci",     "Gallo",      "Conti",    "Costa",       "Moretti",
            "Leone",     "Coppola",  "Schmitt",   "Muller",     "Weber",    "Hoffmann",    "Wagner",
            "Reuter",    "Klein",    "Faber",     "Simon",      "Ries",     "Braun",       "Wagener"} {}

std::string FNames::getNames() {
    // The upper bound is exclusive: with 98 entries the call is Range(0, 97), giving indices 0 to
    // 96.
    return names[eng::Random::Range(0, static_cast<int>(names.size()) - 1)];
}
