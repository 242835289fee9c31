#pragma once
// The text-table parser. Every table of the game is read through one
// ParseContext: the caller drives the grammar (require "$Name:", test for
// "+Slot:", read the value behind it) and the parser stops the program with a
// precise message the moment the text does not match.
//
// Line ends: a carriage return counts one line, and so does a line feed that
// does not follow a carriage return, so CR LF, LF-only and CR-only files all
// report the right line number.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

struct vector;
struct matrix;
class TextString;
class FileHandle;

// The longest file name kept for messages (longer names are cut).
#define PARSE_MAX_FILENAME_LEN 63
// Quoted names looked up in caller tables (types, flags, list elements).
#define PARSE_MAX_NAME_LEN 255

// Where the cursor was; readers restore it to report an error at the start of
// a bad element.
struct ParsePos {
  int line = 1;
  const char* cursor = nullptr;
};

// Turns a quoted list element into a value. Returns false when the name
// means nothing to the caller (the parser then reports the element).
using ParseIntListConverter = bool (*)(int32_t* slot, int index, const char* name);

namespace parse_detail {

constexpr uint64_t EACH_BYTE = 0x0101010101010101ull;

inline uint64_t load8(const char* p) {
  uint64_t v;
  memcpy(&v, p, 8);
  return v;
}

// The k bytes at p (1 to 7) in a word, read without passing them: two
// overlapping reads hold the same bytes where they overlap.
inline uint64_t load_short(const char* p, size_t k) {
  if (k >= 4) {
    uint32_t a, b;
    memcpy(&a, p, 4);
    memcpy(&b, p + k - 4, 4);
    return a | static_cast<uint64_t>(b) << ((k - 4) * 8);
  }
  if (k >= 2) {
    uint16_t a, b;
    memcpy(&a, p, 2);
    memcpy(&b, p + k - 2, 2);
    return a | static_cast<uint64_t>(b) << ((k - 2) * 8);
  }
  return static_cast<unsigned char>(*p);
}

// 0x20 in each byte of v that is a letter (A-Z, a-z), else 0: the one bit
// by which the two cases of a letter differ.
inline uint64_t case_bits(uint64_t v) {
  const uint64_t low7 = (v | 0x20 * EACH_BYTE) & (0x7F * EACH_BYTE);
  const uint64_t from_a = low7 + (0x80 - 'a') * EACH_BYTE;  // top bit: at least 'a'
  const uint64_t past_z = low7 + (0x7F - 'z') * EACH_BYTE;  // top bit: above 'z'
  return (from_a & ~past_z & ~v & (0x80 * EACH_BYTE)) >> 2;
}

// Whether eight characters of the text equal eight of a literal, the case of
// letters aside.
inline bool same8(uint64_t text, uint64_t literal) { return ((text ^ literal) & ~case_bits(literal)) == 0; }

// Whether a word holds a byte below n (n at most 128).
inline bool has_below(uint64_t v, unsigned n) { return ((v - n * EACH_BYTE) & ~v & (0x80 * EACH_BYTE)) != 0; }

// Whether the text at cursor, of which available characters lie before its
// end, starts with the length characters of literal, ignoring case. *plain
// says whether the literal holds nothing at or below a carriage return: then
// the cursor crosses no line end as it moves over it.
[[gnu::always_inline]] inline bool literal_here(const char* cursor, size_t available, const char* literal,
                                                size_t length, bool* plain) {
  // The text ends in a zero, which no character of a literal matches.
  if (length > available) return false;
  // Eight characters a step; the last step overlaps the one before.
  bool control = false;
  if (length >= 8) {
    size_t i = 0;
    for (; i + 8 < length; i += 8) {
      const uint64_t l = load8(literal + i);
      if (!same8(load8(cursor + i), l)) return false;
      control |= has_below(l, '\r' + 1);
    }
    const uint64_t l = load8(literal + length - 8);
    if (!same8(load8(cursor + length - 8), l)) return false;
    control |= has_below(l, '\r' + 1);
  } else if (length > 0) {
    const uint64_t l = load_short(literal, length);
    if (!same8(load_short(cursor, length), l)) return false;
    // The bytes above the literal's are not its own.
    control = has_below(l | ~0ull << (length * 8), '\r' + 1);
  }
  *plain = !control;
  return true;
}

}  // namespace parse_detail

