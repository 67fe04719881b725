#include "DeckReader.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "CardText.h"
#include "common/TableText.h"
#include "driver/RunDriver.h"
#include "input/CardLayouts.h"
#include "records/CardReader.h"
#include "records/RecordLayout.h"
#include "records/Stop.h"
#include "run/Run.h"

namespace kvdeck {

namespace {

using kvtool::ToolError;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// The deck as a stream the card reader takes; an empty deck is an empty stream.
FilePtr deckStream(const std::string& text) {
  if (text.empty()) return FilePtr(std::tmpfile());
  return FilePtr(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
}

// A number read from a deck, normalised to the form a description writes: digits on both sides
// of a point, no plus sign, no leading zeros, E for the exponent.
std::string descriptionText(std::string_view t) {
  std::string s;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') s += '-';
    ++i;
  }
  std::string digits, fraction, exponent;
  bool point = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      (point ? fraction : digits) += c;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (i < t.size()) {
    const char c = t[i];
    if (c != 'e' && c != 'E' && c != 'd' && c != 'D') return "";
    exponent = "e";
    for (++i; i < t.size(); ++i) exponent += t[i];
    if (!isPlainDecimal("1" + exponent, true)) return "";
  }
  if (digits.empty() && fraction.empty()) return "";
  const size_t nz = digits.find_first_not_of('0');
  digits = nz == std::string::npos ? "0" : digits.substr(nz);
  s += digits;
  if (point) s += "." + (fraction.empty() ? std::string("0") : fraction);
  return s + exponent;
}

// The value `text` stands for, read as the card reader reads a value without implied decimals.
bool readsAs(const std::string& text, float value) {
  float f = 0;
  return !text.empty() && kv::parseRealText(text, 0, f) && f == value;
}

std::string trimmed(std::string_view s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Runs `f` on the model's code; false when it stopped, with the stop's reason in `why`.
template <class F>
bool completes(F f, const kv::PrintFile& report, std::string& why) {
  try {
    f();
    return true;
  } catch (const kv::RunStop& stop) {
    why = kvtool::stopReason(stop, report);
    return false;
  }
}

// The free-format statements of the deck, each with the values the model reads into it.
enum class Statement { kControl, kOptions, kParameters, kIdentifiers, kRing, kSegment, kMet };

struct StatementKind {
  size_t count;
  const bool* integer;
  const char* what;
};

StatementKind kindOf(Statement s) {
  switch (s) {
    case Statement::kControl:
      return {kControlValues, kControlIntegers, "the control card"};
    case Statement::kOptions:
      return {kOptionCount, kOptionIntegers, "the option card"};
    case Statement::kParameters:
      return {kParameterValues, kParameterIntegers, "the parameter card"};
    case Statement::kIdentifiers:
      return {4, kIdentifierIntegers, "the identifiers card"};
    case Statement::kRing:
      return {kRingValues, kRingIntegers, "the ring card"};
    case Statement::kSegment:
      return {2, kSegmentIntegers, "the segmented-run card"};
    case Statement::kMet:
      break;
  }
  return {kMetCardValues, kMetCardIntegers, "the meteorological card"};
}

// Reads the deck's cards with the record layer in the order the model reads them. Every element
// whose standard layout does not give back its lines keeps them as its exact text.
class CardPass {
 public:
  CardPass(const std::string& text, const std::string& name)
      : name_(name), lines_(splitLines(text)), stream_(deckStream(text)), reader_(stream_.get()) {
    if (!stream_) throw ToolError{name + ": cannot read the deck"};
  }

  // The cards read so far (all of them once `read` returns).
  const DeckCards& cards() const { return d_; }

  const DeckCards& read() {
    DeckCards& d = d_;
    readTitle(d);
    d.control = readFree(Statement::kControl);
    d.options = readFree(Statement::kOptions);
    d.parameters = readFree(Statement::kParameters);
    checkControl(d);
    readSources(d);
    std::array<int32_t, kOptionCount> IOPT{};
    for (size_t i = 0; i < kOptionCount; ++i) IOPT[i] = d.option(static_cast<int>(i + 1));
    const DeckShape shape = shapeOf(IOPT);
    if (shape.significantList) readSignificant(d);
    if (shape.identifiers) d.identifiers = readFree(Statement::kIdentifiers);
    if (shape.rings) readRings(d, shape.elevationCards);
    readReceptors(d);
    if (shape.segment) d.segment = readFree(Statement::kSegment);
    if (shape.metCards) readMetCards(d);
    if (shape.valley) readValley(d);
    for (size_t i = static_cast<size_t>(reader_.cardNumber()); i < lines_.size(); ++i) {
      d.after.push_back(lines_[i]);
    }
    return d;
  }

 private:
  DeckCards d_;
  std::string name_;
  std::vector<std::string> lines_;
  FilePtr stream_;
  kv::CardReader reader_;

  std::string at(int card, int first, int last) const {
    return name_ + ": card " + std::to_string(card) + ", columns " + std::to_string(first) + "-" +
           std::to_string(last);
  }

  const std::string& line(int card) const { return lines_[static_cast<size_t>(card - 1)]; }

  // The lines of the cards after card `before`, up to the card reader's last one.
  std::vector<std::string> linesSince(int before) const {
    std::vector<std::string> v;
    for (int n = before + 1; n <= reader_.cardNumber(); ++n) v.push_back(line(n));
    return v;
  }

  // The text of columns a..b of card n, blanks where the card is shorter.
  std::string columns(int n, int a, int b) const {
    const std::string& l = line(n);
    std::string s;
    for (int c = a; c <= b; ++c) {
      const size_t k = static_cast<size_t>(c - 1);
      s += k < l.size() ? l[k] : ' ';
    }
    return s;
  }

  // A number of a fixed-column field, with its text when the text reads back as the value.
  Number fieldNumber(float value, int card, int a, int b) const {
    Number n;
    n.value = value;
    n.where = at(card, a, b);
    const std::string t = descriptionText(trimmed(columns(card, a, b)));
    n.text = readsAs(t, value) ? t : freeToken(n, false);
    return n;
  }

  // The exact text of an element of one card whose standard text differs.
  template <class T, class F>
  void settle(T& element, int card, F standard) const {
    try {
      if (standard() == line(card)) return;
    } catch (const ToolError&) {
      // A value that no standard field holds: the card's own text says it.
    }
    element.exact = {line(card)};
  }

  void readTitle(DeckCards& d) {
    std::array<char, 240> title{};
    reader_.read(kv::titleCardsLayout(), {kv::InItem::texts(title.data(), 60, 4)});
    for (int i = 0; i < 3; ++i) d.title[static_cast<size_t>(i)] = line(i + 1);
  }

  void readStatement(Statement s, std::vector<int32_t>& ints, std::vector<float>& reals) {
    switch (s) {
      case Statement::kControl:
        reader_.readList(
            {std::span<int32_t>(ints.data(), 8), std::span<float>(reals.data() + 8, 3)});
        return;
      case Statement::kOptions:
      case Statement::kIdentifiers:
      case Statement::kSegment:
        reader_.readList({std::span<int32_t>(ints)});
        return;
      case Statement::kParameters:
      case Statement::kRing:
        reader_.readList({std::span<float>(reals)});
        return;
      case Statement::kMet:
        reader_.readList(
            {ints[0], reals[1], ints[2], ints[3], std::span<float>(reals.data() + 4, 4)});
        return;
    }
  }

  // A free-format statement. The values are the ones the card reader takes; their texts come
  // from the cards when the statement is plain (values separated by blanks, perhaps ended by a
  // slash), and then also say how many values it gives.
  FreeCard readFree(Statement s) {
    const StatementKind kind = kindOf(s);
    std::vector<int32_t> ints(kind.count, 0);
    std::vector<float> reals(kind.count, 0.0f);
    const int before = reader_.cardNumber();
    readStatement(s, ints, reals);
    const std::vector<std::string> lines = linesSince(before);
    std::vector<std::string> tokens;
    bool slash = false, plain = true;
    for (const std::string& l : lines) {
      size_t p = 0;
      const size_t end = std::min<size_t>(l.size(), 80);
      while (p < end && !slash && tokens.size() < kind.count) {
        if (l[p] == ' ') {
          ++p;
        } else if (l[p] == '/') {
          slash = true;
        } else {
          size_t q = p;
          while (q < end && l[q] != ' ' && l[q] != '/') ++q;
          tokens.push_back(l.substr(p, q - p));
          if (tokens.back().find_first_of(",*'\t") != std::string::npos) plain = false;
          p = q;
        }
      }
    }
    plain = plain && (slash || tokens.size() == kind.count);
    size_t given = plain ? tokens.size() : kind.count;
    // A description ends only the parameter card early, and the ring card after its radii.
    const bool shortAllowed = s == Statement::kParameters ||
                              (s == Statement::kRing && (given <= 5 || given == kRingValues));
    if (!shortAllowed) given = kind.count;
    FreeCard c;
    for (size_t i = 0; i < given; ++i) {
      Number n;
      n.value = kind.integer[i] ? static_cast<double>(ints[i]) : static_cast<double>(reals[i]);
      n.where = name_ + ": card " + std::to_string(before + 1) + " (" + kind.what + "), value " +
                std::to_string(i + 1);
      if (plain && i < tokens.size()) {
        const std::string t = descriptionText(tokens[i]);
        const bool ok = kind.integer[i] ? t == std::to_string(ints[i]) : readsAs(t, reals[i]);
        if (ok) n.text = t;
      }
      if (n.text.empty()) n.text = freeToken(n, kind.integer[i]);
      c.values.push_back(n);
    }
    if (freeCards(c, kind.count, kind.integer) != lines) c.exact = lines;
    return c;
  }

  // The values the structure of the rest of the deck depends on must be ones the model takes.
  void checkControl(const DeckCards& d) const {
    const int32_t NAVG = d.controlValue(kNAVG);
    if (d.option(27) != 1 && (NAVG < 1 || NAVG > 24)) {
      throw ToolError{name_ + ": the control card gives NAVG = " + std::to_string(NAVG) +
                      "; the model takes 1 to 24 hours per averaging period"};
    }
  }

  // A name keeps the blanks inside its field, not those after it.
  static std::string nameIn(const std::string& field) {
    std::string name = field;
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
  }

  // The card after the last place of a list must be its end card.
  void readEndAfterLast(std::string& end, const char* key, const char* what) {
    static const kv::RecordLayout kKey("(A4)");
    std::array<char, 4> k{};
    reader_.read(kKey, {kv::InItem::text(k.data(), k.size())});
    if (std::string_view(k.data(), 4) != key) {
      throw ToolError{name_ + ": card " + std::to_string(reader_.cardNumber()) + ": " + what +
                      " (the model stops here)"};
    }
    end = line(reader_.cardNumber());
  }

  void readSources(DeckCards& d) {
    const kv::RecordLayout& kSourceCard = kv::sourceCardLayout();
    for (;;) {
      if (d.sources.size() == 250) {
        readEndAfterLast(d.sourceEnd, "ENDP", "more than 250 point sources");
        return;
      }
      std::array<char, 12> name{};
      std::array<float, 8> v{};
      float SELEV = 0;
      reader_.read(kSourceCard, {kv::InItem::texts(name.data(), 3, 4), std::span<float>(v), SELEV});
      const int n = reader_.cardNumber();
      if (std::string_view(name.data(), 4) == "ENDP") {
        d.sourceEnd = line(n);
        return;
      }
      SourceCard s;
      s.name = nameIn(columns(n, 1, 12));
      s.where = name_ + ": card " + std::to_string(n) + " (source " +
                std::to_string(d.sources.size() + 1) + ")";
      for (size_t i = 0; i < 8; ++i) {
        const int a = 13 + 8 * static_cast<int>(i);
        s.fields[i] = fieldNumber(v[i], n, a, a + 7);
      }
      s.SELEV = fieldNumber(SELEV, n, 77, 80);
      settle(s, n, [&] { return sourceCard(s); });
      d.sources.push_back(s);
    }
  }

  void readSignificant(DeckCards& d) {
    const kv::RecordLayout& kList = kv::significantListLayout();
    std::array<int32_t, 26> v{};
    reader_.read(kList, {std::span<int32_t>(v)});
    const int n = reader_.cardNumber();
    const int32_t NUSIG = v[0];
    if (NUSIG < 0 || NUSIG > 25) {
      throw ToolError{name_ + ": card " + std::to_string(n) + ": the significant-source list " +
                      "gives " + std::to_string(NUSIG) + " sources; the model takes up to 25"};
    }
    SignificantCard s;
    for (int i = 0; i <= NUSIG; ++i) {
      Number x =
          fieldNumber(static_cast<float>(v[static_cast<size_t>(i)]), n, 1 + 3 * i, 3 + 3 * i);
      if (!isPlainInteger(x.text)) x.text.clear();
      s.values.push_back(x);
    }
    settle(s, n, [&] { return significantCard(s); });
    d.significant = s;
  }

  static int ringCount(const FreeCard& ring) {
    int NRAD = 0;
    for (size_t i = 0; i < 5 && i < ring.values.size(); ++i) {
      if (ring.values[i].value != 0) ++NRAD;
    }
    return NRAD;
  }

  void readRings(DeckCards& d, bool elevationCards) {
    d.ring = readFree(Statement::kRing);
    if (!elevationCards) return;
    const int NRAD = ringCount(*d.ring);
    const kv::RecordLayout& kElevation = kv::elevationCardLayout();
    for (int i = 1; i <= kAzimuths; ++i) {
      int32_t IAZ = 0;
      std::array<float, 5> z{};
      reader_.read(kElevation, {IAZ, std::span<float>(z)});
      const int n = reader_.cardNumber();
      if (IAZ != i) {
        throw ToolError{name_ + ": card " + std::to_string(n) + ": elevation card for azimuth " +
                        std::to_string(IAZ) + " where azimuth " + std::to_string(i) +
                        " is expected (the model stops here)"};
      }
      ElevationCard e;
      e.IAZ = IAZ;
      for (int j = 0; j < NRAD; ++j) {
        e.ZG.push_back(fieldNumber(z[static_cast<size_t>(j)], n, 11 + 10 * j, 20 + 10 * j));
      }
      settle(e, n, [&] { return elevationCard(e); });
      d.elevations.push_back(e);
    }
  }

  void readReceptors(DeckCards& d) {
    const kv::RecordLayout& kReceptorCard = kv::receptorCardLayout();
    size_t NREC = d.ring ? static_cast<size_t>(36 * ringCount(*d.ring)) : 0;
    for (;; ++NREC) {
      if (NREC == 180) {
        readEndAfterLast(d.receptorEnd, "ENDR",
                         "more than 180 receptors, or no end card after the 180th");
        return;
      }
      std::array<char, 8> name{};
      float XR = 0, YR = 0, ZR = 0, ZG = 0;
      reader_.read(kReceptorCard, {kv::InItem::texts(name.data(), 2, 4), XR, YR, ZR, ZG});
      const int n = reader_.cardNumber();
      if (std::string_view(name.data(), 4) == "ENDR") {
        d.receptorEnd = line(n);
        return;
      }
      ReceptorCard r;
      r.name = nameIn(columns(n, 1, 8));
      r.where =
          name_ + ": card " + std::to_string(n) + " (receptor " + std::to_string(NREC + 1) + ")";
      r.XR = fieldNumber(XR, n, 9, 18);
      r.YR = fieldNumber(YR, n, 19, 28);
      r.ZR = fieldNumber(ZR, n, 29, 38);
      r.ZG = fieldNumber(ZG, n, 39, 48);
      settle(r, n, [&] { return receptorCard(r); });
      d.receptors.push_back(r);
    }
  }

  void readMetCards(DeckCards& d) {
    const int64_t cards = metCardsRead(d);
    for (int64_t i = 0; i < cards; ++i) {
      MetCard m;
      m.where = name_ + ": card " + std::to_string(reader_.cardNumber() + 1) +
                " (meteorological card " + std::to_string(i + 1) + ")";
      m.card = readFree(Statement::kMet);
      d.met.push_back(m);
    }
  }

  void readValley(DeckCards& d) {
    const int32_t NPER = d.controlValue(kNPER);
    if (NPER < 1 || NPER > 360) {
      throw ToolError{name_ + ": the control card gives " + std::to_string(NPER) +
                      " wind directions; valley mode takes 1 to 360"};
    }
    std::vector<float> WDIR(static_cast<size_t>(NPER), 0.0f);
    float TVAL = 0;
    const int before = reader_.cardNumber();
    static const kv::RecordLayout kValley("(F10.0/(16F5.0))");
    reader_.read(kValley, {TVAL, std::span<float>(WDIR)});
    ValleyCards v;
    v.TVAL = fieldNumber(TVAL, before + 1, 1, 10);
    for (size_t i = 0; i < WDIR.size(); ++i) {
      const int card = before + 2 + static_cast<int>(i / 16);
      const int col = 1 + 5 * static_cast<int>(i % 16);
      v.WDIR.push_back(fieldNumber(WDIR[i], card, col, col + 4));
    }
    const std::vector<std::string> lines = linesSince(before);
    try {
      if (valleyCards(v) != lines) v.exact = lines;
    } catch (const ToolError&) {
      v.exact = lines;
    }
    d.valley = v;
  }
};

// The model's input phase over the deck, for every check it makes of the cards: the driver's own
// readDeckToReceptors, the identifiers card taken as it is (a description needs no met file to
// compare it with), then the segmented-run card (the restart record is the run's, not the
// deck's).
void checkWithModel(const std::string& text, const std::string& name) {
  FilePtr in = deckStream(text);
  FilePtr out(std::tmpfile());
  if (!in || !out) throw ToolError{name + ": cannot read the deck"};
  std::string why;
  bool done = false;
  {
    auto run = std::make_unique<kv::Run>(in.get(), out.get());
    // The card checks of this program warn of the same values in its own words.
    run->config.plausibility.silent = true;
    done = completes(
        [&] {
          kv::readDeckToReceptors(*run, [](kv::Run& r) {
            int32_t ISFCD = 0, ISFCYR = 0, IMXD = 0, IMXYR = 0;
            r.units.card.readList({ISFCD, ISFCYR, IMXD, IMXYR});
          });
          if (run->config.segmented()) {
            int32_t IDAY = 0, IDAYS = 0;
            run->units.card.readList({IDAY, IDAYS});
          }
        },
        run->units.print, why);
    run->units.print.finish();
    run->units.closeAll();
  }
  if (done) return;
  throw ToolError{name + ": the model's input phase stops on this deck: " + why};
}

}  // namespace

DeckCards readDeck(const std::string& text, const std::string& name) {
  if (text.empty()) throw ToolError{name + ": the deck is empty"};
  int line = 1, column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    ++column;
    if (c == '\n') {
      ++line;
      column = 0;
    } else if ((c < 0x20 || c > 0x7E) &&
               !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", c);
      throw ToolError{name + ": line " + std::to_string(line) + ", column " +
                      std::to_string(column) + ": the byte " + hex +
                      " is not a printable ASCII character; a card holds one such character per "
                      "column"};
    }
  }
  CardPass pass(text, name);
  try {
    pass.read();
  } catch (const kv::RunStop& stop) {
    // The model may stop before the card reader does (no sources, no receptors): its verdict.
    checkWithModel(text, name);
    throw ToolError{name + ": " + stop.diagnostic};
  }
  checkWithModel(text, name);
  return pass.cards();
}

}  // namespace kvdeck
