// Member lookup over a full table of 13,500 members: the index built at
// mount time against a plain linear case-insensitive scan of the table; and
// the game's own lookup of the same members by bare name through the file
// layer (loose files first, in every data folder the name could lie in),
// with and without a path type, beside the index alone and beside the
// strongest plain form of the same lookup: a standard hash map from the
// folded bare name to the member, asked with the name folded on the way.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Orrimund/fs_paths.h"
#include "quarn/vfile/packfile/file_packfile.h"
#include "quarn/vfile/vfile.h"
#include "tools/writers/packfile_writer.h"

namespace {

constexpr int kMembers = MAX_PACKFILE_FILES;

struct Mounted {
  std::string root;
  int members;
  std::vector<std::string> hits;
  std::vector<std::string> misses;
  std::vector<std::string> bare;
  std::vector<std::string> loose;  // every loose file's name, as listed

  explicit Mounted(int kMembers) : members(kMembers) {
    char t[] = "/tmp/bench_findXXXXXX";
    root = mkdtemp(t);
    std::vector<PackfileMember> members;
    for (int i = 0; i < kMembers; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "mbr_%05d.tga", i);
      members.push_back(PackfileMember{name, {}});
      std::snprintf(name, sizeof name, "data\\maps\\MBR_%05d.TGA", (i * 7919) % kMembers);
      hits.push_back(name);
      bare.push_back(name + std::strlen("data\\maps\\"));
      std::snprintf(name, sizeof name, "data\\maps\\mis_%05d.tga", i);
      misses.push_back(name);
    }
    std::string err;
    if (!packfile_write(root + "/big.vpp", members, &err)) {
      std::fprintf(stderr, "%s\n", err.c_str());
      std::abort();
    }
    // The game's data folders, some there and holding loose files, as an
    // installation with a few overrides has them.
    for (const char* dir : {"data/maps/characters", "data/interface/pc", "data/fonts", "data/tables"}) {
      std::filesystem::create_directories(root + "/" + dir);
      for (int i = 0; i < 50; ++i) {
        const std::string name = "loose_" + std::to_string(i) + ".tga";
        std::FILE* f = std::fopen((root + "/" + dir + "/" + name).c_str(), "wb");
        if (f) std::fclose(f);
        loose.push_back(name);
      }
    }
    vfile_set_root(root.c_str(), false);
    fs_register_path_types();
    packfile_add("big.vpp");
  }
  ~Mounted() {
    vfile_shutdown();
    std::filesystem::remove_all(root);
  }
};

// One table mounted at a time; a benchmark asking for another size mounts
// that one afresh.
Mounted& mounted(int members = kMembers) {
  static std::unique_ptr<Mounted> m;
  if (!m || m->members != members) {
    m.reset();
    m = std::make_unique<Mounted>(members);
  }
  return *m;
}

std::string folded(const std::string& s) {
  std::string key = s;
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}

// The mounted table as a plain hash map from folded name to member.
std::unordered_map<std::string, PackfileEntry*> member_map() {
  std::unordered_map<std::string, PackfileEntry*> map;
  const int n = packfile_num_files();
  map.reserve(n);
  for (int i = 0; i < n; ++i) {
    PackfileEntry* e = packfile_entry(i);
    map.emplace(folded(e->name), e);
  }
  return map;
}

PackfileEntry* linear_find(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '\\' || *p == '/') name = p + 1;
  }
  int n = packfile_num_files();
  for (int i = 0; i < n; ++i) {
    PackfileEntry* e = packfile_entry(i);
    if (strcasecmp(e->name, name) == 0) return e;
  }
  return nullptr;
}

void run(benchmark::State& state, bool hit, bool indexed) {
  Mounted& m = mounted();
  const std::vector<std::string>& names = hit ? m.hits : m.misses;
  size_t i = 0;
  for (auto _ : state) {
    const char* n = names[i].c_str();
    PackfileEntry* e = indexed ? packfile_find(n) : linear_find(n);
    benchmark::DoNotOptimize(e);
    if ((e != nullptr) != hit) state.SkipWithError("wrong lookup result");
    if (++i == names.size()) i = 0;
  }
}

