/*
 * Turns lines of text into command calls. console_execute copies a line into its own Scanner,
 * settles the mode from the leading keywords, finds the command in a name-sorted table and calls
 * its handler, which pulls arguments from that same scanner through console_get_arg or
 * console_get_raw_word. Scripts, the autoexec variable and the pipe feed their lines into
 * console_execute, and text goes out through console_output to the hook and the log. The scanner
 * pointer, mode flags and Console_arg are plain globals without a lock. Nested runs restore the
 * pointer and the flags, but not Console_arg.
 */
#include "quarn/os/console.h"

#include <strings.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "quarn/os/memory.h"
#include "quarn/os/textfile.h"
#include "quarn/platform/line_pipe.h"
#include "quarn/vfile/vfile.h"
#include "quarn/os/hook_tables.h"

ConsoleArg Console_arg;
int Console_run = 0;
int Console_status = 0;
int Console_help = 0;

namespace {

// The table is plain zero-initialised data, so commands registered during
// static construction find it ready whatever the order of construction.
ConsoleCommand* Commands[MAX_CONSOLE_COMMANDS];
// Entries 0 to Command_count - 1 are in order by name, ignoring case, with no name twice. The
// constructor below keeps it so.
int Command_count = 0;

// Classes decide where a token ends: word and number characters join into one token, while any
// CC_OTHER character is a token by itself. "grid,5" therefore reads as "grid", "," and "5".
enum CharClass : unsigned char { CC_OTHER = 0, CC_WORD, CC_NUMBER, CC_QUOTE, CC_END };
unsigned char Char_class[256];
bool Classes_built = false;

// Colon and backslash count as word characters, so "c:\maps" stays one token. A forward slash does
// not: "a/b.vcs" splits into "a", "/" and "b.vcs" unless it is quoted or read with
// console_get_raw_word.
void build_classes() {
  for (int i = 0; i < 256; i++) Char_class[i] = CC_OTHER;
  for (int c = 'a'; c <= 'z'; c++) Char_class[c] = CC_WORD;
  for (int c = 'A'; c <= 'Z'; c++) Char_class[c] = CC_WORD;
  Char_class[static_cast<unsigned char>('_')] = CC_WORD;
  Char_class[static_cast<unsigned char>(':')] = CC_WORD;
  Char_class[static_cast<unsigned char>('\\')] = CC_WORD;
  for (int c = '0'; c <= '9'; c++) Char_class[c] = CC_NUMBER;
  Char_class[static_cast<unsigned char>('.')] = CC_NUMBER;
  Char_class[static_cast<unsigned char>('-')] = CC_NUMBER;
  Char_class[static_cast<unsigned char>('+')] = CC_NUMBER;
  Char_class[static_cast<unsigned char>('"')] = CC_QUOTE;
  Char_class[0] = CC_END;
  Classes_built = true;
}

// Builds the table on first use, so a line can be run before console_init. The cast keeps bytes
// above 127 from becoming negative indexes.
unsigned char char_class(char c) {
  if (!Classes_built) build_classes();
  return Char_class[static_cast<unsigned char>(c)];
}

// The line being run. Each console_execute has its own, so a script run from
// a script line leaves the outer line's scanner as it was.
struct Scanner {
  char line[CONSOLE_MAX_LINE + 1];
  int pos;
  bool debug;
};
// Null while no command runs. Otherwise it points at a local of the innermost console_execute, so
// it must never outlive that call.
Scanner* Current = nullptr;

// Thrown by console_get_arg to abandon the running command.
struct ConsoleAbandon {};

// For a quoted token the text still holds its quotes, and console_get_arg strips them. At the end
// of the line present stays false and text is empty.
struct Token {
  bool present = false;
  bool quoted = false;
  unsigned char cls = CC_OTHER;  // class of the first character
  char text[CONSOLE_MAX_ARG + 1] = {};
};

// Reads the next token of the current line.
Token next_token() {
  Token t;
  Scanner& s = *Current;
  while (s.line[s.pos] == ' ' || s.line[s.pos] == '\t') s.pos++;
  const char* p = s.line + s.pos;
  unsigned char cls = char_class(*p);
  int len = 0;
  if (cls == CC_END) return t;
  if (cls == CC_WORD || cls == CC_NUMBER) {
    while (char_class(p[len]) == CC_WORD || char_class(p[len]) == CC_NUMBER) len++;
  } else if (cls == CC_QUOTE) {
    // A quote that is never closed runs to the end of the line. The closing quote, when there is
    // one, belongs to the token.
    len = 1;
    while (p[len] && p[len] != '"') len++;
    if (p[len] == '"') len++;
    t.quoted = true;
  } else {
    len = 1;
  }
  // Moves past the full token before the text is cut, so an overlong token could not come back as
  // a second one.
  s.pos += len;
  int keep = len > CONSOLE_MAX_ARG ? CONSOLE_MAX_ARG : len;
  memcpy(t.text, p, static_cast<size_t>(keep));
  t.text[keep] = '\0';
  t.present = true;
  t.cls = cls;
  return t;
}

// Looks ahead without moving the scanner. The pointer is into the scanner's own buffer.
const char* rest_of_line() {
  const char* p = Current->line + Current->pos;
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

void lower(char* s) {
  for (; *s; s++) {
    if (*s >= 'A' && *s <= 'Z') *s = static_cast<char>(*s + 32);
  }
}

// Tests characters, not form: "-12" and "0.5" pass, and so does a lone "-", which then carries the
// value 0 next to ARG_MINUS. Empty text is refused.
bool only_number_chars(const char* s) {
  if (!*s) return false;
  for (; *s; s++) {
    if (char_class(*s) != CC_NUMBER) return false;
  }
  return true;
}

// "0x" and hexadecimal digits to the end.
bool parse_hex(const char* s, int* out) {
  // At least one digit must follow the "0x". The output is written only on success, so a failed
  // try leaves the caller's value alone.
  if (s[0] != '0' || (s[1] != 'x' && s[1] != 'X') || !s[2]) return false;
  // Unsigned, so a long number wraps and keeps its low 32 bits. "0x1f" gives 1 * 16 + 15 = 31, and
  // "0xffffffff" becomes -1 as an int.
  uint32_t v = 0;
  for (const char* p = s + 2; *p; p++) {
    int h;
    if (*p >= '0' && *p <= '9') h = *p - '0';
    else if (*p >= 'a' && *p <= 'f') h = *p - 'a' + 10;
    else if (*p >= 'A' && *p <= 'F') h = *p - 'A' + 10;
    else return false;
    v = v * 16u + static_cast<uint32_t>(h);
  }
  *out = static_cast<int>(v);
  return true;
}

// --- output -------------------------------------------------------------------

ConsoleOutputHook Output_hook = nullptr;
HOOK_SINGLE(Output_hook);
FILE* Log_file = nullptr;
bool Log_env_checked = false;

// The variable is read once per process, and a log already opened through console_set_log takes
// precedence over it.
void open_log_from_env() {
  if (Log_env_checked) return;
  Log_env_checked = true;
  const char* path = getenv("ORRIMUND_CONSOLE_LOG");
  if (path && *path && !Log_file) console_set_log(path);
}

// --- scripts --------------------------------------------------------------------

int Script_depth = 0;

// The script's file on disk: root, a backslash and the name (an absolute
// name alone), the extension replaced by .vcs. Only a dot in the file name
// itself starts the extension.
std::string script_path(const char* name) {
  std::string path;
  if (name[0] == '/') {
    path = name;
  } else {
    path = vfile_root();
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '\\';
    path += name;
  }
  // With "/opt/v1.2/start" the last dot lies before the last slash, so nothing is cut and the
  // result is "/opt/v1.2/start.vcs". "setup.txt" loses its ".txt" first.
  size_t slash = path.find_last_of("/\\");
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
  path += ".vcs";
  return path;
}

// One whole line of a script, however long. Lines are read in pieces of up
// to 256 characters; the pieces of a longer line are joined again so that the
// tail of a long line (of a comment, say) never passes for a line of its own.
bool read_script_line(TextFile& file, std::string& out) {
  // A piece of exactly this length is taken as unfinished, so the buffer size and the loop's test
  // must use the same number.
  constexpr int PIECE = 256;
  char piece[PIECE + 1];
  out.clear();
  if (!file.read_line(piece, sizeof piece)) return false;
  out = piece;
  while (strlen(piece) == PIECE && file.read_line(piece, sizeof piece)) out += piece;
  return true;
}

// Works in place. The tail goes first, so n is the new length when the rest is moved: "  ab "
// gives n = 4 and i = 2, and 3 bytes move, the terminator included. An all-blank line ends with n
// = 0 and nothing to move.
void trim(char* s) {
  size_t n = strlen(s);
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\n' || s[n - 1] == '\r'))
    n--;
  s[n] = '\0';
  size_t i = 0;
  while (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r') i++;
  if (i) memmove(s, s + i, n - i + 1);
}

// --- commands of the console itself ---------------------------------------------------

void cmd_print_to_file() {
  static const char help[] = "Print out console commands to the text file console.txt";
  if (Console_help) {
    console_output(help);
    console_output("\n");
    return;
  }
  // A "?" query sets neither the help nor the run flag, so it leaves here without creating the
  // file.
  if (!Console_run) return;
  FileHandle fh;
  if (fh.open("console_commands.txt", VF_WRITE | VF_TEXT, 0) < 0) {
    console_printf("Couldn't create console_commands.txt\n");
    return;
  }
  for (int i = 0; i < Command_count; i++) {
    const ConsoleCommand* c = Commands[i];
    std::string line = c->name;
    if (c->help) {
      line += " - ";
      line += c->help;
    }
    // One line a command: a help text that ends its own line would leave an
    // empty line after it.
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    fh.printf(line.c_str());
  }
  fh.close();
}

void cmd_script() {
  if (Console_run) {
    // A missing name abandons the command here with an error. The usage text below is therefore
    // reached by a quoted empty name, or in help mode.
    console_get_arg(ARG_STRING);
    if (Console_arg.text[0] != '\0') {
      // The name keeps the case it was typed in: names on this system's
      // disks are case-sensitive, and paths below the root are matched
      // without regard to case anyway.
      char name[CONSOLE_MAX_ARG + 1];
      // The name is copied to a local because commands in the script overwrite Console_arg.
      const char* o = Console_arg.original;
      size_t n = strlen(o);
      if (n >= 2 && o[0] == '"' && o[n - 1] == '"') {
        memcpy(name, o + 1, n - 2);
        name[n - 2] = '\0';
      } else {
        snprintf(name, sizeof name, "%s", o);
      }
      console_run_script(name);
      return;
    }
    // Console_help is put back by console_execute when the handler returns, so setting it here
    // affects this call alone.
    Console_help = 1;
  }
  if (Console_help) console_output("Usage: script <scriptfilename>\n");
}

ConsoleCommand Cc_print_to_file("print_to_file",
                                "Print out console commands to the text file console.txt",
                                cmd_print_to_file);
ConsoleCommand Cc_script("script", "Runs a console script file (.vcs)", cmd_script);

}  // namespace

// --- registration -------------------------------------------------------------------

ConsoleCommand::ConsoleCommand(const char* name_, const char* help_, ConsoleHandler handler_) {
  if (!name_ || Command_count >= MAX_CONSOLE_COMMANDS) return;
  int at = Command_count;
  for (int i = 0; i < Command_count; i++) {
    int cmp = strcasecmp(Commands[i]->name, name_);
    // Because the table is sorted, an equal name comes before any greater one, so stopping at the
    // first greater name cannot miss a duplicate.
    if (cmp == 0) return;  // the first registration of a name wins
    if (cmp > 0) {
      at = i;
      break;
    }
  }
  // Shifts from the end downwards so that no pointer is overwritten before it has moved.
  for (int i = Command_count; i > at; i--) Commands[i] = Commands[i - 1];
  Commands[at] = this;
  Command_count++;
  name = name_;
  help = help_;
  handler = handler_;
}

int console_command_count() { return Command_count; }

const ConsoleCommand* console_command_at(int index) {
  if (index < 0 || index >= Command_count) return nullptr;
  return Commands[index];
}

// Compares as the constructor does when it refuses duplicates, so at most one entry can match.
const ConsoleCommand* console_find_command(const char* name) {
  if (!name) return nullptr;
  for (int i = 0; i < Command_count; i++) {
    if (strcasecmp(Commands[i]->name, name) == 0) return Commands[i];
  }
  return nullptr;
}

// --- output ---------------------------------------------------------------------

void console_set_output_hook(ConsoleOutputHook hook) { Output_hook = hook; }

// The old log is closed first, so a failed open leaves logging off rather than going on in the
// previous file.
void console_set_log(const char* path) {
  if (Log_file) {
    fclose(Log_file);
    Log_file = nullptr;
  }
  if (path && *path) {
    Log_file = fopen(path, "ab");
    if (!Log_file) fprintf(stderr, "Couldn't open the console log '%s'\n", path);
  }
}

// The environment is looked at before the text is passed on, so output from before console_init
// reaches the log too. No newline is added; callers supply their own.
void console_output(const char* text) {
  if (!text) return;
  open_log_from_env();
  if (Output_hook) Output_hook(text);
  if (Log_file) {
    fputs(text, Log_file);
    // Flushed at once: the log is read while the game runs, and the game is
    // usually ended by a signal.
    fflush(Log_file);
  }
}

void console_printf(const char* format, ...) {
  // Longer results are cut to 2047 characters. Text that needs no formatting can go to
  // console_output whole.
  char buf[2048];
  va_list ap;
  va_start(ap, format);
  vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  console_output(buf);
}

void console_init() {
  build_classes();
  open_log_from_env();
}

// --- arguments --------------------------------------------------------------------

void console_arg_unquoted(char* out, size_t size) {
  if (!out || size == 0) return;
  const char* typed = Console_arg.original[0] == '"' ? Console_arg.original + 1 : Console_arg.original;
  size_t n = strnlen(typed, size - 1);
  std::memcpy(out, typed, n);
  if (n > 0 && typed[n - 1] == '"') n--;
  out[n] = 0;
}

// Collects a bit for each reading that fits the token and only then compares them with the mask.
// Each call overwrites Console_arg, so a handler must copy what it still needs before asking for
// the next argument.
void console_get_arg(uint32_t type_mask) {
  if (!Current) {
    // Outside a handler there is no line to read and no command to abandon.
    memset(&Console_arg, 0, sizeof Console_arg);
    Console_arg.type = ARG_NONE;
    return;
  }
  Token t = next_token();
  ConsoleArg& a = Console_arg;
  snprintf(a.original, sizeof a.original, "%s", t.text);
  a.int_value = 0;
  a.float_value = 0.0f;
  a.bool_value = false;
  a.type = 0;
  if (t.quoted) {
    // For "Map 1" in quotes n is 7, end 6 and len 5. Without the closing quote end stays n, and a
    // lone quote gives len 0, so the copy never runs past the token.
    size_t n = strlen(t.text);
    size_t end = (n >= 2 && t.text[n - 1] == '"') ? n - 1 : n;
    size_t len = end > 0 ? end - 1 : 0;
    memcpy(a.text, t.text + 1, len);
    a.text[len] = '\0';
  } else {
    snprintf(a.text, sizeof a.text, "%s", t.text);
  }
  // Only text is lowered. Handlers that need the typed case, such as the script command, use
  // original.
  lower(a.text);
  if (Current->debug) {
    console_printf("next arg is '%s', was originally '%s'\n", a.text, a.original);
    console_output("Rest of the command line is ");
    console_output(rest_of_line());
    console_output("\n");
  }
  if (!t.present) {
    a.type = ARG_NONE;
  } else {
    // Any token counts as a string, so a handler asking for ARG_STRING also accepts numbers and
    // signs.
    a.type = ARG_STRING;
    if (only_number_chars(a.text)) {
      a.float_value = static_cast<float>(atof(a.text));
      a.type |= ARG_FLOAT;
      if (Current->debug) console_printf("Found float number! %f\n", static_cast<double>(a.float_value));
      // "12" ends up as string, float, integer and true (0x5A), while "0.5" is string and float
      // only (0x12) and so has no truth value.
      if (!strchr(a.text, '.')) {
        a.int_value = atoi(a.text);
        a.type |= ARG_INT;
      }
    } else if (parse_hex(a.text, &a.int_value)) {
      // ARG_FLOAT is not set for hexadecimal and float_value stays 0, so a caller wanting a float
      // must take int_value when ARG_HEX is set.
      a.type |= ARG_INT | ARG_HEX;
      if (Current->debug) console_printf("Found hex number! %x\n", static_cast<unsigned>(a.int_value));
    }
    if (!strcasecmp(a.text, "on") || !strcasecmp(a.text, "true")) a.type |= ARG_TRUE;
    if (!strcasecmp(a.text, "off") || !strcasecmp(a.text, "false")) a.type |= ARG_FALSE;
    if (!strcmp(a.text, "+")) a.type |= ARG_PLUS;
    if (!strcmp(a.text, "-")) a.type |= ARG_MINUS;
    if (!strcmp(a.text, ",")) a.type |= ARG_COMMA;
    // Has to come after both number forms are parsed, since it rests on int_value.
    if (a.type & ARG_INT) a.type |= a.int_value != 0 ? ARG_TRUE : ARG_FALSE;
  }
  a.bool_value = (a.type & ARG_TRUE) != 0;
  // At the end of the line the type is ARG_NONE, so a mask with that bit passes here and the
  // handler sees an absent optional argument.
  if ((a.type & type_mask) == 0) {
    if (!t.present && !(type_mask & ARG_NONE)) {
      console_output("Error: Not enough parameters.\n");
    } else {
      console_printf("Error: '%s' invalid type\n", a.text);
    }
    // Unwinds the handler up to console_execute. Whatever the handler changed before this call
    // stays changed, so arguments are best fetched first.
    throw ConsoleAbandon{};
  }
}

// Shares its position with console_get_arg, so a handler may mix the two, but it leaves
// Console_arg untouched. A quoted empty word returns true with empty text, which tells it apart
// from the end of the line.
bool console_get_raw_word(char* out, int size) {
  if (size <= 0) return false;
  out[0] = '\0';
  if (!Current) return false;
  Scanner& s = *Current;
  while (s.line[s.pos] == ' ' || s.line[s.pos] == '\t') s.pos++;
  const char* p = s.line + s.pos;
  if (!*p || *p == '\r' || *p == '\n') return false;
  int len = 0;
  const char* from = p;
  int keep;
  if (*p == '"') {
    len = 1;
    while (p[len] && p[len] != '"') len++;
    // At this point len counts the opening quote but not the closing one: for "a b" in quotes len
    // is 4 and keep is 3.
    keep = len - 1;
    from = p + 1;
    if (p[len] == '"') len++;
  } else {
    while (p[len] && p[len] != ' ' && p[len] != '\t' && p[len] != '\r' && p[len] != '\n') len++;
    keep = len;
  }
  // The whole word is consumed even when out is too small, so the excess does not turn up as the
  // next word.
  s.pos += len;
  if (keep > size - 1) keep = size - 1;
  memcpy(out, from, static_cast<size_t>(keep));
  out[keep] = '\0';
  return true;
}

// --- execution ----------------------------------------------------------------------

int console_execute(const char* line) {
  if (!line) return -1;
  size_t len = strlen(line);
  // This limit lets the copy below, terminator included, fit the scanner's buffer. Both refusals
  // are silent, without console output.
  if (len < 1 || len > CONSOLE_MAX_LINE) return -1;

  // Puts the globals back on every way out, exceptions included. A handler that runs a script thus
  // finds its own scanner and mode flags again when the script ends.
  struct Saved {
    Scanner* scanner;
    int run, status, help;
    ~Saved() {
      Current = scanner;
      Console_run = run;
      Console_status = status;
      Console_help = help;
    }
  } saved{Current, Console_run, Console_status, Console_help};

  Scanner scanner;
  memcpy(scanner.line, line, len + 1);
  scanner.pos = 0;
  scanner.debug = false;
  Current = &scanner;

  enum { MODE_RUN, MODE_STATUS, MODE_HELP } mode = MODE_RUN;
  Token t = next_token();
  // The prefixes are tried in a fixed order: "debug", then "?", then "help" or "man". "debug ?
  // grid" traces a status query, and "? help grid" ends in help mode.
  if (t.present && !strcasecmp(t.text, "debug")) {
    scanner.debug = true;
    console_output("Command line:");
    console_output(rest_of_line());
    console_output("\n");
    t = next_token();
  }
  if (t.present && !strcmp(t.text, "?")) {
    t = next_token();
    mode = MODE_STATUS;
    if (!t.present) return 0;
  }
  if (t.present && (!strcasecmp(t.text, "help") || !strcasecmp(t.text, "man"))) {
    t = next_token();
    mode = MODE_HELP;
    if (!t.present) return 0;
  }
  // The command word has been read by now, so this finds a question mark anywhere after it: "grid
  // ?" asks for help, even when "?" also stood in front. A mark inside a quoted argument counts as
  // well.
  if (strchr(rest_of_line(), '?')) mode = MODE_HELP;
  // A command must start with a letter, underscore, colon or backslash; a number, a sign or a
  // quoted word is refused. A line of blanks ends here too.
  if (!t.present || t.cls != CC_WORD) {
    console_printf("Invalid keyword '%s'\n", t.text);
    return -1;
  }
  if (scanner.debug) console_printf("Searching for command '%s'\n", t.text);
  const ConsoleCommand* cmd = console_find_command(t.text);
  if (!cmd) {
    console_printf("Unknown command '%s'\n", t.text);
    return -1;
  }
  switch (mode) {
    case MODE_RUN:
      Console_run = 1, Console_status = 1, Console_help = 0;
      if (scanner.debug) console_printf("Calling function '%s'\n", cmd->name);
      break;
    case MODE_STATUS:
      Console_run = 0, Console_status = 1, Console_help = 0;
      if (scanner.debug) console_printf("Checking status for '%s'\n", cmd->name);
      break;
    case MODE_HELP:
      Console_run = 0, Console_status = 0, Console_help = 1;
      if (scanner.debug) console_printf("Doing help for '%s'\n", cmd->name);
      break;
  }
  try {
    // A command registered with a null handler does nothing and still counts as run.
    if (cmd->handler) cmd->handler();
  } catch (const ConsoleAbandon&) {
    return -1;
  }
  // Handlers usually leave arguments unread in the status and help modes, so only run mode reports
  // leftovers. The message does not change the result, which stays 0.
  if (mode == MODE_RUN) {
    Token tail = next_token();
    if (tail.present) console_printf("Ignoring the unused command line tail '%s %s'\n", tail.text, rest_of_line());
  }
  return 0;
}

// --- scripts ------------------------------------------------------------------------

void console_run_script(const char* name) {
  if (!name || !*name) return;
  std::string path = script_path(name);
  char resolved[VFILE_MAX_PATH];
  // Falls back to the path as built when it cannot be resolved, so the open below fails with the
  // ordinary message.
  const char* open_path = path.c_str();
  if (vfile_resolve_path(path.c_str(), resolved, sizeof resolved)) open_path = resolved;
  // Each level holds a text-file block, and only two blocks exist; a script
  // that runs itself would otherwise nest without end.
  if (Script_depth >= MAX_CONSOLE_SCRIPT_DEPTH || common_block_depth() >= 2) {
    // The first script runs at depth 0 and one it starts at depth 1; a third is turned away here.
    // The script command that asked for it still counts as run.
    console_printf("Scripts nested too deep; not running script file '%s'\n", path.c_str());
    return;
  }
  TextFile file;
  if (file.open_read(open_path, 4096) != 0) {
    console_printf("Couldn't find a script file '%s'\n", path.c_str());
    return;
  }
  console_printf("Executing script file '%s'...\n", path.c_str());
  // Counted down again however the lines end (a test's fatal-error trap
  // throws through here).
  struct DepthGuard {
    DepthGuard() { Script_depth++; }
    ~DepthGuard() { Script_depth--; }
  } depth_guard;
  int line_no = 1;
  bool in_comment = false;
  std::string whole;
  while (read_script_line(file, whole)) {
    // Trimming shortens the text inside the string's buffer without changing the string's size, so
    // from here on the line is used as a C string.
    char* line = whole.data();
    trim(line);
    if (!strncmp(line, "//", 2)) continue;
    if (!in_comment) {
      // The mark may stand anywhere in the line, and the whole line is skipped, any command in
      // front of it included.
      const char* open = strstr(line, "/*");
      if (open) {
        // A block closed on the line that opens it is over with that line;
        // otherwise it would swallow the commands after it.
        in_comment = !strstr(open + 2, "*/");
        continue;
      }
    }
    if (in_comment) {
      // The line that closes a block is skipped entirely, text after the mark too.
      if (strstr(line, "*/")) in_comment = false;
      continue;
    }
    // A line too long for the console fails as a whole; none of its pieces
    // runs as a command of its own.
    if (line[0] && console_execute(line) != 0) {
      // An error is reported and the script goes on with its next line.
      console_printf("Error processing script line %d: '%.256s'\n", line_no, line);
    }
    line_no++;
  }
  file.close();
}

void console_run_autoexec() {
  const char* name = getenv("ORRIMUND_AUTOEXEC");
  if (!name || !*name) return;
  // Run through the script command, as a developer would type it, when the
  // name fits on a console line.
  char line[CONSOLE_MAX_LINE + 64];
  // The wrapping adds 9 characters, so names of up to 245 fit the limit of 254. snprintf returns
  // the full length even when it cuts, which makes the test below valid for any name.
  int n = snprintf(line, sizeof line, "script \"%s\"", name);
  // A quote inside the name would end the quoted argument early, so such a name goes straight to
  // console_run_script.
  if (!strchr(name, '"') && n > 0 && n <= CONSOLE_MAX_LINE) {
    console_execute(line);
  } else {
    console_run_script(name);
  }
}

// --- the developer's pipe ----------------------------------------------------------

namespace {
LinePipe* Console_pipe = nullptr;
// Set before the first attempt, so the variable is read once and a failed open is neither retried
// nor reported again.
bool Console_pipe_checked = false;

void run_pipe_line(const char* line, void*) {
  // A null line stands for one that exceeded the length passed to line_pipe_poll.
  if (!line) {
    console_printf("Console pipe: line longer than %d characters ignored\n", CONSOLE_MAX_LINE);
    return;
  }
  if (line[0]) console_execute(line);
}
}  // namespace

void console_poll_pipe() {
  if (!Console_pipe_checked) {
    Console_pipe_checked = true;
    const char* path = getenv("ORRIMUND_CONSOLE_FIFO");
    if (!path || !*path) return;
    Console_pipe = line_pipe_open(path);
    if (!Console_pipe) {
      console_printf("Console pipe %s cannot be opened: %s\n", path, strerror(errno));
      // Repeated on stderr because console output may have neither a log nor a hook to go to.
      fprintf(stderr, "Console pipe %s cannot be opened: %s\n", path, strerror(errno));
    }
  }
  if (Console_pipe) line_pipe_poll(Console_pipe, CONSOLE_MAX_LINE, run_pipe_line, nullptr);
}

// --- console variables -------------------------------------------------------------

namespace {
void bool_var(const char* command, const char* variable, const char* status_name, bool& value) {
  if (Console_run) {
    // ARG_NONE makes the argument optional. "grid" toggles, and "grid 0" clears because an integer
    // 0 carries ARG_FALSE. "grid maybe" and "grid 0.5" share no bit with the mask, so the command
    // is abandoned with the value unchanged.
    console_get_arg(ARG_NONE | ARG_TRUE | ARG_FALSE);
    if (Console_arg.type & ARG_TRUE) {
      value = true;
    } else if (Console_arg.type & ARG_FALSE) {
      value = false;
    } else {
      value = !value;
    }
  }
  if (Console_help) {
    console_printf("Usage: %s [bool]\nSets %s to true or false. If nothing passed, then toggles it\n",
                   command, variable);
  }
  // Comes after the change, so in run mode it prints the new value.
  if (Console_status) console_printf("%s is %s\n", status_name, value ? "TRUE" : "FALSE");
}
}  // namespace

void console_bool_var(const char* command, const char* variable, bool& value) {
  bool_var(command, variable, variable, value);
}

void console_bool_switch(const char* command, const char* variable, bool& value) {
  bool_var(command, variable, command, value);
}

void console_bool_var(const char* command, const char* variable, int& value) {
  // Works on a bool copy and writes it back only in run mode, so a status query leaves an int of 5
  // at 5 instead of turning it into 1. A bad argument abandons the command before the write.
  bool b = value != 0;
  console_bool_var(command, variable, b);
  if (Console_run) value = b ? 1 : 0;
}

void console_float_var(const char* command, const char* variable, float& value) {
  if (Console_run) {
    // The argument is required. ARG_INT is in the mask to admit hexadecimal, which has no
    // ARG_FLOAT: "0x10" sets 16.0 from int_value, while "16" goes through float_value.
    console_get_arg(ARG_FLOAT | ARG_INT);
    value = (Console_arg.type & ARG_HEX) ? static_cast<float>(Console_arg.int_value)
                                         : Console_arg.float_value;
  }
  if (Console_help) {
    console_printf("Usage: %s [float]\nSets %s to the specified value.\n", command, variable);
  }
  if (Console_status) console_printf("%s is %f\n", variable, static_cast<double>(value));
}
