/*
 * Checks the table parser, ParseContext, and the functions that write text it can read back. Most
 * tests load a string with open_text, then call the readers in the order the text demands, each
 * one moving a shared cursor and line count forward. A parse error is fatal, so failure tests run
 * one reader under a trap, and split_error cuts the caught message into line, expected text, found
 * text and prior text. The last test sends the same work through the file layer, in a directory of
 * its own under the system's temporary one.
 */
#include "quarn/parse/parse.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quarn/math/matrix.h"
#include "quarn/math/vector.h"
#include "quarn/os/crc32.h"
#include "quarn/os/textstring.h"
#include "quarn/vfile/vfile.h"
#include "tests/support/critical_error_trap.h"

namespace {

// Callers often pass a literal, whose temporary std::string is gone once this returns, so the
// tests rely on open_memory keeping its own copy of the text.
void open_text(ParseContext& pc, const std::string& text, const char* name = "test.tbl") {
  pc.open_memory(name, text.data(), text.size());
}

// Runs f, which must end in a fatal error, and returns the error's text.
template <typename F>
std::string fatal_text(F f) {
  // The trap must be in scope while f runs: the fatal error then arrives as an exception that can
  // be caught here. If f returns normally, the test is marked failed and goes on with an empty
  // text.
  CriticalErrorTrap trap;
  try {
    f();
  } catch (const CriticalErrorThrown& e) {
    return e.text;
  }
  ADD_FAILURE() << "no fatal error";
  return "";
}

// The "Expected ..." and line parts of a parse error.
struct ErrorParts {
  // -1 and the empty strings stay where a part is missing from the message, so a message of
  // another form fails the comparisons instead of passing by chance.
  int line = -1;
  std::string expected;
  std::string found;
  std::string prior;
};

// The numbers added to the positions are the lengths of the markers searched for: 9 for "at line
// #", 10 for "\nExpected ", 24 and 26 for the two that open a bracket. A change in the message's
// wording must be made here too, or the parts come back empty.
ErrorParts split_error(const std::string& msg) {
  ErrorParts p;
  size_t at = msg.find("at line #");
  if (at != std::string::npos) p.line = atoi(msg.c_str() + at + 9);
  size_t e = msg.find("\nExpected ");
  size_t b = msg.find(" but found this text:\n\n[");
  if (e != std::string::npos && b != std::string::npos) p.expected = msg.substr(e + 10, b - e - 10);
  size_t f0 = b == std::string::npos ? b : b + 24;
  size_t f1 = msg.find("]\n\nPrior text was this:\n\n[");
  if (f0 != std::string::npos && f1 != std::string::npos) {
    p.found = msg.substr(f0, f1 - f0);
    size_t p0 = f1 + 26;
    // Searches from the back, so that the bracket closing the message ends the prior text.
    size_t p1 = msg.rfind("]\n");
    if (p1 != std::string::npos && p1 >= p0) p.prior = msg.substr(p0, p1 - p0);
  }
  return p;
}

// The reader is a plain function pointer, so only lambdas without captures fit. Each call gets a
// fresh context, because a fatal error leaves the reader in mid-work.
ErrorParts parse_error(const std::string& text, void (*reader)(ParseContext&)) {
  ParseContext pc;
  open_text(pc, text);
  return split_error(fatal_text([&] { reader(pc); }));
}

}  // namespace

TEST(Parse, RequiredAndOptionalLiteralsIgnoreCase) {
  ParseContext pc;
  open_text(pc, "$name: 5\n+Slot: 2\n#end\n");
  pc.require_string("$Name:");
  EXPECT_EQ(pc.read_int(), 5);
  EXPECT_FALSE(pc.optional_string("+Other:"));
  // check_string only looks, while optional_string moves past the literal when it matches; that is
  // why the same slot text can be asked for twice here.
  EXPECT_TRUE(pc.check_string("+SLOT:"));
  EXPECT_TRUE(pc.optional_string("+slot:"));
  EXPECT_EQ(pc.read_int(), 2);
  EXPECT_TRUE(pc.optional_string("#End"));
  // The line end after "#end" may still be unread, so the end is tested again once white space is
  // skipped.
  EXPECT_TRUE(pc.at_end() || (pc.skip_space(), pc.at_end()));

  ErrorParts e = parse_error("$Nam 5", [](ParseContext& p) { p.require_string("$Name:"); });
  EXPECT_EQ(e.expected, "\"$Name:\"");
  // The found text begins at "$", so a literal that matches in part must not move the cursor.
  EXPECT_EQ(e.found, "$Nam 5");
  EXPECT_EQ(e.line, 1);
}

TEST(Parse, ErrorMessageHasTheExactForm) {
  std::string msg = fatal_text([] {
    ParseContext pc;
    // The size is given by hand: 8 + 16 + 9 = 33 bytes for the three lines with their CR LF.
    pc.open_memory("items.tbl", "#Items\r\n$Name: \"Sword\"\r\n$Cost 5\r\n", 33);
    pc.require_string("#Items");
    pc.require_string("$Name:");
    char buf[32];
    pc.read_string(buf, sizeof buf);
    pc.require_string("$Cost:");
  });
  // CR and LF are each shown as \x16, so a line end prints as two of them. The prior text is all
  // 24 characters before the cursor, fewer than the 40 that would be shown at most.
  EXPECT_EQ(msg,
            "Parsing file \"items.tbl\", at line #3\nExpected \"$Cost:\" but found this text:\n\n"
            "[$Cost 5\x16\x16]\n\nPrior text was this:\n\n[#Items\x16\x16$Name: \"Sword\"\x16\x16]\n");
}

