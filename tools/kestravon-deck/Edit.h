#pragma once
// The changes a study makes to the deck of one of its runs, given as a small TOML file in the
// words of a run description:
//
//   year = 1989                      # the run's year: IYR; a run of a whole year gets its days
//   met = "met/1989.bin"             # the identifiers card from this met file's header
//   outputs = ["hourly", "period"]   # options 21 to 24 for exactly these files
//   emission_factor = 1.25           # every rate of the deck's pollutant times this
//   [[source]]                       # one source, by name (as on its card) or number
//   source = "BOILER HOUSE"
//   height_m = 45.0                  # x, y, so2_gs, part_gs, height_m, temperature_k,
//                                    # diameter_m, velocity_ms, elevation, rate_gs, rate_factor
//
// Each change is made on the run as read; a card it changes is written again in its standard
// layout (a free-format card keeps any text after its values).
#include <string>
#include <vector>

#include "DeckCards.h"
#include "TomlFile.h"

namespace kvdeck {

// Applies `edits` to `d`. Throws a ToolError naming the key of the edit for a change the deck
// cannot take (no such source, a value that does not fit its columns, a met file of another
// year, a deck whose weather does not come from one met file a year).
void editDeck(DeckCards& d, const TomlFile& edits);

// The number of days of a year of the calendar.
int daysOfYear(int year);

}  // namespace kvdeck
