/*
 * Plays sounds through a DirectSound-style device. ds_load turns a wave file into a slot holding
 * either a filled static buffer or an open file to stream from; ds_play and ds_play_3d duplicate
 * the static buffer onto a free channel, set it up and start it. Starting yields a signature, and
 * later calls find the channel by searching for that number, so once the channel is released the
 * old signature simply matches nothing. ds_init must succeed before loading or playing. Fades
 * advance only while ds_update_fades is called repeatedly, and finished channels are reclaimed
 * when ds_free_channel next looks for one.
 */
#include "quarn/sound/ds.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "quarn/math/matrix.h"
#include "quarn/os/console.h"
#include "quarn/math/vector.h"
#include "quarn/sound/eax.h"
#include "quarn/sound/stream.h"

LoadedSound Loaded_sounds[MAX_LOADED_SOUNDS];
SoundChannel Sound_channels[MAX_SOUND_CHANNELS];
// Indexed by volume in whole percent, 0 to 100; ds_init fills it before it reports success.
int Ds_volume_table[101];

namespace {

DsDevice* Ds_device = nullptr;
DsBuffer* pPrimaryBuffer = nullptr;
Ds3DListener* Ds_listener = nullptr;
bool Ds_3d = false;
bool Ds_eax = false;
bool Ds_initialized = false;
// Kept apart from Ds_3d: the 3-D calls test this one, so ds_disable_3d does not stop sounds
// already loaded for 3-D from being placed.
bool Ds_listener_ready = false;
// The number the next started channel will get.
int Ds_signature = 0;
// The category volumes the channels' levels were last scaled by.
float Ds_category_volume[4] = {1.0f, 1.0f, 1.0f, 1.0f};
// A tiny 3-D buffer that is never played. It stays alive as long as 3-D does because the property
// set given out by ds_property_set was obtained from it.
DsBuffer* Vm_buffer = nullptr;
Ds3DBuffer* Vm_3d = nullptr;
DsPropertySet* Vm_props = nullptr;
char Ds_diag[512];

// Our device objects never refuse a release, so the retries the output layer
// once needed for busy hardware buffers have nothing left to do.
template <typename T>
void release_object(T*& obj) {
  if (!obj) return;
  obj->release();
  // Clearing the caller's pointer makes a second release of the same object do nothing, which the
  // shutdown and failure paths rely on.
  obj = nullptr;
}

// Only resets the fields; the interfaces must already be released or they are lost. The signature
// becomes -1, which no lookup accepts.
void clear_channel(SoundChannel& c) {
  c.pdsb = nullptr;
  c.pds3db = nullptr;
  c.sound = -1;
  c.stream = -1;
  c.signature = -1;
  c.volume = 0.0f;
  c.category = 0;
  c.fade_step = 0.0f;
  c.fade_timer.invalidate();
  c.flags = 0;
}

// Only resets the fields, so buffers, formats and file must be freed first. The hash 0xFFFFFFFF is
// what marks a slot as free for ds_load and ds_unload.
void clear_sound(LoadedSound& s) {
  s.name[0] = 0;
  s.path[0] = 0;
  s.offset = 0;
  s.name_hash = 0xFFFFFFFFu;
  s.category = 0;
  s.pdsb = nullptr;
  s.pds3db = nullptr;
  s.file_format = nullptr;
  s.buffer_format = nullptr;
  s.acm_stream = nullptr;
  s.file = nullptr;
  s.data_chunk = MmioChunk{};
  s.riff_chunk = MmioChunk{};
  s.frames = 0;
  s.refs = 0;
}

// A volume the layer can use: NaN (a damaged options file, or any caller's
// arithmetic) is silence rather than an index past the volume table.
float usable_volume(float v) {
  // Written as a negated comparison because NaN fails every comparison; testing v <= 0 would let
  // it through.
  if (!(v > 0.0f)) return 0.0f;
  return v > 1.0f ? 1.0f : v;
}

// Says which sound file cannot be played and why, where a player or a
// developer looks: the console and the standard error.
void refuse_sound(const char* name, const char* why) {
  // The text is formatted once into the shared diagnostic buffer, and both outputs then read it
  // from there.
  ds_diagnostic("Sound %s cannot be played: %s\n", name, why);
  console_printf("%s", ds_last_diagnostic());
  std::fprintf(stderr, "%s", ds_last_diagnostic());
}

DsVector to_ds(const vector& v) { return DsVector{v.x, v.y, v.z}; }

// A buffer whose status cannot be read counts as silent.
bool buffer_playing(DsBuffer* b) {
  uint32_t status = 0;
  return !ds_failed(b->get_status(&status)) && (status & DSBSTATUS_PLAYING);
}

// Where a 3-D buffer sounds from, deferred until the listener commits.
void place_3d(Ds3DBuffer* b, const vector* position, const vector* velocity, float min_distance,
              float max_distance) {
  // A null position or velocity leaves that setting as it was, while the distances are sent on
  // every call. Nothing is heard until commit_deferred_settings runs on the listener.
  if (position) b->set_position(to_ds(*position), DS3D_DEFERRED);
  if (velocity) b->set_velocity(to_ds(*velocity), DS3D_DEFERRED);
  b->set_min_distance(min_distance, DS3D_DEFERRED);
  b->set_max_distance(max_distance, DS3D_DEFERRED);
}

// Halving the volume costs 10 dB: entry 50 is 1000 * log2(0.5) = -1000 hundredths of a decibel,
// entry 25 is -2000 and entry 100 is 0. Entry 0 is set by hand because the logarithm of zero has
// no finite value.
void build_volume_table() {
  Ds_volume_table[0] = DSBVOLUME_MIN;
  for (int i = 1; i <= 100; ++i)
    Ds_volume_table[i] = static_cast<int>(1000.0 * std::log2(i / 100.0));
}

// Static buffer of a loaded sound, filled from its open wave.
bool create_static_buffer(LoadedSound& s) {
  // Expects the file open and both formats filled in. On failure it may leave a buffer in the
  // slot, which ds_load clears away with free_sound.
  const WaveFormat& ff = *s.file_format;
  const WaveFormat& bf = *s.buffer_format;
  if (wave_find_data(s.file, &s.data_chunk, &s.riff_chunk) != 0) return false;
  // Frequency control too: without it every rate change (a moving emitter's
  // Doppler shift, a sound played at another pitch) is refused by the buffer
  // and the sound keeps its file's rate.
  uint32_t flags = DSBCAPS_STATIC | DSBCAPS_LOCSOFTWARE | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY;
  // Stereo sounds keep the flat flags even in 3-D mode, so their later request for a 3-D interface
  // fails and they play unpositioned.
  if (Ds_3d && bf.channels == 1)  // 3-D control is for mono buffers only
    flags = DSBCAPS_STATIC | DSBCAPS_CTRL3D | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
            DSBCAPS_MUTE3DATMAXDISTANCE | DSBCAPS_CTRLFREQUENCY;
  std::vector<uint8_t> decoded;
  uint32_t bytes = s.data_chunk.size;
  if (ff.tag == WAVE_FORMAT_ADPCM) {
    // Bounded by what the file can really hold before allocating.
    std::vector<uint8_t> packed(bytes);
    uint32_t got = 0;
    // A read may deliver fewer bytes than the chunk header claims; the decoder is given the count
    // really read, not the claimed one.
    if (bytes == 0 || wave_read(s.file, bytes, packed.data(), &s.data_chunk, &got) != 0 || got == 0)
      return false;
    WaveFormat pcm;
    if (acm_open_stream(&ff, &pcm, &s.acm_stream, 16) != 0) return false;
    int out = acm_dest_size(s.acm_stream, got);
    // The stream is closed and its pointer cleared at each exit, so that free_sound does not close
    // it a second time.
    if (out <= 0) {
      acm_close_stream(s.acm_stream);
      s.acm_stream = nullptr;
      return false;
    }
    decoded.resize(static_cast<size_t>(out));
    uint32_t used_d = 0, used_s = 0;
    int r = acm_convert(s.acm_stream, packed.data(), got, decoded.data(), static_cast<uint32_t>(out),
                        &used_d, &used_s);
    acm_close_stream(s.acm_stream);
    s.acm_stream = nullptr;
    if (r != 0 || used_d == 0) {
      refuse_sound(s.name, "its MS-ADPCM data is damaged");
      return false;
    }
    // The destination size was an estimate made before decoding. Trimming to the bytes produced
    // keeps the buffer length, and so the frame count and duration, from including an unfilled
    // tail.
    decoded.resize(used_d);
    bytes = used_d;
  } else if (ff.tag != WAVE_FORMAT_PCM) {
    return false;
  }
  // Catches an empty PCM chunk; the ADPCM branch has already turned away empty data.
  if (bytes == 0) {
    refuse_sound(s.name, "it holds no sound");
    return false;
  }
  DsBufferDesc d;
  d.flags = flags;
  d.bytes = bytes;
  d.format = &bf;
  DsResult r = Ds_device->create_sound_buffer(d, &s.pdsb);
  if (ds_failed(r)) {
    ds_diagnostic("CreateSoundBuffer failed: %s\n", ds_error_text(r));
    return false;
  }
  void* p1 = nullptr;
  uint32_t n1 = 0;
  if (ds_failed(s.pdsb->lock(0, 0, &p1, &n1, nullptr, nullptr, true))) return false;
  if (ff.tag == WAVE_FORMAT_ADPCM) {
    std::memcpy(p1, decoded.data(), n1);
  } else {
    uint32_t got = 0;
    // PCM goes straight from the file into the locked buffer without a copy in between. A failed
    // read still unlocks before returning, so the buffer is not released while locked.
    if (wave_read(s.file, n1, static_cast<uint8_t*>(p1), &s.data_chunk, &got) != 0) {
      s.pdsb->unlock(p1, n1, nullptr, 0);
      return false;
    }
  }
  s.pdsb->unlock(p1, n1, nullptr, 0);
  // 44100 bytes of 16-bit mono, with a block of 2 bytes, make 22050 frames. A block size of zero
  // gives 0 frames instead of a division by zero.
  s.frames = bf.block_align ? bytes / bf.block_align : 0;
  if (Ds_3d) {
    void* i3 = nullptr;
    DsResult q = s.pdsb->query_interface(DsInterface::Buffer3D, &i3);
    // Not a failure of the load: the sound still plays flat, and the null pds3db is what makes
    // ds_has_3d answer false.
    if (ds_failed(q))
      ds_diagnostic("Could not obtain 3D interface for hardware buffer: %s\n", ds_error_text(q));
    else
      s.pds3db = static_cast<Ds3DBuffer*>(i3);
  }
  return true;
}

// Takes an element of Loaded_sounds, since the slot number is worked out from its address. It
// copes with half-loaded slots, because each resource is checked before it is released.
void free_sound(LoadedSound& s) {
  {
    // Streams reading from this slot are stopped before its formats and file are freed below,
    // otherwise the streaming code could go on using them.
    PlatformLockGuard lk(Stream_lock);
    int slot = static_cast<int>(&s - Loaded_sounds);
    for (int i = 0; i < MAX_WAVE_STREAMS; ++i)
      if ((Wave_streams[i].flags & WSF_ACTIVE) && Wave_streams[i].sound == slot) stream_stop(i);
  }
  wave_free_formats(&s.file_format, &s.buffer_format);
  if (s.acm_stream) acm_close_stream(s.acm_stream);
  if (s.file) wave_close(s.file);
  if (s.pdsb) s.pdsb->stop();
  release_object(s.pds3db);
  release_object(s.pdsb);
  clear_sound(s);
}

}  // namespace

