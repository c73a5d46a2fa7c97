#include "support/odd_archives.h"

#include <cstring>

namespace fixture::odd {

std::vector<std::uint16_t> pixels(int w, int h, int seed) {
  std::vector<std::uint16_t> px;
  for (int i = 0; i < w * h; ++i) px.push_back(static_cast<std::uint16_t>((i * 0x0841 + seed * 0x1234) & 0xFFFF));
  return px;
}

Bytes indices(int n, int seed) {
  Bytes b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i * 7 + seed));
  return b;
}

std::vector<std::uint16_t> colours(int n, int seed) {
  std::vector<std::uint16_t> c;
  for (int i = 0; i < n; ++i) c.push_back(static_cast<std::uint16_t>(0x7FFF - i * 3 - seed));
  return c;
}

Bytes lit(const Bytes& tim) { return fixture::n2_literals(tim); }

namespace {

// A pack whose piece table stands right after the head, in front of its
// streams, so that the last stream is the entry's last bytes and can be cut.
Bytes pack_table_first(const std::vector<Bytes>& streams) {
  const std::size_t table = 20;  // bytes 16-17 must be "N2": a 4-byte filler stands there
  Bytes p(table + 4 * (streams.size() + 1), 0);
  std::memcpy(p.data(), "PMIT", 4);
  p[16] = 'N', p[17] = '2';
  p[8] = static_cast<std::uint8_t>(table);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    fixture::put_le32(p, table + 4 * i, static_cast<std::uint32_t>(p.size()));
    p.insert(p.end(), streams[i].begin(), streams[i].end());
  }
  fixture::put_le32(p, table + 4 * streams.size(), 0);
  return p;
}

}  // namespace

// The entries every case starts from: a bare 16-bit picture, a pack of
// single pictures (16-bit, 8-bit, no picture, 16-bit), a composite screen and
// a closing 8-bit picture whose file shows the palette that the run left.
std::vector<fixture::Entry> intact_entries() {
  return {
      {"BARE", lit(fixture::tim16(5, 3, pixels(5, 3, 1)))},
      {"PACK", fixture::pack({lit(fixture::tim16(4, 2, pixels(4, 2, 2))), lit(fixture::tim8(6, 2, colours(40, 1), indices(12, 3))),
                              lit(fixture::tim_other(5)), lit(fixture::tim16(3, 3, pixels(3, 3, 4)))})},
      {"GJ01C", fixture::pack({lit(fixture::tim16(8, 4, pixels(8, 4, 5))), lit(fixture::tim16(6, 5, pixels(6, 5, 6)))})},
      {"LAST8", lit(fixture::tim8(4, 2, colours(3, 9), indices(8, 1)))},
  };
}

// The record's entry made one that the walk passes over without a word.
fixture::Entry passed_over(const fixture::Entry& e) {
  fixture::Entry p = e;
  p.data.assign(e.data.size() < 32 ? 32 : e.data.size(), 'X');
  p.size = -1;
  return p;
}



// The record's entry, with its size field or bytes changed.
Case entry_case(std::string what, int record, std::function<void(fixture::Entry&)> damage,
                std::function<void(fixture::Entry&)> intact_form) {
  Case c{std::move(what), intact_entries(), intact_entries(), {record}};
  damage(c.damaged[static_cast<std::size_t>(record)]);
  intact_form(c.intact[static_cast<std::size_t>(record)]);
  return c;
}

