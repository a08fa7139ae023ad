#include "platform/encoding/CodePageTable.h"

#include <iconv.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/encoding/UTF8.h"
#include "platform/encoding/Utf8Reader.h"

namespace encoding_internal {

namespace {

constexpr const char* ICONV_NAMES[B_CONVERSION_COUNT] = {
    "ISO-8859-1", "ISO-8859-2", "ISO-8859-3", "ISO-8859-4", "ISO-8859-5", "ISO-8859-6",
    "ISO-8859-7", "ISO-8859-8", "ISO-8859-9", "ISO-8859-10",
    "MACINTOSH",    // Mac Roman
    "CP932",        // S-JIS
    "EUC-JP",       // EUC Japanese
    "ISO-2022-JP",  // JIS
    "CP1252",       // Windows 1252
    "UTF-16LE",     // UNICODE, the byte order being handled around it
    "KOI8-R", "CP1251", "CP866", "CP437",
    "EUC-KR",  // EUC Korean
    "CP1250", "CP1253", "CP1254", "CP1257", "ISO-8859-15", "CP850",
    "GB18030",
    "BIG5-HKSCS",  // Big5, with the Hong Kong characters
};

// The place of "S-JIS", "EUC Japanese" and "EUC Korean" among the multi-byte pages with tables;
// -1 for any other code page.
int MultiByteWritingTableSlot(uint32_t id) {
  return id == B_SJIS_CONVERSION           ? 0
         : id == B_EUC_JAPANESE_CONVERSION ? 1
         : id == B_EUC_KOREAN_CONVERSION   ? 2
                                           : -1;
}

// One iconv call over a whole, short input; true when all of it converted.
bool ConvertAll(iconv_t cd, const char* in, size_t in_len, char* out, size_t* out_len) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out;
  size_t room = *out_len;
  if (iconv(cd, &ip, &in_len, &op, &room) == static_cast<size_t>(-1) || in_len != 0) return false;
  *out_len = static_cast<size_t>(op - out);
  return true;
}

// Whether a byte whose UTF-8 form is `form` is the character `u` (`length` bytes of UTF-8).
bool ReadsBackAs(const Utf8Form& form, const char* u, int length) {
  return form.len == length && std::memcmp(form.bytes, u, static_cast<size_t>(length)) == 0;
}

bool BuildSingleByte(uint32_t id, SingleByteTable* t) {
  iconv_t dec = iconv_open("UTF-8", ICONV_NAMES[id]);
  if (dec == reinterpret_cast<iconv_t>(-1)) return false;
  iconv_t enc = iconv_open(ICONV_NAMES[id], "UTF-8");
  if (enc == reinterpret_cast<iconv_t>(-1)) {
    iconv_close(dec);
    return false;
  }
  t->has_undefined = false;
  for (int b = 0; b < 256; ++b) {
    const char in = static_cast<char>(b);
    Utf8Form& form = t->to_utf8[b];
    size_t n = sizeof form.bytes;
    form.len = ConvertAll(dec, &in, 1, form.bytes, &n) ? static_cast<uint8_t>(n) : 0;
    form.undefined = form.len == 0 ? 1 : 0;
    if (form.undefined) t->has_undefined = true;
  }
  t->max_len = 1;
  for (int b = 0; b < 256; ++b) t->max_len = std::max<size_t>(t->max_len, t->to_utf8[b].len);
  t->one_character_each = true;
  for (int b = 0; b < 256; ++b) {
    const Utf8Form& form = t->to_utf8[b];
    const auto* bytes = reinterpret_cast<const uint8_t*>(form.bytes);
    uint32_t code = SingleByteTable::NO_CODE;
    if (!form.undefined && qb::utf8::ReadCharacter(bytes, bytes + form.len, &code) != form.len) {
      // Read as more than one character: the page is converted through UTF-8 only.
      code = SingleByteTable::NO_CODE;
      t->one_character_each = false;
    }
    t->code_of[b] = code;
  }
  t->ascii_identity = true;
  t->latin1 = true;
  for (int b = 0; b < 256; ++b) {
    char own[4];
    const int own_len = qb::utf8::WriteCharacter(static_cast<uint32_t>(b), own);
    const Utf8Form& form = t->to_utf8[b];
    const bool same = form.len == own_len && std::memcmp(form.bytes, own, form.len) == 0;
    if (!same && b < 0x80) t->ascii_identity = false;
    if (!same) t->latin1 = false;
  }

  // The encoder is asked about every code point of the plane, as it may map more code points
  // than the decoder yields (several to one byte). A block is kept only when it maps something.
  std::vector<uint16_t (*)[256]> blocks;
  blocks.push_back(new uint16_t[1][256]());
  std::memset(t->block_of, 0, sizeof t->block_of);
  uint16_t scratch[256];
  for (uint32_t hi = 0; hi < 256; ++hi) {
    bool any = false;
    for (uint32_t lo = 0; lo < 256; ++lo) {
      const uint32_t c = (hi << 8) | lo;
      scratch[lo] = 0;
      if (c >= 0xD800 && c <= 0xDFFF) continue;
      char u[4];
      const int ul = qb::utf8::WriteCharacter(c, u);
      char out[8];
      size_t n = sizeof out;
      // A byte that reads back as another character is a best fit, kept out.
      if (ConvertAll(enc, u, static_cast<size_t>(ul), out, &n) && n == 1 &&
          ReadsBackAs(t->to_utf8[static_cast<uint8_t>(out[0])], u, ul)) {
        scratch[lo] = static_cast<uint16_t>(static_cast<unsigned char>(out[0]) + 1);
        any = true;
      }
    }
    if (!any) continue;
    auto* block = new uint16_t[1][256];
    std::memcpy(block[0], scratch, sizeof scratch);
    t->block_of[hi] = static_cast<uint8_t>(blocks.size());
    blocks.push_back(block);
  }
  iconv_close(dec);
  iconv_close(enc);
  if (blocks.size() > 256) {
    for (auto* b : blocks) delete[] b;
    return false;
  }
  // One contiguous array so that a lookup is two loads.
  t->blocks = new uint16_t[blocks.size()][256];
  for (size_t i = 0; i < blocks.size(); ++i) {
    std::memcpy(t->blocks[i], blocks[i][0], sizeof(uint16_t) * 256);
    delete[] blocks[i];
  }
  for (uint32_t c = 0; c < 0x800; ++c) t->below_800[c] = t->blocks[t->block_of[c >> 8]][c & 0xFF];
  return true;
}

// A table built on the first call of Get, from any thread, and kept as long as the process:
// converters on any thread may hold it. Null when it could not be built.
template <typename Table>
class TableSlot {
 public:
  const Table* Get(uint32_t id, bool (*build)(uint32_t, Table*)) {
    std::call_once(once_, [&] {
      auto* t = new Table();
      if (build(id, t)) {
        table_ = t;
      } else {
        delete t;
      }
    });
    return table_;
  }

