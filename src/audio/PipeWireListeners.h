// SPDX-License-Identifier: MIT
#pragma once

// What PipeWireWatch's and PipeWireNodeWatch's loops do alike: read a
// property, and hear their core and its registry. Each Loop gives the
// callbacks as static members (onError, onGlobal, onGlobalRemove), and a
// loop that syncs with the server its `done` too; they run on its thread
// loop's thread.

#include <pipewire/pipewire.h>

#include <string>

namespace pipewirelisteners {

// The value of `key`, empty where the dict has none.
inline std::string dictValue(const spa_dict* dict, const char* key) {
  const char* v = dict ? spa_dict_lookup(dict, key) : nullptr;
  return v ? v : "";
}

template <class Loop, auto done = nullptr>
void listenToCore(pw_core* core, spa_hook& hook, Loop* loop) {
  static const pw_core_events events = [] {
    pw_core_events e{};
    e.version = PW_VERSION_CORE_EVENTS;
    e.done = done;
    e.error = &Loop::onError;
    return e;
  }();
  pw_core_add_listener(core, &hook, &events, loop);
}

// The registry of `core`, heard from now on.
template <class Loop>
pw_registry* listenToRegistry(pw_core* core, spa_hook& hook, Loop* loop) {
  pw_registry* registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
  static const pw_registry_events events = [] {
    pw_registry_events e{};
    e.version = PW_VERSION_REGISTRY_EVENTS;
    e.global = &Loop::onGlobal;
    e.global_remove = &Loop::onGlobalRemove;
    return e;
  }();
  pw_registry_add_listener(registry, &hook, &events, loop);
  return registry;
}

}  // namespace pipewirelisteners
