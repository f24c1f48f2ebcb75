// SPDX-License-Identifier: MIT
#include "PipeWireWatch.h"

#include "PipeWireListeners.h"

#include <pipewire/extensions/metadata.h>
#include <pipewire/extensions/profiler.h>
#include <pipewire/impl-module.h>
#include <pipewire/pipewire.h>
#include <spa/param/profiler.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>
#include <spa/utils/result.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>

using pipewirelisteners::dictValue;

namespace {

// Finds the rate of the PipeWire clock that drives this process's own stream, and can force that
// clock to another rate and set it back. On the loop's thread the settings metadata, the
// profiler's reports and the stream nodes' properties each fill in part of `clock`; publish()
// posts it once it is whole, and deliver() passes it on if its generation is still current. The
// connection outlives stop() and is made anew only after a failure, so a later watch() can answer
// from what is already known. force() keeps the former setting, which stop() or the Loop's
// destructor puts back.
constexpr const char* kSettings = "settings";
constexpr const char* kForceRate = "clock.force-rate";
constexpr const char* kStreamClass = "Stream/Output/Audio";

PipeWireClock unknownClock(const std::string& why) {
  PipeWireClock c;
  c.unknownReason = why;
  return c;
}

}  // namespace

// ---- The PipeWire side: everything here runs on the thread loop's thread,
// or elsewhere under its lock.

struct PipeWireWatch::Loop {
  // A stream node of any client, bound to read its properties.
  struct StreamNode {
    // The node's listener gets the StreamNode as its data, so this is the way back to the Loop.
    Loop* loop = nullptr;
    uint32_t id = 0;
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
    // False until the node's own info has come; chooseOurNode() passes over it while its pid and
    // name are unknown.
    bool seen = false;
    std::string pid, mediaName;
  };

  PipeWireWatch* owner;
  pw_thread_loop* thread = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  pw_proxy* metadata = nullptr;
  spa_hook metadataListener{};
  pw_proxy* profiler = nullptr;
  spa_hook profilerListener{};
  // By global id. Each node stays at one heap address, because PipeWire keeps pointers to its hook
  // and to the node itself.
  std::map<uint32_t, std::unique_ptr<StreamNode>> streams;

  uint64_t generation = 0;
  std::string streamName;
  bool watching = false;
  // Set when the connection failed or broke: nothing more is sent on it, and the next watch()
  // connects again.
  bool failed = false;
  const std::string pid = std::to_string(getpid());

  // Set once clock.rate has come; no clock counts as known, and no rate can be forced, before
  // that.
  bool settingsSeen = false;
  std::string forceText;  // clock.force-rate as the metadata holds it
  PipeWireClock clock;    // what is known; `known` set once whole
  // The stream node chosen as this process's own, or SPA_ID_INVALID while there is none.
  uint32_t ourNode = SPA_ID_INVALID;
  PipeWireClock lastSent;
  bool sent = false;

  // Empty means that we force nothing. A setting that was itself empty is therefore saved as "0".
  std::string savedForce;  // clock.force-rate before we set it
  // The number of the sync sent after a restore; onDone() knows by it that the server has handled
  // everything before it.
  int restoreSeq = -1;
  bool restoreDone = false;

  explicit Loop(PipeWireWatch* o) : owner(o) {
    static std::once_flag init;
    std::call_once(init, [] { pw_init(nullptr, nullptr); });
    thread = pw_thread_loop_new("velmora-pipewire", nullptr);
    if (!thread) return;
    context = pw_context_new(pw_thread_loop_get_loop(thread), nullptr, 0);
    // The profiler's messages need its protocol extension on our side too;
    // the client configuration loads the metadata's but not this one.
    if (context) pw_context_load_module(context, PW_EXTENSION_MODULE_PROFILER, nullptr, nullptr);
    if (!context || pw_thread_loop_start(thread) < 0) {
      if (context) pw_context_destroy(context);
      pw_thread_loop_destroy(thread);
      context = nullptr;
      thread = nullptr;
    }
  }

  ~Loop() {
    if (!thread) return;
    pw_thread_loop_lock(thread);
    // Comes before disconnect(), since the old rate has to go out over the connection that is
    // about to close.
    restoreAndWait();
    disconnect();
    pw_thread_loop_unlock(thread);
    pw_thread_loop_stop(thread);
    pw_context_destroy(context);
    pw_thread_loop_destroy(thread);
  }