// There is one buffer of 512 bytes: each call overwrites the last text and longer text is cut. The
// pointer from ds_last_diagnostic points into it, so do not pass that pointer back in as an
// argument.
void ds_diagnostic(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(Ds_diag, sizeof(Ds_diag), fmt, ap);
  va_end(ap);
}

const char* ds_last_diagnostic() { return Ds_diag; }
DsDevice* ds_device() { return Ds_device; }
DsPropertySet* ds_property_set() { return Vm_props; }
bool ds_initialized() { return Ds_initialized; }
bool ds_is_3d() { return Ds_3d; }
bool ds_is_eax() { return Ds_eax; }
// Affects sounds loaded from now on, which get flat buffers. Buffers already created keep their
// 3-D interface.
void ds_disable_3d() { Ds_3d = false; }
void ds_disable_eax() { Ds_eax = false; }

uint32_t ds_name_hash(const char* name) {
  // Null hashes to the value that marks a free slot. An empty name hashes to 0.
  if (!name) return 0xFFFFFFFFu;
  uint32_t h = 0;
  for (const char* p = name; *p; ++p) {
    // Rotates left by 6 bits, then mixes in the character: "ab" gives 0x61, then 0x1840 ^ 0x62 =
    // 0x1822. Characters are sign-extended, so one of 0x80 or above flips the upper 24 bits as
    // well; changing that would change the hashes of such names.
    h = (h << 6) | (h >> 26);
    h ^= static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(*p)));
  }
  return h;
}