std::vector<Case> piece_cases() {
  const auto t16 = [](int w, int h, int seed) { return lit(fixture::tim16(static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), pixels(w, h, seed))); };
  const Bytes good16 = t16(4, 2, 2);
  const Bytes good8 = lit(fixture::tim8(6, 2, colours(40, 1), indices(12, 3)));
  const auto pack_of = [](std::vector<Bytes> s) { return [s](fixture::Entry& e) { e.data = fixture::pack(s); }; };
  const auto skip = [](fixture::Entry& e) { e = passed_over(e); };

  // Output past piece_buffer: one literal, then runs of 32 units until the
  // output would pass 307,456 bytes.
  std::vector<fixture::Token> flood{{true, 0x1234}};
  for (int i = 0; i < 307456 / 64 + 1; ++i) flood.push_back({false, (1 << 5) | 31});
  // An 8-bit TIM that declares 257 colours, with other colours than good8's,
  // so that a palette touched by it would show in LAST8's file.
  Bytes many = fixture::tim8(6, 2, colours(257, 50), indices(12, 3));
  // An 8-bit picture of 2000 x 462 pixels: more than the canvas holds.
  Bytes wide = fixture::tim8(2, 1, colours(2, 1), indices(2, 0));
  fixture::put_le16(wide, 8 + 12 + 4 + 8, 1000);
  fixture::put_le16(wide, 8 + 12 + 4 + 10, 462);
  // An 8-bit TIM whose colour-table block length puts its image block past piece_buffer.
  Bytes far_block = fixture::tim8(2, 1, colours(2, 1), indices(2, 0));
  fixture::put_le32(far_block, 8, 307456);

  std::vector<Case> cases;
  cases.push_back(entry_case("the piece table runs off the entry", 1,
                             [](fixture::Entry& e) { e.size = static_cast<std::int64_t>(e.data.size()) - 2; },
                             [](fixture::Entry&) {}));
  cases.push_back(entry_case("a piece table record points past the entry", 1,
                             [&](fixture::Entry& e) {
                               e.data = fixture::pack({good16, good8});
                               const std::size_t table = e.data[8] | (e.data[9] << 8);
                               fixture::put_le32(e.data, table + 4, static_cast<std::uint32_t>(e.data.size() + 64));
                             },
                             pack_of({good16})));
  cases.push_back(entry_case("the piece table offset lies past the entry", 1,
                             [](fixture::Entry& e) { e.data[8] = 0xF0, e.data[9] = 0xFF, e.data[10] = 0x0F; }, skip));
  cases.push_back(entry_case("a stream reads past its entry", 1,
                             [&](fixture::Entry& e) {
                               e.data = pack_table_first({good16, good8});
                               e.size = static_cast<std::int64_t>(e.data.size()) - 2;  // its end word is cut off
                             },
                             pack_of({good16})));
  cases.push_back(entry_case("a bare stream reads past its entry", 0,
                             [](fixture::Entry& e) { e.size = static_cast<std::int64_t>(e.data.size()) - 6; }, skip));
  cases.push_back(entry_case("a reference before the start of the output", 1,
                             pack_of({good16, fixture::n2_tokens({{true, 1}, {false, (2 << 5) | 0}})}),
                             pack_of({good16})));
  cases.push_back(entry_case("a stream writes past piece_buffer", 1, pack_of({good16, fixture::n2_tokens(flood), good8}),
                             pack_of({good16})));
  cases.push_back(entry_case("a colour count above 256", 1, pack_of({good8, lit(many), good16}), pack_of({good8})));
  cases.push_back(entry_case("an 8-bit picture larger than the canvas", 1, pack_of({good16, lit(wide)}),
                             pack_of({good16})));
  cases.push_back(entry_case("an 8-bit image block past piece_buffer", 1, pack_of({good16, lit(far_block)}),
                             pack_of({good16})));
  cases.push_back(entry_case("a 16-bit picture past piece_buffer", 0,
                             [](fixture::Entry& e) {
                               Bytes tim = fixture::tim16(2, 2, pixels(2, 2, 0));
                               fixture::put_le16(tim, 16, 400), fixture::put_le16(tim, 18, 400);
                               e.data = lit(tim);
                             },
                             skip));
  // Kind 4 (380 x 240) draws piece 1 at (60, 0): 1 x 1217 pixels reach past the canvas.
  cases.push_back(entry_case("a rectangle past the canvas", 2, pack_of({t16(8, 4, 5), t16(1, 1217, 7)}),
                             pack_of({t16(8, 4, 5)})));
  // Kind 5 (640 x 480) draws piece 0 at (0, 240): 1 x 483 pixels reach past the canvas; the screen is still written.
  cases.push_back(Case{"a first rectangle past the canvas", intact_entries(), intact_entries(), {2}});
  cases.back().damaged[2] = {"GJ01D", fixture::pack({t16(1, 483, 3), t16(8, 4, 5)})};
  cases.back().intact[2] = {"GJ01D", fixture::pack({})};
  return cases;
}

std::vector<Case> size_cases() {
  const auto size_case = [](std::string what, int record, std::int64_t size) {
    return entry_case(std::move(what), record, [size](Entry& e) { e.size = size; },
                      [](Entry& e) { e = passed_over(e); });
  };
  return {
      size_case("size 0", 0, 0),
      size_case("size 31", 1, 31),
      size_case("size above entry_buffer", 1, 745473),
      size_case("the largest size 24 bits hold", 2, 0xFFFFFF),
      size_case("size past the end of the file", 3, 745472),  // the last entry: nothing follows it
  };
}

std::vector<Entry> cut_junk_entries() {
  std::vector<Entry> entries = intact_entries();
  entries.push_back({"JUNK", Bytes(40, 'j'), 0xFFFFFF});
  return entries;
}

std::vector<Entry> no_damage_entries() {
  Bytes short_tim = tim16(4, 3, {});
  short_tim.resize(20);
  return {
      {"BIG", lit(tim16(8, 8, pixels(8, 8, 3)))},
      {"STALE", lit(short_tim)},
      {"GJ01D", pack({lit(tim16(0, 483, {})), lit(tim16(700, 0, {}))})},
  };
}

std::vector<Entry> empty_picture_entries() {
  return {
      {"SMALL16", pack({lit(tim16(0, 46, {})), lit(tim8(4, 2, colours(20, 2), indices(8, 4))), lit(tim8(0, 3, colours(6, 5), {})),
                        lit(tim16(3, 2, pixels(3, 2, 6)))})},
      {"GJ01A", pack({lit(tim16(4, 0, {})), lit(tim16(4, 4, pixels(4, 4, 7)))})},
      {"LAST8", lit(tim8(4, 2, colours(3, 9), indices(8, 30)))},
  };
}

}  // namespace fixture::odd
