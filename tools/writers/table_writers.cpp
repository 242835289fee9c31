#include "tools/writers/table_writers.h"

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <utility>

#include "Engine/characterinfo/characterinfo.h"
#include "Engine/characterinfo/skills.h"
#include "Engine/characterinfo/table_words.h"
#include "tools/writers/script_table_writers.h"

namespace {

const char* const EOL = "\r\n";

std::string fmt_float(float v) {
  char b[32];
  snprintf(b, sizeof b, "%.3f", static_cast<double>(v));
  return b;
}

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

std::string key(const char* k, const std::string& value) { return std::string(k) + " " + value + EOL; }

}  // namespace

// ---- spells -----------------------------------------------------------------

namespace {

// The dark spells the temples' bosses cast, each with the look its release
// makes by name: a missile flies as its hit effect, a timed or delayed hit
// and an area ring are that effect, a summons rises through it, and a
// status marks its victim with it. A release whose effect cannot be made
// does nothing at all.
void table_demo_boss_spells(std::vector<SpellRecord>& spells) {
  struct Dark {
    int number;
    const char* name;
    const char* hit;
    int die;
    float distance;
    const char* flags;
  } const dark[] = {
      {80, "Grave Chill", "dark-status.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {81, "Raise Bone Servant", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {82, "Raise Bone Mage", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {83, "Raise Bone Knight", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {85, "Shadow Blind", "dark-status.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {86, "Shadow Silence", "dark-status.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {87, "Soul Snare", "doom.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {88, "Dark Curse", "dark-ring.vfx", 0, 25.0f, "+Offensive\r\n"},
      {89, "Venom", "dark-status.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {90, "Stone Grip", "dark-status.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {91, "Shadow Bolt", "dark-bolt.vfx", 8, 25.0f, "+Offensive\r\n+Target character\r\n"},
      {92, "Raise Blackfire Elemental", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {94, "Raise Poison Elemental", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {95, "Raise Blood Elemental", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {96, "Raise Blade of Zhorek", "minion-rise.vfx", 0, 25.0f, "+Target character\r\n"},
      {100, "Dark Rain", "dark-fall.vfx", 6, 25.0f, "+Offensive\r\n"},
      {101, "Doom", "doom.vfx", 0, 25.0f, "+Offensive\r\n+Target character\r\n"},
      // Only those near him feel the shock.
      {102, "Shockwave", "dark-ring.vfx", 10, 10.0f, "+Offensive\r\n+Target location\r\n"},
  };
  for (const Dark& d : dark) {
    SpellRecord& s = spells[d.number];
    s.name = d.name;
    s.damage_type = d.die > 0 ? "magic" : "";
    // Spells from 88 on have no cast variation of their own: a caster casts
    // them with his cast of no variation.
    const std::string variation = d.number < 88 ? s.effects : "";
    s.effects = std::string("+Cast effect: \"dark-cast.vfx\"") + EOL + "+Hit effect: \"" + d.hit + "\"" + EOL + variation;
    s.distance = d.distance;
    s.tail.clear();
    if (d.die > 0) s.tail += "+Die: " + std::to_string(d.die) + EOL;
    // A raised companion or minion rises for a second and a half before it
    // fights.
    const bool raising = (d.number >= 81 && d.number <= 83) || (d.number >= 92 && d.number <= 96);
    if (raising) s.tail += std::string("+Emerge time: 1500") + EOL + "+Target radius: 2.0" + EOL;
    s.tail += d.flags;
  }
}

}  // namespace

std::vector<SpellRecord> table_demo_spells() {
  // Classes stand together: heal 0-5, dark 6-10, energy 11-15, holy 16-23,
  // fire 24-31, ice 32-37, summon 38-53 (the summoning skills' spells), misc.
  struct Range {
    int first, last;
    const char* cls;
  } ranges[] = {{0, 5, "heal"},   {6, 10, "dark"}, {11, 15, "energy"}, {16, 23, "holy"},
                {24, 31, "fire"}, {32, 37, "ice"}, {38, 53, "summon"}, {54, 107, "misc"}};
  struct Named {
    int number;
    const char* name;
  } names[] = {{0, "Heal"},      {1, "Cure"},          {2, "Regenerate"}, {6, "Poison"},     {7, "Blind"},
               {8, "Silence"},   {11, "Light"},        {12, "Lightning"}, {14, "Haste"},     {16, "Power"},
               {19, "Bless"},    {21, "Greater Bless"}, {22, "Faith"},     {23, "Curse"},     {24, "Fireball"},
               {25, "Fire Bolt"}, {32, "Ice Bolt"},     {33, "Sleep"},     {34, "Freeze"},    {38, "Summon Golem"},
               {39, "Summon Minotaur"}, {69, "Backstab"}, {70, "Assess"},
               // The rest of every school a hero learns from: a spells list
               // shows each by its name.
               {3, "Mend"}, {4, "Revitalize"}, {5, "Restore"}, {9, "Drain"}, {10, "Wither"}, {13, "Spark"},
               {15, "Static Ward"}, {17, "Shield"}, {18, "Smite"}, {20, "Sanctuary"}, {26, "Flame Ward"},
               {27, "Fire Wall"}, {28, "Immolate"}, {29, "Ember Rain"}, {30, "Scorch"}, {31, "Inferno"},
               {35, "Frost Ward"}, {36, "Chill"}, {37, "Blizzard"}, {40, "Summon Imp"}, {41, "Summon Wolf"},
               {42, "Summon Elemental"}, {43, "Summon Wraith"}, {44, "Summon Spider"}, {45, "Summon Bear"},
               {46, "Summon Gargoyle"}, {47, "Summon Salamander"}, {48, "Summon Serpent"}, {49, "Summon Samurai"},
               {50, "Summon Knight"}, {51, "Summon Drake"}, {52, "Summon Guardian"}, {53, "Summon Titan"}};
  std::vector<SpellRecord> spells(108);
  for (const Range& r : ranges) {
    for (int i = r.first; i <= r.last; i++) spells[i].spell_class = r.cls;
  }
  for (int i = 0; i < 108; i++) {
    SpellRecord& s = spells[i];
    char name[32];
    snprintf(name, sizeof name, "Spell %d", i);
    s.name = name;
    for (const Named& n : names) {
      if (n.number == i) s.name = n.name;
    }
    // Spells 0-87 animate with the spell variations 41-128, in order.
    if (i < 88) s.effects = std::string("+Variation: ") + Variation_names[41 + i] + EOL;
    s.skill = static_cast<float>(10 + (i % 5) * 10);
    s.cost = static_cast<float>(2 + i % 7);
    s.distance = (i % 3 == 0) ? 0.0f : 25.0f;
  }
  spells[0].effects = std::string("+Cast effect: \"heal-cast.vfx\" $Sound: \"heal.wav\" 0.8 5 1") + EOL +
                      "+Variation: heal" + EOL + "+Hit effect: \"heal-hit.vfx\"" + EOL;
  // Heals of eight-sided dice: a heal without a die would take a point.
  spells[0].tail = std::string("+Die: 8") + EOL + "+Duration: 10" + EOL + "+Beneficial" + EOL + "+Target character" + EOL;
  // Spell 4 heals as spell 0 does (the skill "revitalize" casts it on its
  // user): without a die each of its dice would wound by a point instead.
  spells[4].tail = std::string("+Die: 8") + EOL;
  spells[24].damage_type = "fire";
  spells[24].hit_chance = 90;
  spells[24].effects = std::string("+Cast effect: \"fire-cast.vfx\"") + EOL + "+Hit effect: \"fire-hit.vfx\" $Sound: \"fireball.wav\" 1.0 8 1" + EOL +
                       "+Variation: fireball" + EOL;
  spells[24].tail = std::string("+Die: 8") + EOL + "+Target radius: 3.5" + EOL + "+Offensive" + EOL + "+Target character" + EOL;
  // The fire bolt a hero casts from a hot button flies as the fireball does.
  spells[25].damage_type = "fire";
  spells[25].hit_chance = 90;
  spells[25].effects = spells[24].effects;
  spells[25].cost = 2.0f;  // a hero's first ability points cast it
  spells[25].tail = std::string("+Die: 6") + EOL + "+Offensive" + EOL + "+Target character" + EOL;
  // The fire bolt Calvek hurls flies as the fireball does: a missile whose
  // effect cannot be made never leaves the hand.
  spells[26].name = "Fire Dart";
  spells[26].damage_type = "fire";
  spells[26].effects = std::string("+Cast effect: \"fire-cast.vfx\"") + EOL + "+Hit effect: \"fire-hit.vfx\"" + EOL +
                       spells[26].effects;
  spells[26].tail = std::string("+Die: 6") + EOL + "+Offensive" + EOL + "+Target character" + EOL;
  // Curse spreads as a ring on the ground round its caster.
  spells[23].effects = std::string("+Hit effect: \"curse-ring.vfx\"") + EOL + spells[23].effects;
  spells[23].tail = std::string("+Offensive") + EOL;
  spells[11].skill = 90.0f;  // the game holds spell 11 at 40 whatever the table says
  // The summoning skill "summon samurai" calls the Celestial Samurai by
  // spell 49; the first hero casts it with the move of his blessing.
  spells[49].effects = std::string("+Variation: bless") + EOL;
  // What a bow or a thrown spear looses: a bolt that flies to its mark.
  spells[55].name = "Arrow";
  spells[55].damage_type = "piercing";
  spells[55].effects = std::string("+Hit effect: \"dark-bolt.vfx\"") + EOL + spells[55].effects;
  spells[55].tail = std::string("+Die: 4") + EOL + "+Offensive" + EOL + "+Target character" + EOL;
  table_demo_boss_spells(spells);
  return spells;
}

std::string table_spells_text(const std::vector<SpellRecord>& spells) {
  std::string t = std::string("#Spells") + EOL + EOL;
  for (const SpellRecord& s : spells) {
    t += std::string("$Spell:") + EOL;
    t += key("+Name:", quoted(s.name));
    t += key("+Class:", s.spell_class);
    if (!s.damage_type.empty()) t += key("+Damage type:", s.damage_type);
    if (s.hit_chance >= 0) t += key("+Hit Chance:", std::to_string(s.hit_chance));
    t += s.effects;
    t += key("+Skill:", fmt_float(s.skill));
    t += key("+Cost:", fmt_float(s.cost));
    t += key("+Distance:", fmt_float(s.distance));
    t += s.tail;
    t += EOL;
  }
  t += std::string("#End") + EOL;
  return t;
}

// ---- materials ------------------------------------------------------------------

std::string table_materials_text() {
  std::string t = std::string("#Materials") + EOL;
  for (int i = 0; i < NUM_MATERIALS; i++) {
    t += std::string("$Material: // ") + Material_names[i] + EOL;
    t += key("+Damage Modifier:", fmt_float(1.0f + 0.05f * static_cast<float>(i % 5)));
    t += key("+Weight Multiplier:", fmt_float(1.0f + 0.1f * static_cast<float>(i % 3)));
    t += key("+Speed Multiplier:", fmt_float(1.0f));
    t += key("+Protection Multiplier:", fmt_float(1.0f + 0.02f * static_cast<float>(i)));
  }
  t += std::string("#End") + EOL;
  return t;
}

// ---- items --------------------------------------------------------------------

std::string table_weapon_part(const char* skill, const char* weapon_class, int damage, const char* damage_type,
                              float speed, float attack_radius, float weight, const char* material,
                              const std::string& extra) {
  std::string t;
  t += key("$Skill:", quoted(skill));
  t += key("$Class:", weapon_class);
  t += key("$Damage:", std::to_string(damage));
  t += key("$Damage Type:", damage_type);
  t += key("$Speed:", fmt_float(speed));
  t += key("$Attack Radius:", fmt_float(attack_radius));
  t += key("$Weight:", fmt_float(weight));
  t += key("$Default Material:", material);
  t += extra;
  return t;
}

std::string table_armor_part(float speed, float weight, float protection, const char* material,
                             const std::string& textures) {
  std::string t = textures;
  t += key("$Speed:", fmt_float(speed));
  t += key("$Weight:", fmt_float(weight));
  t += key("$Protection:", fmt_float(protection));
  t += key("$Default Material:", material);
  return t;
}

std::vector<ItemRecord> table_demo_items() {
  std::vector<ItemRecord> items;
  // Model files are named after their items.
  auto model_of = [](const std::string& name) {
    std::string m = name + ".vim";
    for (char& c : m) c = (c == ' ' || c == '\'' || c == '#') ? '_' : static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return m;
  };
  auto misc = [&](const char* name, int value, const std::string& before = "", const char* slot = "") {
    ItemRecord r;
    r.name = name;
    r.model = model_of(name);
    r.value = value;
    r.slot = slot;
    r.before_type_part = before;
    items.push_back(r);
  };
  auto weapon = [&](const char* name, int value, const std::string& part, const std::string& flags = "") {
    ItemRecord r;
    r.name = name;
    r.type = "Weapon";
    r.value = value;
    r.model = model_of(name);
    r.type_part = flags + part;
    items.push_back(r);
  };
  misc("Backpack", 5);
  misc("Leather Bag", 3);
  misc("Gold", 1);
  misc("Health Tonic", 25, std::string("+Charge Effect: \"Heal\" 1 0") + EOL + "+Disposable" + EOL);
  misc("Book of Novices", 10);
  const char* rings[8] = {"Ring of Darkness", "Ring of Light",  "Ring of Fire",   "Ring of Stone",
                          "Ring of Water",    "Ring of Four Winds", "Ring of Forest", "Ring of Jade"};
  for (const char* ring : rings) misc(ring, 500, "", "finger");
  weapon("Short Sword", 40, table_weapon_part("sword weapons", "swords", 6, "slashing", 1.0f, 1.5f, 0.0f, "iron"));
  weapon("Long Sword", 120,
         table_weapon_part("sword weapons", "large swords", 10, "slashing", 1.25f, 1.8f, 20.0f, "iron"));
  // The blade Dark Ruvizo wields from his first blow: as long as a large
  // sword and heavier in the hand than any the heroes find.
  weapon("Sword of Orrimunds", 0,
         table_weapon_part("sword weapons", "large swords", 16, "slashing", 1.2f, 2.2f, 0.0f, "silver"));
  // The staff holds an ember: whoever wields it knows the fire bolt.
  weapon("Staff", 20, table_weapon_part("staff weapons", "staves", 4, "blunt", 0.8f, 1.8f, 0.0f, "wood"));
  items.back().before_type_part = std::string("+Skill Mod: \"fire\" 10") + EOL;
  // So does the first hero's sword: from his first step he knows the fire
  // bolt, an attack spell for the new player's first fight. A sword, not a
  // staff, as his skills allow staves only from the fifth level: laid down
  // for the dagger, it must be his to take up again.
  weapon("Ember Sword", 50, table_weapon_part("sword weapons", "swords", 6, "slashing", 1.0f, 1.5f, 0.0f, "iron"));
  items.back().before_type_part = std::string("+Skill Mod: \"fire\" 10") + EOL;
  weapon("Axe", 60, table_weapon_part("axe weapons", "pole arms", 9, "slashing", 1.25f, 1.6f, 10.0f, "iron"));
  weapon("Hunting Bow", 70, table_weapon_part("bow weapons", "bows", 5, "piercing", 1.0f, 20.0f, 0.0f, "wood"),
         std::string("+Flags: ranged") + EOL);
  weapon("Dagger", 15, table_weapon_part("sword weapons", "daggers", 3, "piercing", 0.5f, 1.0f, 0.0f, "iron"));
  weapon("Claws", 0, table_weapon_part("hand to hand", "none", 4, "slashing", 1.0f, 1.2f, 0.0f, "bone"),
         std::string("+Flags: no drop") + EOL);
  weapon("Club", 5, table_weapon_part("blunt weapons", "maces", 5, "blunt", 1.1f, 1.4f, 0.0f, "wood"));
  // The tiger rider's blows land as hard as a raised hero's sword, not
  // twice as hard: Ruvizo and Rivud alone must outlast him.
  weapon("TigerAxe", 0, table_weapon_part("axe weapons", "pole arms", 7, "slashing", 1.5f, 2.0f, 0.0f, "iron"));
  // The tiger rider throws his spears from the saddle, from 10 away.
  weapon("TigerSpear", 0, table_weapon_part("axe weapons", "pole arms", 6, "piercing", 1.0f, 10.0f, 0.0f, "iron"),
         std::string("+Flags: ranged") + EOL);
  // The Dadevoz Ivido's sickle, swung from the saddle and on foot.
  weapon("Fangsickle", 0, table_weapon_part("axe weapons", "pole arms", 11, "slashing", 1.2f, 2.0f, 0.0f, "iron"));
  // The Phoenix Rider's bow: her shots leave from its "$missile" point.
  weapon("Phoenix Bow", 0, table_weapon_part("bow weapons", "bows", 8, "fire", 1.0f, 20.0f, 0.0f, "wood"),
         std::string("+Flags: ranged") + EOL);
  weapon("Worn Katana#Katana of the Pit", 300,
         table_weapon_part("sword weapons", "swords", 12, "slashing", 0.9f, 1.6f, 0.0f, "silver",
                           std::string("+Triggered Effect: \"Fireball\" 10") + EOL),
         std::string("+Flags: magical") + EOL);
  weapon("Torch Prop", 0, "", std::string("+Flags: prop only") + EOL);
  items.back().description = "";
  misc("Slave Pit Key", 0);
  ItemRecord blouse;
  blouse.name = "Servant's Blouse";
  blouse.type = "Armor";
  blouse.slot = "torso";
  blouse.value = 8;
  blouse.model = "servant_blouse.vim";
  blouse.type_part = table_armor_part(1.0f, 0.0f, 2.0f, "leather",
                                      std::string("+Ruvizo Texture: \"servant_body.tga\"") + EOL +
                                          "+Zazuru Texture: \"servant_body_z.tga\"" + EOL);
  blouse.description = "Plain clothes of a palace servant.";
  items.push_back(blouse);
  for (const char* s : {"Servant's Gloves", "Servant's Boots", "Servant's Leggings"}) {
    ItemRecord r = blouse;
    r.name = s;
    r.slot = s[10] == 'G' ? "hands" : s[10] == 'B' ? "feet" : "legs";
    r.model = model_of(s);
    r.description = "";
    items.push_back(r);
  }
  ItemRecord mail;
  mail.name = "Chain Mail";
  mail.type = "Armor";
  mail.slot = "torso";
  mail.value = 250;
  mail.model = "chain_mail.vim";
  mail.before_type_part = std::string("+Skill Mod: \"dodge\" -10") + EOL + "+Resist Mod: slashing 20" + EOL +
                          "+Stat Mod: MaxHP 5" + EOL + "+Restricted: Zazuru Rivud" + EOL;
  mail.type_part = table_armor_part(0.9f, 30.0f, 12.0f, "iron");
  items.push_back(mail);
  // Heavy armour: the heroes who have a heavy model change into it.
  ItemRecord plate;
  plate.name = "Plate Armour";
  plate.type = "Armor";
  plate.slot = "heavy";
  plate.value = 600;
  plate.model = "plate_armour.vim";
  plate.type_part = table_armor_part(0.8f, 45.0f, 20.0f, "iron",
                                     std::string("+Ruvizo Texture: \"plate_ruvz.tga\"") + EOL +
                                         "+Zazuru Texture: \"plate_zazr.tga\"" + EOL + "+Rivud Texture: \"plate_rivd.tga\"" + EOL);
  items.push_back(plate);
  ItemRecord amulet;
  amulet.name = "Cloudy Amulet#Amulet of Shadows";
  amulet.slot = "neck";
  amulet.flags = "not identified";
  amulet.value = 400;
  amulet.model = "cloudy_amulet.vim";
  amulet.before_type_part = std::string("+Stealth") + EOL + "+Effect: \"Bless\" 3" + EOL;
  items.push_back(amulet);
  // What the story's scripts hand the party and dress the heroes in.
  misc("Healing Potion", 30, std::string("+Charge Effect: \"Heal\" 1 0") + EOL + "+Disposable" + EOL);
  misc("Mana Potion", 30, std::string("+Charge Effect: \"Regenerate\" 1 0") + EOL + "+Disposable" + EOL);
  misc("Tome of Revive", 150);
  weapon("Short Bow", 50, table_weapon_part("bow weapons", "bows", 4, "piercing", 1.0f, 18.0f, 0.0f, "wood"),
         std::string("+Flags: ranged") + EOL);
  weapon("Fiery Falchion", 350,
         table_weapon_part("sword weapons", "swords", 11, "slashing", 1.0f, 1.6f, 0.0f, "iron",
                           std::string("+Triggered Effect: \"Fire Bolt\" 10") + EOL),
         std::string("+Flags: magical") + EOL);
  weapon("Nagitana", 200, table_weapon_part("staff weapons", "staves", 8, "slashing", 1.1f, 2.0f, 0.0f, "iron"));
  weapon("Spineslicer", 220, table_weapon_part("sword weapons", "swords", 9, "slashing", 0.9f, 1.6f, 0.0f, "iron"));
  auto armor = [&](const char* name, const char* slot, int value, float protection, const char* material) {
    ItemRecord r;
    r.name = name;
    r.type = "Armor";
    r.slot = slot;
    r.value = value;
    r.model = model_of(name);
    r.type_part = table_armor_part(1.0f, 0.0f, protection, material);
    items.push_back(r);
  };
  armor("Leather Armor", "torso", 60, 5.0f, "leather");
  armor("Leather Gloves", "hands", 15, 1.0f, "leather");
  armor("Leather Boots", "feet", 15, 1.0f, "leather");
  armor("Leather Leggings", "legs", 30, 3.0f, "leather");
  armor("Springsteel Leather", "torso", 180, 8.0f, "leather");
  armor("Bougu-Dou", "torso", 160, 7.0f, "leather");
  armor("Burnt Robe", "torso", 10, 1.0f, "leather");
  armor("Tunic", "torso", 5, 1.0f, "leather");
  armor("Cloth Shirt", "torso", 5, 1.0f, "leather");
  // The Velmoran archers' bow: its charge keeps them shooting from afar.
  weapon("Velmoran Bow", 40, table_weapon_part("bow weapons", "bows", 5, "piercing", 1.0f, 15.0f, 0.0f, "wood"),
         std::string("+Flags: ranged") + EOL);
  items.back().before_type_part = std::string("+Charge Effect: \"Arrow\" 50 0") + EOL;
  // Worn in the hands, it is aimed from the inventory at a creature.
  misc("Wand of Fire Darts", 150, std::string("+Charge Effect: \"Fire Dart\" 5 0") + EOL, "hands");
  return items;
}

std::string table_items_text(const std::vector<ItemRecord>& items) {
  std::string t = std::string("#Items") + EOL + EOL;
  for (const ItemRecord& r : items) {
    t += key("$Name:", quoted(r.name));
    t += key("$Type:", quoted(r.type));
    if (!r.slot.empty()) t += key("+Slot:", r.slot);
    if (!r.flags.empty()) t += key("+Flags:", r.flags);
    t += key("$Value:", std::to_string(r.value));
    t += key("$Icon:", quoted("icon.tga"));
    t += key("$Model:", quoted(r.model));
    t += r.before_type_part;
    t += r.type_part;
    if (!r.description.empty()) t += key("+Description:", quoted(r.description));
    t += r.tail;
    t += EOL;
  }
  t += std::string("#End") + EOL;
  return t;
}

// ---- experience -----------------------------------------------------------------

std::vector<ExperienceRowText> table_demo_experience() {
  std::vector<ExperienceRowText> rows;
  unsigned xp = 0;
  for (int level = 0; level < 21; level++) {
    ExperienceRowText r;
    r.experience = xp;
    r.points = level == 0 ? 0 : 3 + level / 5;
    r.factor = level == 0 ? 1 : 1 + level / 2;
    const char* hp[4] = {"D 6", "12", "D 8", "D 4"};
    const char* ap[4] = {"4", "2", "3", "D 6"};
    for (int h = 0; h < 4; h++) {
      // From the story's third act on the bosses' blows that grow with
      // their level (the Dadevoz Ivido's sweep does eight times his level
      // to every hero before him) outgrow a die's few points a level: on
      // dice alone the heroes of level 19 held 110 to 150 hit points, and
      // one sweep of a rider of their level took each of them from a full
      // bar to nothing. The later levels give each hero 20.
      r.gains[h * 2] = level >= Hero_hp_steep_level ? std::to_string(Hero_hp_steep_gain) : hp[h];
      r.gains[h * 2 + 1] = ap[h];
    }
    rows.push_back(r);
    xp += 1000u * static_cast<unsigned>(level + 1);
  }
  return rows;
}

std::string table_experience_text(const std::vector<ExperienceRowText>& rows) {
  std::string t = "// level experience points factor, then HP and AP gain of each hero\r\n";
  for (size_t i = 0; i < rows.size(); i++) {
    const ExperienceRowText& r = rows[i];
    char line[96];
    snprintf(line, sizeof line, "%zu\t%u\t%d\t%d", i, r.experience, r.points, r.factor);
    t += line;
    for (const std::string& g : r.gains) t += "\t" + g;
    t += EOL;
  }
  return t;
}

// ---- alternate textures ----------------------------------------------------------

std::string table_alt_textures_text(const std::vector<AltTextureBaseRecord>& bases) {
  std::string t;
  for (const AltTextureBaseRecord& b : bases) {
    t += key("$Base:", quoted(b.base));
    for (const auto& g : b.groups) {
      t += "+Textures:";
      for (const std::string& name : g) t += " " + quoted(name);
      t += EOL;
    }
  }
  t += std::string("#End") + EOL;
  return t;
}

// ---- character tables ---------------------------------------------------------

std::string table_move_text(const MoveRecord& m) {
  std::string t = key("+Move:", m.list);
  t += key("\t$Animation:", quoted(m.animation));
  if (!m.classes.empty()) t += key("\t+Animation class:", m.classes);
  t += key("\t$Action:", quoted(m.action));
  if (!m.sound.empty()) t += key("\t$Sound:", m.sound);
  if (!m.location.empty()) t += key("\t$Location:", m.location);
  if (!m.variation.empty()) t += key("\t$Variation:", m.variation);
  for (const auto& tr : m.triggers) t += key("\t$Trigger:", tr.first + " " + fmt_float(tr.second));
  return t;
}

std::string table_character_text(const CharacterRecord& c) {
  std::string t = std::string("#Character Info") + EOL;
  t += key("$Character:", quoted(c.name));
  t += c.flags;
  t += key("$Size:", c.size);
  t += key("$Team:", c.team);
  t += key("$Max Hit Points:", std::to_string(c.hit_points));
  t += key("$Hit Points:", std::to_string(c.hit_points));
  t += key("$Max Ability Points:", std::to_string(c.ability_points));
  t += key("$Ability Points:", std::to_string(c.ability_points));
  t += key("$Aggressiveness:", "0.5");
  t += key("$Teamwork:", "0.5");
  t += key("$Conservation:", "0.5");
  if (c.experience > 0) t += key("$Experience Gained:", std::to_string(c.experience));
  if (c.level != 1) t += key("$Level:", std::to_string(c.level));
  t += key("$Attack Radius:", fmt_float(c.attack_radius));
  for (const std::string& w : c.default_weapons) {
    const size_t made = w.find(" made of ");
    if (made == std::string::npos) t += key("$Default Weapon:", quoted(w));
    else t += key("$Default Weapon:", quoted(w.substr(0, made)) + w.substr(made));
  }
  t += c.after_weapons;
  t += key("$Field of view range:", "30.0");
  t += key("$Detection range:", fmt_float(c.detection_range));
  t += key("$Speedup rate:", "4.0");
  t += key("$Slowdown rate:", "6.0");
  t += key("$Slow turn rate:", "2.0");
  t += key("$Fast turn rate:", "6.0");
  t += key("$Moving turn rate:", "4.0");
  // Where the figures hold things: the weapon in the right hand, the shield
  // on the left forearm (the figure writer's bone tags).
  t += key("$Default Prop Tag:", "primary hand is \"$weapon\"");
  t += key("$Prop Tag:", "shield is \"$shield\"");
  t += c.prop_tags;
  if (!c.resistances.empty()) t += std::string("+Resistances:") + EOL + c.resistances + "#Resistances End" + EOL;
  t += c.skills;
  t += c.before_moves;
  for (const MoveRecord& m : c.moves) t += table_move_text(m);
  t += c.tail;
  t += std::string("#End") + EOL;
  return t;
}

namespace {

MoveRecord move(const char* list, const std::string& anim, const char* action, const char* variation = "",
                const char* location = "", bool combat = false) {
  MoveRecord m;
  m.list = list;
  m.animation = anim + ".mvf";
  m.action = action;
  m.variation = variation;
  m.location = location;
  if (combat) m.triggers = {{"impact start", 9.0f}, {"critical end", 15.0f}};
  return m;
}

}  // namespace

std::vector<MoveRecord> table_hero_moves(const std::vector<std::string>& cast_variations) {
  std::vector<MoveRecord> moves;
  for (int v = 1; v <= 5; v++) {
    const std::string var = "variation " + std::to_string(v);
    moves.push_back(move("attack", "attack0" + std::to_string(v), "attack", var.c_str(), "", true));
  }
  // The special attacks a hero strikes when push, kick or trip is chosen.
  for (const char* s : {"push", "kick", "trip"})
    moves.push_back(move("special attack", std::string(s) + "01", s, s, "", true));
  // The stab a hero strikes at a creature's back.
  moves.push_back(move("attack", "backstab01", "backstab", "backstab", "", true));
  for (const char* loc : {"low", "medium", "high"}) {
    moves.push_back(move("parry", std::string("parry_") + loc, "parry", "", loc, true));
    moves.push_back(move("dodge", std::string("dodge_") + loc, "dodge", "", loc, true));
  }
  moves.push_back(move("flinch", "flinch01", "flinch", "variation 1", "medium"));
  moves.push_back(move("non-combat flinch", "flinch02", "flinch"));
  moves.push_back(move("death", "death01", "death", "variation 1"));
  for (const std::string& v : cast_variations) moves.push_back(move("cast", "cast_" + v, "cast", v.c_str(), "", true));
  moves.push_back(move("state", "tripped_liedown", "tripped_liedown", "tripped lie down"));
  // Held up by a beast that seized him, and back on his feet where he lands.
  moves.push_back(move("state", "tripped_fall", "held", "flail"));
  moves.push_back(move("movement", "tripped_getup", "land", "variation 1"));
  moves.push_back(move("misc", "pushed", "pushed", "pushed"));
  for (const char* a : {"stand", "norm_walk", "norm_run", "ready", "walk", "run", "stand_hurt", "norm_walk_hurt",
                        "norm_run_hurt", "ready_hurt", "walk_hurt", "run_hurt", "sneak_ready", "hide_ready",
                        "cloaked_ready", "cloaked_sneak"}) {
    MoveRecord m = move("movement", a, a);
    m.triggers = {{"left-foot", 3.0f}, {"right-foot", 12.0f}};
    moves.push_back(m);
  }
  // The status screen's poses, one for each armour weight.
  moves.push_back(move("state", "statscreen_light", "statscreen", "statscreen light"));
  moves.push_back(move("state", "statscreen_heavy", "statscreen", "statscreen heavy"));
  return moves;
}

CharacterRecord table_demo_hero(int kind) {
  static const char* const weapons[4] = {"Ember Sword", "Long Sword", "Short Sword", "Staff"};
  // The first hero also casts the curse (its variation is "bless"); the
  // second summons the golem (its variation is "freeze").
  static const std::vector<std::string> casts[4] = {
      {"heal", "fireball", "bless"}, {"heal", "bless", "freeze"}, {"heal", "blind"}, {"heal", "fireball"}};
  CharacterRecord c;
  c.name = Hero_names[kind];
  c.team = "friendly";
  c.hit_points = 40 + 10 * kind;
  c.ability_points = 20;
  c.default_weapons = {std::string(weapons[kind]) + " made of iron"};
  static const char* const keys[4] = {"$Up Skill:", "$Down Skill:", "$Left Skill:", "$Right Skill:"};
  for (int s = 0; s < 4; s++) c.skills += key(keys[s], quoted(Skills[Hero_starting_chain[kind][s]].name));
  // Speed times two is the window of a chain click around the blow, which
  // must reach past the swing's committed part (0.2 s after the blow).
  c.skills += key("$Skill:", "\"speed\" 30");
  c.skills += key("$Skill:", "\"sword weapons\" 3");
  c.skills += key("$Skill:", "\"staff weapons\" 3");
  c.skills += key("$Skill:", "\"heal\" 2");
  c.before_moves = std::string("+Allowed weapon classes: \"swords\"\t\"large swords\"\t\"staves\"\t\"daggers\"") + EOL;
  c.moves = table_hero_moves(casts[kind]);
  c.tail = std::string("+Alert: $Sound: \"alert.wav\" 0.7 5 1") + EOL;
  return c;
}

MoveRecord table_figure_move(const std::string& stem, const char* list, const char* motion, const char* action,
                             const char* variation, std::vector<std::pair<std::string, float>> triggers) {
  MoveRecord m;
  m.list = list;
  m.animation = stem + "_" + motion + ".mvf";
  m.action = action;
  m.variation = variation;
  m.triggers = std::move(triggers);
  return m;
}

CharacterRecord table_demo_creature(const char* name, bool complete) {
  CharacterRecord c;
  c.name = name;
  if (!complete) return c;
  c.hit_points = 30;
  c.experience = 20;
  c.default_weapons = {"Claws"};
  c.after_weapons = key("$Damage:", "6");
  c.resistances = std::string("fire weak") + EOL + "blunt strong" + EOL;
  c.moves.push_back(move("attack", "bite01", "attack", "variation 1", "", true));
  c.moves.push_back(move("attack", "bite02", "attack", "variation 2", "", true));
  c.moves.push_back(move("flinch", "hurt01", "flinch"));
  c.moves.push_back(move("death", "die01", "death", "variation 1"));
  c.moves.push_back(move("cast", "cast01", "cast", "fireball"));
  c.moves.push_back(move("movement", "walk", "walk"));
  c.tail = std::string("+Drop: \"Gold\" 50") + EOL;
  if (c.name == "Velmoran Archer") {
    // He keeps his distance and shoots: the bow's charge makes him want a
    // ranged attack, which he draws and looses with his attack's motion.
    c.default_weapons = {"Velmoran Bow"};
    c.moves.push_back(move("ranged attack", "bite02", "shoot", "ranged_attack medium", "", true));
  }
  if (c.name == "Celestial Samurai") {
    // He fights with the long sword and carries the short one in his off
    // hand, where the figure's left hand holds it.
    c.default_weapons = {"Long Sword", "Short Sword"};
    c.prop_tags = key("$Prop Tag:", "secondary hand is \"$shield\"");
  }
  return c;
}

void table_give_blow_skills(CharacterRecord& c, int value, const std::vector<std::string>& more_weapons) {
  std::vector<std::string> skills = {"hand to hand"};
  std::vector<std::string> weapons = c.default_weapons;
  weapons.insert(weapons.end(), more_weapons.begin(), more_weapons.end());
  const std::vector<ItemRecord> items = table_demo_items();
  for (std::string w : weapons) {
    const size_t made = w.find(" made of ");
    if (made != std::string::npos) w.resize(made);
    for (const ItemRecord& it : items) {
      if (it.name != w) continue;
      const std::string tag = "$Skill: \"";
      const size_t at = it.type_part.find(tag);
      if (at == std::string::npos) continue;
      const size_t from = at + tag.size(), to = it.type_part.find('"', from);
      if (to != std::string::npos) skills.push_back(it.type_part.substr(from, to - from));
    }
  }
  for (const std::string& s : skills)
    if (c.skills.find(quoted(s)) == std::string::npos) c.skills += key("$Skill:", quoted(s) + " " + std::to_string(value));
}

std::string table_character_file_name(const char* type_name) {
  std::string f(type_name);
  for (char& ch : f) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
  return f + ".tbl";
}

bool table_write_file(const std::string& path, const std::string& text) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary);
  if (!out) return false;
  out << text;
  return static_cast<bool>(out);
}

// ---- the demo's tables -------------------------------------------------------

namespace {


// Types with complete tables (moves with their combat triggers); the others
// get small tables with only the required keys.
const char* const Complete_creatures[] = {"Golem",       "Rat",             "Mummy", "Velmoran Archer", "Red Minotaur",
                                          "Tiger Rider", "Generic Fighter", "Grub",  "Giant Salamanka",
                                          "Celestial Samurai"};

bool is_complete(const char* name) {
  for (const char* c : Complete_creatures) {
    if (std::string(c) == name) return true;
  }
  return false;
}

}  // namespace

bool table_write_demo_tables(const std::string& root) {
  const std::string tables = root + "/data/tables/";
  bool ok = table_write_file(tables + "spells.tbl", table_spells_text(table_demo_spells())) &&
            table_write_file(tables + "materials.tbl", table_materials_text()) &&
            table_write_file(tables + "items.tbl", table_items_text(table_demo_items())) &&
            table_write_file(tables + "experience.tbl", table_experience_text(table_demo_experience())) &&
            table_write_file(tables + "alt_textures.tbl",
                             table_alt_textures_text({{"Golem", {{"golem_body.tga", "golem_jade.tga", "golem_onyx.tga"}}},
                                                      {"Generic Fighter", {{"Sir Ammund", "ammund_body.tga"}}}}));
  // The game stops without its music and voice tables; empty ones start it.
  ok = ok && table_write_file(tables + "music.tbl", "#End\r\n") && table_write_file(tables + "feedback.tbl", "#End\r\n");
  // Level scripting: the story's declarations, the levels' arrival scripts
  // and the level items (none placed yet).
  ok = ok && table_write_file(tables + "demo_events.tbl", demo_events_text(game_event_declarations(), demo_quests())) &&
       table_write_file(tables + "script_filenames.tbl", script_filenames_text(demo_script_filenames())) &&
       table_write_file(tables + "level_items.tbl", level_items_text({}));
  for (const CharacterTypeRow& row : Character_type_list) {
    if (!ok || !row.load) continue;
    CharacterRecord c = row.kind >= 0 && row.kind < 4 ? table_demo_hero(row.kind)
                                                      : table_demo_creature(row.name, is_complete(row.name));
    if (!(row.kind >= 0 && row.kind < 4) && is_complete(row.name)) table_give_blow_skills(c);
    // The grubs of the demo level, the fighters of its scripts, the
    // lair's beast, the archer, the summoned golem and samurai move with the figure animations
    // written for them (a type whose walk has no animation never walks, and one whose
    // attack has none never lands a blow).
    for (const char* figure :
         {"Grub", "Generic Fighter", "Giant Salamanka", "Velmoran Archer", "Golem", "Celestial Samurai"}) {
      if (std::string(row.name) != figure) continue;
      std::string stem = figure;
      for (char& ch : stem) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      for (MoveRecord& m : c.moves) {
        if (m.animation.rfind("bite", 0) == 0) m.animation = stem + "_attack01.mvf";
        else if (m.animation == "die01.mvf") m.animation = stem + "_death01.mvf";
        else if (m.animation == "walk.mvf") m.animation = stem + "_walk.mvf";
      }
      // Without a stand the walk would go on carrying it after it stopped.
      c.moves.push_back(move("movement", stem + "_idle", "stand"));
      // A kick carries it back and a trip lays it down: without these
      // moves its type would be one that is never pushed nor tripped.
      // The great beast stands too heavy for either.
      if (std::string(figure) != "Giant Salamanka") {
        // Struck, it reels: without the animation a flinch would be over
        // at once, and in an exchange the next round would start in the
        // frame the striker's blow ends, leaving a chain click no time.
        for (MoveRecord& m : c.moves)
          if (m.animation == "hurt01.mvf") m.animation = stem + "_flinch.mvf";
        c.moves.push_back(move("misc", stem + "_pushed", "pushed", "pushed"));
        c.moves.push_back(move("misc", stem + "_tripped_fall", "tripped fall", "tripped fall"));
        c.moves.push_back(move("state", stem + "_tripped_liedown", "tripped_liedown", "tripped lie down"));
        c.moves.push_back(move("misc", stem + "_tripped_getup", "tripped get up", "tripped get up"));
      }
    }
    if (std::string(row.name) == "Grub") {
      // A grub is soon beaten, and always leaves its gold in a bag.
      c.hit_points = 40;
      // It digs with its head down: behind it, it notices only those who
      // come near, so that a hero can come within a spell's aim of one
      // (15) before it turns on him. Ahead it sees as far as any creature.
      c.detection_range = 10.0f;
      c.resistances = std::string("fire weak") + EOL;
      c.tail = std::string("+Drop: \"Gold\" 100") + EOL + "+Drop: \"Health Tonic\" 100" + EOL;
    }
    if (std::string(row.name) == "Giant Salamanka") {
      // A great beast's kind keeps its turn moves: it turns on the spot
      // with them. It takes a while to beat, and leaves its gold.
      c.moves.push_back(move("misc", "giant salamanka_turn_left", "turn left", "turn left"));
      c.moves.push_back(move("misc", "giant salamanka_turn_right", "turn right", "turn right"));
      // As the lab's boss a party fights it through three stages: it has
      // hit points enough for each, and not so many that the party of the
      // story's stage tires of it.
      c.hit_points = Salamanka_hit_points;
      c.level = Salamanka_level;
      c.size = "large";
      // As the lab's boss it walks a gait of each of its three places and
      // strikes with each stage's own blow.
      c.moves.push_back(move("movement", "giant salamanka_walk", "walk2"));
      c.moves.push_back(move("movement", "giant salamanka_walk", "walk3"));
      for (int v : {167, 172, 175})
        c.moves.push_back(move("attack", "giant salamanka_attack01", "attack", Variation_names[v], "", true));
      // It dozes: it notices only those who come close, whichever way.
      c.detection_range = 8.0f;
      c.resistances = std::string("fire strong") + EOL;
      c.tail = std::string("+Drop: \"Gold\" 100") + EOL;
    }
    // A second type on the same mesh, differing only in its textures.
    if (std::string(row.name) == "Generic Fighter") c.tail += "+Alternate character: \"Sir Ammund\"\r\n";
    ok = table_write_file(tables + "characterinfo/" + table_character_file_name(row.name), table_character_text(c));
  }
  if (!ok) std::fprintf(stderr, "cannot write the tables under %s\n", tables.c_str());
  return ok;
}