int ds_volume_to_mb(float volume) {
  // A hair over, so that a level scaled down and back up by its category
  // lands on the step it left, not one below.
  float scaled = volume * 100.0f + 1e-4f;
  // A volume of 0.5 becomes 50.0001, index 50, which is -1000. Volumes above 1 use entry 100, and
  // zero, negative values and NaN use entry 0. Anything that scales to less than one percent is
  // also cut down to entry 0.
  int i = scaled >= 100.0f ? 100 : !(scaled > 0.0f) ? 0 : static_cast<int>(scaled);
  return Ds_volume_table[i];
}

void ds_apply_volume(int ch, float volume) {
  // Callers pass the result of ds_channel_from_handle unchecked, so -1 for an unknown signature
  // has to be ignored here.
  if (ch < 0 || ch >= MAX_SOUND_CHANNELS || !Sound_channels[ch].pdsb) return;
  SoundChannel& c = Sound_channels[ch];
  c.volume = usable_volume(volume);
  c.pdsb->set_volume(ds_volume_to_mb(c.volume));
}

int ds_init(void* window, int rate, int bits, int channels, bool want_3d, bool want_eax,
            bool plain_device) {
  // A second call succeeds without looking at its arguments; a different format or mode needs
  // ds_close first.
  if (Ds_initialized) return 0;
  if (!ds_platform_library_available("dsound.dll")) return -1;
  // The reverberation needs 3-D buffers, so asking for it turns 3-D on as well.
  Ds_3d = want_3d || want_eax;
  Ds_eax = want_eax;
  DsResult r = plain_device ? ds_platform_create(&Ds_device) : ds_platform_create_eax(&Ds_device);
  if (ds_failed(r)) {
    ds_diagnostic("DirectSoundCreate() failed with return value: %s\n", ds_error_text(r));
    std::fprintf(stderr, "Sound is off: no sound device could be opened.\n");
    Ds_device = nullptr;
    return -1;
  }
  r = Ds_device->set_cooperative_level(window, DSSCL_EXCLUSIVE);
  if (ds_failed(r)) {
    release_object(Ds_device);
    ds_diagnostic("SetCooperativeLevel() failed with return value: %s\n", ds_error_text(r));
    return -1;
  }
  DsBufferDesc pd;
  pd.flags = Ds_3d ? DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D : DSBCAPS_PRIMARYBUFFER;
  r = Ds_device->create_sound_buffer(pd, &pPrimaryBuffer);
  // A device that refuses a 3-D primary buffer is tried again without one, so that the game loses
  // positioning rather than all sound.
  if (ds_failed(r) && Ds_3d) {
    Ds_3d = Ds_eax = false;
    pd.flags = DSBCAPS_PRIMARYBUFFER;
    r = Ds_device->create_sound_buffer(pd, &pPrimaryBuffer);
  }
  if (ds_failed(r)) {
    release_object(Ds_device);
    return -1;
  }
  WaveFormat pf;
  pf.channels = static_cast<uint16_t>(channels);
  pf.rate = static_cast<uint32_t>(rate);
  pf.bits = static_cast<uint16_t>(bits);
  // For 16-bit stereo at 22050 Hz the block is 16 / 8 * 2 = 4 bytes, which makes 88200 bytes per
  // second.
  pf.block_align = static_cast<uint16_t>(bits / 8 * channels);
  pf.bytes_per_second = pf.block_align * pf.rate;
  pPrimaryBuffer->set_format(pf);
  // Needed before the first load: zeroed static memory has a name hash of 0, which ds_load would
  // take for a used slot, and it would find none free.
  for (LoadedSound& s : Loaded_sounds) clear_sound(s);
  for (SoundChannel& c : Sound_channels) clear_channel(c);
  Ds_signature = 0;
  for (float& v : Ds_category_volume) v = 1.0f;
  stream_init();
  // 3-D is kept only if a whole chain works: a small 3-D buffer, its 3-D and property set
  // interfaces, setting the voice manager mode, and the listener. The conditions run left to
  // right, and p is reused, so each result must be stored before the next query.
  if (Ds_3d) {
    bool ok = false;
    WaveFormat vf;
    vf.channels = 1;
    vf.rate = 22050;
    vf.bits = 16;
    vf.block_align = 2;
    vf.bytes_per_second = 44100;
    DsBufferDesc vd;
    vd.flags = DSBCAPS_STATIC | DSBCAPS_CTRL3D;
    vd.bytes = 32;
    vd.format = &vf;
    void* p = nullptr;
    uint32_t support = 0;
    int one = 1;
    if (!ds_failed(Ds_device->create_sound_buffer(vd, &Vm_buffer)) &&
        !ds_failed(Vm_buffer->query_interface(DsInterface::Buffer3D, &p)) && (Vm_3d = static_cast<Ds3DBuffer*>(p)) &&
        !ds_failed(Vm_buffer->query_interface(DsInterface::PropertySet, &p)) &&
        (Vm_props = static_cast<DsPropertySet*>(p)) &&
        !ds_failed(Vm_props->query_support(DsPropertySetId::VoiceManager, DSPROP_VOICE_MANAGER_MODE, &support)) &&
        (support & KSPROPERTY_SUPPORT_SET) &&
        !ds_failed(Vm_props->set(DsPropertySetId::VoiceManager, DSPROP_VOICE_MANAGER_MODE, &one, 4))) {
      DsResult q = pPrimaryBuffer->query_interface(DsInterface::Listener3D, &p);
      if (ds_failed(q)) {
        ds_diagnostic("Fatal error calling pPrimaryBuffer->QueryInterface(): %s\n", ds_error_text(q));
      } else {
        Ds_listener = static_cast<Ds3DListener*>(p);
        Ds_listener_ready = true;
        ok = true;
      }
    }
    // Any broken link drops back to flat sound, and ds_init still succeeds. The pointers not
    // reached are null, which release_object accepts.
    if (!ok) {
      Ds_3d = Ds_eax = false;
      release_object(Vm_props);
      release_object(Vm_3d);
      release_object(Vm_buffer);
    }
  }
  // Comes after the 3-D probe because the probe may have switched Ds_eax off.
  if (Ds_eax) eax_init();
  build_volume_table();
  Ds_initialized = true;
  return 0;
}

