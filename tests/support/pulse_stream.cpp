// SPDX-License-Identifier: MIT
// A second playback stream on one sink of a PulseAudio server, opened corked
// (paused, as a player's paused stream is), which a test can start and pause:
//
//   pulse_stream SINK
//
// Prints "corked" once the stream is on the server, paused. SIGUSR1 uncorks
// it and prints "playing" once the server has done so; SIGUSR2 corks it again
// and prints "corked". SIGTERM or SIGINT ends it. It plays silence. Exit
// status: 0, 1 when the server refuses, 2 for bad arguments.

#include <pulse/pulseaudio.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

struct LoopFree {
  void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
struct ContextDrop {
  void operator()(pa_context* c) const {
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
  }
};
struct StreamDrop {
  void operator()(pa_stream* s) const {
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
  }
};

struct Tool {
  const char* sink = nullptr;
  std::unique_ptr<pa_mainloop, LoopFree> loop;
  std::unique_ptr<pa_context, ContextDrop> context;
  std::unique_ptr<pa_stream, StreamDrop> stream;
};

Tool tool;

void quit(int status) { pa_mainloop_get_api(tool.loop.get())->quit(pa_mainloop_get_api(tool.loop.get()), status); }

void say(const char* what) {
  std::printf("%s\n", what);
  std::fflush(stdout);
}

void onCorked(pa_stream*, int success, void* what) {
  if (!success) {
    std::fprintf(stderr, "the server refused to cork or uncork the stream\n");
    return quit(1);
  }
  say(static_cast<const char*>(what));
}

void cork(bool corked) {
  static char corkedText[] = "corked";
  static char playingText[] = "playing";
  pa_operation* op = pa_stream_cork(tool.stream.get(), corked ? 1 : 0, &onCorked, corked ? corkedText : playingText);
  if (!op) return quit(1);
  pa_operation_unref(op);
}

void onSignal(pa_mainloop_api*, pa_signal_event*, int sig, void*) {
  if (!tool.stream || pa_stream_get_state(tool.stream.get()) != PA_STREAM_READY) return;
  if (sig == SIGUSR1) return cork(false);
  if (sig == SIGUSR2) return cork(true);
}

void onQuitSignal(pa_mainloop_api*, pa_signal_event*, int, void*) { quit(0); }

void onWrite(pa_stream* s, size_t bytes, void*) {
  void* data = nullptr;
  size_t size = bytes;
  if (pa_stream_begin_write(s, &data, &size) < 0 || !data) return quit(1);
  std::memset(data, 0, size);
  if (pa_stream_write(s, data, size, nullptr, 0, PA_SEEK_RELATIVE) < 0) quit(1);
}

void onStreamState(pa_stream* s, void*) {
  switch (pa_stream_get_state(s)) {
    case PA_STREAM_READY:
      say("corked");
      break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      std::fprintf(stderr, "the stream failed: %s\n", pa_strerror(pa_context_errno(tool.context.get())));
      quit(1);
      break;
    default:
      break;
  }
}

void onContextState(pa_context* c, void*) {
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      const pa_sample_spec format{PA_SAMPLE_S32LE, 44100, 2};
      tool.stream.reset(pa_stream_new(c, "Second stream", &format, nullptr));
      if (!tool.stream) return quit(1);
      pa_stream_set_state_callback(tool.stream.get(), &onStreamState, nullptr);
      pa_stream_set_write_callback(tool.stream.get(), &onWrite, nullptr);
      if (pa_stream_connect_playback(tool.stream.get(), tool.sink, nullptr, PA_STREAM_START_CORKED, nullptr,
                                     nullptr) < 0) {
        quit(1);
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      std::fprintf(stderr, "no sound server: %s\n", pa_strerror(pa_context_errno(c)));
      quit(1);
      break;
    default:
      break;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SINK\n", argv[0]);
    return 2;
  }
  tool.sink = argv[1];
  tool.loop.reset(pa_mainloop_new());
  if (!tool.loop) return 1;
  pa_mainloop_api* api = pa_mainloop_get_api(tool.loop.get());
  if (pa_signal_init(api) < 0) return 1;
  pa_signal_new(SIGUSR1, &onSignal, nullptr);
  pa_signal_new(SIGUSR2, &onSignal, nullptr);
  pa_signal_new(SIGTERM, &onQuitSignal, nullptr);
  pa_signal_new(SIGINT, &onQuitSignal, nullptr);
  tool.context.reset(pa_context_new(api, "Velmora test stream"));
  if (!tool.context) return 1;
  pa_context_set_state_callback(tool.context.get(), &onContextState, nullptr);
  if (pa_context_connect(tool.context.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    std::fprintf(stderr, "no sound server: %s\n", pa_strerror(pa_context_errno(tool.context.get())));
    return 1;
  }
  int status = 1;
  pa_mainloop_run(tool.loop.get(), &status);
  // The stream and the context go before the loop they live on.
  tool.stream.reset();
  tool.context.reset();
  pa_signal_done();
  tool.loop.reset();
  return status;
}