  void post(PipeWireClock c) {
    PipeWireWatch* o = owner;
    // The generation is taken when the answer is made, and deliver() compares it on the owner's
    // thread. The clock is captured by value, so the loop may go on changing its own.
    const uint64_t g = generation;
    QMetaObject::invokeMethod(o, [o, g, c] { o->deliver(g, c); }, Qt::QueuedConnection);
  }

  void disconnect() {
    // Hooks are unlinked before their proxies are destroyed, and the proxies go before the core,
    // whose disconnect would destroy them too.
    for (auto& [id, n] : streams) {
      spa_hook_remove(&n->listener);
      pw_proxy_destroy(n->proxy);
    }
    streams.clear();
    if (metadata) {
      spa_hook_remove(&metadataListener);
      pw_proxy_destroy(metadata);
      metadata = nullptr;
    }
    if (profiler) {
      spa_hook_remove(&profilerListener);
      pw_proxy_destroy(profiler);
      profiler = nullptr;
    }
    if (registry) {
      spa_hook_remove(&registryListener);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry));
      registry = nullptr;
    }
    if (core) {
      spa_hook_remove(&coreListener);
      pw_core_disconnect(core);
      core = nullptr;
    }
    // All of this was learned from the old connection; a new server has to tell it again before
    // publish() calls the clock known.
    settingsSeen = false;
    forceText.clear();
    clock = PipeWireClock{};
    ourNode = SPA_ID_INVALID;
    sent = false;
  }

  // Caller's thread, unlocked.
  void watch(uint64_t g, const std::string& name) {
    if (!thread) {
      generation = g;
      post(unknownClock("the PipeWire client could not start"));
      return;
    }
    pw_thread_loop_lock(thread);
    generation = g;
    streamName = name;
    watching = true;
    // The new watch gets an answer even if the clock is the same as the one sent last.
    sent = false;
    // With a live connection the streams are already listed: only the choice is made again, for
    // the new stream name. If the same node is chosen and its driver's rate is known, the answer
    // goes out at once.
    if (core && !failed) {
      chooseOurNode();
      publish();
    } else {
      connect();
    }
    pw_thread_loop_unlock(thread);
  }

  void stop() {
    if (!thread) return;
    pw_thread_loop_lock(thread);
    // Only the forced rate is given back; the connection stays and the callbacks keep `clock` up
    // to date, while publish() is silent until the next watch().
    restore();
    watching = false;
    pw_thread_loop_unlock(thread);
  }

  void connect() {
    disconnect();
    failed = false;
    pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, "Velmora output check", nullptr);
    // Never waits for a server: a missing socket fails here at once.
    core = pw_context_connect(context, props, 0);
    if (!core) {
      failed = true;
      post(unknownClock(std::string("PipeWire can't be reached: ") + std::strerror(errno)));
      return;
    }
    pipewirelisteners::listenToCore<Loop, &Loop::onDone>(core, coreListener, this);
    registry = pipewirelisteners::listenToRegistry(core, registryListener, this);
  }

  static void onDone(void* self, uint32_t id, int seq) {
    auto* l = static_cast<Loop*>(self);
    // A restore is over only when its own sync returns; the `done` of any other sync is ignored.
    if (id == PW_ID_CORE && seq == l->restoreSeq) {
      l->restoreDone = true;
      pw_thread_loop_signal(l->thread, false);
    }
  }

  static void onError(void* self, uint32_t id, int, int res, const char* message) {
    auto* l = static_cast<Loop*>(self);
    if (id != PW_ID_CORE) return;
    // The connection is gone (or refused us): nothing more will come.
    l->failed = true;
    // Also frees restoreAndWait(), which would otherwise sit out its whole deadline for a reply
    // that can't come.
    l->restoreDone = true;
    pw_thread_loop_signal(l->thread, false);
    if (l->watching) {
      l->post(unknownClock(std::string("PipeWire went away: ") + (message ? message : spa_strerror(res))));
    }
  }

  static void onGlobal(void* self, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* l = static_cast<Loop*>(self);
    if (std::strcmp(type, PW_TYPE_INTERFACE_Metadata) == 0) {
      // Clients may have several metadata objects; only the first one bound under the name
      // "settings" is used.
      if (l->metadata || dictValue(props, PW_KEY_METADATA_NAME) != kSettings) return;
      l->metadata = static_cast<pw_proxy*>(
          pw_registry_bind(l->registry, id, PW_TYPE_INTERFACE_Metadata, PW_VERSION_METADATA, 0));
      if (!l->metadata) return;
      static const pw_metadata_events events = [] {
        pw_metadata_events e{};
        e.version = PW_VERSION_METADATA_EVENTS;
        e.property = &Loop::onProperty;
        return e;
      }();
      pw_metadata_add_listener(reinterpret_cast<pw_metadata*>(l->metadata), &l->metadataListener, &events, l);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Profiler) == 0) {
      if (l->profiler) return;
      l->profiler = static_cast<pw_proxy*>(
          pw_registry_bind(l->registry, id, PW_TYPE_INTERFACE_Profiler, PW_VERSION_PROFILER, 0));
      if (!l->profiler) return;
      static const pw_profiler_events events = [] {
        pw_profiler_events e{};
        e.version = PW_VERSION_PROFILER_EVENTS;
        e.profile = &Loop::onProfile;
        return e;
      }();
      pw_profiler_add_listener(reinterpret_cast<pw_profiler*>(l->profiler), &l->profilerListener, &events, l);
    } else if (std::strcmp(type, PW_TYPE_INTERFACE_Node) == 0) {
      // Filters by media class first, so that capture streams and devices are never bound.
      if (dictValue(props, PW_KEY_MEDIA_CLASS) != kStreamClass) return;
      // The registry shows few properties; the node's own info has the process.
      auto node = std::make_unique<StreamNode>();
      node->loop = l;
      node->id = id;
      node->proxy = static_cast<pw_proxy*>(pw_registry_bind(l->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
      if (!node->proxy) return;
      static const pw_node_events events = [] {
        pw_node_events e{};
        e.version = PW_VERSION_NODE_EVENTS;
        e.info = &Loop::onNodeInfo;
        return e;
      }();
      // The listener gets the bare pointer before the map takes ownership; moving the unique_ptr
      // doesn't move the node.
      pw_node_add_listener(reinterpret_cast<pw_node*>(node->proxy), &node->listener, &events, node.get());
      l->streams[id] = std::move(node);
    }
  }

  static void onGlobalRemove(void* self, uint32_t id) {
    auto* l = static_cast<Loop*>(self);
    auto it = l->streams.find(id);
    if (it == l->streams.end()) return;
    spa_hook_remove(&it->second->listener);
    pw_proxy_destroy(it->second->proxy);
    // Erased before the choice is made again, so the node that left can't be picked once more.
    l->streams.erase(it);
    if (id == l->ourNode) {
      l->chooseOurNode();
      l->publish();
    }
  }

  static void onNodeInfo(void* self, const pw_node_info* info) {
    auto* n = static_cast<StreamNode*>(self);
    // An info event also comes for changes of state or ports; without the properties flag there is
    // nothing new to read.
    if (!(info->change_mask & PW_NODE_CHANGE_MASK_PROPS)) return;
    n->seen = true;
    n->pid = dictValue(info->props, PW_KEY_APP_PROCESS_ID);
    n->mediaName = dictValue(info->props, PW_KEY_MEDIA_NAME);
    Loop* l = n->loop;
    l->chooseOurNode();
    l->publish();
  }

  void chooseOurNode() {
    std::vector<StreamNodeFacts> seen;
    for (const auto& [id, n] : streams) {
      if (n->seen) seen.push_back({id, n->pid, n->mediaName});
    }
    static_assert(SPA_ID_INVALID == UINT32_MAX, "no stream is SPA_ID_INVALID");
    const uint32_t best = ourStreamNode(seen, pid, streamName);
    // The driver's rate belonged to the node before. Zeroing it keeps publish() silent until the
    // profiler reports on the new node, so the old rate is never sent as the new stream's.
    if (best != ourNode) {
      ourNode = best;
      clock.driverRate = 0;
      clock.driverName.clear();
    }
  }

  static int onProperty(void* self, uint32_t subject, const char* key, const char*, const char* value) {
    auto* l = static_cast<Loop*>(self);
    // The settings are kept under the core's id; properties of other subjects are ignored.
    if (subject != PW_ID_CORE) return 0;
    // A null key means that all properties of the subject were removed.
    if (!key) {
      l->clock.clockRate = 0;
      l->clock.allowedRates.clear();
      l->clock.forceRate = 0;
      l->forceText.clear();
    } else if (std::strcmp(key, "clock.rate") == 0) {
      l->clock.clockRate = pipeWireRate(value);
      l->settingsSeen = true;
    } else if (std::strcmp(key, "clock.allowed-rates") == 0) {
      l->clock.allowedRates = pipeWireRates(value);
    } else if (std::strcmp(key, kForceRate) == 0) {
      l->clock.forceRate = pipeWireRate(value);
      // The text is kept beside the parsed number, so that a restore writes back exactly what was
      // there.
      l->forceText = value ? value : "";
    } else {
      return 0;
    }
    l->publish();
    return 0;
  }

  // One profiler report: for each driver, its clock and its followers.
  static void onProfile(void* self, const spa_pod* pod) {
    auto* l = static_cast<Loop*>(self);
    if (l->ourNode == SPA_ID_INVALID || !spa_pod_is_struct(pod)) return;
    // SPA's iteration macros are C (void* arithmetic); the same walk by hand.
    const void* body = SPA_POD_BODY_CONST(pod);
    const uint32_t size = SPA_POD_BODY_SIZE(pod);
    for (auto* object = static_cast<const spa_pod*>(body); spa_pod_is_inside(body, size, object);
         object = static_cast<const spa_pod*>(spa_pod_next(object))) {
      if (!spa_pod_is_object_type(object, SPA_TYPE_OBJECT_Profiler)) continue;
      // Filled in by the object's properties in whatever order they come, and judged only after
      // the last one.
      int rate = 0;
      const char* driver = nullptr;
      bool ours = false;
      const auto* whole = reinterpret_cast<const spa_pod_object*>(object);
      for (const spa_pod_prop* prop = spa_pod_prop_first(&whole->body);
           spa_pod_prop_is_inside(&whole->body, SPA_POD_BODY_SIZE(whole), prop); prop = spa_pod_prop_next(prop)) {
        int32_t flags = 0, id = 0;
        const char* name = nullptr;
        int64_t nsec = 0;
        spa_fraction fraction{0, 0};
        switch (prop->key) {
          case SPA_PROFILER_clock:
            // The clock's rate is a fraction of a second per tick: 1/48000 gives 48000. Any other
            // numerator leaves the rate at 0, and the object is skipped.
            if (spa_pod_parse_struct(&prop->value, SPA_POD_Int(&flags), SPA_POD_Int(&id), SPA_POD_String(&name),
                                     SPA_POD_Long(&nsec), SPA_POD_Fraction(&fraction)) >= 0 &&
                fraction.num == 1) {
              rate = static_cast<int>(fraction.denom);
            }
            break;
          case SPA_PROFILER_driverBlock:
            if (spa_pod_parse_struct(&prop->value, SPA_POD_Int(&id), SPA_POD_String(&name)) >= 0) {
              driver = name;
              // Our stream may be the driver itself, not only one of its followers.
              ours = ours || static_cast<uint32_t>(id) == l->ourNode;
            }
            break;
          case SPA_PROFILER_followerBlock:
            if (spa_pod_parse_struct(&prop->value, SPA_POD_Int(&id), SPA_POD_String(&name)) >= 0) {
              ours = ours || static_cast<uint32_t>(id) == l->ourNode;
            }
            break;
          default:
            break;
        }
      }
      // One driver is enough, as the stream runs on a single clock. The name points into the pod,
      // so it is copied before the callback returns.
      if (ours && rate > 0) {
        l->clock.driverRate = rate;
        l->clock.driverName = driver ? driver : "";
        l->publish();
        return;
      }
    }
  }

  // Sends what is known once it is whole, and then each change.
  void publish() {
    if (!watching || failed) return;
    PipeWireClock c = clock;
    c.forcedByUs = !savedForce.empty();
    // Whole means the settings, our node and its driver's rate, which come from three sources in
    // no fixed order; each callback tries, and the one that brings the last part sends.
    c.known = settingsSeen && ourNode != SPA_ID_INVALID && c.driverRate > 0;
    if (!c.known) return;
    // The profiler reports again and again; without this comparison each report would become a
    // found() on the owner's thread.
    if (sent && c.clockRate == lastSent.clockRate && c.allowedRates == lastSent.allowedRates &&
        c.forceRate == lastSent.forceRate && c.driverRate == lastSent.driverRate &&
        c.driverName == lastSent.driverName && c.forcedByUs == lastSent.forcedByUs)
      return;
    sent = true;
    lastSent = c;
    post(c);
  }

  bool force(int rate) {
    if (!thread) return false;
    pw_thread_loop_lock(thread);
    // True says only that the request was sent. The new setting comes back through onProperty(),
    // and the rate really running through onProfile().
    const bool can = metadata && !failed && settingsSeen && rate > 0;
    if (can) {
      // Saved only the first time: from "0", forcing 96000 and then 44100 still keeps "0", which
      // is what a restore sets, not 96000.
      if (savedForce.empty()) savedForce = forceText.empty() ? "0" : forceText;
      pw_metadata_set_property(reinterpret_cast<pw_metadata*>(metadata), PW_ID_CORE, kForceRate, "",
                               std::to_string(rate).c_str());
    }
    pw_thread_loop_unlock(thread);
    return can;
  }

  // Under the lock. Sets back what force() changed, and waits for nobody:
  // restoreAndWait() syncs on restoreSeq.
  void restore() {
    if (savedForce.empty()) return;
    if (metadata && !failed) {
      pw_metadata_set_property(reinterpret_cast<pw_metadata*>(metadata), PW_ID_CORE, kForceRate, "",
                               savedForce.c_str());
      // Cleared before the sync goes out; as the lock is held, onDone() can't run between the two.
      restoreDone = false;
      restoreSeq = pw_core_sync(core, PW_ID_CORE, 0);
      // What the server holds now, before its echo: a force() meanwhile
      // must save this, not the rate we set back.
      forceText = savedForce;
      clock.forceRate = pipeWireRate(savedForce.c_str());
    }
    // Empty again, so the next force() saves anew and forcedByUs turns false.
    savedForce.clear();
  }

  // Under the lock: the server must have the old value before we disconnect.
  void restoreAndWait() {
    // Worked out first, because restore() empties savedForce.
    const bool pending = !savedForce.empty() && metadata && !failed;
    restore();
    if (!pending) return;
    timespec deadline{};
    pw_thread_loop_get_time(thread, &deadline, static_cast<int64_t>(kRestoreMs) * SPA_NSEC_PER_MSEC);
    while (!restoreDone) {
      // The wait lets go of the lock, so the loop's thread can run onDone(), and takes it again.
      // It may wake for another reason, hence the loop; at the deadline it gives up, so an
      // unresponsive server delays the end by about kRestoreMs at most.
      if (pw_thread_loop_timed_wait_full(thread, &deadline) != 0) break;
    }
  }
};