 private:
  std::once_flag once_;
  Table* table_ = nullptr;
};

// The longest character of a multi-byte code page that the rows hold, and a bound on their number
// (each is 1 KiB; "EUC Japanese", the largest, needs fewer than 200).
constexpr size_t MAX_CHARACTER_BYTES = 3;
constexpr size_t MAX_ROWS = 512;

// Builds the rows of a multi-byte code page by asking iconv about every sequence: each byte, and
// after each sequence that iconv calls incomplete, each byte more.
class RowBuilder {
 public:
  explicit RowBuilder(iconv_t cd) : cd_(cd) {}

  // False when iconv does something that the rows cannot hold.
  bool Build(MultiByteTable* t) {
    rows_.resize(256);  // row 0, for the first byte
    const uint8_t none[1] = {0};
    if (!FillRow(none, 0, 0)) return false;
    auto* rows = new MultiByteEntry[rows_.size()];
    std::copy(rows_.begin(), rows_.end(), rows);
    t->rows = rows;
    t->ascii_identity = true;
    for (int b = 0; b < 0x80; ++b) {
      const MultiByteEntry& e = rows[b];
      if (e.utf8_len != 1 || static_cast<uint8_t>(e.utf8[0]) != b) t->ascii_identity = false;
    }
    return true;
  }

