// SPDX-License-Identifier: MIT
#include "PulseWatch.h"

#include "AudioOutput.h"
#include "HwParams.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

// A file that can't be opened gives an empty string, not an error. Reading to the end of the
// stream suits /proc, whose files report a size of 0.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

OutputFacts unknownFacts(const std::string& why) {
  OutputFacts f;
  f.unknownReason = why;
  return f;
}

// The two volume fields answer different questions: volumeNorm needs every channel exactly at
// PA_VOLUME_NORM, while the percentage follows the loudest one. Left at 65536 and right at 32768
// gives 100 % with volumeNorm false.
PathStage volumeOf(PathStage s, const pa_cvolume& volume) {
  s.hasVolume = true;
  s.volumeNorm = pa_cvolume_valid(&volume) && pa_cvolume_channels_equal_to(&volume, PA_VOLUME_NORM);
  s.volumePercent = static_cast<int>(std::lround(100.0 * pa_cvolume_max(&volume) / PA_VOLUME_NORM));
  return s;
}

// A missing list or key becomes an empty string, so callers can compare and join without a null
// check.
std::string prop(pa_proplist* list, const char* key) {
  const char* value = list ? pa_proplist_gets(list, key) : nullptr;
  return value ? value : "";
}

}  // namespace

// ---- The server side: everything here runs on the mainloop's own thread,
// under its lock, except watch() and the destructor, which take the lock.

struct PulseWatch::Pulse {
  // One round of questions: server, streams, our sink. Several may be under
  // way at once; only the newest one's answer counts.
  struct Query {
    // libpulse hands its callbacks a single pointer, so the query carries the way back to its
    // Pulse.
    Pulse* pulse = nullptr;
    uint64_t serial = 0;
    OutputFacts facts;
    // Stays invalid until a stream of this process turns up; the end of the list reads that as
    // "not there yet".
    uint32_t ourIndex = PA_INVALID_INDEX;
    uint32_t sinkIndex = PA_INVALID_INDEX;
    struct Input {
      uint32_t index, sink;
      bool corked;
    };
    // Every stream is kept because our sink is certain only when the list ends; the ones sharing
    // it are counted then.
    std::vector<Input> inputs;
  };

  PulseWatch* owner;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;
  // The owner's generation at the last watch(). It stamps each answer, so that deliver() can drop
  // those meant for an earlier output.
  uint64_t generation = 0;
  uint64_t serial = 0;
  // Lets onEvent ignore changes to other sinks; invalid until a stream list has shown where ours
  // plays.
  uint32_t ourSink = PA_INVALID_INDEX;
  bool wasReady = false;  // a failure after this is a server that went away
  // Held by pointer because callbacks keep raw Query addresses, which must not move when the
  // vector grows.
  std::vector<std::unique_ptr<Query>> queries;
  const std::string pid = std::to_string(getpid());

  explicit Pulse(PulseWatch* o) : owner(o) {
    loop = pa_threaded_mainloop_new();
    if (loop && pa_threaded_mainloop_start(loop) < 0) {
      pa_threaded_mainloop_free(loop);
      loop = nullptr;
    }
  }

  // The context goes under the lock, but the lock is released before the stop: stopping waits for
  // the loop thread, which could never finish while we hold it.
  ~Pulse() {
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    dropContext();
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
  }

  // The lambda captures the generation and facts by value and never touches this Pulse, which may
  // be gone when it runs. With the owner as its context object, Qt discards the call if the owner
  // is destroyed first.
  void post(OutputFacts facts) {
    PulseWatch* o = owner;
    const uint64_t g = generation;
    QMetaObject::invokeMethod(o, [o, g, facts] { o->deliver(g, facts); }, Qt::QueuedConnection);
  }

  // A disconnected context calls none of its pending callbacks, so their
  // queries can go with it.
  void dropContext() {
    if (!context) return;
    // Cleared before the disconnect, which would otherwise enter onState as TERMINATED and report
    // a server loss that we caused ourselves.
    pa_context_set_state_callback(context, nullptr, nullptr);
    pa_context_set_subscribe_callback(context, nullptr, nullptr);
    pa_context_disconnect(context);
    pa_context_unref(context);
    context = nullptr;
    queries.clear();
  }

