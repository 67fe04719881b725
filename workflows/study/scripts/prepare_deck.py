#!/usr/bin/env python3
"""Writes the deck of one run of a study from the deck its scenario or site starts from.

    prepare_deck.py --met MET.bin --year YYYY [--outputs hourly,period,...]
                    [--overrides JSON] BASE-DECK RUN-DECK

What changes, and nothing else (every other card stays byte for byte as it was):
- the control card's year IYR becomes the run's year (two digits);
- the meteorology identifiers card becomes the met file's header (stations and years), so that
  the deck and the weather of the year always agree;
- options 21 to 24 (partial, hourly, period concentrations, card images) are set for exactly the
  files the study keeps;
- the scenario's overrides of the point-source cards: every rate of the deck's pollutant times
  `emission_factor`, then single fields of named or numbered sources, written in the columns of
  the card with as many decimals as fit.

A value on a free-format card is replaced where it stands; where it hides in a repeat (`3*0`)
or is left out (a slash, two commas), the card is written again with every value spelled out.
Decks the study cannot vary by year are refused with the reason: meteorology on cards
(option 5), valley screening (27), segmented runs (20) and hourly emissions (6).
"""

import argparse
import json
import os
import struct
import sys

OPTION_OF_OUTPUT = {"partial": 21, "hourly": 22, "period": 23, "cards": 24}

# Point-source card fields: first and last column (1-based) and decimals of the F edit.
SOURCE_FIELDS = {
    "x": (13, 20),
    "y": (21, 28),
    "so2_gs": (29, 36),
    "pm_gs": (37, 44),
    "height_m": (45, 52),
    "temperature_k": (53, 60),
    "diameter_m": (61, 68),
    "velocity_ms": (69, 76),
    "elevation": (77, 80),
}


class DeckError(Exception):
    pass


def read_met_header(path):
    """The header record of a met file (unit 11): surface station, year, mixing station, year.
    The file starts with the byte 0x4B; the header is one block of 16 bytes framed by its length."""
    with open(path, "rb") as f:
        head = f.read(19)
    if len(head) < 19 or head[0] != 0x4B or head[1] != 16 or head[18] != 16:
        raise DeckError(f"{path}: not a meteorology file (its header record is not there)")
    return struct.unpack("<4i", head[2:18])


class Card:
    """One card image of the deck: its text and its own line end."""

    def __init__(self, line):
        body = line.rstrip("\r\n")
        self.text, self.end = body, line[len(body):]


class ListValue:
    """One value of a free-format statement: where its text stands, or None when it is given by
    a repeat or not at all."""

    def __init__(self, text, card=None, first=None, last=None):
        self.text, self.card, self.first, self.last = text, card, first, last


def read_list(cards, at, count):
    """Reads a free-format statement of `count` values from card `at` on, as the model's card
    reader does. Returns the values and the index of the card after the statement."""
    values = []
    if count == 0:
        return values, at + 1
    ci, p, after_value = at, 0, False
    if ci >= len(cards):
        raise DeckError("the deck ends before the statement")
    card = cards[ci].text
    while len(values) < count:
        if p >= len(card):
            ci += 1
            if ci >= len(cards):
                raise DeckError(f"the deck ends inside the statement that starts on card {at + 1}")
            card, p = cards[ci].text, 0
            continue
        c = card[p]
        if c in " \t":
            p += 1
            continue
        if c == "/":
            while len(values) < count:
                values.append(ListValue(None))
            break
        if c == ",":
            p += 1
            if after_value:
                after_value = False
                continue
            values.append(ListValue(None))
            continue
        start, q = p, p
        while q < len(card) and card[q].isdigit():
            q += 1
        repeat = 1
        if q > p and q < len(card) and card[q] == "*":
            repeat = int(card[p:q])
            p = q + 1
        q = p
        while q < len(card) and card[q] not in " \t,/":
            q += 1
        text = card[p:q]
        p = q
        if repeat == 1 and text:
            values.append(ListValue(text, ci, start, q))
        else:
            for _ in range(repeat):
                if len(values) < count:
                    values.append(ListValue(text or None))
        after_value = True
    return values, ci + 1


class Statement:
    """A free-format statement of the deck that can be changed value by value."""

    def __init__(self, cards, at, count):
        self.cards, self.at = cards, at
        self.values, self.next = read_list(cards, at, count)
        self.new = {}

    def get(self, i):
        return self.values[i].text

    def set(self, i, text):
        if self.values[i].text != text:
            self.new[i] = text

    def apply(self):
        if not self.new:
            return
        if all(self.values[i].card is not None for i in self.new):
            # Right to left, so that the columns of the values still to replace stay valid.
            for i in sorted(self.new, key=lambda i: (self.values[i].card, self.values[i].first), reverse=True):
                v, card = self.values[i], self.cards[self.values[i].card]
                card.text = card.text[: v.first] + self.new[i] + card.text[v.last :]
            return
        # A value to change is not written out: the statement becomes one card of all its values
        # (a value left out keeps the model's starting value 0).
        texts = [self.new.get(i, v.text if v.text is not None else "0") for i, v in enumerate(self.values)]
        line = " ".join(texts)
        if len(line) > 80:
            raise DeckError(f"card {self.at + 1}: the statement written out is longer than 80 columns")
        end = self.cards[self.next - 1].end
        self.cards[self.at : self.next] = [Card(line + end)]


def as_int(text, what, card_no):
    try:
        return int(text or "0")
    except ValueError:
        raise DeckError(f"card {card_no}: {what} '{text}' is not an integer") from None