// ---- The owner, on its own thread.

PipeWireWatch::PipeWireWatch(QObject* parent) : QObject(parent) {
  timeout_.setSingleShot(true);
  timeout_.setTimerType(Qt::PreciseTimer);
  connect(&timeout_, &QTimer::timeout, this, &PipeWireWatch::timedOut);
}

// Destroys the Loop, which may wait up to kRestoreMs on this thread if a forced rate has to go
// back.
PipeWireWatch::~PipeWireWatch() = default;

void PipeWireWatch::watch(const std::string& streamName) {
  // With generation 5 watching, a stop() makes it 6 and the next watch() 7; an answer stamped 5
  // that is still queued is then dropped.
  ++generation_;
  answered_ = false;
  if (!loop_) loop_ = std::make_unique<Loop>(this);
  timeout_.start(kTimeoutMs);
  loop_->watch(generation_, streamName);
}

void PipeWireWatch::stop() {
  ++generation_;
  timeout_.stop();
  if (loop_) loop_->stop();
}

// False before the first watch(), since the Loop is made only there.
bool PipeWireWatch::forceRate(int rate) { return loop_ && loop_->force(rate); }

void PipeWireWatch::deliver(uint64_t generation, PipeWireClock clock) {
  if (generation != generation_) return;
  answered_ = true;
  timeout_.stop();
  clock_ = std::move(clock);
  emit found(clock_);
}

void PipeWireWatch::timedOut() {
  if (answered_) return;
  // Goes out under the current generation without ending the watch: a clock that becomes known
  // later is still delivered.
  deliver(generation_, unknownClock("PipeWire did not tell its clock within " + std::to_string(kTimeoutMs) + " ms"));
}