void ds_close() {
  if (!Ds_initialized) return;
  // Tears down from users to providers: channels first, then the sounds they were duplicated from,
  // then streaming and reverberation, and the device after all its buffers. Fading channels are
  // released too.
  for (int i = 0; i < MAX_SOUND_CHANNELS; ++i) ds_release_channel(i, true);
  for (LoadedSound& s : Loaded_sounds)
    if (s.name_hash != 0xFFFFFFFFu || s.pdsb || s.file) free_sound(s);
  stream_close();
  eax_close();
  release_object(Ds_listener);
  Ds_listener_ready = false;
  release_object(Vm_props);
  release_object(Vm_3d);
  release_object(Vm_buffer);
  release_object(pPrimaryBuffer);
  release_object(Ds_device);
  acm_close();
  Ds_3d = Ds_eax = false;
  Ds_initialized = false;
}

// Returns the slot, or -1. A name already loaded in the same kind (static or streamed) only gains
// a reference, and the slot keeps its first path, offset and category whatever this call passes.
int ds_load(const char* name, const char* path, uint32_t offset, int category, bool stream) {
  if (!Ds_initialized || !name || !path) return -1;
  // Names and paths that do not fit with their terminator (256 characters or more) are refused,
  // since a cut name would never match again and a cut path would open the wrong file.
  if (std::strlen(name) >= sizeof(LoadedSound::name) || std::strlen(path) >= sizeof(LoadedSound::path))
    return -1;
  uint32_t h = ds_name_hash(name);
  int free_slot = -1;
  for (int i = 0; i < MAX_LOADED_SOUNDS; ++i) {
    LoadedSound& s = Loaded_sounds[i];
    if (s.name_hash == 0xFFFFFFFFu) {
      // The first free slot is only remembered; the search goes on because the sound may already
      // sit in a later slot.
      if (free_slot < 0) free_slot = i;
      continue;
    }
    // A file opened for streaming has no buffer to play whole, and a whole
    // one no open file to stream from: each kind has a slot of its own.
    if ((s.pdsb == nullptr) != stream) continue;
    // Names differing only in case are one sound, though their hashes differ.
    if ((s.name_hash == h && strcmp(s.name, name) == 0) || strcasecmp(s.name, name) == 0) {
      ++s.refs;
      return i;
    }
  }
  if (free_slot < 0) return -1;
  LoadedSound& s = Loaded_sounds[free_slot];
  std::snprintf(s.name, sizeof(s.name), "%s", name);
  std::snprintf(s.path, sizeof(s.path), "%s", path);
  s.offset = offset;
  s.category = category;
  if (wave_open(path, offset, &s.file, &s.file_format, &s.buffer_format, &s.riff_chunk) != 0) {
    refuse_sound(name, wave_refusal());
    clear_sound(s);
    return -1;
  }
  if (!stream) {
    bool ok = create_static_buffer(s);
    // The buffer now holds all the data, so the file is not kept open. Clearing the pointer stops
    // free_sound from closing it again on failure.
    wave_close(s.file);
    s.file = nullptr;
    if (!ok) {
      free_sound(s);
      return -1;
    }
  } else if (s.file_format->tag == WAVE_FORMAT_ADPCM && acm_init() != 0) {
    // Checked at load so that a missing decoder is reported now rather than when the stream
    // starts.
    refuse_sound(name, "no MS-ADPCM decoder is available");
    free_sound(s);
    return -1;
  } else if (wave_find_data(s.file, &s.data_chunk, &s.riff_chunk) != 0) {
    refuse_sound(name, "it has no sound data");
    free_sound(s);
    return -1;
  } else {
    s.frames = wave_frames(*s.file_format, s.data_chunk.size);
  }
  // The hash is written last: until then the slot still counts as free, so every failure above
  // leaves it reusable.
  s.name_hash = h;
  s.refs = 1;
  return free_slot;
}