 private:
  // Fills row `row` with iconv's verdict on `prefix` (n bytes) followed by each byte.
  bool FillRow(const uint8_t* prefix, size_t n, size_t row) {
    uint8_t seq[MAX_CHARACTER_BYTES];
    std::memcpy(seq, prefix, n);
    for (int b = 0; b < 256; ++b) {
      seq[n] = static_cast<uint8_t>(b);
      MultiByteEntry e{};
      switch (Verdict(seq, n + 1, &e)) {
        case CHARACTER:
        case INVALID:
          break;
        case INCOMPLETE: {
          if (n + 1 >= MAX_CHARACTER_BYTES) return false;
          const size_t next = NewRow();
          if (next == 0 || !FillRow(seq, n + 1, next)) return false;
          e.utf8[0] = 1;
          e.utf8[1] = static_cast<char>(next & 0xFF);
          e.utf8[2] = static_cast<char>(next >> 8);
          break;
        }
        default:
          return false;
      }
      rows_[row * 256 + static_cast<size_t>(b)] = e;
    }
    return true;
  }

  // A fresh row's index; 0 when there would be too many.
  size_t NewRow() {
    const size_t index = rows_.size() / 256;
    if (index >= MAX_ROWS) return 0;
    rows_.resize(rows_.size() + 256);
    return index;
  }

  enum Outcome { CHARACTER, INVALID, INCOMPLETE, OTHER };

  // What iconv makes of the n bytes at `seq` on their own; for one character, its UTF-8 form.
  Outcome Verdict(const uint8_t* seq, size_t n, MultiByteEntry* e) {
    char out[16];
    size_t written = 0;
    switch (AskIconvToRead(cd_, seq, n, out, &written)) {
      case READ_CHARACTER:
        break;
      case READ_INVALID:
        return INVALID;
      case READ_INCOMPLETE:
        return INCOMPLETE;
      default:
        return OTHER;
    }
    // One character of at most three bytes of UTF-8, nothing else.
    if (written == 0 || written > 3) return OTHER;
    const auto lead = static_cast<uint8_t>(out[0]);
    const size_t form = lead < 0x80 ? 1 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (form != written) return OTHER;
    std::memcpy(e->utf8, out, written);
    e->utf8_len = static_cast<uint8_t>(written);
    return CHARACTER;
  }

  iconv_t cd_;
  std::vector<MultiByteEntry> rows_;
};

bool BuildMultiByte(uint32_t id, MultiByteTable* t) {
  iconv_t dec = iconv_open("UTF-8", ICONV_NAMES[id]);
  if (dec == reinterpret_cast<iconv_t>(-1)) return false;
  const bool built = RowBuilder(dec).Build(t);
  iconv_close(dec);
  return built;
}

// What iconv writes for the character `u` (n bytes of UTF-8), asked with a room of 1, 2, 3, 4
// and then 8 bytes until it does not ask for more: its bytes in *form when it converts (with no
// more room than it writes, or the table could not stop where iconv stops), or the room from
// which it calls the character unmappable in form->bytes[0]. False when iconv does anything
// else. Most code points are settled by the first or second question, each one iconv call.
bool AskForm(iconv_t cd, const char* u, size_t n, WriteForm* form) {
  for (const size_t room : {1, 2, 3, 4, 8}) {
    char out[8];
    size_t written = room;
    if (ConvertAll(cd, u, n, out, &written)) {
      // A smaller room was too small: the room given is what it needs.
      if (written != room || written > sizeof form->bytes) return false;
      std::memcpy(form->bytes, out, written);
      form->len = static_cast<uint8_t>(written);
      return true;
    }
    if (errno == EILSEQ && room <= 4) {
      form->bytes[0] = static_cast<char>(room);
      return true;
    }
    if (errno != E2BIG) return false;
  }
  return false;
}

// iconv's writer and reader of one code page, opened together.
struct WritingHandles {
  iconv_t enc = reinterpret_cast<iconv_t>(-1);
  iconv_t dec = reinterpret_cast<iconv_t>(-1);