  // Main thread.
  void watch(uint64_t g) {
    if (!loop) {
      // Without a loop there is no second thread, so no lock is needed.
      generation = g;
      post(unknownFacts("the PulseAudio client could not start"));
      return;
    }
    pa_threaded_mainloop_lock(loop);
    generation = g;
    ourSink = PA_INVALID_INDEX;
    // A good context is reused. If it is ready, the questions go out now; if it is still
    // connecting, onState asks once it is ready. A failed or absent one is replaced.
    if (context && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
      if (pa_context_get_state(context) == PA_CONTEXT_READY) query();
    } else {
      connect();
    }
    pa_threaded_mainloop_unlock(loop);
  }

  // Needs the lock held. A context that failed earlier is still around, since onState can't free
  // it, and is dropped here first.
  void connect() {
    dropContext();
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Velmora output check");
    context = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop), "Velmora output check", props);
    pa_proplist_free(props);
    if (!context) {
      post(unknownFacts("the PulseAudio client could not start"));
      return;
    }
    pa_context_set_state_callback(context, &Pulse::onState, this);
    pa_context_set_subscribe_callback(context, &Pulse::onEvent, this);
    // Non-blocking: the answer comes to onState. Never start a server.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      post(unknownFacts(std::string("no sound server: ") + pa_strerror(pa_context_errno(context))));
      dropContext();
    }
  }

  static void onState(pa_context* c, void* self) {
    auto* p = static_cast<Pulse*>(self);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY:
        p->wasReady = true;
        // Subscribing comes before the first query, so a change made while that query is under way
        // still raises an event. Releasing the operation drops only our handle; the request goes
        // on.
        pa_operation_unref(pa_context_subscribe(
            c, static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT |
                                                   PA_SUBSCRIPTION_MASK_SERVER),
            nullptr, nullptr));
        p->query();
        break;
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        // Only a connection that was once ready counts as a lost server. One that never got there
        // gives unknown facts without serverGone().
        if (p->wasReady) {
          p->wasReady = false;
          PulseWatch* o = p->owner;
          QMetaObject::invokeMethod(o, [o] { emit o->serverGone(); }, Qt::QueuedConnection);
        }
        p->post(unknownFacts(std::string("the sound server is gone or was never there: ") +
                             pa_strerror(pa_context_errno(c))));
        // Freed on the next watch(): this callback runs inside the context.
        break;
      default:
        break;
    }
  }

  static void onEvent(pa_context*, pa_subscription_event_type_t type, uint32_t index, void* self) {
    auto* p = static_cast<Pulse*>(self);
    // The mask strips the kind of event, so new, changed and removed are treated alike.
    const auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // Any stream coming or going may be ours or mix in with ours.
    const bool relevant = facility == PA_SUBSCRIPTION_EVENT_SINK_INPUT || facility == PA_SUBSCRIPTION_EVENT_SERVER ||
                          (facility == PA_SUBSCRIPTION_EVENT_SINK && index == p->ourSink);
    if (relevant) p->query();
  }

  // Needs a ready context. Raising the serial makes all earlier queries stale: if 4 is still
  // running when 5 starts, 4 runs to its end and is cleaned up, but only 5 posts.
  void query() {
    auto fresh = std::make_unique<Query>();
    fresh->pulse = this;
    fresh->serial = ++serial;
    fresh->facts.known = true;
    Query* q = fresh.get();
    queries.push_back(std::move(fresh));
    ask(q, pa_context_get_server_info(context, &Pulse::onServer, q));
  }

  // A null operation means that no callback will ever come, so the query must be ended here. The
  // caller must not use q afterwards.
  void ask(Query* q, pa_operation* op) {
    if (op) {
      pa_operation_unref(op);
    } else {
      finish(q, unknownFacts("the sound server refused a question"));
    }
  }

  // Destroys q, so callbacks return right after it. A stale query ends silently, as a newer one
  // will answer in its place.
  void finish(Query* q, OutputFacts facts) {
    if (q->serial == serial) post(std::move(facts));
    forget(q);
  }

  void forget(Query* q) {
    queries.erase(std::remove_if(queries.begin(), queries.end(), [q](const auto& x) { return x.get() == q; }),
                  queries.end());
  }

  static std::string formatName(pa_sample_format_t format) {
    const char* name = pa_sample_format_to_string(format);
    return name ? name : "invalid";
  }

  static void onServer(pa_context* c, const pa_server_info* info, void* self) {
    auto* q = static_cast<Query*>(self);
    if (!info) return q->pulse->finish(q, unknownFacts("the sound server gave no server information"));
    q->facts.serverName = info->server_name ? info->server_name : "";
    q->facts.serverVersion = info->server_version ? info->server_version : "";
    q->pulse->ask(q, pa_context_get_sink_input_info_list(c, &Pulse::onInput, q));
  }

  // Called once per stream with eol 0, then once more with a positive eol, or with a negative one
  // on failure.
  static void onInput(pa_context* c, const pa_sink_input_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    Pulse* p = q->pulse;
    if (eol < 0) return p->finish(q, unknownFacts("the sound server would not list its streams"));
    if (!eol) {
      // Recorded before the filters below, because streams of other processes count as mixing with
      // ours.
      q->inputs.push_back({info->index, info->sink, info->corked != 0});
      // Ours: from this process, and named by us where SDL passed the name on.
      if (prop(info->proplist, PA_PROP_APPLICATION_PROCESS_ID) != p->pid) return;
      const bool named = prop(info->proplist, PA_PROP_MEDIA_NAME) == AudioOutput::kStreamName;
      // The first stream of this process is taken even without our name, as a fallback; after that
      // only one bearing the name replaces it.
      if (q->ourIndex != PA_INVALID_INDEX && !named) return;
      q->ourIndex = info->index;
      q->sinkIndex = info->sink;
      PathStage s;
      s.known = true;
      s.name = prop(info->proplist, PA_PROP_MEDIA_NAME);
      s.format = formatName(info->sample_spec.format);
      s.rate = static_cast<int>(info->sample_spec.rate);
      if (info->has_volume) s = volumeOf(s, info->volume);
      q->facts.stream = s;
      return;
    }
    // Not there yet: the new stream's event asks again, and the time-out ends the wait.
    if (q->ourIndex == PA_INVALID_INDEX) return p->forget(q);
    p->ourSink = q->sinkIndex;
    for (const auto& in : q->inputs) {
      // A corked stream is paused and adds nothing to the mix. With ours, one playing and one
      // corked on the same sink, otherStreams is 1.
      if (in.index != q->ourIndex && in.sink == q->sinkIndex && !in.corked) ++q->facts.otherStreams;
    }
    p->ask(q, pa_context_get_sink_info_by_index(c, q->sinkIndex, &Pulse::onSink, q));
  }

  // The sink arrives first with eol 0 and the end comes as a second call. The query finishes only
  // at the end, because finishing earlier would free q before that call uses it.
  static void onSink(pa_context*, const pa_sink_info* info, int eol, void* self) {
    auto* q = static_cast<Query*>(self);
    if (eol < 0) return q->pulse->finish(q, unknownFacts("our stream's sink vanished"));
    if (eol > 0) {
      if (!q->facts.sink.known) return q->pulse->finish(q, unknownFacts("our stream's sink vanished"));
      return q->pulse->finish(q, q->facts);
    }
    PathStage s;
    s.known = true;
    s.name = info->description ? info->description : info->name;
    s.format = formatName(info->sample_spec.format);
    s.rate = static_cast<int>(info->sample_spec.rate);
    q->facts.sink = volumeOf(s, info->volume);
    q->facts.sinkNode = info->name ? info->name : "";
    if (prop(info->proplist, PA_PROP_DEVICE_API) != "alsa") return;
    q->facts.hasDevice = true;
    // PipeWire's node says itself what it negotiated with the device, also
    // for a PCM that is no card's; the owner asks it (deviceFound).
    if (isPipeWireServer(q->facts.serverName)) return;
    // The card's own format, as the kernel has it while the device is open.
    const std::string hw = "hw:" + prop(info->proplist, "alsa.card") + "," + prop(info->proplist, "alsa.device");
    const std::string cardName = prop(info->proplist, "alsa.card_name");
    const std::string path = hwParamsPath(hw);
    if (!path.empty()) q->facts.device = parseHwParams(readFile(path));
    q->facts.device.name = cardName.empty() ? hw : cardName + " (" + hw + ")";
    q->facts.deviceSource = DeviceSource::proc;
    q->facts.deviceSourceName = path;
  }
};