void ds_unload(int slot) {
  if (slot < 0 || slot >= MAX_LOADED_SOUNDS) return;
  LoadedSound& s = Loaded_sounds[slot];
  if (s.name_hash == 0xFFFFFFFFu) return;
  // Each successful ds_load needs its own ds_unload; after two loads the first unload only lowers
  // the count to 1.
  if (--s.refs > 0) return;
  free_sound(s);
}

// Returns the lowest usable channel, or -1. This is also where finished sounds are cleaned up: a
// channel whose sound has ended is released here and handed out empty.
int ds_free_channel() {
  for (int i = 0; i < MAX_SOUND_CHANNELS; ++i) {
    SoundChannel& c = Sound_channels[i];
    if (!c.pdsb) return i;
    // A paused sound is only waiting for its resume.
    if (c.flags & SCF_PAUSED) continue;
    if (c.flags & SCF_STREAMED) {
      // A stream that ran out and stopped itself no longer needs its channel.
      bool feeds;
      {
        PlatformLockGuard lk(Stream_lock);
        // A streamed ring loops, so its buffer status cannot tell that the sound has ended; the
        // stream is asked instead. The lock is let go before ds_release_channel, which takes it
        // itself.
        feeds = stream_feeds(c.stream, i);
      }
      if (feeds) continue;
      ds_release_channel(i, true);
      return i;
    }
    if (c.flags & SCF_LOOPING) continue;
    uint32_t status = 0;
    if (ds_failed(c.pdsb->get_status(&status))) return -1;
    if (status & DSBSTATUS_PLAYING) continue;
    ds_release_channel(i, true);
    return i;
  }
  return -1;
}

