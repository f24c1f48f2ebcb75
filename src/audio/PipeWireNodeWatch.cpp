// SPDX-License-Identifier: MIT
#include "PipeWireNodeWatch.h"

#include "PipeWireListeners.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/raw-types.h>
#include <spa/param/format.h>
#include <spa/param/param.h>
#include <spa/pod/iter.h>
#include <spa/pod/parser.h>

#include <cstring>
#include <mutex>

using pipewirelisteners::dictValue;

namespace {

// Follows one named PipeWire node and reports the raw audio format, rate, channels and ALSA
// properties it shows. On the owner's thread watch() raises a generation and has the Loop connect
// afresh; on the loop's thread onGlobal() binds a node of that name, onInfo() and onParam() fill
// in `device`, and publish() posts it back. deliver() drops an answer whose generation is no
// longer current, else stops the timeout and emits found(). Both threads use the Loop's state, so
// calls from outside take the thread loop's lock, which PipeWire already holds while it runs the
// callbacks.
PipeWireDevice unknownDevice(const std::string& node, const std::string& why) {
  PipeWireDevice d;
  d.node = node;
  d.unknownReason = why;
  return d;
}

// SPA's short name of an audio format id: "S24LE" of "Spa:Enum:AudioFormat:S24LE".
std::string spaFormatName(uint32_t id) {
  // SPA's table ends with an entry whose name is null. An id that isn't in it gives an empty
  // string.
  for (const spa_type_info* t = spa_type_audio_format; t->name; ++t) {
    if (t->type != id) continue;
    const char* colon = std::strrchr(t->name, ':');
    return colon ? colon + 1 : t->name;
  }
  return {};
}

// The audio format, rate and channels of a Format param.
bool parseFormat(const spa_pod* param, PipeWireDevice& d) {
  if (!param || !spa_pod_is_object_type(param, SPA_TYPE_OBJECT_Format)) return false;
  // A property that isn't a plain id or int leaves its zero here, so a Format with a choice of
  // rates still ends with rate 0 and is turned down below.
  uint32_t mediaType = 0, subtype = 0, format = 0;
  int32_t rate = 0, channels = 0;
  const auto* object = reinterpret_cast<const spa_pod_object*>(param);
  for (const spa_pod_prop* prop = spa_pod_prop_first(&object->body);
       spa_pod_prop_is_inside(&object->body, SPA_POD_BODY_SIZE(object), prop); prop = spa_pod_prop_next(prop)) {
    switch (prop->key) {
      case SPA_FORMAT_mediaType: spa_pod_get_id(&prop->value, &mediaType); break;
      case SPA_FORMAT_mediaSubtype: spa_pod_get_id(&prop->value, &subtype); break;
      case SPA_FORMAT_AUDIO_format: spa_pod_get_id(&prop->value, &format); break;
      case SPA_FORMAT_AUDIO_rate: spa_pod_get_int(&prop->value, &rate); break;
      case SPA_FORMAT_AUDIO_channels: spa_pod_get_int(&prop->value, &channels); break;
      default: break;
    }
  }
  // `d` is written only after this check: encoded audio, video or a missing rate leaves the
  // caller's values as they were.
  if (mediaType != SPA_MEDIA_TYPE_audio || subtype != SPA_MEDIA_SUBTYPE_raw || rate <= 0) return false;
  const std::string spa = spaFormatName(format);
  d.format = alsaFormatOfSpa(spa);
  // A format without an ALSA name keeps SPA's short one, so it can still be shown and compared.
  if (d.format.empty()) d.format = spa;
  d.rate = rate;
  d.channels = channels;
  return true;
}

}  // namespace

// ---- The PipeWire side: on the thread loop's thread, or under its lock.

struct PipeWireNodeWatch::Loop {
  PipeWireNodeWatch* owner;
  pw_thread_loop* thread = nullptr;
  pw_context* context = nullptr;
  pw_core* core = nullptr;
  spa_hook coreListener{};
  pw_registry* registry = nullptr;
  spa_hook registryListener{};
  pw_proxy* node = nullptr;
  spa_hook nodeListener{};
  // SPA_ID_INVALID while no node is bound, so that onGlobalRemove() matches nothing.
  uint32_t nodeId = SPA_ID_INVALID;

  // The owner's generation at the latest watch(); post() stamps each answer with it.
  uint64_t generation = 0;
  std::string name;
  bool watching = false;
  PipeWireDevice device;  // known once a Format came
  PipeWireDevice lastSent;
  // False from each watch() until its first answer, which therefore goes out even if it equals
  // lastSent.
  bool sent = false;

