#pragma once
// The fixed-column cards of the deck: the layouts the input phase reads them with. The programs
// that read and write decks take the same layouts, and the columns of each card's fields from them
// (RecordLayout::firstRecordFields), so that a card is laid out in one place.
#include "records/RecordLayout.h"

namespace kv {

const RecordLayout& titleCardsLayout();       // the three title cards: (20A4/20A4/20A4)
const RecordLayout& sourceCardLayout();       // SNAME, XS, YS, QSO2, QPART, HSTACK, TEXIT,
                                              // DSTACK, VEXIT, SELEV: (3A4,8F8.2,F4.0)
const RecordLayout& significantListLayout();  // NUSIG, IMPS(1..25): (26I3)
const RecordLayout& elevationCardLayout();    // IAZ, ZG(1..5) of one azimuth: (I2,8X,5F10.0)
const RecordLayout& receptorCardLayout();     // RNAME, XR, YR, ZR, ZG: (2A4,2F10.3,2F10.0)

}  // namespace kv
