// Finds every hook table the engine's headers declare (a struct with two or
// more function-pointer members) and every hook that stands alone (a
// function pointer or std::function variable at namespace scope, in a
// header or a source file), and writes a C++ file that lists them with
// their hooks' names and places, for the test of the game's wiring. Run at
// build time over all headers and sources, so a table or hook added later
// is seen without anyone listing it.
//
//   hook_scan <output.cpp> <source root> <header or source>...
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Table {
  std::string header;
  std::string name;
  std::vector<std::string> hooks;
};

// Comments, strings and preprocessor lines removed; lines kept apart.
std::string strip(const std::string& s) {
  std::string out;
  size_t i = 0;
  bool line_start = true;
  while (i < s.size()) {
    if (line_start) {
      size_t j = i;
      while (j < s.size() && (s[j] == ' ' || s[j] == '\t')) j++;
      if (j < s.size() && s[j] == '#') {
        while (j < s.size() && s[j] != '\n') {
          if (s[j] == '\\' && j + 1 < s.size()) j++;
          j++;
        }
        i = j;
        continue;
      }
    }
    line_start = false;
    if (s.compare(i, 2, "//") == 0) {
      while (i < s.size() && s[i] != '\n') i++;
    } else if (s.compare(i, 2, "/*") == 0) {
      size_t e = s.find("*/", i + 2);
      i = e == std::string::npos ? s.size() : e + 2;
      out += ' ';
    } else if (s[i] == '"' || s[i] == '\'') {
      const char q = s[i++];
      while (i < s.size() && s[i] != q) i += s[i] == '\\' ? 2 : 1;
      i++;
      out += "0";
    } else {
      if (s[i] == '\n') line_start = true;
      out += s[i++];
    }
  }
  return out;
}

bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t skip_space(const std::string& s, size_t i) {
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) i++;
  return i;
}

std::string ident_at(const std::string& s, size_t i) {
  size_t e = i;
  while (e < s.size() && ident_char(s[e])) e++;
  return s.substr(i, e - i);
}

// Names given to function-pointer types (`using H = R (*)(...)`,
// `typedef R (*H)(...)`), found in every header before any table is read.
std::vector<std::string> Aliases;

// Names given to std::function types: single hooks, never table members
// (a table's hooks are plain pointers).
std::vector<std::string> Function_aliases;

bool is_function_alias(const std::string& name) {
  for (const std::string& a : Function_aliases)
    if (a == name) return true;
  return false;
}

bool is_alias(const std::string& name) {
  for (const std::string& a : Aliases)
    if (a == name) return true;
  return false;
}

void find_aliases(const std::string& s) {
  for (size_t i = s.find("using"); i != std::string::npos; i = s.find("using", i + 5)) {
    if ((i > 0 && ident_char(s[i - 1])) || ident_char(s[i + 5])) continue;
    size_t j = skip_space(s, i + 5);
    const std::string name = ident_at(s, j);
    if (name.empty()) continue;
    j = skip_space(s, j + name.size());
    if (j >= s.size() || s[j] != '=') continue;
    const size_t end = s.find(';', j);
    const size_t star = s.find("(*)", j);
    const size_t function = s.find("std::function<", j);
    if (star != std::string::npos && star < end) Aliases.push_back(name);
    else if (function != std::string::npos && function < end) Function_aliases.push_back(name);
  }
  for (size_t i = s.find("typedef"); i != std::string::npos; i = s.find("typedef", i + 7)) {
    const size_t end = s.find(';', i);
    size_t j = s.find("(*", i);
    if (j == std::string::npos || j > end) continue;
    j = skip_space(s, j + 2);
    const std::string name = ident_at(s, j);
    if (!name.empty()) Aliases.push_back(name);
  }
}

// The function-pointer members at the top level of a struct body:
// `R (*name)(...)`, `R (*name[N])(...)`, or `Alias name;` / `Alias name[N];`
// of a function-pointer alias.
std::vector<std::string> hooks_of(const std::string& body) {
  std::vector<std::string> hooks;
  int parens = 0, braces = 0;
  for (size_t i = 0; i < body.size(); i++) {
    const char c = body[i];
    if (parens == 0 && braces == 0 && ident_char(c) && (i == 0 || !ident_char(body[i - 1]))) {
      const std::string type = ident_at(body, i);
      if (is_alias(type)) {
        size_t j = skip_space(body, i + type.size());
        const std::string name = ident_at(body, j);
        if (!name.empty()) {
          j = skip_space(body, j + name.size());
          if (j < body.size() && body[j] == '[') j = skip_space(body, body.find(']', j) + 1);
          if (j < body.size() && (body[j] == ';' || body[j] == '=' || body[j] == '{')) hooks.push_back(name);
        }
      }
      i += type.size() - 1;
      continue;
    }
    if (c == '{') braces++;
    if (c == '}') braces--;
    if (c == ')') parens--;
    if (c != '(') continue;
    if (parens++ != 0 || braces != 0) continue;
    size_t j = skip_space(body, i + 1);
    if (j >= body.size() || body[j] != '*') continue;
    j = skip_space(body, j + 1);
    const std::string name = ident_at(body, j);
    if (name.empty()) continue;
    j = skip_space(body, j + name.size());
    if (j < body.size() && body[j] == '[') {
      j = body.find(']', j);
      if (j == std::string::npos) continue;
      j = skip_space(body, j + 1);
    }
    if (j >= body.size() || body[j] != ')') continue;
    j = skip_space(body, j + 1);
    if (j < body.size() && body[j] == '(') hooks.push_back(name);
  }
  return hooks;
}

