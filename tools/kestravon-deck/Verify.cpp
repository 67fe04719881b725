#include "Verify.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "CardText.h"
#include "DeckReader.h"
#include "common/TableText.h"

namespace kvdeck {

namespace {

using Reading = std::vector<std::pair<std::string, std::string>>;

void add(Reading& r, const std::string& label, const std::vector<Number>& values) {
  r.emplace_back(label + ": the number of values", std::to_string(values.size()));
  for (size_t i = 0; i < values.size(); ++i) {
    r.emplace_back(label + ", value " + std::to_string(i + 1),
                   kvtool::shortest(static_cast<float>(values[i].value)));
  }
}

// What the card reader made of every card, with a label that says where it is.
Reading readingOf(const DeckCards& d) {
  Reading r;
  add(r, "the control card", d.control.values);
  add(r, "the option card", d.options.values);
  add(r, "the parameter card", d.parameters.values);
  for (size_t i = 0; i < d.sources.size(); ++i) {
    const SourceCard& s = d.sources[i];
    const std::string label = "source " + std::to_string(i + 1);
    r.emplace_back(label + " name", s.name);
    std::vector<Number> v(s.fields.begin(), s.fields.end());
    v.push_back(s.SELEV);
    add(r, label, v);
  }
  r.emplace_back("the number of sources", std::to_string(d.sources.size()));
  if (d.significant) add(r, "the significant-source list", d.significant->values);
  if (d.identifiers) add(r, "the identifiers card", d.identifiers->values);
  if (d.ring) add(r, "the ring card", d.ring->values);
  for (const ElevationCard& e : d.elevations) {
    add(r, "the elevation card of azimuth " + std::to_string(e.IAZ), e.ZG);
  }
  for (size_t i = 0; i < d.receptors.size(); ++i) {
    const ReceptorCard& c = d.receptors[i];
    const std::string label = "receptor card " + std::to_string(i + 1);
    r.emplace_back(label + " name", c.name);
    add(r, label, {c.XR, c.YR, c.ZR, c.ZG});
  }
  r.emplace_back("the number of receptor cards", std::to_string(d.receptors.size()));
  if (d.segment) add(r, "the segmented-run card", d.segment->values);
  for (size_t i = 0; i < d.met.size(); ++i) {
    add(r, "meteorological card " + std::to_string(i + 1), d.met[i].card.values);
  }
  if (d.valley) {
    std::vector<Number> v{d.valley->TVAL};
    v.insert(v.end(), d.valley->WDIR.begin(), d.valley->WDIR.end());
    add(r, "the valley cards", v);
  }
  return r;
}

bool hasExact(const DeckCards& d) {
  bool any = !d.control.exact.empty() || !d.options.exact.empty() || !d.parameters.exact.empty() ||
             d.sourceEnd != "ENDP" || d.receptorEnd != "ENDR";
  for (const SourceCard& s : d.sources) any = any || !s.exact.empty();
  for (const ReceptorCard& c : d.receptors) any = any || !c.exact.empty();
  for (const ElevationCard& e : d.elevations) any = any || !e.exact.empty();
  for (const MetCard& m : d.met) any = any || !m.card.exact.empty();
  any = any || (d.significant && !d.significant->exact.empty()) ||
        (d.identifiers && !d.identifiers->exact.empty()) || (d.ring && !d.ring->exact.empty()) ||
        (d.segment && !d.segment->exact.empty()) || (d.valley && !d.valley->exact.empty());
  return any;
}

}  // namespace

void verifyDeck(const DeckCards& cards, const std::string& text, const std::string& name) {
  const DeckCards written = readDeck(text, name);
  if (!hasExact(cards)) return;
  const DeckCards standard = readDeck(joinLines(standardDeckLines(cards)), name);
  const Reading a = readingOf(written), b = readingOf(standard);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (a[i] == b[i]) continue;
    throw kvtool::ToolError{name +
                            ": the exact card texts read differently from the values the "
                            "description gives: " +
                            a[i].first + " is " + a[i].second + " in the card text, " +
                            b[i].second + " from the values" +
                            (a[i].first == b[i].first ? "" : " (" + b[i].first + ")")};
  }
  if (a.size() != b.size()) {
    throw kvtool::ToolError{name + ": the exact card texts change the deck's cards"};
  }
}

}  // namespace kvdeck