void ds_release_channel(int ch, bool even_fading) {
  // Accepts -1, which makes ds_stop with an outdated signature harmless.
  if (ch < 0 || ch >= MAX_SOUND_CHANNELS) return;
  SoundChannel& c = Sound_channels[ch];
  if (!c.pdsb) {
    clear_channel(c);
    return;
  }
  // A plain stop leaves a fading channel to finish its fade; only callers passing even_fading cut
  // it off.
  if ((c.flags & SCF_FADING) && !even_fading) return;
  if (c.flags & SCF_STREAMED) {
    PlatformLockGuard lk(Stream_lock);
    // The stream is stopped before the buffer it feeds is released, and only if it still feeds
    // this channel.
    if (stream_feeds(c.stream, ch)) stream_stop(c.stream);
  }
  c.pdsb->stop();
  release_object(c.pds3db);
  release_object(c.pdsb);
  clear_channel(c);
}

void ds_set_signature_counter(int value) { Ds_signature = value; }

// Counting from 0 upwards keeps negative numbers free to mean failure in the play functions.
int ds_next_signature() {
  int sig = Ds_signature;
  // Past the largest number the count starts again at 0.
  Ds_signature = Ds_signature == 0x7fffffff ? 0 : Ds_signature + 1;
  return sig;
}

namespace {

// Steps shared by the 2-D and 3-D plays: a free channel holding a duplicate.
int start_duplicate(int slot, SoundChannel** out) {
  if (!Ds_initialized || slot < 0 || slot >= MAX_LOADED_SOUNDS) return -1;
  LoadedSound& s = Loaded_sounds[slot];
  // Slots loaded for streaming have no static buffer and are refused here.
  if (!s.pdsb) return -1;
  int ch = ds_free_channel();
  if (ch < 0) return -1;
  SoundChannel& c = Sound_channels[ch];
  // Duplicates share the sample data but have their own position and level, so one loaded sound
  // can play on several channels at once.
  DsResult r = Ds_device->duplicate_sound_buffer(s.pdsb, &c.pdsb);
  if (ds_failed(r)) {
    ds_diagnostic("DuplicateSoundBuffer failed because: %s\n", ds_error_text(r));
    clear_channel(c);
    return -1;
  }
  *out = &c;
  return ch;
}

}  // namespace

int ds_start_channel(int ch, bool looping) {
  SoundChannel& c = Sound_channels[ch];
  // The signature is given only after the play succeeded, so a refused channel uses up no number
  // and can never be found by a lookup.
  if (ds_failed(c.pdsb->play(looping ? DSBPLAY_LOOPING : 0))) {
    ds_release_channel(ch, true);
    return -1;
  }
  c.signature = ds_next_signature();
  return c.signature;
}

int ds_play(int slot, float volume, float pan, bool looping) {
  SoundChannel* c = nullptr;
  int ch = start_duplicate(slot, &c);
  if (ch < 0) return -1;
  void* p = nullptr;
  if (!ds_failed(c->pdsb->query_interface(DsInterface::Buffer3D, &p))) {
    c->pds3db = static_cast<Ds3DBuffer*>(p);
    // A buffer made with 3-D control would otherwise be positioned in space; switching the mode
    // off lets volume and pan alone decide how it sounds.
    c->pds3db->set_mode(DS3DMODE_DISABLE, DS3D_IMMEDIATE);
    if (Ds_eax) eax_buffer_no_reverb(c->pdsb);
  }
  if (looping) c->flags |= SCF_LOOPING;
  // The volume is taken as final: the category's volume is not multiplied in here, and
  // ds_set_category_volume assumes the caller already did so.
  ds_apply_volume(ch, volume);
  c->category = Loaded_sounds[slot].category;
  // A pan of 0.5 becomes 500 hundredths of a decibel, which lowers the left side by 5 dB; negative
  // values lower the right.
  c->pdsb->set_pan(static_cast<int>(pan * 1000.0f));
  c->sound = slot;
  return ds_start_channel(ch, looping);
}

int ds_play_3d(int slot, const vector* position, const vector* velocity, float min_distance,
               float max_distance, float volume, bool looping) {
  if (!Ds_listener_ready) return -1;
  SoundChannel* c = nullptr;
  int ch = start_duplicate(slot, &c);
  if (ch < 0) return -1;
  void* p = nullptr;
  if (ds_failed(c->pdsb->query_interface(DsInterface::Buffer3D, &p))) {
    ds_release_channel(ch, true);
    return -1;
  }
  c->pds3db = static_cast<Ds3DBuffer*>(p);
  c->pds3db->set_mode(DS3DMODE_NORMAL, DS3D_IMMEDIATE);
  if (looping) c->flags |= SCF_LOOPING;
  ds_apply_volume(ch, volume);
  c->category = Loaded_sounds[slot].category;
  c->sound = slot;
  // Position and distances are committed before the play starts, so the sound does not begin at
  // the buffer's default place.
  place_3d(c->pds3db, position, velocity, min_distance, max_distance);
  Ds_listener->commit_deferred_settings();
  return ds_start_channel(ch, looping);
}

bool ds_has_3d(int slot) {
  return Ds_listener_ready && slot >= 0 && slot < MAX_LOADED_SOUNDS && Loaded_sounds[slot].pds3db;
}