// ---- The owner, on the main thread.

PulseWatch::PulseWatch(QObject* parent) : QObject(parent) {
  timeout_.setSingleShot(true);
  // A coarse timer may fire 5 % early; the time-out is a promise to the listener.
  timeout_.setTimerType(Qt::PreciseTimer);
  connect(&timeout_, &QTimer::timeout, this, &PulseWatch::timedOut);
  connect(&pipeWire_, &PipeWireWatch::found, this, &PulseWatch::clockFound);
  connect(&node_, &PipeWireNodeWatch::found, this, &PulseWatch::deviceFound);
}

// Defined here because destroying pulse_ needs the complete Pulse type, which the header only
// declares.
PulseWatch::~PulseWatch() = default;

void PulseWatch::stop() {
  // Makes answers already queued from the loop thread stale. The server connection itself is kept
  // for the next watch().
  ++generation_;
  answered_ = false;
  timeout_.stop();
  // A rate forced for the output before is set back here.
  pipeWire_.stop();
  // 0 stands for "no clock watched". It can't match a live generation, since the first stop()
  // already raises that to 1.
  clockGeneration_ = 0;
  waitingForClock_ = false;
  node_.stop();
  nodeWatched_.clear();
  waitingForDevice_ = false;
}

void PulseWatch::watch(const OutputTarget& target) {
  stop();
  target_ = target;
  // This path and the non-PulseAudio ones answer at once, so found() is emitted before watch()
  // returns.
  if (target.driver == AudioOutput::kDirectDriver) return deliver(generation_, directFacts(target));
  if (target.driver == "pulseaudio") {
    if (!pulse_) pulse_ = std::make_unique<Pulse>(this);
    timeout_.start(kTimeoutMs);
    pulse_->watch(generation_);
    return;
  }
  OutputFacts f = unknownFacts("SDL's " + (target.driver.empty() ? std::string("(none)") : target.driver) +
                               " driver: Velmora can't see past it");
  const std::string hw = target.driver == "alsa" ? hwParamsPath(target.device) : std::string();
  if (!hw.empty()) {
    f = OutputFacts{};
    f.known = true;
    // The stream's format and rate are stated here, not measured; only the device's come from
    // /proc.
    f.stream = {true, AudioOutput::kStreamName, "s32le", target.fileRate};
    f.hasDevice = true;
    f.device = parseHwParams(readFile(hw));
    f.device.name = target.device;
    f.deviceSource = DeviceSource::proc;
    f.deviceSourceName = hw;
  } else if (target.driver == "alsa") {
    f.unknownReason = "SDL's alsa driver on \"" + (target.device.empty() ? std::string("default") : target.device) +
                      "\", which is not a hw: device";
  }
  deliver(generation_, f);
}