  explicit Loop(PipeWireNodeWatch* o) : owner(o) {
    static std::once_flag init;
    std::call_once(init, [] { pw_init(nullptr, nullptr); });
    thread = pw_thread_loop_new("velmora-pw-device", nullptr);
    if (!thread) return;
    context = pw_context_new(pw_thread_loop_get_loop(thread), nullptr, 0);
    // On failure both pointers end up null, so the other methods need to test only `thread`. The
    // context is made before the thread starts, when no callback can run yet.
    if (!context || pw_thread_loop_start(thread) < 0) {
      if (context) pw_context_destroy(context);
      pw_thread_loop_destroy(thread);
      context = nullptr;
      thread = nullptr;
    }
  }

  ~Loop() {
    if (!thread) return;
    // The loop still runs here, so the proxies go under its lock. The lock must be released before
    // the stop, which joins the thread and would otherwise wait forever for a callback that wants
    // it.
    pw_thread_loop_lock(thread);
    disconnect();
    pw_thread_loop_unlock(thread);
    pw_thread_loop_stop(thread);
    pw_context_destroy(context);
    pw_thread_loop_destroy(thread);
  }

  void post(PipeWireDevice d) {
    // Queued, so deliver() runs on the owner's thread; with the owner as context, Qt drops the
    // call if the owner is gone by then. The generation is read now, not at delivery, so a later
    // watch() can tell this answer is old.
    PipeWireNodeWatch* o = owner;
    const uint64_t g = generation;
    QMetaObject::invokeMethod(o, [o, g, d] { o->deliver(g, d); }, Qt::QueuedConnection);
  }

  void dropNode() {
    if (!node) return;
    // The hook lives in this Loop, not in the proxy: it is unlinked first, while the proxy's
    // listener list still exists.
    spa_hook_remove(&nodeListener);
    pw_proxy_destroy(node);
    node = nullptr;
    nodeId = SPA_ID_INVALID;
  }

  void disconnect() {
    // From the inside out: disconnecting the core destroys the proxies still on it, so node and
    // registry must be gone before.
    dropNode();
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
  }

  // Caller's thread, unlocked. A fresh registry lists every node again.
  void watch(uint64_t g, const std::string& nodeName) {
    if (!thread) {
      // No thread runs, so no lock is needed. The answer is still queued and reaches the owner
      // after its watch() has returned.
      generation = g;
      post(unknownDevice(nodeName, "the PipeWire client could not start"));
      return;
    }
    pw_thread_loop_lock(thread);
    generation = g;
    name = nodeName;
    watching = true;
    sent = false;
    device = PipeWireDevice{};
    device.node = nodeName;
    connect();
    pw_thread_loop_unlock(thread);
  }

  void stop() {
    if (!thread) return;
    pw_thread_loop_lock(thread);
    watching = false;
    disconnect();
    pw_thread_loop_unlock(thread);
  }

  void connect() {
    disconnect();
    pw_properties* props = pw_properties_new(PW_KEY_APP_NAME, "Velmora device check", nullptr);
    core = pw_context_connect(context, props, 0);
    if (!core) {
      post(unknownDevice(name, std::string("PipeWire can't be reached: ") + std::strerror(errno)));
      return;
    }
    pipewirelisteners::listenToCore(core, coreListener, this);
    registry = pipewirelisteners::listenToRegistry(core, registryListener, this);
  }

  static void onError(void* self, uint32_t id, int, int, const char* message) {
    auto* l = static_cast<Loop*>(self);
    // Errors on other objects leave the connection usable; only one on the core itself counts as
    // PipeWire going away.
    if (id != PW_ID_CORE || !l->watching) return;
    l->post(unknownDevice(l->name, std::string("PipeWire went away: ") + (message ? message : "")));
  }