TEST(Parse, ErrorShowsFortyCharactersEachSideWithControlsReplaced) {
  std::string before(50, 'a');
  before[45] = '\t';
  std::string after = "\x01" + std::string(60, 'b');
  ErrorParts e = parse_error(before + " " + after, [](ParseContext& p) {
    p.skip_to_string("\x01");
    p.require_string("$X");
  });
  // The cursor stands at index 51, on the \x01, so the 40 characters before it are 11 to 50: 39
  // from the first string and the blank. The tab at 45 therefore shows up at 45 - 11 = 34.
  std::string want_prior = before.substr(11) + " ";
  want_prior[45 - 11] = '\x16';
  EXPECT_EQ(e.prior, want_prior);
  EXPECT_EQ(e.found, "\x16" + std::string(39, 'b'));

  // Near the start and the end there is less to show.
  e = parse_error("ab", [](ParseContext& p) {
    p.skip_to_string("b");
    p.read_int();
  });
  EXPECT_EQ(e.prior, "a");
  EXPECT_EQ(e.found, "b");
}

TEST(Parse, LineNumbersAreRightForEveryLineEnd) {
  // The error sits on the fourth line, after a block comment and a line
  // comment; every convention must say so.
  const char* lines[] = {"$A: 1", "/* one", "two */ $B: 2", "// note", "$C 3"};
  struct Case {
    const char* name;
    const char* eol;
  } cases[] = {{"CR LF", "\r\n"}, {"LF", "\n"}, {"CR", "\r"}};
  for (const Case& c : cases) {
    std::string text;
    for (const char* l : lines) text += std::string(l) + c.eol;
    ErrorParts e = parse_error(text, [](ParseContext& p) {
      p.require_string("$A:");
      p.read_int();
      p.require_string("$B:");
      p.read_int();
      p.require_string("$C:");
    });
    EXPECT_EQ(e.line, 5) << c.name;
    EXPECT_EQ(e.expected, "\"$C:\"") << c.name;
  }
}

// Literals are matched as given, line ends included: the cursor counts the
// lines it crosses inside one as it does between tokens.
// Near the start of a literal or deep inside a long one.
TEST(Parse, ALiteralHoldingALineEndCountsIt) {
  for (const char* field : {"$A:", "$A rather long field name:"}) {
    for (const char* eol : {"\r\n", "\n", "\r"}) {
      const std::string literal = std::string(field) + eol + "$B:";
      ParseContext pc;
      open_text(pc, literal + " 1" + eol + "$C: 2");
      pc.require_string(literal.c_str());
      // The result is 2 for all three line ends, so the two characters of a CR LF inside the
      // literal add one line and not two.
      EXPECT_EQ(pc.line(), 2) << literal;
      EXPECT_EQ(pc.read_int(), 1);
      pc.require_string("$c:");
      EXPECT_EQ(pc.line(), 3) << literal;
    }
  }
}

// Literals of every length up to three words of eight, against text that
// holds them in other cases, that differs in one character, or that ends
// inside them; the answer is checked against a plain character-by-character
// comparison in which only A-Z and a-z are folded.
TEST(Parse, LiteralsMatchIgnoringTheCaseOfLettersOnly) {
  auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  auto expected = [&](const std::string& text, const std::string& literal) {
    if (literal.size() > text.size()) return false;
    for (size_t i = 0; i < literal.size(); i++)
      if (fold(text[i]) != fold(literal[i])) return false;
    return true;
  };
  const std::string letters = "$Abc-Defg:Hijk_lmnoPq@rstUvwx[yz";
  // 25 is one more than three words of eight, so lengths on both sides of each word boundary are
  // tried.
  for (size_t n = 1; n <= 25; n++) {
    const std::string literal = letters.substr(0, n);
    std::string swapped = literal;
    for (char& c : swapped)
      if (isalpha(static_cast<unsigned char>(c))) c = static_cast<char>(c ^ 0x20);
    // The exact text, the same letters in the other case with more text behind them, and a text
    // one character too short, which for n = 1 is empty.
    std::vector<std::string> texts = {literal, swapped + " 1", literal.substr(0, n - 1)};
    // One character changed at each place: by 0x20 (a case change only for
    // letters: '@' and '`', '[' and '{', '-' and '\r' stay different) or
    // to its neighbour.
    for (size_t i = 0; i < n; i++) {
      for (char delta : {char{0x20}, char{1}}) {
        std::string t = swapped;
        t[i] = static_cast<char>(t[i] ^ delta);
        texts.push_back(t + "\r\n");
      }
    }
    for (const std::string& text : texts) {
      ParseContext pc;
      open_text(pc, text);
      const bool want = expected(text, literal);
      EXPECT_EQ(pc.check_string(literal.c_str()), want) << "literal [" << literal << "] text [" << text << "]";
      EXPECT_EQ(pc.optional_string(literal.c_str()), want) << literal;
      // After a match the cursor stands just past the literal, still before the blank in the " 1"
      // texts; after a mismatch it has not moved.
      EXPECT_EQ(pc.cursor() - pc.text(), want ? static_cast<long>(n) : 0L) << literal;
    }
  }
  // High characters are not letters, and a literal is never matched by the
  // text's terminating zero.
  ParseContext pc;
  open_text(pc, "\xC1\xE9t\xE9");
  // 0xC1 and 0xE1 differ by 0x20, just as 'A' and 'a' do, so a comparison that ignored that bit
  // everywhere would match here.
  EXPECT_FALSE(pc.check_string("\xE1\xE9T\xE9"));
  EXPECT_TRUE(pc.check_string("\xC1\xE9T\xE9"));
  EXPECT_FALSE(pc.check_string("\xC1\xE9T\xE9 "));
}