int ds_set_3d(int signature, const vector* position, const vector* velocity, float min_distance,
              float max_distance) {
  int ch = ds_channel_from_handle(signature);
  if (ch < 0 || !Ds_listener_ready) return -1;
  SoundChannel& c = Sound_channels[ch];
  if (!c.pds3db) return -1;
  place_3d(c.pds3db, position, velocity, min_distance, max_distance);
  return ds_failed(Ds_listener->commit_deferred_settings()) ? -1 : 0;
}

int ds_set_listener(const vector* position, const vector* velocity, const matrix* orientation) {
  if (!Ds_listener_ready) return -1;
  // All changes are deferred and take effect in the single commit below, so the mixer never hears
  // a new position with an old orientation. The three pointers must not be null.
  Ds_listener->set_position(to_ds(*position), DS3D_DEFERRED);
  Ds_listener->set_velocity(to_ds(*velocity), DS3D_DEFERRED);
  Ds_listener->set_orientation(to_ds(orientation->forward), to_ds(orientation->up), DS3D_DEFERRED);
  Ds_listener->set_rolloff_factor(2.0f, DS3D_DEFERRED);
  Ds_listener->set_doppler_factor(1.0f, DS3D_DEFERRED);
  return ds_failed(Ds_listener->commit_deferred_settings()) ? -1 : 0;
}

int ds_channel_from_handle(int signature) {
  // Needed because empty channels carry -1.
  if (signature < 0) return -1;
  for (int i = 0; i < MAX_SOUND_CHANNELS; ++i)
    if (Sound_channels[i].pdsb && Sound_channels[i].signature == signature) return i;
  return -1;
}

void ds_stop(int signature) { ds_release_channel(ds_channel_from_handle(signature), false); }

void ds_stop_all() {
  for (int i = 0; i < MAX_SOUND_CHANNELS; ++i) ds_release_channel(i, false);
}

void ds_fade_out(int signature, int ms) {
  int ch = ds_channel_from_handle(signature);
  if (ch < 0) return;
  SoundChannel& c = Sound_channels[ch];
  // Shorter than one step, so the sound is cut at once. This also keeps ms / 75 below from being
  // zero.
  if (ms < 75) {
    ds_release_channel(ch, true);
    return;
  }
  c.flags |= SCF_FADING;
  c.fade_timer.set(0);
  // The division is in whole steps: 300 ms from volume 0.8 gives 4 steps of 0.2, and 200 ms gives
  // 2 steps.
  c.fade_step = c.volume / static_cast<float>(ms / 75);
}

void ds_update_fades() {
  stream_report_damage();
  for (int i = 0; i < MAX_SOUND_CHANNELS; ++i) {
    SoundChannel& c = Sound_channels[i];
    if (!c.pdsb || !(c.flags & SCF_FADING)) continue;
    // A paused channel keeps its flag and level here, so its fade goes on after the resume.
    if (!buffer_playing(c.pdsb)) continue;
    if (!c.fade_timer.elapsed()) continue;
    // At most one step is taken per call, however late it comes; calls further apart than 75 ms
    // stretch the fade.
    c.fade_timer.set(75);
    c.volume -= c.fade_step;
    if (c.volume <= 0.0f) {
      c.flags &= ~SCF_FADING;
      ds_release_channel(i, true);
    } else {
      c.pdsb->set_volume(ds_volume_to_mb(c.volume));
    }
  }
}

void ds_pause_all(bool include_streams) {
  for (SoundChannel& c : Sound_channels) {
    if (!c.pdsb) continue;
    if ((c.flags & SCF_STREAMED) && !include_streams) continue;
    // Only channels actually sounding are marked as paused, so ds_resume_all does not restart a
    // one-shot that had already ended.
    if (!buffer_playing(c.pdsb)) continue;
    c.pdsb->stop();
    c.flags |= SCF_PAUSED;
  }
}

namespace {
void resume_channel(SoundChannel& c) {
  if (!c.pdsb || !(c.flags & SCF_PAUSED)) return;
  // Streamed channels must loop even without SCF_LOOPING, because their buffer is a ring that is
  // refilled while it plays.
  c.pdsb->play((c.flags & (SCF_LOOPING | SCF_STREAMED)) ? DSBPLAY_LOOPING : 0);
  c.flags &= ~SCF_PAUSED;
}
}  // namespace

void ds_resume(int signature) {
  int ch = ds_channel_from_handle(signature);
  if (ch >= 0) resume_channel(Sound_channels[ch]);
}

void ds_resume_all() {
  for (SoundChannel& c : Sound_channels) resume_channel(c);
}

void ds_set_volume(int signature, float volume) {
  ds_apply_volume(ds_channel_from_handle(signature), volume);
}

void ds_set_pan(int signature, float pan) {
  int ch = ds_channel_from_handle(signature);
  if (ch >= 0) Sound_channels[ch].pdsb->set_pan(static_cast<int>(pan * 1000.0f));
}

