// SPDX-License-Identifier: MIT
#include "AlsaDirect.h"

#include "DirectDevice.h"

#include <alsa/asoundlib.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// The rates a refusal names: the usual ones a device may take instead.
constexpr int kUsualRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
constexpr snd_pcm_format_t kKnownFormats[] = {SND_PCM_FORMAT_U8, SND_PCM_FORMAT_S16_LE, SND_PCM_FORMAT_S24_3LE,
                                              SND_PCM_FORMAT_S24_LE, SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE};

// Frees the parameter block on every way out of open(), which has many early returns; copying is
// off because two owners would free the same block.
struct HwParams {
  snd_pcm_hw_params_t* p = nullptr;
  HwParams() { snd_pcm_hw_params_malloc(&p); }
  ~HwParams() { snd_pcm_hw_params_free(p); }
  HwParams(const HwParams&) = delete;
  HwParams& operator=(const HwParams&) = delete;
};

// A file that can't be opened gives an empty string, which callers take as "not known".
std::string firstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The process that holds a hw: device, from the kernel's status of its
// substream; empty where that isn't there (a PCM of plugins).
std::string holderOfCard(const std::string& name) {
  int card = -1, device = 0;
  // One number is enough: "hw:1" leaves the device at 0, while "hw:1,3" leads to
  // /proc/asound/card1/pcm3p/sub0/status. A name without a card number, such as "default", matches
  // nothing and returns empty.
  if (std::sscanf(name.c_str(), "hw:%d,%d", &card, &device) < 1) return {};
  std::ifstream in("/proc/asound/card" + std::to_string(card) + "/pcm" + std::to_string(device) + "p/sub0/status");
  for (std::string line; std::getline(in, line);) {
    // The line reads like "owner_pid   : 1234". The part after the colon is " 1234"; atoi skips
    // the blank, and the process's name comes from /proc/1234/comm.
    if (line.rfind("owner_pid", 0) == 0) {
      const std::string pid = line.substr(line.find(':') + 1);
      return firstLine("/proc/" + std::to_string(std::atoi(pid.c_str())) + "/comm");
    }
  }
  return {};
}

// Otherwise: a sound server of this user that runs now, which is what holds
// a device far more often than anything else.
std::string runningServer() {
  DIR* proc = opendir("/proc");
  if (!proc) return {};
  std::string found;
  const uid_t me = getuid();
  while (dirent* e = readdir(proc)) {
    // Processes are the entries of /proc whose names start with a digit.
    if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
    const std::string dir = std::string("/proc/") + e->d_name;
    struct ::stat st = {};
    // The owner of a process's folder is the user it runs as. A process that ended since readdir()
    // fails here and is passed over.
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != me) continue;
    const std::string comm = firstLine(dir + "/comm");
    if (!soundServerName(comm).empty()) {
      found = comm;
      // Leaves the loop rather than the function, so that closedir() below still runs.
      break;
    }
  }
  closedir(proc);
  return found;
}

// The PCMs a configuration file defines at its top level.
void definedPcms(const std::string& path, std::vector<AlsaDirect::Device>& out) {
  snd_input_t* in = nullptr;
  // A file that is missing or can't be read adds nothing to the list.
  if (snd_input_stdio_open(&in, path.c_str(), "r") < 0) return;
  snd_config_t* top = nullptr;
  // Loading into a fresh tree keeps the list to this file's own definitions, without those of
  // alsa-lib's global configuration.
  if (snd_config_top(&top) >= 0 && snd_config_load(top, in) >= 0) {
    snd_config_t* pcms = nullptr;
    if (snd_config_search(top, "pcm", &pcms) >= 0) {
      snd_config_iterator_t i, next;
      snd_config_for_each(i, next, pcms) {
        const char* id = nullptr;
        if (snd_config_get_id(snd_config_iterator_entry(i), &id) >= 0 && id) out.push_back({id, "defined in " + path, {}});
      }
    }
  }
  if (top) snd_config_delete(top);
  snd_input_close(in);
}

}  // namespace