// ---- hooks that stand alone ---------------------------------------------------------------

struct Single {
  std::string file;
  std::string name;
};

// The identifiers of a statement, in order ("std::function" kept whole).
std::vector<std::string> words_of(const std::string& st) {
  std::vector<std::string> w;
  for (size_t i = 0; i < st.size(); i++) {
    if (!ident_char(st[i]) || (i > 0 && ident_char(st[i - 1]))) continue;
    w.push_back(ident_at(st, i));
  }
  return w;
}

bool is_qualifier(const std::string& w) {
  return w == "static" || w == "inline" || w == "thread_local" || w == "volatile";
}

// The variables a namespace-scope statement (up to its `;`) defines that
// are single hooks: `R (*name)(...)`, `Alias a, b;` of a function-pointer
// or std::function alias, `std::function<...> name`. Declarations
// (extern), constants and arrays are not hooks a higher layer sets.
void singles_of(const std::string& st, std::vector<std::string>& out) {
  const std::vector<std::string> w = words_of(st);
  if (w.empty()) return;
  for (const std::string& x : w)
    if (x == "extern" || x == "constexpr" || x == "using" || x == "typedef" || x == "template" || x == "friend" ||
        x == "return" || x == "operator")
      return;
  size_t i = skip_space(st, 0);
  // The type: skip qualifiers.
  while (i < st.size()) {
    const std::string x = ident_at(st, i);
    if (!is_qualifier(x)) break;
    i = skip_space(st, i + x.size());
  }
  if (i >= st.size()) return;
  const std::string first = ident_at(st, i);
  if (first == "const") return;
  bool listed_type = false;
  if (st.compare(i, 14, "std::function<") == 0) {
    int depth = 0;
    size_t j = i + 13;
    for (; j < st.size(); j++) {
      if (st[j] == '<') depth++;
      if (st[j] == '>' && --depth == 0) break;
    }
    if (j >= st.size()) return;
    i = j + 1;
    listed_type = true;
  } else if (is_alias(first) || is_function_alias(first)) {
    i += first.size();
    listed_type = true;
  }
  if (listed_type) {
    // name [= init] {, name [= init]}
    while (i < st.size()) {
      i = skip_space(st, i);
      if (i < st.size() && st[i] == '*') return;  // a pointer to a hook, not one
      if (ident_at(st, i) == "const") return;
      const std::string name = ident_at(st, i);
      if (name.empty()) return;
      size_t j = skip_space(st, i + name.size());
      if (j < st.size() && (st[j] == '(' || st[j] == '[' || st[j] == ':')) return;  // a function, an array
      out.push_back(name);
      int parens = 0, braces = 0;
      for (; j < st.size(); j++) {
        const char c = st[j];
        if (c == '(' || c == '<') parens++;
        if (c == ')' || c == '>') parens--;
        if (c == '{') braces++;
        if (c == '}') braces--;
        if (c == ',' && parens == 0 && braces == 0) break;
      }
      i = j + 1;
    }
    return;
  }
  // R (*name)(...) [= init]
  int parens = 0;
  for (size_t j = i; j < st.size(); j++) {
    const char c = st[j];
    if (c == '=' && parens == 0) return;
    if (c == ')') parens--;
    if (c != '(') continue;
    if (parens++ != 0) continue;
    size_t k = skip_space(st, j + 1);
    if (k >= st.size() || st[k] != '*') return;
    k = skip_space(st, k + 1);
    const std::string name = ident_at(st, k);
    if (name.empty() || name == "const") return;
    k = skip_space(st, k + name.size());
    if (k >= st.size() || st[k] != ')') return;
    k = skip_space(st, k + 1);
    if (k < st.size() && st[k] == '(') out.push_back(name);
    return;
  }
}

