// The dispersion model end to end: decks of a few stacks and receptors run from a met file made by
// kestravon-met, their hourly totals read back from the unit 12 file and compared with values
// worked out independently of the program, for every stability class, flat terrain, the terrain
// adjustment, each complex-terrain case and valley screening.
//
// The expected values come from tests/e2e/independent.py, a separate calculation of the model's
// formulas (plume rise, sigma-z, the sector kernel with its reflections, the complex-terrain
// cases, the pair loop with decay and the valley factor) in double precision, rounding to single
// precision wherever the model stores a value. They were frozen here with
//   python3 tests/e2e/independent.py --table
// and agree with the program to better than 1e-5 relative (the largest difference, 7e-6, is on
// totals below 1e-12 g/m3, whose exponents are near the underflow cut of 50).
//
// What the decks exercise (the script's plain listing counts the branches it took):
// - e2e-met.table, hours 1 to 12: classes A to F twice each; hour 6 has a 150 m lid under the
//   tall plume (no contribution, and a plume pushed above the lid by the terrain); hour 12 has a
//   0.5 m/s wind (stack-top floor of 1 m/s); hours 8 and 12 bring stack-tip downwash.
// - e2e-flat: no terrain, a two-hour half-life, gradual rise at the near receptor, a receptor
//   15 m above the ground (the general image terms), uniform mixing and the reflection series.
// - e2e-terrain: terrain adjustment with initial plume size (option 4); receptor 3 lies exactly
//   at the lowest stack top (180) and is evaluated, receptor 4 one unit above it and carries
//   9.9999E30 every hour.
// - e2e-ct1..5: complex-terrain options 1 to 5 with terrain factors 0.5 0.5 0.3 0.001 0 0, so
//   that classes A to C, D (exactly 0.001) and E, F select every case 0 to 6 and take both
//   continuations of cases 2 and 6; receptors below, at and above the stack bases, up to 400 m
//   and more above the plume. Options 1 (ct2, ct4), 3 (ct3) and 2 (ct5) vary with them; ct2
//   has a one-hour half-life, so the decay uses the radial distance of the second evaluation.
// - e2e-valley: valley screening from its own cards, four wind directions; the receptors get an
//   adjusted height above 10 m, one raised to the 10 m floor, one between -400 and 0 (reduced by
//   400 / (H + 400)) and one below -400 (nothing); the low vent's 2 m plume keeps its
//   unadjusted height; the last direction blows away from every receptor.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/FramedFile.h"
#include "support/ReportLines.h"
#include "support/RunProgram.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::string;

struct Expected {
  const char* deck;
  int receptor;
  int hour;    // hour of day; in valley mode the number of the wind direction
  double chi;  // g/m3
};