TEST(Parse, IntegersDecimalHexAndThirtyTwoBits) {
  // read_int takes numbers of up to 32 bits and returns their bit pattern: 2147483648 is 2^31 and
  // comes back as INT_MIN, 4294967295 as -1. Reading stops at the first character that is no
  // digit, so "12abc" gives 12.
  struct Case {
    const char* text;
    int32_t value;
  } cases[] = {
      {"0x1F", 31},        {"0X1f", 31},          {"-12", -12},
      {"  \r\n 7", 7},     {"0xFFFFFFFF", -1},    {"-2147483648", INT_MIN},
      {"2147483648", INT_MIN}, {"-0x10", -16},    {"12abc", 12},
      {"4294967295", -1},
  };
  for (const Case& c : cases) {
    ParseContext pc;
    open_text(pc, c.text);
    EXPECT_EQ(pc.read_int(), c.value) << c.text;
  }
  ParseContext pc;
  open_text(pc, "0xFFFFFFFF 4294967295");
  EXPECT_EQ(pc.read_uint(), 0xFFFFFFFFu);
  EXPECT_EQ(pc.read_uint(), 0xFFFFFFFFu);

  // A number past 32 bits is refused at its first digit, never read as the
  // number its low bits make (4294967297 is 2^32 + 1, which would read as 1).
  struct Wide {
    const char* text;
    const char* found;
    void (*read)(ParseContext&);
  } wide[] = {
      {"4294967297", "4294967297", [](ParseContext& p) { p.read_int(); }},
      {"-4294967297", "-4294967297", [](ParseContext& p) { p.read_int(); }},
      {"99999999999999999999", "99999999999999999999", [](ParseContext& p) { p.read_int(); }},
      {"0x100000001", "0x100000001", [](ParseContext& p) { p.read_uint(); }},
      {"4294967296", "4294967296", [](ParseContext& p) { p.read_uint(); }},
      {"4294967297.5", "4294967297.5", [](ParseContext& p) { p.read_float(); }},
      {"<1, 5000000000, 2>", "5000000000, 2>", [](ParseContext& p) {
         vector v;
         p.read_vector(v);
       }},
  };
  for (const Wide& w : wide) {
    // A refused number must still be in front of the cursor, sign included, even when others
    // before it were read: in the vector the 1 is gone and 5000000000 is shown. The twenty nines
    // exceed 64 bits as well, so a 64-bit sum checked only at the end would not do.
    ErrorParts e = parse_error(w.text, w.read);
    EXPECT_EQ(e.expected, "a number that fits in 32 bits") << w.text;
    EXPECT_EQ(e.found.substr(0, strlen(w.found)), w.found) << w.text;
  }

  // A prefix or a sign without digits is no number, and a leading plus is not accepted, not even
  // in "+5".
  for (const char* bad : {"0x ", "-", "abc", "+5", ""}) {
    ErrorParts e = parse_error(bad, [](ParseContext& p) { p.read_int(); });
    EXPECT_EQ(e.expected, "an integer") << bad;
  }
  ErrorParts e = parse_error("0x zz", [](ParseContext& p) { p.read_int(); });
  EXPECT_EQ(e.found, "0x zz");  // reported at the start of the bad number
  // read_uint refuses the minus sign with its own message, whereas read_int takes 4294967295 as
  // well as -1.
  e = parse_error("-5", [](ParseContext& p) { p.read_uint(); });
  EXPECT_EQ(e.expected, "a uint");
}

TEST(Parse, Floats) {
  struct Case {
    const char* text;
    float value;
    // What must be left at the cursor: "12." takes the point along although no digit follows,
    // while "1e3" stops before the "e".
    const char* rest;
  } cases[] = {
      {".5", 0.5f, ""},       {"-.25", -0.25f, ""}, {"7", 7.0f, ""},
      {"1e3", 1.0f, "e3"},    {"-0.5", -0.5f, ""},  {"-3.75,", -3.75f, ","},
      {"12.", 12.0f, ""},     {"0.125", 0.125f, ""},
      // The sign covers the fraction.
      {"-2147483648.5", -2147483648.5f, ""}, {"-2147483647.75", -2147483647.75f, ""},
  };
  for (const Case& c : cases) {
    ParseContext pc;
    open_text(pc, c.text);
    EXPECT_FLOAT_EQ(pc.read_float(), c.value) << c.text;
    EXPECT_STREQ(pc.cursor(), c.rest) << c.text;
  }
  ParseContext pc;
  open_text(pc, "-0.5");
  // The whole part of -0.5 is 0, which carries no sign as an integer, so the sign has to be
  // remembered from the text.
  EXPECT_TRUE(std::signbit(pc.read_float()));
  ErrorParts e = parse_error("x", [](ParseContext& p) { p.read_float(); });
  // A float starts with the same whole-number reading, so its error speaks of an integer.
  EXPECT_EQ(e.expected, "an integer");
}