  explicit WritingHandles(uint32_t id) {
    enc = iconv_open(ICONV_NAMES[id], "UTF-8");
    dec = iconv_open("UTF-8", ICONV_NAMES[id]);
  }
  ~WritingHandles() {
    if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
    if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
  }
  WritingHandles(const WritingHandles&) = delete;
  WritingHandles& operator=(const WritingHandles&) = delete;
  bool Open() const {
    return enc != reinterpret_cast<iconv_t>(-1) && dec != reinterpret_cast<iconv_t>(-1);
  }

  // The form of the code point c of the plane (nothing for a surrogate), as AskForm gives it; a
  // form that reads back as another character is a best fit: the page lacks the character.
  // False when iconv does what the table cannot hold.
  bool Ask(uint32_t c, WriteForm* form) const {
    *form = WriteForm{};
    if (c >= 0xD800 && c <= 0xDFFF) return true;
    char u[4];
    const int ul = qb::utf8::WriteCharacter(c, u);
    if (!AskForm(enc, u, static_cast<size_t>(ul), form)) return false;
    if (c < 0x80 || form->len == 0) return true;
    char back[8];
    size_t n = sizeof back;
    if (!ConvertAll(dec, form->bytes, form->len, back, &n) || n != static_cast<size_t>(ul) ||
        std::memcmp(back, u, n) != 0) {
      *form = WriteForm{};
      form->bytes[0] = 1;
    }
    return true;
  }
};

// Whether bytes 0x00 to 0x7F are written as themselves.
bool WritesAsciiAsItself(const WriteForm* forms) {
  for (uint32_t c = 0; c < 0x80; ++c) {
    const WriteForm& f = forms[c];
    if (f.len != 1 || static_cast<uint8_t>(f.bytes[0]) != c) return false;
  }
  return true;
}

// One of the stretches that AskForms splits the plane into: the blocks of 256 code points whose
// number leaves `stretch` over when divided by FORM_STRETCHES, asked with handles of its own.
constexpr uint32_t FORM_STRETCHES = 4;

struct FormStretch {
  uint32_t id;
  uint32_t stretch;
  const std::vector<bool>* codes;  // those to ask; null for all
  WriteForm* forms;
  bool asked = false;
  pthread_t thread{};
  bool threaded = false;

  static void* Run(void* arg) {
    auto* s = static_cast<FormStretch*>(arg);
    const WritingHandles handles(s->id);
    s->asked = handles.Open();
    for (uint32_t block = s->stretch; block < 0x100 && s->asked; block += FORM_STRETCHES) {
      for (uint32_t c = block << 8; c < (block + 1) << 8 && s->asked; ++c) {
        if (s->codes == nullptr || (*s->codes)[c]) s->asked = handles.Ask(c, &s->forms[c]);
      }
    }
    return nullptr;
  }
};

// Asks iconv about the code points of the plane (those marked in `codes`, or all) into `forms`,
// as WritingHandles::Ask asks, the stretches on threads of their own: glibc's writers of some
// pages (EUC-JP) search their tables linearly for each code point, some 17 ms for the plane on
// one thread. A stretch that gets no thread (the system gave none) is asked here. False when
// iconv did what the table cannot hold, or could not be opened.
bool AskForms(uint32_t id, const std::vector<bool>* codes, WriteForm* forms) {
  FormStretch stretches[FORM_STRETCHES];
  for (uint32_t k = 0; k < FORM_STRETCHES; ++k) {
    FormStretch& s = stretches[k];
    s.id = id;
    s.stretch = k;
    s.codes = codes;
    s.forms = forms;
    if (k > 0) s.threaded = pthread_create(&s.thread, nullptr, &FormStretch::Run, &s) == 0;
  }
  for (FormStretch& s : stretches)
    if (!s.threaded) FormStretch::Run(&s);
  bool asked = true;
  for (FormStretch& s : stretches) {
    if (s.threaded) pthread_join(s.thread, nullptr);
    asked = asked && s.asked;
  }
  return asked;
}

// Asks iconv about every code point of the Basic Multilingual Plane. A code point that iconv
// converts into nothing, or into more than three bytes, fails the build: the page then keeps
// the iconv path.
bool BuildMultiByteWriting(uint32_t id, MultiByteWritingTable* t) {
  auto forms = std::make_unique<WriteForm[]>(0x10000);
  if (!AskForms(id, nullptr, forms.get())) return false;
  t->ascii_identity = WritesAsciiAsItself(forms.get());
  auto three_byte_forms = std::make_unique<WriteForm[]>(0x10000);
  for (uint32_t c = 0x800; c < 0x10000; ++c) {
    const uint32_t bytes = (0xE0 | c >> 12) | (0x80 | (c >> 6 & 0x3F)) << 8 |
                           (0x80 | (c & 0x3F)) << 16;
    three_byte_forms[ThreeByteKey(bytes)] = forms[c];
  }
  t->three_byte_forms = three_byte_forms.release();
  t->forms = forms.release();
  return true;
}

}  // namespace