// What a parser in soft-error mode throws where the table is wrong: the
// whole message, and apart the file, the line and what was expected there,
// for a caller that tells a user in its own words.
struct ParseFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
  ParseFailure(const std::string& message, const char* file, int line, const std::string& expected)
      : std::runtime_error(message), file(file ? file : ""), line(line), expected(expected) {}
  std::string file;
  int line = 0;
  std::string expected;
};

class ParseContext {
 public:
  ParseContext();
  ~ParseContext();
  ParseContext(const ParseContext&) = delete;
  ParseContext& operator=(const ParseContext&) = delete;

  // Reads the whole file (through the file layer, in a common block) and
  // rewinds. Returns 0 or the file layer's negative code.
  int open(const char* filename, int path_type);
  // As open, or the fatal error "Unable to open parse file %s".
  void open_or_die(const char* filename, int path_type);
  // Parses text that is already in memory (a copy is taken). Used by tools,
  // tests and the fuzz target; behaves exactly like a file with that text.
  void open_memory(const char* filename, const char* text, size_t length);
  void close();
  bool is_open() const { return text_ != nullptr; }

  void rewind();
  void save_pos(ParsePos& pos) const;
  void restore_pos(const ParsePos& pos);
  bool at_end() const;
  // CRC-32 of the whole text.
  uint32_t crc() const;

  // --- skipping -----------------------------------------------------------
  // Most calls find the cursor at a token or behind a run of spaces: those
  // are passed here, and only line ends, other blanks and comments take the
  // full walk.
  void skip_space() {
    const char* p = cursor_;
    if (!p) return;
    while (*p == ' ') p++;
    const char c = *p;
    cursor_ = p;
    if (c > ' ' && c != '/') return;
    skip_blank(true);
  }
  void skip_space_in_line();
  void skip_line();
  // Finds the next occurrence of text (exact case) from the cursor, unless the
  // stop text comes first; on success the cursor is on the occurrence.
  bool skip_to_string(const char* text, const char* stop = nullptr);
  // skip_to_string from the cursor, else from the start; on failure the
  // position is unchanged.
  bool find_string(const char* text);
  bool skip_to_and_require(const char* text, const char* stop = nullptr);
  bool find_and_require(const char* text);
  // Copies what lies between the cursor and text (at most size - 1
  // characters) and leaves the cursor on it; without text, reads the line.
  int read_until(char* buffer, int size, const char* text, const char* stop = nullptr);

  // --- literals (compared ignoring case) -----------------------------------
  // Tables name their literals in the code, so these are compiled where they
  // are called: the literal's length and letters are then known when the
  // program is built, and only the text's side is read.
  [[gnu::always_inline]] bool check_string(const char* text) {
    bool plain;
    skip_space();
    return cursor_ && text && parse_detail::literal_here(cursor_, available(), text, __builtin_strlen(text), &plain);
  }
  [[gnu::always_inline]] bool optional_string(const char* text) {
    bool plain;
    skip_space();
    if (!cursor_ || !text) return false;
    const size_t length = __builtin_strlen(text);
    if (!parse_detail::literal_here(cursor_, available(), text, length, &plain)) return false;
    if (plain) cursor_ += length;
    else advance_to(cursor_ + length);
    return true;
  }
  [[gnu::always_inline]] void require_string(const char* text) {
    if (!optional_string(text)) missing_literal(text);
  }
  bool optional_quoted_string(const char* text);
  // Moves the cursor over n characters the caller has already matched (a
  // word found by its own lookup), without comparing them again; never past
  // the end of the text.
  void pass(size_t n) {
    if (cursor_) advance_to(cursor_ + (n < available() ? n : available()));
  }