// Numbers carry no exponent: where one stops the reading, the error says
// so (and not that an integer or the next field was expected there), on
// the line it stands.
TEST(Parse, AnExponentIsNamedWhereItStopsTheReading) {
  // Reading "2e5" as an integer succeeds with 2 and raises nothing; the error comes from the next
  // call that finds "e5" where it wants something else. In the "+Level:" case that is the
  // require_string for "$Name:", and the line is still 1 because the cursor has not crossed the
  // line end.
  struct Case {
    const char* text;
    void (*reader)(ParseContext&);
    int line;
    const char* expected;
  } cases[] = {
      {"\r\n<1e30, 0, 0>", [](ParseContext& p) { vector v; p.read_vector(v); }, 2,
       "a number written without an exponent"},
      {"<0, 2.5E-3 0>", [](ParseContext& p) { vector v; p.read_vector(v); }, 1,
       "a number written without an exponent"},
      {"+Level: 2e5\r\n$Name:", [](ParseContext& p) { p.require_string("+Level:"); p.read_int(); p.require_string("$Name:"); },
       1, "a number written without an exponent"},
      // An "e" apart from the number, or with no digit after it, is
      // something else.
      {"<1 e3, 0, 0>", [](ParseContext& p) { vector v; p.read_vector(v); }, 1, "an integer"},
      {"<1e, 0, 0>", [](ParseContext& p) { vector v; p.read_vector(v); }, 1, "an integer"},
  };
  for (const Case& c : cases) {
    const ErrorParts e = parse_error(c.text, c.reader);
    EXPECT_EQ(e.expected, c.expected) << c.text;
    EXPECT_EQ(e.line, c.line) << c.text;
  }
}

TEST(Parse, VectorsAndMatrices) {
  ParseContext pc;
  open_text(pc, "<1.5, -2, 3>  <1.5 -2 3> [<1,0,0> <0,1,0>, <0,0,1>]");
  vector a, b;
  pc.read_vector(a);
  pc.read_vector(b);
  // Commas between the numbers are optional, so both spellings give the same vector. The matrix
  // text mixes them between its rows as well.
  EXPECT_EQ(a, b);
  EXPECT_FLOAT_EQ(a.x, 1.5f);
  EXPECT_FLOAT_EQ(a.y, -2.0f);
  EXPECT_FLOAT_EQ(a.z, 3.0f);
  matrix m;
  pc.read_matrix(m);
  EXPECT_FLOAT_EQ(m.right.x, 1.0f);
  EXPECT_FLOAT_EQ(m.up.y, 1.0f);
  EXPECT_FLOAT_EQ(m.forward.z, 1.0f);
  EXPECT_FLOAT_EQ(m.forward.x, 0.0f);

  // A missing '>' is found where the next field begins.
  ErrorParts e = parse_error("$Pos: <1 2 3\n$Next: 4\n", [](ParseContext& p) {
    p.require_string("$Pos:");
    vector v;
    p.read_vector(v);
  });
  EXPECT_EQ(e.expected, "a vector terminator");
  EXPECT_EQ(e.line, 2);
  struct Bad {
    const char* text;
    bool is_matrix;
    const char* expected;
  } bad[] = {{"1 2 3", false, "a vector"},
             {"<1 2 x>", false, "an integer"},
             {"<1 0 0> <0 1 0> <0 0 1>", true, "a matrix"},
             {"[<1 0 0> <0 1 0> <0 0 1>", true, "a matrix terminator"}};
  for (const Bad& b : bad) {
    // The unary plus turns each lambda into a function pointer. Without it the two branches would
    // have different types and the conditional would not compile.
    e = parse_error(b.text, b.is_matrix ? +[](ParseContext& p) {
      matrix m2;
      p.read_matrix(m2);
    } : +[](ParseContext& p) {
      vector v;
      p.read_vector(v);
    });
    EXPECT_EQ(e.expected, b.expected) << b.text;
  }
}