// FileHandle::find as the game calls it: the bare name with its path type,
// or with none (every type that lists the extension, then the root).
void run_game_find(benchmark::State& state, int type) {
  Mounted& m = mounted(static_cast<int>(state.range(0)));
  FileHandle fh;
  size_t i = 0;
  for (auto _ : state) {
    const bool found = fh.find(m.bare[i].c_str(), type);
    benchmark::DoNotOptimize(found);
    if (!found || !fh.pack_entry()) state.SkipWithError("member not found");
    if (++i == m.bare.size()) i = 0;
  }
}

// The index alone, asked with the same bare names.
void BM_PackfileFindBareHit(benchmark::State& state) {
  Mounted& m = mounted();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(packfile_find(m.bare[i].c_str()));
    if (++i == m.bare.size()) i = 0;
  }
}
// The plain hash map: built once from the mounted table, keys folded to
// lower case, each query's bare name folded into a reused string first.
void BM_PlainUnorderedMapBare(benchmark::State& state) {
  Mounted& m = mounted(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, PackfileEntry*> map = member_map();
  std::string key;
  size_t i = 0;
  for (auto _ : state) {
    key.assign(m.bare[i]);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto it = map.find(key);
    benchmark::DoNotOptimize(it);
    if (it == map.end()) state.SkipWithError("member not found");
    if (++i == m.bare.size()) i = 0;
  }
}
// The same work in plain code: what FileHandle::find answers for a bare name
// with a path type is that no loose copy overrides it, then the member and
// whether it lies on removable media. So: the folded name is looked up in a
// hash set of every loose file's name, then in the member map, and the
// member's medium read. Checked first to answer as the game does for every
// name.
void BM_PlainLooseThenMember(benchmark::State& state) {
  Mounted& m = mounted(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, PackfileEntry*> map = member_map();
  std::unordered_set<std::string> loose;
  for (const std::string& l : m.loose) loose.insert(folded(l));
  FileHandle fh;
  for (const std::string& b : m.bare) {
    auto it = map.find(folded(b));
    if (!fh.find(b.c_str(), Maps_path_type) || it == map.end() || fh.pack_entry() != it->second ||
        loose.count(folded(b)) != 0) {
      state.SkipWithError("the plain lookup answers otherwise than the game");
      return;
    }
  }
  std::string key;
  size_t i = 0;
  for (auto _ : state) {
    key.assign(m.bare[i]);
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    bool on_cd = false;
    PackfileEntry* e = nullptr;
    if (loose.find(key) == loose.end()) {
      auto it = map.find(key);
      if (it != map.end()) {
        e = it->second;
        on_cd = e->pack && e->pack->on_cd;
      }
    }
    benchmark::DoNotOptimize(e);
    benchmark::DoNotOptimize(on_cd);
    if (!e) state.SkipWithError("member not found");
    if (++i == m.bare.size()) i = 0;
  }
}
void BM_GameFindWithPathType(benchmark::State& s) { run_game_find(s, Maps_path_type); }
void BM_GameFindAnyType(benchmark::State& s) { run_game_find(s, VFILE_ANY_TYPE); }

void BM_PackfileFindHit(benchmark::State& s) { run(s, true, true); }
void BM_PackfileFindMiss(benchmark::State& s) { run(s, false, true); }
void BM_LinearScanHit(benchmark::State& s) { run(s, true, false); }
void BM_LinearScanMiss(benchmark::State& s) { run(s, false, false); }

}  // namespace

BENCHMARK(BM_PackfileFindHit);
BENCHMARK(BM_PackfileFindMiss);
BENCHMARK(BM_LinearScanHit);
BENCHMARK(BM_LinearScanMiss);
BENCHMARK(BM_PackfileFindBareHit);
// How the cost grows with the table: 1,000, 4,000 and a full 13,500 members
// (the most a mount holds).
BENCHMARK(BM_PlainUnorderedMapBare)->Arg(1000)->Arg(4000)->Arg(kMembers);
BENCHMARK(BM_PlainLooseThenMember)->Arg(1000)->Arg(4000)->Arg(kMembers);
BENCHMARK(BM_GameFindWithPathType)->Arg(1000)->Arg(4000)->Arg(kMembers);
BENCHMARK(BM_GameFindAnyType)->Arg(1000)->Arg(4000)->Arg(kMembers);