// clang-format off
const Expected kExpected[] = {
    {"e2e-flat.deck", 1,  1, 1.42318604e-04},
    {"e2e-flat.deck", 2,  1, 5.55628685e-05},
    {"e2e-flat.deck", 3,  1, 2.46793661e-05},
    {"e2e-flat.deck", 1,  2, 1.27717489e-04},
    {"e2e-flat.deck", 2,  2, 3.08151575e-05},
    {"e2e-flat.deck", 3,  2, 9.63864204e-06},
    {"e2e-flat.deck", 1,  3, 1.49898638e-04},
    {"e2e-flat.deck", 2,  3, 1.15139273e-05},
    {"e2e-flat.deck", 3,  3, 1.08395989e-05},
    {"e2e-flat.deck", 1,  4, 1.12850772e-04},
    {"e2e-flat.deck", 2,  4, 3.62856226e-05},
    {"e2e-flat.deck", 3,  4, 7.43038527e-06},
    {"e2e-flat.deck", 1,  5, 1.68184793e-04},
    {"e2e-flat.deck", 2,  5, 8.93336764e-05},
    {"e2e-flat.deck", 3,  5, 1.63078548e-05},
    {"e2e-flat.deck", 1,  6, 1.22040241e-04},
    {"e2e-flat.deck", 2,  6, 1.61479056e-05},
    {"e2e-flat.deck", 3,  6, 1.87471724e-05},
    {"e2e-flat.deck", 1,  7, 2.15200460e-04},
    {"e2e-flat.deck", 2,  7, 3.48781614e-05},
    {"e2e-flat.deck", 3,  7, 2.70497785e-05},
    {"e2e-flat.deck", 1,  8, 1.30749632e-12},
    {"e2e-flat.deck", 2,  8, 7.49843166e-05},
    {"e2e-flat.deck", 3,  8, 1.00916741e-05},
    {"e2e-flat.deck", 1,  9, 3.49262526e-04},
    {"e2e-flat.deck", 2,  9, 8.65569382e-05},
    {"e2e-flat.deck", 3,  9, 4.37577582e-05},
    {"e2e-flat.deck", 1, 10, 4.33576206e-04},
    {"e2e-flat.deck", 2, 10, 0.00000000e+00},
    {"e2e-flat.deck", 3, 10, 5.59846085e-05},
    {"e2e-flat.deck", 1, 11, 1.94193315e-04},
    {"e2e-flat.deck", 2, 11, 1.70717409e-04},
    {"e2e-flat.deck", 3, 11, 6.55713447e-05},
    {"e2e-flat.deck", 1, 12, 1.53005050e-04},
    {"e2e-flat.deck", 2, 12, 2.21670431e-04},
    {"e2e-flat.deck", 3, 12, 7.06747669e-05},
    {"e2e-terrain.deck", 1,  1, 2.90029100e-04},
    {"e2e-terrain.deck", 2,  1, 1.19970806e-04},
    {"e2e-terrain.deck", 3,  1, 7.06106803e-05},
    {"e2e-terrain.deck", 4,  1, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  2, 6.85444160e-04},
    {"e2e-terrain.deck", 2,  2, 4.26562874e-05},
    {"e2e-terrain.deck", 3,  2, 2.51060192e-05},
    {"e2e-terrain.deck", 4,  2, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  3, 1.43994723e-04},
    {"e2e-terrain.deck", 2,  3, 6.89493536e-05},
    {"e2e-terrain.deck", 3,  3, 3.72441391e-05},
    {"e2e-terrain.deck", 4,  3, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  4, 1.63869539e-04},
    {"e2e-terrain.deck", 2,  4, 7.73507345e-05},
    {"e2e-terrain.deck", 3,  4, 2.62558897e-05},
    {"e2e-terrain.deck", 4,  4, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  5, 1.08087072e-04},
    {"e2e-terrain.deck", 2,  5, 1.30724133e-04},
    {"e2e-terrain.deck", 3,  5, 5.42978523e-05},
    {"e2e-terrain.deck", 4,  5, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  6, 7.39410098e-05},
    {"e2e-terrain.deck", 2,  6, 1.53301517e-04},
    {"e2e-terrain.deck", 3,  6, 8.98188300e-05},
    {"e2e-terrain.deck", 4,  6, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  7, 2.84082034e-07},
    {"e2e-terrain.deck", 2,  7, 1.33843714e-04},
    {"e2e-terrain.deck", 3,  7, 8.96038982e-05},
    {"e2e-terrain.deck", 4,  7, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  8, 1.78344385e-06},
    {"e2e-terrain.deck", 2,  8, 1.11880967e-04},
    {"e2e-terrain.deck", 3,  8, 2.66158477e-05},
    {"e2e-terrain.deck", 4,  8, 9.99990011e+30},
    {"e2e-terrain.deck", 1,  9, 4.89341012e-10},
    {"e2e-terrain.deck", 2,  9, 1.04911465e-04},
    {"e2e-terrain.deck", 3,  9, 1.48088628e-04},
    {"e2e-terrain.deck", 4,  9, 9.99990011e+30},
    {"e2e-terrain.deck", 1, 10, 9.14587406e-10},
    {"e2e-terrain.deck", 2, 10, 0.00000000e+00},
    {"e2e-terrain.deck", 3, 10, 1.89736020e-04},
    {"e2e-terrain.deck", 4, 10, 9.99990011e+30},
    {"e2e-terrain.deck", 1, 11, 7.46694265e-13},
    {"e2e-terrain.deck", 2, 11, 6.93139009e-05},
    {"e2e-terrain.deck", 3, 11, 3.26132460e-04},
    {"e2e-terrain.deck", 4, 11, 9.99990011e+30},
    {"e2e-terrain.deck", 1, 12, 1.12385871e-10},
    {"e2e-terrain.deck", 2, 12, 7.13569389e-05},
    {"e2e-terrain.deck", 3, 12, 4.22002340e-04},
    {"e2e-terrain.deck", 4, 12, 9.99990011e+30},
    {"e2e-ct1.deck", 1,  1, 2.84994283e-04},
    {"e2e-ct1.deck", 2,  1, 1.19970806e-04},
    {"e2e-ct1.deck", 3,  1, 7.06106803e-05},
    {"e2e-ct1.deck", 4,  1, 4.37250783e-05},
    {"e2e-ct1.deck", 1,  2, 6.29139715e-04},
    {"e2e-ct1.deck", 2,  2, 4.26562874e-05},
    {"e2e-ct1.deck", 3,  2, 2.51060192e-05},
    {"e2e-ct1.deck", 4,  2, 1.55466932e-05},
    {"e2e-ct1.deck", 1,  3, 9.86135201e-05},
    {"e2e-ct1.deck", 2,  3, 6.68287466e-05},
    {"e2e-ct1.deck", 3,  3, 3.77481047e-05},
    {"e2e-ct1.deck", 4,  3, 1.59056872e-05},
    {"e2e-ct1.deck", 1,  4, 1.26839499e-04},
    {"e2e-ct1.deck", 2,  4, 7.56472218e-05},
    {"e2e-ct1.deck", 3,  4, 2.64558967e-05},
    {"e2e-ct1.deck", 4,  4, 9.69457506e-06},
    {"e2e-ct1.deck", 1,  5, 1.06038578e-05},
    {"e2e-ct1.deck", 2,  5, 1.16506577e-04},
    {"e2e-ct1.deck", 3,  5, 5.74199003e-05},
    {"e2e-ct1.deck", 4,  5, 2.30160367e-05},
    {"e2e-ct1.deck", 1,  6, 0.00000000e+00},
    {"e2e-ct1.deck", 2,  6, 1.52446417e-04},
    {"e2e-ct1.deck", 3,  6, 8.98188300e-05},
    {"e2e-ct1.deck", 4,  6, 5.55742554e-05},
    {"e2e-ct1.deck", 1,  7, 5.82208864e-11},
    {"e2e-ct1.deck", 2,  7, 5.64452093e-05},
    {"e2e-ct1.deck", 3,  7, 1.30845263e-04},
    {"e2e-ct1.deck", 4,  7, 6.06481262e-05},
    {"e2e-ct1.deck", 1,  8, 1.56142843e-09},
    {"e2e-ct1.deck", 2,  8, 5.40057881e-05},
    {"e2e-ct1.deck", 3,  8, 2.72446523e-05},
    {"e2e-ct1.deck", 4,  8, 4.04320890e-05},
    {"e2e-ct1.deck", 1,  9, 8.50779418e-23},
    {"e2e-ct1.deck", 2,  9, 5.33786806e-06},
    {"e2e-ct1.deck", 3,  9, 3.22010310e-04},
    {"e2e-ct1.deck", 4,  9, 0.00000000e+00},
    {"e2e-ct1.deck", 1, 10, 0.00000000e+00},
    {"e2e-ct1.deck", 2, 10, 0.00000000e+00},
    {"e2e-ct1.deck", 3, 10, 4.95921704e-04},
    {"e2e-ct1.deck", 4, 10, 0.00000000e+00},
    {"e2e-ct1.deck", 1, 11, 0.00000000e+00},
    {"e2e-ct1.deck", 2, 11, 4.09187031e-08},
    {"e2e-ct1.deck", 3, 11, 1.02886360e-03},
    {"e2e-ct1.deck", 4, 11, 0.00000000e+00},
    {"e2e-ct1.deck", 1, 12, 0.00000000e+00},
    {"e2e-ct1.deck", 2, 12, 1.27078676e-08},
    {"e2e-ct1.deck", 3, 12, 2.87086470e-03},
    {"e2e-ct1.deck", 4, 12, 0.00000000e+00},
    {"e2e-ct2.deck", 1,  1, 2.32804596e-04},
    {"e2e-ct2.deck", 2,  1, 9.37169680e-05},
    {"e2e-ct2.deck", 3,  1, 4.77716058e-05},
    {"e2e-ct2.deck", 4,  1, 2.32650091e-05},
    {"e2e-ct2.deck", 1,  2, 4.93092346e-04},
    {"e2e-ct2.deck", 2,  2, 3.62561841e-05},
    {"e2e-ct2.deck", 3,  2, 1.93483556e-05},
    {"e2e-ct2.deck", 4,  2, 1.02081940e-05},
    {"e2e-ct2.deck", 1,  3, 9.47219742e-05},
    {"e2e-ct2.deck", 2,  3, 5.33938764e-05},
    {"e2e-ct2.deck", 3,  3, 2.91563792e-05},
    {"e2e-ct2.deck", 4,  3, 1.13691003e-05},
    {"e2e-ct2.deck", 1,  4, 1.23314603e-04},
    {"e2e-ct2.deck", 2,  4, 6.46336339e-05},
    {"e2e-ct2.deck", 3,  4, 2.20623588e-05},
    {"e2e-ct2.deck", 4,  4, 7.58400893e-06},
    {"e2e-ct2.deck", 1,  5, 1.03706752e-05},
    {"e2e-ct2.deck", 2,  5, 9.44118074e-05},
    {"e2e-ct2.deck", 3,  5, 4.18187956e-05},
    {"e2e-ct2.deck", 4,  5, 1.70031144e-05},
    {"e2e-ct2.deck", 1,  6, 1.48591043e-05},
    {"e2e-ct2.deck", 2,  6, 1.33484660e-04},
    {"e2e-ct2.deck", 3,  6, 8.18143017e-05},
    {"e2e-ct2.deck", 4,  6, 4.77935173e-05},
    {"e2e-ct2.deck", 1,  7, 5.71197742e-11},
    {"e2e-ct2.deck", 2,  7, 5.31750447e-05},
    {"e2e-ct2.deck", 3,  7, 6.80506928e-05},
    {"e2e-ct2.deck", 4,  7, 0.00000000e+00},
    {"e2e-ct2.deck", 1,  8, 1.54166979e-09},
    {"e2e-ct2.deck", 2,  8, 5.19170135e-05},
    {"e2e-ct2.deck", 3,  8, 1.80723891e-05},
    {"e2e-ct2.deck", 4,  8, 0.00000000e+00},
    {"e2e-ct2.deck", 1,  9, 8.22021715e-23},
    {"e2e-ct2.deck", 2,  9, 4.76263040e-06},
    {"e2e-ct2.deck", 3,  9, 1.61850752e-04},
    {"e2e-ct2.deck", 4,  9, 0.00000000e+00},
    {"e2e-ct2.deck", 1, 10, 0.00000000e+00},
    {"e2e-ct2.deck", 2, 10, 0.00000000e+00},
    {"e2e-ct2.deck", 3, 10, 2.20111178e-04},
    {"e2e-ct2.deck", 4, 10, 0.00000000e+00},
    {"e2e-ct2.deck", 1, 11, 0.00000000e+00},
    {"e2e-ct2.deck", 2, 11, 3.24374945e-08},
    {"e2e-ct2.deck", 3, 11, 4.31351014e-04},
    {"e2e-ct2.deck", 4, 11, 0.00000000e+00},
    {"e2e-ct2.deck", 1, 12, 0.00000000e+00},
    {"e2e-ct2.deck", 2, 12, 7.82650655e-09},
    {"e2e-ct2.deck", 3, 12, 6.26226014e-04},
    {"e2e-ct2.deck", 4, 12, 0.00000000e+00},
    {"e2e-ct3.deck", 1,  1, 2.70745484e-04},
    {"e2e-ct3.deck", 2,  1, 1.17972028e-04},
    {"e2e-ct3.deck", 3,  1, 5.72882927e-05},
    {"e2e-ct3.deck", 4,  1, 2.52271675e-05},
    {"e2e-ct3.deck", 1,  2, 4.47791681e-04},
    {"e2e-ct3.deck", 2,  2, 4.22665616e-05},
    {"e2e-ct3.deck", 3,  2, 2.23329444e-05},
    {"e2e-ct3.deck", 4,  2, 1.11754380e-05},
    {"e2e-ct3.deck", 1,  3, 6.03533990e-05},
    {"e2e-ct3.deck", 2,  3, 6.68287466e-05},
    {"e2e-ct3.deck", 3,  3, 3.52782372e-05},
    {"e2e-ct3.deck", 4,  3, 1.20504437e-05},
    {"e2e-ct3.deck", 1,  4, 8.36270410e-05},
    {"e2e-ct3.deck", 2,  4, 7.50655890e-05},
    {"e2e-ct3.deck", 3,  4, 2.49302466e-05},
    {"e2e-ct3.deck", 4,  4, 8.26603446e-06},
    {"e2e-ct3.deck", 1,  5, 3.33787170e-06},
    {"e2e-ct3.deck", 2,  5, 1.13648101e-04},
    {"e2e-ct3.deck", 3,  5, 4.27285995e-05},
    {"e2e-ct3.deck", 4,  5, 8.49490425e-06},
    {"e2e-ct3.deck", 1,  6, 8.39231961e-06},
    {"e2e-ct3.deck", 2,  6, 1.41842902e-04},
    {"e2e-ct3.deck", 3,  6, 4.00897261e-05},
    {"e2e-ct3.deck", 4,  6, 7.67668826e-06},
    {"e2e-ct3.deck", 1,  7, 5.76960354e-11},
    {"e2e-ct3.deck", 2,  7, 5.64031725e-05},
    {"e2e-ct3.deck", 3,  7, 4.52222739e-05},
    {"e2e-ct3.deck", 4,  7, 9.74215730e-09},
    {"e2e-ct3.deck", 1,  8, 1.54898050e-09},
    {"e2e-ct3.deck", 2,  8, 5.39760076e-05},
    {"e2e-ct3.deck", 3,  8, 6.47704337e-06},
    {"e2e-ct3.deck", 4,  8, 3.19337645e-09},
    {"e2e-ct3.deck", 1,  9, 8.50779418e-23},
    {"e2e-ct3.deck", 2,  9, 5.33786806e-06},
    {"e2e-ct3.deck", 3,  9, 1.10919427e-04},
    {"e2e-ct3.deck", 4,  9, 1.61830280e-13},
    {"e2e-ct3.deck", 1, 10, 0.00000000e+00},
    {"e2e-ct3.deck", 2, 10, 0.00000000e+00},
    {"e2e-ct3.deck", 3, 10, 1.91499115e-04},
    {"e2e-ct3.deck", 4, 10, 6.41183612e-13},
    {"e2e-ct3.deck", 1, 11, 0.00000000e+00},
    {"e2e-ct3.deck", 2, 11, 4.09187031e-08},
    {"e2e-ct3.deck", 3, 11, 2.15667213e-04},
    {"e2e-ct3.deck", 4, 11, 0.00000000e+00},
    {"e2e-ct3.deck", 1, 12, 0.00000000e+00},
    {"e2e-ct3.deck", 2, 12, 1.27078676e-08},
    {"e2e-ct3.deck", 3, 12, 1.18404930e-03},
    {"e2e-ct3.deck", 4, 12, 3.47850938e-24},
    {"e2e-ct4.deck", 1,  1, 2.84994283e-04},
    {"e2e-ct4.deck", 2,  1, 1.19970806e-04},
    {"e2e-ct4.deck", 3,  1, 7.06106803e-05},
    {"e2e-ct4.deck", 4,  1, 4.37250783e-05},
    {"e2e-ct4.deck", 1,  2, 6.29139715e-04},
    {"e2e-ct4.deck", 2,  2, 4.26562874e-05},
    {"e2e-ct4.deck", 3,  2, 2.51060192e-05},
    {"e2e-ct4.deck", 4,  2, 1.55466932e-05},
    {"e2e-ct4.deck", 1,  3, 9.86135201e-05},
    {"e2e-ct4.deck", 2,  3, 6.68287466e-05},
    {"e2e-ct4.deck", 3,  3, 3.77426113e-05},
    {"e2e-ct4.deck", 4,  3, 1.59053961e-05},
    {"e2e-ct4.deck", 1,  4, 1.26839499e-04},
    {"e2e-ct4.deck", 2,  4, 7.56472218e-05},
    {"e2e-ct4.deck", 3,  4, 2.64504124e-05},
    {"e2e-ct4.deck", 4,  4, 9.69396024e-06},
    {"e2e-ct4.deck", 1,  5, 1.06038578e-05},
    {"e2e-ct4.deck", 2,  5, 1.16506577e-04},
    {"e2e-ct4.deck", 3,  5, 5.73077741e-05},
    {"e2e-ct4.deck", 4,  5, 2.29993857e-05},
    {"e2e-ct4.deck", 1,  6, 0.00000000e+00},
    {"e2e-ct4.deck", 2,  6, 1.52446417e-04},
    {"e2e-ct4.deck", 3,  6, 8.98188300e-05},
    {"e2e-ct4.deck", 4,  6, 5.55742554e-05},
    {"e2e-ct4.deck", 1,  7, 5.82208864e-11},
    {"e2e-ct4.deck", 2,  7, 5.64452093e-05},
    {"e2e-ct4.deck", 3,  7, 1.24102400e-04},
    {"e2e-ct4.deck", 4,  7, 5.88854309e-05},
    {"e2e-ct4.deck", 1,  8, 1.56142843e-09},
    {"e2e-ct4.deck", 2,  8, 5.40057881e-05},
    {"e2e-ct4.deck", 3,  8, 2.57172360e-05},
    {"e2e-ct4.deck", 4,  8, 3.92569527e-05},
    {"e2e-ct4.deck", 1,  9, 8.50779418e-23},
    {"e2e-ct4.deck", 2,  9, 5.33786806e-06},
    {"e2e-ct4.deck", 3,  9, 1.34681264e-04},
    {"e2e-ct4.deck", 4,  9, 1.62368003e-13},
    {"e2e-ct4.deck", 1, 10, 0.00000000e+00},
    {"e2e-ct4.deck", 2, 10, 0.00000000e+00},
    {"e2e-ct4.deck", 3, 10, 2.41940841e-04},
    {"e2e-ct4.deck", 4, 10, 6.43616833e-13},
    {"e2e-ct4.deck", 1, 11, 0.00000000e+00},
    {"e2e-ct4.deck", 2, 11, 4.09187031e-08},
    {"e2e-ct4.deck", 3, 11, 2.21246621e-04},
    {"e2e-ct4.deck", 4, 11, 0.00000000e+00},
    {"e2e-ct4.deck", 1, 12, 0.00000000e+00},
    {"e2e-ct4.deck", 2, 12, 1.27078676e-08},
    {"e2e-ct4.deck", 3, 12, 1.34732889e-03},
    {"e2e-ct4.deck", 4, 12, 3.47850938e-24},
    {"e2e-ct5.deck", 1,  1, 2.51735444e-04},
    {"e2e-ct5.deck", 2,  1, 1.17972028e-04},
    {"e2e-ct5.deck", 3,  1, 7.06106803e-05},
    {"e2e-ct5.deck", 4,  1, 4.37250783e-05},
    {"e2e-ct5.deck", 1,  2, 5.11770369e-04},
    {"e2e-ct5.deck", 2,  2, 4.22665616e-05},
    {"e2e-ct5.deck", 3,  2, 2.51060192e-05},
    {"e2e-ct5.deck", 4,  2, 1.55466932e-05},
    {"e2e-ct5.deck", 1,  3, 9.86135201e-05},
    {"e2e-ct5.deck", 2,  3, 6.02649816e-05},
    {"e2e-ct5.deck", 3,  3, 3.57672907e-05},
    {"e2e-ct5.deck", 4,  3, 1.58095645e-05},
    {"e2e-ct5.deck", 1,  4, 1.26839499e-04},
    {"e2e-ct5.deck", 2,  4, 7.02863181e-05},
    {"e2e-ct5.deck", 3,  4, 2.54546449e-05},
    {"e2e-ct5.deck", 4,  4, 9.55520045e-06},
    {"e2e-ct5.deck", 1,  5, 1.06038578e-05},
    {"e2e-ct5.deck", 2,  5, 1.01961021e-04},
    {"e2e-ct5.deck", 3,  5, 4.76999921e-05},
    {"e2e-ct5.deck", 4,  5, 2.10226026e-05},
    {"e2e-ct5.deck", 1,  6, 1.44652777e-05},
    {"e2e-ct5.deck", 2,  6, 1.40974764e-04},
    {"e2e-ct5.deck", 3,  6, 8.98188300e-05},
    {"e2e-ct5.deck", 4,  6, 5.55742554e-05},
    {"e2e-ct5.deck", 1,  7, 5.15050572e-11},
    {"e2e-ct5.deck", 2,  7, 5.54743528e-05},
    {"e2e-ct5.deck", 3,  7, 5.69101030e-05},
    {"e2e-ct5.deck", 4,  7, 1.11215712e-08},
    {"e2e-ct5.deck", 1,  8, 8.93669139e-10},
    {"e2e-ct5.deck", 2,  8, 5.04536947e-05},
    {"e2e-ct5.deck", 3,  8, 7.05647108e-06},
    {"e2e-ct5.deck", 4,  8, 3.96265376e-09},
    {"e2e-ct5.deck", 1,  9, 8.50779418e-23},
    {"e2e-ct5.deck", 2,  9, 5.33786806e-06},
    {"e2e-ct5.deck", 3,  9, 1.34681264e-04},
    {"e2e-ct5.deck", 4,  9, 1.62368003e-13},
    {"e2e-ct5.deck", 1, 10, 0.00000000e+00},
    {"e2e-ct5.deck", 2, 10, 0.00000000e+00},
    {"e2e-ct5.deck", 3, 10, 2.26326534e-04},
    {"e2e-ct5.deck", 4, 10, 6.43616833e-13},
    {"e2e-ct5.deck", 1, 11, 0.00000000e+00},
    {"e2e-ct5.deck", 2, 11, 4.09187031e-08},
    {"e2e-ct5.deck", 3, 11, 2.21246621e-04},
    {"e2e-ct5.deck", 4, 11, 0.00000000e+00},
    {"e2e-ct5.deck", 1, 12, 0.00000000e+00},
    {"e2e-ct5.deck", 2, 12, 1.27078676e-08},
    {"e2e-ct5.deck", 3, 12, 1.21740857e-03},
    {"e2e-ct5.deck", 4, 12, 3.47850938e-24},
    {"e2e-valley.deck", 1,  1, 1.04225369e-03},
    {"e2e-valley.deck", 2,  1, 2.38414714e-03},
    {"e2e-valley.deck", 3,  1, 5.30175166e-04},
    {"e2e-valley.deck", 4,  1, 4.77160356e-05},
    {"e2e-valley.deck", 1,  2, 1.04225369e-03},
    {"e2e-valley.deck", 2,  2, 2.38414714e-03},
    {"e2e-valley.deck", 3,  2, 5.30175166e-04},
    {"e2e-valley.deck", 4,  2, 4.77160356e-05},
    {"e2e-valley.deck", 1,  3, 1.04225369e-03},
    {"e2e-valley.deck", 2,  3, 0.00000000e+00},
    {"e2e-valley.deck", 3,  3, 5.30175166e-04},
    {"e2e-valley.deck", 4,  3, 4.77160356e-05},
    {"e2e-valley.deck", 1,  4, 0.00000000e+00},
    {"e2e-valley.deck", 2,  4, 0.00000000e+00},
    {"e2e-valley.deck", 3,  4, 0.00000000e+00},
    {"e2e-valley.deck", 4,  4, 0.00000000e+00},
};
// clang-format on