TEST(Parse, QuotedStrings) {
  ParseContext pc;
  open_text(pc, "\"Long Sword\" {braced text} \"\"");
  TextString s;
  // The readers return the length of the text without its delimiters; an empty pair of quotes
  // gives 0 and is not an error.
  EXPECT_EQ(pc.read_text_string(s), 10);
  EXPECT_STREQ(s.c_str(), "Long Sword");
  char buf[16];
  EXPECT_EQ(pc.read_string(buf, sizeof buf, '{', '}'), 11);
  EXPECT_STREQ(buf, "braced text");
  EXPECT_EQ(pc.read_string(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "");

  for (const char* eol : {"\r\n", "\n", "\r"}) {
    ErrorParts e = parse_error(std::string("\"open") + eol + "next\"", [](ParseContext& p) {
      TextString t;
      p.read_text_string(t);
    });
    EXPECT_EQ(e.expected, "a string terminator");
    EXPECT_EQ(e.line, 1);
  }
  ErrorParts e = parse_error("'x'", [](ParseContext& p) {
    char b[8];
    p.read_string(b, sizeof b);
  });
  EXPECT_EQ(e.expected, "a string");

  // A text of capacity characters or more does not fit; the message names
  // the file and the line, so one table among many can be found.
  std::string msg = fatal_text([] {
    ParseContext p;
    const std::string text = "$Name: \"ok\"\r\n\r\n$Desc: \"12345678\"";
    p.open_memory("monster.tbl", text.c_str(), text.size());
    char b[8];
    p.require_string("$Name:");
    p.read_string(b, sizeof b);
    p.require_string("$Desc:");
    p.read_string(b, sizeof b);
  });
  EXPECT_EQ(msg, "Parsing file \"monster.tbl\", at line #3\n"
                 "Not enough storage provided (8) for parsed C string (len=8)");
  ParseContext fits;
  open_text(fits, "\"1234567\"");
  char b8[8];
  EXPECT_EQ(fits.read_string(b8, sizeof b8), 7);
}

// A number outside its field's range is the parse error at the number,
// naming the range and the field; the ends of the range are taken.
TEST(Parse, NumbersOutsideTheirRangeAreRefusedWithTheField) {
  struct Case {
    const char* text;
    int32_t value;  // -1: refused
  } cases[] = {{"65535", 65535}, {"0", 0}, {"70000", -1}, {"-1", -1}, {"65536", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string("$Name: x\n+Duration: ") + c.text + "\n";
    if (c.value >= 0) {
      ParseContext pc;
      open_text(pc, text);
      pc.require_string("$Name:");
      pc.require_string("x");
      pc.require_string("+Duration:");
      EXPECT_EQ(pc.read_int_in(0, 65535, "+Duration:"), c.value);
      continue;
    }
    ErrorParts e = parse_error(text, [](ParseContext& pc) {
      pc.require_string("$Name:");
      pc.require_string("x");
      pc.require_string("+Duration:");
      pc.read_int_in(0, 65535, "+Duration:");
    });
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.expected, "a number from 0 to 65535 for +Duration:");
    // rfind with position 0 can only match at the start, so this says that the found text begins
    // with the refused number: the cursor went back to it after it was read.
    EXPECT_EQ(e.found.rfind(c.text, 0), 0u) << e.found;
  }
}

TEST(Parse, OptionalQuotedStringAndBooleans) {
  ParseContext pc;
  open_text(pc, "\"Fire\" \"Ice\" yes No TRUE false");
  // A mismatch leaves the quoted string in place, so the next call can try another name against
  // it.
  EXPECT_FALSE(pc.optional_quoted_string("Ice"));
  EXPECT_TRUE(pc.optional_quoted_string("fire"));
  EXPECT_TRUE(pc.optional_quoted_string("Ice"));
  EXPECT_TRUE(pc.read_bool());
  EXPECT_FALSE(pc.read_bool());
  EXPECT_TRUE(pc.read_bool());
  EXPECT_FALSE(pc.read_bool());
  ErrorParts e = parse_error("maybe", [](ParseContext& p) { p.read_bool(); });
  EXPECT_EQ(e.expected, "a boolean value");
}

TEST(Parse, ReadLineStopsAtEveryKindOfLineEnd) {
  for (const char* eol : {"\r\n", "\n", "\r"}) {
    std::string text = std::string("first line") + eol + "second" + eol + "third";
    ParseContext pc;
    open_text(pc, text);
    char buf[64];
    ASSERT_TRUE(pc.read_line(buf, sizeof buf));
    EXPECT_STREQ(buf, "first line");
    EXPECT_EQ(pc.line(), 2);
    TextString s;
    ASSERT_TRUE(pc.read_line_string(s));
    EXPECT_STREQ(s.c_str(), "second");
    // A line that does not fit is left alone.
    char small[5];
    // "third" needs six bytes with its terminating zero. Since the cursor does not move, the
    // caller can try again with a larger buffer, as the next call does.
    EXPECT_FALSE(pc.read_line(small, sizeof small));
    EXPECT_STREQ(pc.cursor(), "third");
    ASSERT_TRUE(pc.read_line(buf, sizeof buf));
    EXPECT_STREQ(buf, "third");
    EXPECT_FALSE(pc.read_line(buf, sizeof buf));
    EXPECT_FALSE(pc.read_line_string(s));
    // At the end of the text the string is emptied rather than left holding "second", the line
    // read last.
    EXPECT_STREQ(s.c_str(), "");
  }
  ParseContext pc;
  open_text(pc, "\n\n   indented\n");
  char buf[32];
  EXPECT_TRUE(pc.skip_and_read_line(buf, sizeof buf));
  EXPECT_STREQ(buf, "indented");
  // Skipping crosses the two empty lines and reading takes the third with its line end, so the
  // count stands at 4.
  EXPECT_EQ(pc.line(), 4);
}

TEST(Parse, SearchingAndSkipping) {
  const char* text =
      "#Sounds\n$Name: \"a\"\n#End\n"
      "#Music\n$Name: \"b\"\n#End\n";
  ParseContext pc;
  open_text(pc, text);
  // The stop text comes first: not found, nothing moved.
  EXPECT_FALSE(pc.skip_to_string("#Music", "#End"));
  EXPECT_EQ(pc.cursor(), pc.text());
  EXPECT_TRUE(pc.skip_to_string("#Music"));
  EXPECT_EQ(pc.line(), 4);
  // Finds the literal before the stop text and moves past it, so the name can be read at once. The
  // cursor is in the music section by now, which is why "b" comes back and not "a".
  EXPECT_TRUE(pc.skip_to_and_require("$Name:", "#End"));
  TextString s;
  pc.read_text_string(s);
  EXPECT_STREQ(s.c_str(), "b");
  // Not found after the cursor: find_string starts again at the top.
  EXPECT_FALSE(pc.skip_to_string("#Sounds"));
  EXPECT_TRUE(pc.find_string("#Sounds"));
  EXPECT_EQ(pc.line(), 1);
  ParsePos pos;
  pc.save_pos(pos);
  EXPECT_FALSE(pc.find_string("#Nothing"));
  // A search that fails after starting again at the top must put the cursor back where it was.
  EXPECT_EQ(pc.cursor(), pos.cursor);
  EXPECT_TRUE(pc.find_and_require("#Sounds"));
  pc.skip_line();
  EXPECT_EQ(pc.line(), 2);
  char buf[32];
  // "$Name: " is 7 characters with its blank: text is taken as it stands up to the searched text,
  // which itself is not consumed.
  EXPECT_EQ(pc.read_until(buf, sizeof buf, "\"a\""), 7);
  EXPECT_STREQ(buf, "$Name: ");
  EXPECT_EQ(pc.read_until(buf, 4, "#End"), 3);  // cut to the buffer
  EXPECT_STREQ(buf, "\"a\"");
  EXPECT_TRUE(pc.check_string("#End"));
  // Without the text: the rest of the line.
  EXPECT_EQ(pc.read_until(buf, sizeof buf, "#Missing"), 4);
  EXPECT_STREQ(buf, "#End");
  pc.rewind();
  EXPECT_EQ(pc.line(), 1);
  EXPECT_EQ(pc.cursor(), pc.text());
}

TEST(Parse, ATableWithSectionsAndOptionalFields) {
  const char* text =
      "// sounds of the demo\r\n"
      "#Sounds\r\n"
      "$Name: \"door\"   $Volume: 0.8\r\n"
      "+Loop: yes\r\n"
      "$Name: \"step\"   $Volume: .25 /* quiet */\r\n"
      "#End\r\n";
  ParseContext pc;
  open_text(pc, text, "sounds.tbl");
  pc.require_string("#Sounds");
  struct Row {
    std::string name;
    float volume;
    bool loop;
  };
  std::vector<Row> rows;
  // The usual shape of a table loop: a row lasts as long as the next "$Name:" is found. Anything
  // else ends the loop, and the require_string after it then turns an unknown field into an error
  // instead of dropping the rest of the table.
  while (pc.optional_string("$Name:")) {
    Row r;
    char buf[32];
    pc.read_string(buf, sizeof buf);
    r.name = buf;
    pc.require_string("$Volume:");
    r.volume = pc.read_float();
    // An optional field has to be asked for at its place in the row; when it is absent nothing is
    // consumed and the default stands.
    r.loop = pc.optional_string("+Loop:") ? pc.read_bool() : false;
    rows.push_back(r);
  }
  pc.require_string("#End");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].name, "door");
  EXPECT_TRUE(rows[0].loop);
  EXPECT_EQ(rows[1].name, "step");
  EXPECT_FLOAT_EQ(rows[1].volume, 0.25f);
  EXPECT_FALSE(rows[1].loop);
  EXPECT_EQ(pc.line(), 6);
  // The checksum covers the text as it was given, comments and line ends included, and does not
  // depend on how much was read.
  EXPECT_EQ(pc.crc(), crc32_of(text, strlen(text)));
}