void PulseWatch::setPlayerVolume(float volume) {
  // Both copies are needed: deliver() fills later answers from target_, while facts_ serves the
  // one sent now. While a clock or device is awaited, the coming answer carries the new volume.
  target_.playerVolume = volume;
  facts_.playerVolume = volume;
  if (answered_ && !waitingForClock_ && !waitingForDevice_) emit found(facts_);
}

bool PulseWatch::matchPipeWireRate() {
  // forceRate() comes last, so the graph's setting is touched only when all the other conditions
  // hold.
  return facts_.known && facts_.pipeWire.known && target_.fileRate > 0 && pipeWire_.forceRate(target_.fileRate);
}

void PulseWatch::deliver(uint64_t generation, OutputFacts facts) {
  if (generation != generation_) return;
  answered_ = true;
  timeout_.stop();
  // Each answer replaces facts_ whole, and the server knows nothing of the file or player, so
  // these are filled in again every time.
  facts.driver = target_.driver;
  facts.fileBits = target_.fileBits;
  facts.bitsInUse = target_.bitsInUse;
  facts.fileRate = target_.fileRate;
  facts.playerVolume = target_.playerVolume;
  facts_ = std::move(facts);
  if (facts_.known && isPipeWireServer(facts_.serverName)) {
    // libpulse shows only the sink's nominal rate; the graph's clock comes
    // from PipeWire itself, and the verdict waits for it (or its time-out).
    if (clockGeneration_ != generation_) {
      clockGeneration_ = generation_;
      waitingForClock_ = true;
      pipeWire_.watch(AudioOutput::kStreamName);
    }
    if (facts_.hasDevice && nodeWatched_ != facts_.sinkNode) {
      // Our stream moved to another sink, or this is the first answer.
      nodeWatched_ = facts_.sinkNode;
      waitingForDevice_ = true;
      node_.watch(nodeWatched_);
    }
    // facts_ was just overwritten, so the clock and device already known for this watch are put
    // back from their watchers.
    if (!waitingForClock_) facts_.pipeWire = pipeWire_.clock();
    if (!waitingForDevice_) takeDevice(node_.device());
    return sendWhenWhole();
  }
  // The answer is unknown or from a server other than PipeWire, so the clock watch ends, and with
  // it any forced rate.
  if (clockGeneration_ != 0) {
    pipeWire_.stop();
    clockGeneration_ = 0;
    waitingForClock_ = false;
  }
  emit found(facts_);
}