ReadVerdict AskIconvToRead(iconv_t cd, const uint8_t* seq, size_t n, char* out, size_t* written) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = reinterpret_cast<char*>(const_cast<uint8_t*>(seq));
  size_t il = n;
  char* op = out;
  size_t ol = 16;
  const size_t r = iconv(cd, &ip, &il, &op, &ol);
  *written = static_cast<size_t>(op - out);
  if (r == static_cast<size_t>(-1)) {
    if (il != n || *written != 0) return READ_OTHER;
    if (errno == EILSEQ) return READ_INVALID;
    if (errno == EINVAL) return READ_INCOMPLETE;
    return READ_OTHER;
  }
  return il == 0 ? READ_CHARACTER : READ_OTHER;
}

bool IsSingleByte(uint32_t id) {
  switch (id) {
    case B_SJIS_CONVERSION:
    case B_EUC_JAPANESE_CONVERSION:
    case B_JIS_CONVERSION:
    case B_UNICODE_CONVERSION:
    case B_EUC_KOREAN_CONVERSION:
    case B_GB18030_CONVERSION:
    case B_BIG5_CONVERSION:
      return false;
    default:
      return id < B_CONVERSION_COUNT;
  }
}

const char* IconvName(uint32_t id) { return id < B_CONVERSION_COUNT ? ICONV_NAMES[id] : nullptr; }

const SingleByteTable* SingleByteTableFor(uint32_t id) {
  if (!IsSingleByte(id)) return nullptr;
  static TableSlot<SingleByteTable> slots[B_CONVERSION_COUNT];
  return slots[id].Get(id, BuildSingleByte);
}

namespace {

// A byte's character read through the first table and written through the second, as
// convert_to_utf8 and then convert_from_utf8 would take it.
bool BuildComposed(const SingleByteTable& from, const SingleByteTable& to, ComposedTable* t) {
  t->any_trouble = false;
  for (int b = 0; b < 256; ++b) {
    const uint32_t code = from.code_of[b];
    t->to[b] = 0;
    if (code == SingleByteTable::NO_CODE) {
      t->trouble[b] = ComposedTable::UNDEFINED;
      t->any_trouble = true;
      continue;
    }
    const int byte = to.FromCode(code);
    if (byte == -2) return false;  // nothing written: not a case the table can hold
    if (byte < 0) {
      t->trouble[b] = ComposedTable::UNMAPPED;
      t->any_trouble = true;
    } else {
      t->trouble[b] = ComposedTable::MAPPED;
      t->to[b] = static_cast<uint8_t>(byte);
    }
  }
  return true;
}

}  // namespace

const ComposedTable* ComposedTableFor(uint32_t from, uint32_t to) {
  if (!IsSingleByte(from) || !IsSingleByte(to)) return nullptr;
  static TableSlot<ComposedTable> slots[B_CONVERSION_COUNT][B_CONVERSION_COUNT];
  const SingleByteTable* reading = SingleByteTableFor(from);
  const SingleByteTable* writing = SingleByteTableFor(to);
  if (reading == nullptr || writing == nullptr || !reading->one_character_each) return nullptr;
  return slots[from][to].Get(from * B_CONVERSION_COUNT + to, [](uint32_t pair, ComposedTable* t) {
    return BuildComposed(*SingleByteTableFor(pair / B_CONVERSION_COUNT),
                         *SingleByteTableFor(pair % B_CONVERSION_COUNT), t);
  });
}