namespace {
// Stands for a caller's lookup of quoted names in an integer list. It stores the value and returns
// true, or returns false, which the parser reports as a bad element. The index is the element's
// place, so "ten" in fourth place becomes 10 + 3 = 13.
bool element_name(int32_t* slot, int index, const char* name) {
  if (strcmp(name, "ten") == 0) {
    *slot = 10 + index;
    return true;
  }
  return false;
}
}  // namespace

TEST(Parse, Lists) {
  ParseContext pc;
  open_text(pc,
            "(\"a\" \"B c\") (1 -2, 0x10 \"ten\") (0.5 -1 .25) (\"fire\" \"ICE\") \"Ice\" ()");
  TextString names[4];
  EXPECT_EQ(pc.read_string_list(names, 4), 2);
  EXPECT_STREQ(names[1].c_str(), "B c");
  int32_t ints[4];
  EXPECT_EQ(pc.read_int_list(ints, 4, element_name), 4);
  EXPECT_EQ(ints[0], 1);
  EXPECT_EQ(ints[1], -2);
  EXPECT_EQ(ints[2], 16);
  EXPECT_EQ(ints[3], 13);
  float floats[3];
  EXPECT_EQ(pc.read_float_list(floats, 3), 3);
  EXPECT_FLOAT_EQ(floats[2], 0.25f);
  const char* flag_names[] = {"fire", "ice", "poison", nullptr};
  // Each name sets the bit of its place in the table: "fire" is 1 and "ice" 2, together 3. The
  // count of 8 is larger than the array, so the null entry has to end the search.
  EXPECT_EQ(pc.read_flags(flag_names, 8), 3u);
  // read_type returns the place itself rather than a bit, so "Ice" gives 1.
  EXPECT_EQ(pc.read_type(flag_names, 3), 1);
  EXPECT_EQ(pc.read_int_list(ints, 4), 0);

  struct Bad {
    const char* text;
    const char* expected;
    const char* found;
  } bad[] = {
      {"1 2", "an integer list", "1 2"},
      {"(1 2", "an integer list terminator", ""},
      {"(1 \"eleven\")", "an integer list element", "\"eleven\")"},
      {"(1 2 3 4 5)", "an integer list terminator", "5)"},  // over the capacity
  };
  for (const Bad& b : bad) {
    ErrorParts e = parse_error(b.text, [](ParseContext& p) {
      int32_t v[4];
      p.read_int_list(v, 4, element_name);
    });
    EXPECT_EQ(e.expected, b.expected) << b.text;
    // With room for four numbers, the fifth is met where the closing parenthesis is due, so it is
    // reported as a missing terminator. An unclosed list shows nothing, as the text has ended.
    EXPECT_EQ(e.found, b.found) << b.text;
  }
  ErrorParts e = parse_error("(\"fire\" \"wind\")", [](ParseContext& p) {
    const char* n[] = {"fire", "ice"};
    p.read_flags(n, 2);
  });
  EXPECT_EQ(e.expected, "a valid flag name");
  EXPECT_EQ(e.found, "\"wind\")");
  e = parse_error("\"poison\"", [](ParseContext& p) {
    const char* n[] = {"fire", "ice", "poison"};
    p.read_type(n, 2);  // the count ends the table
  });
  EXPECT_EQ(e.expected, "a valid type string");
  e = parse_error("(\"a\" \"b\" \"c\")", [](ParseContext& p) {
    TextString s[2];
    p.read_string_list(s, 2);
  });
  EXPECT_EQ(e.expected, "a string list terminator");
  e = parse_error("(1 x)", [](ParseContext& p) {
    float f[4];
    p.read_float_list(f, 4);
  });
  // A float list takes no names: what does not start a number is expected to be the closing
  // parenthesis.
  EXPECT_EQ(e.expected, "a float list terminator");
  // Names are bounded: 256 characters are no type name.
  e = parse_error("\"" + std::string(256, 'n') + "\"", [](ParseContext& p) {
    const char* n[] = {"fire"};
    p.read_type(n, 1);
  });
  EXPECT_EQ(e.expected, "a valid type string");
}