void ds_set_frequency(int signature, int hz) {
  int ch = ds_channel_from_handle(signature);
  if (ch < 0) return;
  uint32_t status = 0;
  DsResult r = Sound_channels[ch].pdsb->get_status(&status);
  if (ds_failed(r)) {
    ds_diagnostic("GetStatus failed with return value %s\n", ds_error_text(r));
    return;
  }
  // The rate changes only while the buffer is playing; on a paused channel the request is dropped
  // without a message.
  if (status & DSBSTATUS_PLAYING) {
    r = Sound_channels[ch].pdsb->set_frequency(static_cast<uint32_t>(hz));
    if (ds_failed(r)) ds_diagnostic("SetFrequency failed with return value %s\n", ds_error_text(r));
  }
}

int ds_get_frequency(int signature, int* hz) {
  int ch = ds_channel_from_handle(signature);
  if (ch < 0) return -1;
  uint32_t f = 0;
  if (ds_failed(Sound_channels[ch].pdsb->get_frequency(&f))) return -1;
  *hz = static_cast<int>(f);
  return 0;
}

bool ds_is_playing(int signature) {
  int ch = ds_channel_from_handle(signature);
  return ch >= 0 && buffer_playing(Sound_channels[ch].pdsb);
}

int ds_count_playing() {
  int n = 0;
  for (SoundChannel& c : Sound_channels) {
    if (c.pdsb && buffer_playing(c.pdsb)) ++n;
  }
  return n;
}

void ds_get_format(int slot, int* rate, int* bits, int* channels) {
  // For an invalid or empty slot the outputs are left untouched, so callers should set them
  // beforehand.
  if (slot < 0 || slot >= MAX_LOADED_SOUNDS || !Loaded_sounds[slot].buffer_format) return;
  const WaveFormat& f = *Loaded_sounds[slot].buffer_format;
  if (rate) *rate = static_cast<int>(f.rate);
  if (bits) *bits = f.bits;
  if (channels) *channels = f.channels;
}

// The frames of sound the data holds over the rate: the RIFF chunk counts
// headers too, and neither it nor compressed bytes are frames.
float ds_get_duration(int slot) {
  if (slot < 0 || slot >= MAX_LOADED_SOUNDS || !Loaded_sounds[slot].buffer_format) return 0.0f;
  const LoadedSound& s = Loaded_sounds[slot];
  const WaveFormat& f = *s.buffer_format;
  if (f.rate == 0) return 0.0f;
  return static_cast<float>(static_cast<double>(s.frames) / f.rate);
}

// Category -1 means all four. With the old volume 0.8 and the new one 0.4, a channel at 0.4 goes
// to 0.4 * 0.4 / 0.8 = 0.2. The stored volumes are updated after the loop, since the loop still
// needs the old ones.
void ds_set_category_volume(int category, float volume) {
  volume = usable_volume(volume);
  // Each channel keeps its own level within the category: it is scaled by
  // the change, not set to the category's volume.
  for (int i = 0; i < MAX_SOUND_CHANNELS; ++i) {
    SoundChannel& c = Sound_channels[i];
    if (!c.pdsb) continue;
    if (category != -1 && c.category != category) continue;
    bool known = c.category >= 0 && c.category < 4;
    // A channel outside categories 0 to 3 has no remembered volume, so a change of all categories
    // scales it by the new volume directly.
    float old = known ? Ds_category_volume[c.category] : 1.0f;
    if (!known && category != -1) continue;
    // After a category volume of 0 there is no ratio to scale by, so channels already silenced
    // stay silent until their own volume is set.
    if (old > 0.0f) ds_apply_volume(i, c.volume * volume / old);
  }
  for (int k = 0; k < 4; ++k)
    if (category == -1 || category == k) Ds_category_volume[k] = volume;
}

const char* ds_error_text(DsResult code) {
  // An unlisted code gives a text rather than null, since the result goes straight into %s.
  switch (code) {
    case DS_OK: return "DS_OK";
    case DSERR_ALLOCATED: return "DSERR_ALLOCATED";
    case DSERR_ALREADYINITIALIZED: return "DSERR_ALREADYINITIALIZED";
    case DSERR_BADFORMAT: return "DSERR_BADFORMAT";
    case DSERR_BUFFERLOST: return "DSERR_BUFFERLOST";
    case DSERR_CONTROLUNAVAIL: return "DSERR_CONTROLUNAVAIL";
    case DSERR_GENERIC: return "DSERR_GENERIC";
    case DSERR_INVALIDCALL: return "DSERR_INVALIDCALL";
    case DSERR_INVALIDPARAM: return "DSERR_INVALIDPARAM";
    case DSERR_NOAGGREGATION: return "DSERR_NOAGGREGATION";
    case DSERR_NODRIVER: return "DSERR_NODRIVER";
    case DSERR_OUTOFMEMORY: return "DSERR_OUTOFMEMORY";
    case DSERR_OTHERAPPHASPRIO: return "DSERR_OTHERAPPHASPRIO";
    case DSERR_PRIOLEVELNEEDED: return "DSERR_PRIOLEVELNEEDED";
    case DSERR_UNINITIALIZED: return "DSERR_UNINITIALIZED";
    case DSERR_UNSUPPORTED: return "DSERR_UNSUPPORTED";
    default: return "unknown";
  }
}