const MultiByteTable* MultiByteTableFor(uint32_t id) {
  if (id != B_SJIS_CONVERSION && id != B_EUC_JAPANESE_CONVERSION && id != B_EUC_KOREAN_CONVERSION)
    return nullptr;
  static TableSlot<MultiByteTable> slots[B_CONVERSION_COUNT];
  return slots[id].Get(id, BuildMultiByte);
}

const MultiByteWritingTable* MultiByteWritingTableFor(uint32_t id) {
  if (id != B_SJIS_CONVERSION && id != B_EUC_JAPANESE_CONVERSION && id != B_EUC_KOREAN_CONVERSION)
    return nullptr;
  static TableSlot<MultiByteWritingTable> slots[B_CONVERSION_COUNT];
  return slots[id].Get(id, BuildMultiByteWriting);
}

namespace {

// Marks in `codes` each code point that the rows read from `row` on.
void MarkCodesRead(const MultiByteTable& t, size_t row, int depth, std::vector<bool>* codes) {
  for (size_t b = 0; b < 256; ++b) {
    const MultiByteEntry e = t.rows[row * 256 + b];
    if (e.NeedsMore()) {
      if (depth < static_cast<int>(MAX_CHARACTER_BYTES))
        MarkCodesRead(t, e.Next(), depth + 1, codes);
      continue;
    }
    if (!e.IsCharacter()) continue;
    uint32_t code = 0;
    const auto* u = reinterpret_cast<const uint8_t*>(e.utf8);
    if (qb::utf8::ReadCharacter(u, u + e.utf8_len, &code) == e.utf8_len) (*codes)[code] = true;
  }
}

// The forms of the code points that text in `from` can hold (MultiByteWritingTableFrom) in the
// page `to`, the pair given as to * B_CONVERSION_COUNT + from.
bool BuildMultiByteWritingFrom(uint32_t pair, MultiByteWritingTable* t) {
  const uint32_t to = pair / B_CONVERSION_COUNT;
  const uint32_t from = pair % B_CONVERSION_COUNT;
  std::vector<bool> codes(0x10000);
  for (uint32_t c = 0; c < 0x80; ++c) codes[c] = true;
  if (from == B_JIS_CONVERSION) {
    // Roman's yen sign and overline, and JIS X 0208 as the rows of "EUC Japanese" read it.
    const MultiByteTable* euc = MultiByteTableFor(B_EUC_JAPANESE_CONVERSION);
    if (euc == nullptr) return false;
    codes[0xA5] = codes[0x203E] = true;
    for (size_t lead = 0xA1; lead < 0xFF; ++lead) {
      const MultiByteEntry first = euc->rows[lead];
      if (first.NeedsMore()) MarkCodesRead(*euc, first.Next(), 2, &codes);
    }
  } else {
    const MultiByteTable* reading = MultiByteTableFor(from);
    if (reading == nullptr) return false;
    MarkCodesRead(*reading, 0, 1, &codes);
  }
  auto forms = std::make_unique<WriteForm[]>(0x10000);
  if (!AskForms(to, &codes, forms.get())) return false;
  t->ascii_identity = WritesAsciiAsItself(forms.get());
  t->three_byte_forms = nullptr;
  t->forms = forms.release();
  return true;
}

}  // namespace

const MultiByteWritingTable* MultiByteWritingTableFrom(uint32_t to, uint32_t from) {
  if (MultiByteWritingTableSlot(to) < 0 ||
      (from != B_JIS_CONVERSION && MultiByteTableFor(from) == nullptr)) {
    return nullptr;
  }
  static TableSlot<MultiByteWritingTable> slots[3][B_CONVERSION_COUNT];
  return slots[MultiByteWritingTableSlot(to)][from].Get(to * B_CONVERSION_COUNT + from,
                                                        BuildMultiByteWritingFrom);
}

bool AskWriteForm(uint32_t id, uint32_t code, WriteForm* form) {
  if (MultiByteWritingTableSlot(id) < 0 || code > 0xFFFF) return false;
  const WritingHandles handles(id);
  return handles.Open() && handles.Ask(code, form);
}

}  // namespace encoding_internal