TEST(Parse, MultiLineText) {
  ParseContext pc;
  open_text(pc, "$Text:\r\n  The first line\r\nand the second  \r\n$end text\r\n$Next:");
  pc.require_string("$Text:");
  TextString t;
  pc.read_text(t, "$end text");
  // Blanks around the whole text are trimmed, but the line end inside it is kept as written.
  EXPECT_STREQ(t.c_str(), "The first line\r\nand the second");
  EXPECT_EQ(pc.line(), 4);
  EXPECT_TRUE(pc.optional_string("$Next:"));

  for (const char* eol : {"\r\n", "\n"}) {
    std::string text = std::string("one") + eol + "two" + eol + "$end text";
    ParseContext p;
    open_text(p, text);
    TextString j;
    p.read_text_joined(j, "$end text");
    // Joining puts one blank for each line end, also when that is the two characters CR LF.
    EXPECT_STREQ(j.c_str(), "one two");
  }
  ErrorParts e = parse_error("words without end", [](ParseContext& p) {
    TextString s;
    p.read_text(s, "$end text");
  });
  EXPECT_EQ(e.expected, "multiline terminator \"$end text\"");
}

TEST(Parse, WrittenTextReadsBack) {
  EXPECT_EQ(parse_format_text(""), "$end text\r\n\r\n");
  EXPECT_EQ(parse_format_text("short"), "short\r\n$end text\r\n\r\n");

  // 100 characters: the break is the last blank at or before index 69.
  std::string words;
  while (words.size() < 100) words += "word ";
  words.resize(100);
  std::string out = parse_format_text(words.c_str());
  size_t first = out.find("\r\n");
  EXPECT_LE(first, 70u);
  EXPECT_EQ(out.substr(0, first), words.substr(0, first));
  // The blanks stand at 4, 9 and so on up to 69, so the first line has 69 characters. The blank at
  // the break is replaced by the line end, not kept beside it.
  EXPECT_EQ(words[first], ' ');

  // No blank before index 70: the first one after it; none at all: all.
  std::string longword(90, 'x');
  EXPECT_EQ(parse_format_text((longword + " tail").c_str()), longword + "\r\ntail\r\n$end text\r\n\r\n");
  EXPECT_EQ(parse_format_text(longword.c_str()), longword + "\r\n$end text\r\n\r\n");

  // What the writer wrote, the reader reads as the same words.
  std::string text;
  for (int i = 0; i < 40; i++) text += "line" + std::to_string(i) + (i % 7 == 6 ? "\n" : " ");
  text.pop_back();
  std::string file = "$Text:\r\n" + parse_format_text(text.c_str()) + "$Next:";
  ParseContext pc;
  open_text(pc, file);
  pc.require_string("$Text:");
  TextString back;
  pc.read_text_joined(back, "$end text");
  // The joined reading turns the line ends already in the text and those added by the writer into
  // blanks alike, so the original is compared with its own line ends flattened.
  std::string flat = text;
  for (char& c : flat)
    if (c == '\n') c = ' ';
  EXPECT_EQ(std::string(back.c_str()), flat);
  for (size_t at = 0, nl; (nl = file.find('\n', at)) != std::string::npos; at = nl + 1) {
    EXPECT_EQ(file[nl - 1], '\r');  // every line ends in CR LF
  }
  EXPECT_TRUE(pc.optional_string("$Next:"));
}