def fixed_real(value, width):
    """The text of `value` in an F field of `width` columns: with its decimal point and at least
    the two decimals of the deck's F8.2 fields, the fewest that give the same single-precision
    number, or as many as fit."""
    target = struct.unpack("<f", struct.pack("<f", value))[0]
    best = None
    for d in range(min(2, width - 6) if width > 6 else 0, 8):
        s = f"{value:.{d}f}"
        if "." not in s:
            s += "."
        if len(s) > width:
            break
        best = s
        if struct.unpack("<f", struct.pack("<f", float(s)))[0] == target:
            return s.rjust(width)
    if best is None:
        raise DeckError(f"{value} does not fit in {width} columns")
    return best.rjust(width)


def card_real(text, first, last):
    field = text.ljust(80)[first - 1 : last].replace(" ", "")
    if not field:
        return 0.0
    if "." not in field:
        # An F8.2 field without a decimal point takes its last two digits as decimals; F4.0 none.
        d = 0 if last - first + 1 == 4 else 2
        return int(field) / 10**d
    return float(field)


def put_field(card, first, last, value, what):
    try:
        s = fixed_real(value, last - first + 1)
    except DeckError as e:
        raise DeckError(f"{what}: {e}") from None
    t = card.text.ljust(last)
    card.text = t[: first - 1] + s + t[last:]


def prepare(deck_text, header, year, outputs, overrides):
    cards = [Card(line) for line in deck_text.splitlines(keepends=True)]
    if len(cards) < 4:
        raise DeckError("the deck ends before the control card")
    control = Statement(cards, 3, 11)
    options = Statement(cards, control.next, 27)
    opt = [as_int(options.get(i), f"option {i + 1}", options.at + 1) for i in range(27)]
    refused = {5: "meteorology on cards", 27: "valley screening", 20: "a segmented run", 6: "hourly emissions"}
    for o, why in refused.items():
        if opt[o - 1] != 0:
            raise DeckError(f"option {o} is set ({why}): a study runs each year from its met file; clear it")
    params = Statement(cards, options.next, 14)

    # Point sources up to ENDP.
    ci = params.next
    sources = []
    while True:
        if ci >= len(cards):
            raise DeckError("the deck ends before ENDP")
        if cards[ci].text[:4] == "ENDP":
            break
        sources.append(ci)
        ci += 1
    ci += 1
    if opt[7 - 1] == 1:
        ci += 1  # the significant-source list
    ident = Statement(cards, ci, 4)

    ipol = as_int(control.get(5), "IPOL", control.at + 1)
    rate_field = {3: "so2_gs", 4: "pm_gs"}.get(ipol)
    factor = overrides.get("emission_factor")
    if factor is not None:
        if rate_field is None:
            raise DeckError(f"IPOL is {ipol}: no pollutant whose rate could be scaled")
        first, last = SOURCE_FIELDS[rate_field]
        for n, i in enumerate(sources, 1):
            v = card_real(cards[i].text, first, last)
            put_field(cards[i], first, last, v * factor, f"source {n}, {rate_field}")
    names = [cards[i].text[:12].strip() for i in sources]
    for o in overrides.get("sources", []):
        src = o["source"]
        if isinstance(src, int):
            if not 1 <= src <= len(sources):
                raise DeckError(f"source {src}: the deck has {len(sources)} sources")
            n = src
        else:
            hits = [k for k, name in enumerate(names, 1) if name == src.strip()]
            if not hits:
                raise DeckError(f"no source named '{src}' in the deck (sources: {', '.join(names)})")
            if len(hits) > 1:
                raise DeckError(f"{len(hits)} sources are named '{src}': give the number instead")
            n = hits[0]
        card = cards[sources[n - 1]]
        for k, v in o.items():
            if k == "source":
                continue
            if k in ("rate_gs", "rate_factor"):
                if rate_field is None:
                    raise DeckError(f"IPOL is {ipol}: give so2_gs or pm_gs")
                field = rate_field
                if k == "rate_factor":
                    v = card_real(card.text, *SOURCE_FIELDS[field]) * v
            else:
                field = k
            put_field(card, *SOURCE_FIELDS[field], v, f"source {n} ({names[n - 1]}), {k}")

    control.set(0, f"{year % 100}")
    for kind, o in OPTION_OF_OUTPUT.items():
        options.set(o - 1, "1" if kind in outputs else "0")
    for i, v in enumerate(header):
        ident.set(i, str(v))
    if header[1] != year % 100 or header[3] != year % 100:
        raise DeckError(f"the met file's header carries the years {header[1]} and {header[3]}, not {year % 100}")
    # Later statements first: a statement written out again may change the card count.
    for st in (ident, params, options, control):
        st.apply()
    return "".join(c.text + c.end for c in cards)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--met", required=True)
    ap.add_argument("--year", required=True, type=int)
    ap.add_argument("--outputs", default="hourly")
    ap.add_argument("--overrides", default="{}")
    ap.add_argument("base")
    ap.add_argument("out")
    a = ap.parse_args(argv)
    try:
        outputs = [o for o in a.outputs.split(",") if o]
        for o in outputs:
            if o not in OPTION_OF_OUTPUT:
                raise DeckError(f"--outputs: unknown kind '{o}'")
        with open(a.base, encoding="ascii", errors="strict", newline="") as f:
            text = f.read()
        deck = prepare(text, read_met_header(a.met), a.year, outputs, json.loads(a.overrides))
    except (DeckError, UnicodeDecodeError) as e:
        print(f"prepare_deck: {a.base}: {e}", file=sys.stderr)
        return 1
    except OSError as e:
        print(f"prepare_deck: {e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    tmp = a.out + ".part"
    with open(tmp, "w", encoding="ascii", newline="") as f:
        f.write(deck)
    os.replace(tmp, a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