std::vector<AlsaDirect::Device> AlsaDirect::devices() {
  std::vector<Device> out;
  // snd_card_next() starts from -1 and sets the card back to -1 after the last one, which ends the
  // loop.
  for (int card = -1; snd_card_next(&card) >= 0 && card >= 0;) {
    snd_ctl_t* ctl = nullptr;
    // A card whose control can't be opened is left out, and the search goes on with the next.
    if (snd_ctl_open(&ctl, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info = nullptr;
    snd_ctl_card_info_alloca(&info);
    const std::string cardName = snd_ctl_card_info(ctl, info) >= 0 ? snd_ctl_card_info_get_name(info) : "";
    for (int dev = -1; snd_ctl_pcm_next_device(ctl, &dev) >= 0 && dev >= 0;) {
      snd_pcm_info_t* pcm = nullptr;
      snd_pcm_info_alloca(&pcm);
      snd_pcm_info_set_device(pcm, static_cast<unsigned>(dev));
      snd_pcm_info_set_stream(pcm, SND_PCM_STREAM_PLAYBACK);
      if (snd_ctl_pcm_info(ctl, pcm) < 0) continue;  // no playback on this one
      out.push_back({"hw:" + std::to_string(card) + "," + std::to_string(dev),
                     cardName + ": " + snd_pcm_info_get_name(pcm), {}});
    }
    snd_ctl_close(ctl);
  }
  // A PCM defined in both files is listed twice, the user's entry first.
  if (const char* home = std::getenv("HOME")) definedPcms(std::string(home) + "/.asoundrc", out);
  definedPcms("/etc/asound.conf", out);
  return out;
}

void AlsaDirect::Closer::operator()(_snd_pcm* pcm) const { snd_pcm_close(pcm); }

AlsaDirect::~AlsaDirect() { close(); }

AlsaDirect::Opened AlsaDirect::open(const std::string& name, int rate, int fileBits, uint32_t periodFrames) {
  // Lets go of the device this object may still hold; otherwise opening the same hw: name again
  // could find it busy because of ourselves.
  close();
  Opened o;
  snd_pcm_t* raw = nullptr;
  // Not waiting for a device someone else holds: busy is an answer.
  int err = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
  if (err == -EBUSY) {
    o.busy = true;
    const std::string holder = holderOfCard(name);
    // The kernel's answer comes first; the search through the running processes is made when it
    // names nobody.
    o.reason = busyText(name, holder, holder.empty() ? runningServer() : std::string());
    return o;
  }
  if (err < 0) {
    o.reason = name + " can't be opened: " + snd_strerror(err);
    return o;
  }
  // From here each early return closes the device. The handle moves to pcm_ at the very end, so
  // after a refusal pcm_ stays empty and start() does nothing.
  std::unique_ptr<snd_pcm_t, Closer> pcm(raw);
  // Back to blocking mode, which run() needs: a full buffer has to hold up its writes.
  snd_pcm_nonblock(raw, 0);
  HwParams hw;
  snd_pcm_hw_params_any(raw, hw.p);
  // alsa-lib's own resampler stays out; so does any plug: we ask exactly.
  snd_pcm_hw_params_set_rate_resample(raw, hw.p, 0);
  // Each setting narrows what the later tests see, so the order matters: formats are tested for
  // two interleaved channels, and rates for the chosen format too.
  if (snd_pcm_hw_params_set_access(raw, hw.p, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
      snd_pcm_hw_params_set_channels(raw, hw.p, 2) < 0) {
    o.reason = name + " takes no two-channel interleaved stream: nothing is played";
    return o;
  }
  for (snd_pcm_format_t f : kKnownFormats) {
    if (snd_pcm_hw_params_test_format(raw, hw.p, f) == 0) o.offered.push_back(snd_pcm_format_name(f));
  }
  const std::string chosen = chooseDirectFormat(fileBits, o.offered);
  if (chosen.empty()) {
    o.reason = formatRefusal(name, o.offered);
    return o;
  }
  const snd_pcm_format_t format = snd_pcm_format_value(chosen.c_str());
  snd_pcm_hw_params_set_format(raw, hw.p, format);
  // The last argument, 0, asks for exactly this rate. If 44100 is refused where 48000 fits, the
  // refusal is given 48000 among the rates the device takes.
  if (snd_pcm_hw_params_test_rate(raw, hw.p, static_cast<unsigned>(rate), 0) < 0) {
    std::vector<int> rates;
    for (int r : kUsualRates) {
      if (snd_pcm_hw_params_test_rate(raw, hw.p, static_cast<unsigned>(r), 0) == 0) rates.push_back(r);
    }
    o.reason = rateRefusal(name, rates, rate);
    return o;
  }
  snd_pcm_hw_params_set_rate(raw, hw.p, static_cast<unsigned>(rate), 0);
  snd_pcm_uframes_t period = periodFrames;
  // The device may settle on another period than the one asked for; the buffer then asks for four
  // of the settled ones, so 1024 frames lead to a request for 4096.
  snd_pcm_hw_params_set_period_size_near(raw, hw.p, &period, nullptr);
  snd_pcm_uframes_t buffer = period * 4;
  snd_pcm_hw_params_set_buffer_size_near(raw, hw.p, &buffer);
  if ((err = snd_pcm_hw_params(raw, hw.p)) < 0) {
    o.reason = name + " refused its settings: " + snd_strerror(err) + "; nothing is played";
    return o;
  }
  // What the device itself says it runs at: the verdict's source.
  HwParams now;
  snd_pcm_format_t got = SND_PCM_FORMAT_UNKNOWN;
  unsigned gotRate = 0;
  snd_pcm_uframes_t gotPeriod = 0;
  if (snd_pcm_hw_params_current(raw, now.p) < 0 || snd_pcm_hw_params_get_format(now.p, &got) < 0 ||
      snd_pcm_hw_params_get_rate(now.p, &gotRate, nullptr) < 0 ||
      snd_pcm_hw_params_get_period_size(now.p, &gotPeriod, nullptr) < 0) {
    o.reason = name + " does not tell its settings: nothing is played";
    return o;
  }
  o.ok = true;
  o.format = snd_pcm_format_name(got);
  o.rate = static_cast<int>(gotRate);
  // run() works with the format and period read back from the device, not those requested, so both
  // buffers must be sized from them.
  format_ = got;
  period_ = static_cast<uint32_t>(gotPeriod);
  frames_.assign(size_t{period_} * 2, 0);
  // The physical width counts padding: S24_3LE takes 3 bytes a value and S24_LE takes 4. A period
  // of 1024 frames in S24_3LE is 1024 * 2 * 3 = 6144 bytes.
  bytes_.assign(size_t{period_} * 2 * static_cast<size_t>(snd_pcm_format_physical_width(got) / 8), 0);
  pcm_ = std::move(pcm);
  failed_.store(false, std::memory_order_relaxed);
  return o;
}

void AlsaDirect::start(Fill fill, void* context) {
  if (!pcm_ || running_.load(std::memory_order_relaxed)) return;
  // A thread that ended itself after a failed write is still joinable, and assigning a new
  // std::thread over a joinable one ends the process.
  if (thread_.joinable()) thread_.join();
  fill_ = fill;
  context_ = context;
  // stop() drops the stream, which must be prepared again before it takes frames.
  snd_pcm_prepare(pcm_.get());
  running_.store(true, std::memory_order_relaxed);
  thread_ = std::thread(&AlsaDirect::run, this);
}

void AlsaDirect::waitForFill() const {
  const uint64_t at = fills_.load(std::memory_order_acquire);
  // run() adds one before and one after each fill, so an odd count means a fill is under way. At 7
  // this waits for any other value; at 8 it returns at once.
  if (at % 2 == 0) return;
  // A fill lasts one period's copy at most: a short wait, not a blocking one.
  while (fills_.load(std::memory_order_acquire) == at) std::this_thread::yield();
}

void AlsaDirect::stop() {
  // The flag goes down before the join, or the thread would keep looping. The drop comes after it,
  // when no write is using the device, and discards what is still queued. Call it from a thread
  // other than the output's, which can't join itself.
  running_.store(false, std::memory_order_relaxed);
  if (thread_.joinable()) thread_.join();
  if (pcm_) snd_pcm_drop(pcm_.get());
}

void AlsaDirect::close() {
  // The thread uses the raw handle, so it must have ended before the handle is closed.
  stop();
  pcm_.reset();
}

namespace {
// One value in the device's format: only the bits the format holds, which
// the chosen format makes all of the file's.
inline unsigned char* put(unsigned char* out, int32_t v, snd_pcm_format_t format) {
  const auto u = static_cast<uint32_t>(v);
  switch (format) {
    // Unsigned 8-bit has its middle at 0x80, so the sign bit is flipped: 0 becomes 0x80 and the
    // lowest value 0x00.
    case SND_PCM_FORMAT_U8:
      *out++ = static_cast<unsigned char>((u >> 24) ^ 0x80u);
      break;
    // Lowest byte first: 0x12345678 gives 34 12 here and 56 34 12 in S24_3LE below.
    case SND_PCM_FORMAT_S16_LE:
      *out++ = static_cast<unsigned char>(u >> 16);
      *out++ = static_cast<unsigned char>(u >> 24);
      break;
    case SND_PCM_FORMAT_S24_3LE:
      *out++ = static_cast<unsigned char>(u >> 8);
      *out++ = static_cast<unsigned char>(u >> 16);
      *out++ = static_cast<unsigned char>(u >> 24);
      break;
    case SND_PCM_FORMAT_S24_LE: {  // the low 24 bits of 32, sign-extended
      // Shifting the signed value carries the sign into the top byte: 0x80000000 becomes
      // 0xFF800000.
      const uint32_t w = static_cast<uint32_t>(v >> 8);
      std::memcpy(out, &w, 4);
      out += 4;
      break;
    }
    default:  // S32_LE
      std::memcpy(out, &u, 4);
      out += 4;
      break;
  }
  return out;
}
}  // namespace

// The output's thread: fill, pack, write; writing blocks while the device's
// buffer is full, which paces the loop.
void AlsaDirect::run() {
  snd_pcm_t* pcm = pcm_.get();
  while (running_.load(std::memory_order_relaxed)) {
    fills_.fetch_add(1, std::memory_order_acq_rel);
    fill_(context_, frames_.data(), period_);
    fills_.fetch_add(1, std::memory_order_acq_rel);
    unsigned char* out = bytes_.data();
    const auto format = static_cast<snd_pcm_format_t>(format_);
    // Two values per frame, left then right, packed one after the other.
    for (uint32_t i = 0; i < 2 * period_; ++i) out = put(out, frames_[i], format);
    snd_pcm_sframes_t written = 0;
    // A write may take fewer frames than offered, so the rest follows from where it stopped. With
    // 6144 bytes for 1024 frames, a frame is 6 bytes, and 256 written frames put the next write at
    // byte 1536.
    while (written < static_cast<snd_pcm_sframes_t>(period_) && running_.load(std::memory_order_relaxed)) {
      const size_t frameBytes = bytes_.size() / period_;
      const snd_pcm_sframes_t n =
          snd_pcm_writei(pcm, bytes_.data() + static_cast<size_t>(written) * frameBytes, period_ - static_cast<snd_pcm_uframes_t>(written));
      if (n >= 0) {
        written += n;
      } else if (snd_pcm_recover(pcm, static_cast<int>(n), 1) < 0) {
        failed_.store(true, std::memory_order_relaxed);
        running_.store(false, std::memory_order_relaxed);
        return;
      }
    }
  }
}