TEST(Parse, WriterTexts) {
  vector v(1.0f, -2.5f, 0.25f);
  EXPECT_STREQ(parse_vector_text(v, 2).c_str(), "< 1.00, -2.50, 0.25 >");
  EXPECT_STREQ(parse_bool_text(true).c_str(), "true");
  char buf[256];
  EXPECT_EQ(parse_bool_text(false, buf), 5);
  EXPECT_STREQ(buf, "false");
  matrix m(vector(1, 0, 0), vector(0, 1, 0), vector(0, 0, 1));
  parse_matrix_text(m, 1, buf, sizeof buf);
  EXPECT_STREQ(buf, "\n\t[ < 1.0, 0.0, 0.0 >\n\t  < 0.0, 1.0, 0.0 >\n\t  < 0.0, 0.0, 1.0 > ]");
  EXPECT_STREQ(parse_matrix_text(m, 1).c_str(), buf);
  // Read back through the parser.
  ParseContext pc;
  open_text(pc, buf);
  matrix back;
  pc.read_matrix(back);
  EXPECT_FLOAT_EQ(back.up.y, 1.0f);

  // Long numbers are written whole, so the text still reads back.
  vector far(-2.0e9f, -2.0e9f, -2.0e9f);
  matrix big(far, far, vector(-2.0e9f, 1, -2.0e9f));
  // With 30 decimals a component of -2.0e9 takes 42 characters, so the nine together need far more
  // than the 256 bytes of buf; the string form must size itself. The whole part still fits in 32
  // bits, which the reader requires.
  TextString text = parse_matrix_text(big, 30);
  ParseContext pb;
  open_text(pb, text.c_str());
  pb.read_matrix(back);
  EXPECT_FLOAT_EQ(back.right.z, -2.0e9f);
  EXPECT_FLOAT_EQ(back.up.x, -2.0e9f);
  EXPECT_FLOAT_EQ(back.forward.y, 1.0f);
  char small[16];
  // The result is the number of characters written, 15 beside the terminating zero, not the length
  // the full text would have had.
  EXPECT_EQ(parse_vector_text(v, 2, small, sizeof small), 15);  // cut to the buffer
  EXPECT_STREQ(small, "< 1.00, -2.50, ");
}

TEST(Parse, FilesThroughTheFileLayer) {
  namespace fs = std::filesystem;
  // The process id keeps test programs running at the same time out of each other's directory.
  fs::path root = fs::temp_directory_path() / ("parse_test_" + std::to_string(getpid()));
  fs::create_directories(root);
  {
    std::ofstream(root / "Weapons.TBL", std::ios::binary) << "#Weapons\n$Name: \"Axe\"\n#End\n";
  }
  vfile_set_root(root.c_str(), false);
  {
    ParseContext pc;
    // The file on disk is "Weapons.TBL", so the file layer must find it whatever the case of the
    // name asked for.
    ASSERT_EQ(pc.open("weapons.tbl", 0), 0);
    pc.require_string("#Weapons");
    // A second file may be open beside the first.
    ParseContext inner;
    ASSERT_EQ(inner.open("weapons.tbl", 0), 0);
    EXPECT_EQ(inner.crc(), pc.crc());
    inner.close();
    ErrorParts e = split_error(fatal_text([&] { pc.require_string("#End"); }));
    EXPECT_EQ(e.line, 2);
    EXPECT_EQ(e.expected, "\"#End\"");
    pc.close();
    // Reopening works and starts at the top.
    ASSERT_EQ(pc.open("weapons.tbl", 0), 0);
    EXPECT_EQ(pc.line(), 1);
    EXPECT_TRUE(pc.check_string("#Weapons"));
  }
  ParseContext missing;
  EXPECT_LT(missing.open("nothing.tbl", 0), 0);
  EXPECT_EQ(fatal_text([] {
              ParseContext p;
              p.open_or_die("nothing.tbl", 0);
            }),
            "Unable to open parse file nothing.tbl");
  // Written multi-line text ends its lines in CR LF whether the file was
  // opened in text mode or not, and reads back line for line.
  std::string words;
  while (words.size() < 150) words += "some words ";
  for (unsigned mode : {VF_WRITE, VF_WRITE | VF_TEXT}) {
    FileHandle out;
    ASSERT_EQ(out.open("written.tbl", mode, 0), 0);
    // In text mode the file layer turns "\n" into CR LF, in the other mode the bytes go out as
    // given. The heading is chosen so that both runs must leave the same bytes.
    const char* head = (mode & VF_TEXT) ? "$Text:\n" : "$Text:\r\n";
    out.write(head, static_cast<int>(strlen(head)));
    parse_write_text(words.c_str(), out);
    out.close();
    std::ifstream in(root / "written.tbl", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "$Text:\r\n" + parse_format_text(words.c_str())) << mode;
    // A doubled CR would mean that CR LF was written through the text mode's own conversion.
    EXPECT_EQ(bytes.find("\r\r"), std::string::npos) << mode;
    ParseContext w;
    ASSERT_EQ(w.open("written.tbl", 0), 0);
    w.require_string("$Text:");
    TextString back;
    w.read_text_joined(back, "$end text");
    EXPECT_EQ(w.line(), 5) << mode;  // three lines of text, then "$end text"
  }

  // Long file names are cut for messages, never overrun.
  std::string long_name(100, 'n');
  ParseContext named;
  named.open_memory(long_name.c_str(), "x", 1);
  EXPECT_EQ(strlen(named.filename()), size_t{PARSE_MAX_FILENAME_LEN});
  // The file layer is shut down first, so it is not left with a root directory that has been
  // deleted.
  vfile_shutdown();
  fs::remove_all(root);
}