const char* const kFileDecks[] = {"e2e-flat.deck", "e2e-terrain.deck", "e2e-ct1.deck",
                                  "e2e-ct2.deck",  "e2e-ct3.deck",     "e2e-ct4.deck",
                                  "e2e-ct5.deck"};

fs::path decks() {
  return fs::path(KV_SOURCE_DIR) / "tests" / "decks";
}

using kvtest::intAt;

std::vector<Bytes> records(const Bytes& f) {
  return kvtest::framedRecords(f);
}

void expectClose(double got, double want, const std::string& where) {
  if (want == 0.0) {
    EXPECT_EQ(got, 0.0) << where;
  } else {
    EXPECT_LE(std::fabs(got - want), 1e-5 * std::fabs(want))
        << where << ": " << got << " vs " << want;
  }
}

TEST(EndToEndDispersion, HourlyTotalsFromTheMetFileMatchTheIndependentValues) {
  const auto dir = kvtest::scratchDir("e2e-dispersion");
  const auto maker = kvtest::runProgram("kestravon-met",
                                        {(decks() / "e2e-met.table").string(), "met.bin"}, "", dir);
  ASSERT_EQ(maker.status, 0) << maker.err;

  for (const char* deck : kFileDecks) {
    SCOPED_TRACE(deck);
    const std::string hourly = std::string(deck) + ".12";
    const auto r =
        kvtest::runProgram("kestravon", {"met.bin", hourly}, kvtest::readFile(decks() / deck), dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const auto recs = records(kvtest::readFile(dir / hourly));
    // Header, receptor record, then the twelve hours of the single 12-hour period.
    ASSERT_EQ(recs.size(), 14u);
    ASSERT_EQ(recs[0].size(), 248u);
    const int32_t NREC = intAt(recs[1], 0);
    ASSERT_EQ(recs[1].size(), 4u + 8u * static_cast<size_t>(NREC));

    std::map<std::pair<int, int>, float> got;  // (hour, receptor)
    for (int h = 1; h <= 12; ++h) {
      const Bytes& rec = recs[static_cast<size_t>(h) + 1];
      ASSERT_EQ(rec.size(), 8u + 4u * static_cast<size_t>(NREC));
      EXPECT_EQ(intAt(rec, 0), 1);  // JDAY
      EXPECT_EQ(intAt(rec, 4), h);  // IHR
      for (int J = 1; J <= NREC; ++J) {
        got[{h, J}] = std::bit_cast<float>(intAt(rec, 4 + 4 * static_cast<size_t>(J)));
      }
    }
    int checked = 0;
    for (const Expected& e : kExpected) {
      if (std::string(e.deck) != deck) continue;
      ++checked;
      expectClose(got.at({e.hour, e.receptor}), e.chi,
                  "hour " + std::to_string(e.hour) + " receptor " + std::to_string(e.receptor));
    }
    EXPECT_EQ(checked, 12 * NREC) << "every hour and receptor has its expected value";
  }
}

// Valley mode writes no unit 12 file (it sets option 22 off), so the totals are read from the
// hourly summary page of each wind direction: "TOTAL FROM ALL SOURCES" in columns 89-103 of L19,
// F15.4 in micrograms per cubic metre, which carries the five figures for totals from 10 ug/m3 up
// and the 0.00005 ug/m3 of the printing below that.
TEST(EndToEndDispersion, ValleyTotalsOnTheSummaryPagesMatchTheIndependentValues) {
  const auto dir = kvtest::scratchDir("e2e-valley");
  const auto r =
      kvtest::runProgram("kestravon", {}, kvtest::readFile(decks() / "e2e-valley.deck"), dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = kvtest::splitLines(r.out);
  const char* const kDirections[] = {"270.0", "265.0", "280.0", " 90.0"};
  std::map<std::pair<int, int>, double> got;  // (direction, receptor), ug/m3
  for (int n = 1; n <= 4; ++n) {
    const std::string heading =
        "VALLEY:   SO2  24-HR AVERAGE SUMMARY CONCENTRATION TABLE (MICROGRAMS/M**3)      (WIND "
        "DIRECTION (DEG) = " +
        std::string(kDirections[n - 1]) + ")";
    size_t k = 0;
    while (k < lines.size() && lines[k].find(heading) == std::string::npos) ++k;
    ASSERT_LT(k, lines.size()) << heading;
    for (int J = 1; J <= 4; ++J) {
      const std::string start = std::string(7, ' ') + std::to_string(J) + "    ";
      while (k < lines.size() && lines[k].compare(0, start.size(), start) != 0) ++k;
      ASSERT_LT(k, lines.size()) << "direction " << n << " receptor " << J;
      got[{n, J}] = std::stod(lines[k].substr(87, 15));
    }
  }
  int checked = 0;
  for (const Expected& e : kExpected) {
    if (std::string(e.deck) != "e2e-valley.deck") continue;
    ++checked;
    const double want = e.chi * 1e6;
    EXPECT_LE(std::fabs(got.at({e.hour, e.receptor}) - want), 1e-5 * want + 0.00005)
        << "direction " << e.hour << " receptor " << e.receptor;
  }
  EXPECT_EQ(checked, 16);
}

}  // namespace