  // --- values ---------------------------------------------------------------
  bool read_bool();
  int32_t read_int();
  // An integer from lo to hi; any other number is the parse error, shown at
  // the number and naming the field.
  int32_t read_int_in(int32_t lo, int32_t hi, const char* field);
  uint32_t read_uint();
  float read_float();
  void read_vector(vector& out);
  void read_matrix(matrix& out);
  int read_text_string(TextString& out, char open = '"', char close = '"');
  // A text of capacity characters or more is fatal, naming the file and line.
  int read_string(char* buffer, int capacity, char open = '"', char close = '"');
  // Multi-line text up to the terminator (exact case), without the white
  // space before it; the cursor goes past the terminator.
  void read_text(TextString& out, const char* terminator);
  // As read_text, then line breaks become blanks (CR) or vanish (LF).
  void read_text_joined(TextString& out, const char* terminator);
  // The rest of the line; false, with nothing consumed, at the end of the text
  // or when the line needs size characters or more.
  bool read_line(char* buffer, int size);
  bool read_line_string(TextString& out);
  // The same after skip_space.
  bool skip_and_read_line(char* buffer, int size);
  bool skip_and_read_line_string(TextString& out);

  // Lists: "(" elements ")". More elements than the capacity is a parse error.
  int read_string_list(TextString* out, int capacity);
  int read_int_list(int32_t* out, int capacity, ParseIntListConverter converter = nullptr);
  int read_float_list(float* out, int capacity);
  // Names are looked up ignoring case in a table ended by a null entry or by
  // count.
  uint32_t read_flags(const char* const* names, int count);
  int read_type(const char* const* names, int count);

  // For text that came from outside (a download): a missing token or an
  // over-long string throws ParseFailure instead of ending the program, and
  // the caller drops what it read.
  void set_soft_errors(bool on) { soft_ = on; }

  // The fatal parse error: names the file, the line and the expected text and
  // shows 40 characters on each side of the cursor. Never returns.
  [[noreturn]] void error(const char* expected);

  const char* filename() const { return filename_; }
  int line() const { return line_; }
  const char* cursor() const { return cursor_; }
  const char* text() const { return text_; }
  size_t length() const { return length_; }

 private:
  [[noreturn]] void missing_literal(const char* text);
  // Characters from the cursor to the end of the text.
  size_t available() const { return length_ - static_cast<size_t>(cursor_ - text_); }
  void advance_to(const char* p);  // moves forward, counting lines
  uint32_t read_sign_and_digits(bool* negative, const char* expected, bool point_may_lead);
  int read_int_at_cursor(const char* expected);
  uint32_t read_uint_digits(bool* any);
  int read_delimited(const char** start, char open, char close);
  int read_quoted_name(char* buffer, const char* expected);
  // The shared shapes of the readers: three parts between open and close;
  // "(" elements ")" with optional commas; a quoted name the caller accepts,
  // reported at the name when it does not.
  template <class Part>
  void read_triple(char open, char close, const char* expected, Part part);
  template <class Element>
  void read_list(const char* expected, Element element);
  template <class Accept>
  void read_accepted_name(const char* expected, Accept accept);
  void skip_blank(bool across_lines);
  int line_length_here() const;
  void set_name(const char* filename);

  char* text_ = nullptr;
  bool soft_ = false;
  const char* cursor_ = nullptr;
  char filename_[PARSE_MAX_FILENAME_LEN + 1] = {};
  int line_ = 1;
  size_t length_ = 0;
  bool common_block_ = false;  // text_ came from common_block_lock
};

// --- writers for tables written back by the editor -------------------------
TextString parse_bool_text(bool value);
TextString parse_vector_text(const vector& v, int precision);
TextString parse_matrix_text(const matrix& m, int precision);
int parse_bool_text(bool value, char* buffer);
int parse_vector_text(const vector& v, int precision, char* buffer, int size);
int parse_matrix_text(const matrix& m, int precision, char* buffer, int size);
// Multi-line text in lines of at most 70 characters, then "$end text" and an
// empty line. Lines end in CR LF.
void parse_write_text(const char* text, FileHandle& file);
// The bytes parse_write_text writes.
std::string parse_format_text(const char* text);