void PulseWatch::clockFound(const PipeWireClock& clock) {
  if (clockGeneration_ != generation_) return;
  waitingForClock_ = false;
  facts_.pipeWire = clock;
  sendWhenWhole();
}

void PulseWatch::deviceFound(const PipeWireDevice& device) {
  if (nodeWatched_.empty() || !facts_.hasDevice) return;
  waitingForDevice_ = false;
  takeDevice(device);
  sendWhenWhole();
}

// The device's stage from PipeWire's node: what it negotiated with the device.
void PulseWatch::takeDevice(const PipeWireDevice& d) {
  if (!facts_.hasDevice || nodeWatched_.empty()) return;
  PathStage s;
  s.known = d.known;
  s.format = d.format;
  s.rate = d.rate;
  // Without an ALSA path the node's name stands in. A card "USB DAC" at "hw:1,0" reads "USB DAC
  // (hw:1,0)".
  const std::string path = d.alsaPath.empty() ? nodeWatched_ : d.alsaPath;
  s.name = d.cardName.empty() ? path : d.cardName + " (" + path + ")";
  facts_.device = s;
  facts_.deviceSource = DeviceSource::pipeWireNode;
  facts_.deviceSourceName = nodeWatched_;
  if (!d.known) facts_.deviceUnknownReason = d.unknownReason;
}

void PulseWatch::sendWhenWhole() {
  if (waitingForClock_ || waitingForDevice_) return;
  emit found(facts_);
}

OutputFacts PulseWatch::directFacts(const OutputTarget& target) {
  OutputFacts f;
  f.known = true;
  f.direct = true;
  f.refusal = target.refusal;
  f.stream = {true, AudioOutput::kStreamName, target.directFormat, target.directRate};
  f.hasDevice = true;
  // The device counts as known only if it did not refuse the file. Its name is what follows the
  // direct prefix, which target.device must begin with.
  f.device = {target.refusal.empty(), target.device.substr(std::strlen(AudioOutput::kDirectPrefix)),
              target.directFormat, target.directRate};
  f.deviceSource = DeviceSource::hwParams;
  f.deviceSourceName = f.device.name;
  return f;
}

void PulseWatch::timedOut() {
  if (answered_) return;
  // The generation stays the same, so an answer that comes after the time-out is still accepted
  // and replaces these unknown facts.
  deliver(generation_, unknownFacts("the sound server did not answer within " + std::to_string(kTimeoutMs) + " ms"));
}