// Walks a file at namespace scope: namespace bodies are entered, every other
// body (a function's, a class's) is skipped, and each statement ending in
// `;` is read for hooks.
void scan_singles(const std::string& file, const std::string& s, std::vector<Single>& singles) {
  std::string st;
  size_t i = 0;
  auto skip_body = [&](size_t open) {
    int depth = 0;
    size_t e = open;
    for (; e < s.size(); e++) {
      if (s[e] == '{') depth++;
      if (s[e] == '}' && --depth == 0) break;
    }
    return e;
  };
  while (i < s.size()) {
    const char c = s[i];
    if (c == ';') {
      std::vector<std::string> names;
      singles_of(st, names);
      for (const std::string& n : names) singles.push_back({file, n});
      st.clear();
      i++;
    } else if (c == '}') {  // a namespace closes
      st.clear();
      i++;
    } else if (c == '{') {
      const std::vector<std::string> w = words_of(st);
      const bool space = !w.empty() && (w[0] == "namespace" || (w[0] == "inline" && w.size() > 1 && w[1] == "namespace") ||
                                        (w[0] == "extern" && st.find('(') == std::string::npos));
      if (space) {
        st.clear();
        i++;
        continue;
      }
      // An initialiser's braces belong to the statement; any other body
      // ends it.
      const bool initialiser = st.find('=') != std::string::npos ||
                               (!w.empty() && (is_alias(w[0]) || is_function_alias(w[0]) || w[0] == "std") && st.find('(') == std::string::npos);
      const size_t e = skip_body(i);
      if (initialiser) {
        st += "{}";
      } else {
        st.clear();
      }
      i = e + 1;
    } else {
      st += c;
      i++;
    }
  }
}

void scan(const std::string& header, const std::string& s, std::vector<Table>& tables) {
  for (size_t i = s.find("struct"); i != std::string::npos; i = s.find("struct", i + 6)) {
    if ((i > 0 && ident_char(s[i - 1])) || ident_char(s[i + 6])) continue;
    size_t j = skip_space(s, i + 6);
    const std::string name = ident_at(s, j);
    if (name.empty()) continue;
    j = skip_space(s, j + name.size());
    if (s.compare(j, 5, "final") == 0) j = skip_space(s, j + 5);
    if (j < s.size() && s[j] == ':' && s[j + 1] != ':') j = s.find_first_of("{;", j);
    if (j == std::string::npos || s[j] != '{') continue;
    int depth = 0;
    size_t e = j;
    for (; e < s.size(); e++) {
      if (s[e] == '{') depth++;
      if (s[e] == '}' && --depth == 0) break;
    }
    std::vector<std::string> hooks = hooks_of(s.substr(j + 1, e - j - 1));
    if (hooks.size() >= 2) tables.push_back({header, name, hooks});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: hook_scan <output.cpp> <source root> <header>...\n");
    return 2;
  }
  const std::string root = std::string(argv[2]) + "/";
  std::vector<std::pair<std::string, std::string>> headers;
  for (int a = 3; a < argc; a++) {
    std::string path = argv[a];
    std::ifstream f(path, std::ios::binary);
    if (!f) {
      std::fprintf(stderr, "hook_scan: cannot read %s\n", path.c_str());
      return 1;
    }
    std::stringstream ss;
    ss << f.rdbuf();
    if (path.compare(0, root.size(), root) == 0) path = path.substr(root.size());
    headers.emplace_back(path, strip(ss.str()));
    find_aliases(headers.back().second);
  }
  std::vector<Table> tables;
  std::vector<Single> singles;
  for (const auto& [path, text] : headers) {
    const bool header = path.size() > 2 && path.compare(path.size() - 2, 2, ".h") == 0;
    if (header) scan(path, text, tables);
    scan_singles(path, text, singles);
  }

  std::ostringstream o;
  o << "// Written by hook_scan from the engine's headers; do not edit.\n"
       "#include <cstddef>\n\n";
  std::string last;
  for (const Table& t : tables)
    if (t.header != last) o << "#include \"" << (last = t.header) << "\"\n";
  o << "#include \"tests/support/hook_scan/scanned_tables.h\"\n\n"
       "#pragma GCC diagnostic ignored \"-Winvalid-offsetof\"\n\n"
       "namespace {\n";
  for (const Table& t : tables) {
    o << "const ScannedHook Hooks_of_" << t.name << "[] = {\n";
    for (const std::string& h : t.hooks)
      o << "    {\"" << h << "\", offsetof(" << t.name << ", " << h << "), sizeof(" << t.name << "::" << h
        << ") / sizeof(void (*)()), std::is_array_v<decltype(" << t.name << "::" << h << ")>},\n";
    o << "};\n";
  }
  o << "}  // namespace\n\nconst ScannedTable Scanned_tables[] = {\n";
  for (const Table& t : tables)
    o << "    {\"" << t.name << "\", \"" << t.header << "\", sizeof(" << t.name << "), Hooks_of_" << t.name << ", "
      << t.hooks.size() << "},\n";
  o << "};\nconst int Num_scanned_tables = " << tables.size() << ";\n\n";
  o << "const ScannedSingle Scanned_singles[] = {\n";
  for (const Single& h : singles) o << "    {\"" << h.name << "\", \"" << h.file << "\"},\n";
  o << "    {nullptr, nullptr},\n};\nconst int Num_scanned_singles = " << singles.size() << ";\n";

  // Rewritten only when it changes, so a header edit that moves no hook
  // rebuilds nothing.
  const std::string out = o.str();
  {
    std::ifstream old(argv[1], std::ios::binary);
    std::stringstream ss;
    if (old) ss << old.rdbuf();
    if (old && ss.str() == out) return 0;
  }
  std::ofstream w(argv[1], std::ios::binary);
  w << out;
  return w ? 0 : 1;
}