  static void onGlobal(void* self, uint32_t id, uint32_t, const char* type, uint32_t, const spa_dict* props) {
    auto* l = static_cast<Loop*>(self);
    // The first node of the name that can be bound is kept; later ones are ignored until it is
    // dropped.
    if (l->node || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    if (dictValue(props, PW_KEY_NODE_NAME) != l->name) return;
    l->node = static_cast<pw_proxy*>(pw_registry_bind(l->registry, id, PW_TYPE_INTERFACE_Node, PW_VERSION_NODE, 0));
    if (!l->node) return;
    l->nodeId = id;
    static const pw_node_events events = [] {
      pw_node_events e{};
      e.version = PW_VERSION_NODE_EVENTS;
      e.info = &Loop::onInfo;
      e.param = &Loop::onParam;
      return e;
    }();
    pw_node_add_listener(reinterpret_cast<pw_node*>(l->node), &l->nodeListener, &events, l);
    // Every change of the Format comes as a param event from now on.
    uint32_t ids[] = {SPA_PARAM_Format};
    pw_node_subscribe_params(reinterpret_cast<pw_node*>(l->node), ids, 1);
  }

  static void onGlobalRemove(void* self, uint32_t id) {
    auto* l = static_cast<Loop*>(self);
    if (id != l->nodeId) return;
    l->dropNode();
    if (l->watching) l->post(unknownDevice(l->name, "PipeWire's node " + l->name + " went away"));
  }

  static void onInfo(void* self, const pw_node_info* info) {
    auto* l = static_cast<Loop*>(self);
    if (info->change_mask & PW_NODE_CHANGE_MASK_PROPS) {
      // Copied into strings, since the info belongs to PipeWire and is valid only during the call.
      // Before a Format has come, publish() sends nothing and the properties just wait in
      // `device`.
      l->device.alsaPath = dictValue(info->props, "api.alsa.path");
      l->device.card = dictValue(info->props, "api.alsa.pcm.card");
      l->device.cardName = dictValue(info->props, "alsa.card_name");
      l->publish();
    }
  }

  static void onParam(void* self, int, uint32_t id, uint32_t, uint32_t, const spa_pod* param) {
    auto* l = static_cast<Loop*>(self);
    if (id != SPA_PARAM_Format) return;
    // Starts from a copy, so the ALSA properties from onInfo() stay while the format is replaced.
    PipeWireDevice d = l->device;
    // An empty Format: the node stopped (suspended), its device closed.
    d.known = parseFormat(param, d);
    // parseFormat() leaves the old values in place when it fails, so they are cleared by hand.
    if (!d.known) {
      d.format.clear();
      d.rate = 0;
      d.channels = 0;
    }
    l->device = d;
    l->publish();
  }

  void publish() {
    // A node that suspends sends nothing, and the owner keeps its last answer. If it resumes with
    // S24LE at 48000 as before, that is still no news; at 96000 it is sent.
    if (!watching || !device.known) return;
    if (sent && device == lastSent) return;
    sent = true;
    lastSent = device;
    post(device);
  }
};

// ---- The owner, on its own thread.

PipeWireNodeWatch::PipeWireNodeWatch(QObject* parent) : QObject(parent) {
  timeout_.setSingleShot(true);
  // Qt's default coarse timer may be off by five percent; this one keeps to the milliseconds the
  // message names.
  timeout_.setTimerType(Qt::PreciseTimer);
  connect(&timeout_, &QTimer::timeout, this, &PipeWireNodeWatch::timedOut);
}

// Defined here because unique_ptr needs the complete Loop to destroy it. As the last member, loop_
// goes first, and its thread ends before the other members do.
PipeWireNodeWatch::~PipeWireNodeWatch() = default;

void PipeWireNodeWatch::watch(const std::string& nodeName) {
  // Raised before anything else, so answers still queued for the node before are dropped in
  // deliver().
  ++generation_;
  answered_ = false;
  device_ = PipeWireDevice{};
  device_.node = nodeName;
  if (!loop_) loop_ = std::make_unique<Loop>(this);
  timeout_.start(kTimeoutMs);
  loop_->watch(generation_, nodeName);
}

void PipeWireNodeWatch::stop() {
  // Makes answers already queued stale, so no found() comes after stop().
  ++generation_;
  timeout_.stop();
  if (loop_) loop_->stop();
}

void PipeWireNodeWatch::deliver(uint64_t generation, PipeWireDevice device) {
  if (generation != generation_) return;
  answered_ = true;
  timeout_.stop();
  device_ = std::move(device);
  emit found(device_);
}

void PipeWireNodeWatch::timedOut() {
  // Delivered under the current generation, so a Format that comes later is still accepted and
  // emits found() again.
  if (answered_) return;
  deliver(generation_, unknownDevice(device_.node, "PipeWire did not tell the format of its node " + device_.node +
                                                       " within " + std::to_string(kTimeoutMs) + " ms"));
}
