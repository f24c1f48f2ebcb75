// SPDX-License-Identifier: MIT
// An ALSA PCM that behaves as a DAC for the tests: it takes exactly one
// sample format at one rate on two channels, consumes frames in real time
// and writes every frame it gets to a file. Stock alsa-lib has no such device
// (`null` takes any format, `file` passes its slave's choice through), and a
// direct output must be shown refusing what it would have to convert.
//
//   pcm_type.velmora_dac { lib "/path/libasound_module_pcm_velmora_dac.so" }
//   pcm.dac-s16 { type velmora_dac format S16_LE rate 44100 file "/path/dac-s16.raw" }
//
// The file is created afresh by each hw_params: one file per play. As a
// card is, the device is exclusive: while one program has it open, another
// open fails with EBUSY (a lock on FILE.lock).

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  snd_pcm_format_t format;
  unsigned int rate;
  char* path;
  int out;    // the file, from hw_params on
  int timer;  // fires once a period while running: what poll waits for
  int lock;   // held while open
  // Frames the "converter" has taken, and when it last caught up.
  snd_pcm_uframes_t consumed;
  struct timespec since;
  snd_pcm_uframes_t sinceFrames;
} Dac;

static double seconds(const struct timespec* a, const struct timespec* b) {
  return (double)(b->tv_sec - a->tv_sec) + (double)(b->tv_nsec - a->tv_nsec) / 1e9;
}

static void setTimer(Dac* d, int on) {
  struct itimerspec t;
  memset(&t, 0, sizeof t);
  if (on) {
    const double period = (double)d->io.period_size / d->rate;
    t.it_interval.tv_sec = (time_t)period;
    t.it_interval.tv_nsec = (long)((period - (double)(time_t)period) * 1e9);
    if (t.it_interval.tv_sec == 0 && t.it_interval.tv_nsec == 0) t.it_interval.tv_nsec = 1000000;
    t.it_value = t.it_interval;
  }
  timerfd_settime(d->timer, 0, &t, NULL);
}

// Real time decides what has been consumed, never more than was written.
static snd_pcm_sframes_t dacPointer(snd_pcm_ioplug_t* io) {
  Dac* d = io->private_data;
  if (io->state == SND_PCM_STATE_RUNNING || io->state == SND_PCM_STATE_DRAINING) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    snd_pcm_uframes_t due = d->sinceFrames + (snd_pcm_uframes_t)(seconds(&d->since, &now) * d->rate);
    if (due >= io->appl_ptr) {
      // Starved: what time passed without frames is not owed later.
      due = io->appl_ptr;
      d->since = now;
      d->sinceFrames = due;
    }
    d->consumed = due;
  }
  return (snd_pcm_sframes_t)(d->consumed % io->buffer_size);
}

static snd_pcm_sframes_t dacTransfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t* areas,
                                     snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  Dac* d = io->private_data;
  const size_t frameBytes = (size_t)snd_pcm_format_physical_width(d->format) / 8 * io->channels;
  const char* from = (const char*)areas[0].addr + (areas[0].first + areas[0].step * offset) / 8;
  size_t left = size * frameBytes;
  while (left > 0 && d->out >= 0) {
    const ssize_t n = write(d->out, from, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -EIO;
    }
    from += n;
    left -= (size_t)n;
  }
  return (snd_pcm_sframes_t)size;
}

static int dacStart(snd_pcm_ioplug_t* io) {
  Dac* d = io->private_data;
  clock_gettime(CLOCK_MONOTONIC, &d->since);
  d->sinceFrames = d->consumed;
  setTimer(d, 1);
  return 0;
}

static int dacStop(snd_pcm_ioplug_t* io) {
  setTimer(io->private_data, 0);
  return 0;
}

static int dacPrepare(snd_pcm_ioplug_t* io) {
  Dac* d = io->private_data;
  d->consumed = 0;
  d->sinceFrames = 0;
  return 0;
}

static int dacHwParams(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t* params) {
  (void)params;
  Dac* d = io->private_data;
  if (d->out >= 0) close(d->out);
  d->out = open(d->path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return d->out < 0 ? -errno : 0;
}

static int dacPollRevents(snd_pcm_ioplug_t* io, struct pollfd* fds, unsigned int nfds, unsigned short* revents) {
  Dac* d = io->private_data;
  uint64_t ticks;
  if (nfds > 0 && (fds[0].revents & POLLIN)) {
    if (read(d->timer, &ticks, sizeof ticks) < 0) { /* nothing due yet */ }
    *revents = POLLOUT;
  } else {
    *revents = 0;
  }
  return 0;
}

static int dacClose(snd_pcm_ioplug_t* io) {
  Dac* d = io->private_data;
  if (d->out >= 0) close(d->out);
  close(d->timer);
  close(d->lock);
  free(d->path);
  free(d);
  return 0;
}

// The device's lock, or -1 with errno EBUSY while another open holds it.
static int lockDevice(const char* path) {
  char name[4096];
  if (snprintf(name, sizeof name, "%s.lock", path) >= (int)sizeof name) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = open(name, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (flock(fd, LOCK_EX | LOCK_NB) < 0) {
    close(fd);
    errno = EBUSY;
    return -1;
  }
  return fd;
}

static const snd_pcm_ioplug_callback_t callbacks = {
    .start = dacStart,
    .stop = dacStop,
    .pointer = dacPointer,
    .transfer = dacTransfer,
    .close = dacClose,
    .hw_params = dacHwParams,
    .prepare = dacPrepare,
    .poll_revents = dacPollRevents,
};

static int constrain(Dac* d) {
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  const unsigned int format = (unsigned int)d->format;
  const unsigned int frameBytes = (unsigned int)snd_pcm_format_physical_width(d->format) / 8 * 2;
  int err;
  if ((err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_ACCESS, 2, access)) < 0 ||
      (err = snd_pcm_ioplug_set_param_list(&d->io, SND_PCM_IOPLUG_HW_FORMAT, 1, &format)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_CHANNELS, 2, 2)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_RATE, d->rate, d->rate)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64 * frameBytes,
                                             65536 * frameBytes)) < 0 ||
      (err = snd_pcm_ioplug_set_param_minmax(&d->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
    return err;
  return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(velmora_dac) {
  (void)root;
  snd_config_iterator_t i, next;
  snd_pcm_format_t format = SND_PCM_FORMAT_UNKNOWN;
  long rate = 0;
  const char* path = NULL;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (strcmp(id, "comment") == 0 || strcmp(id, "type") == 0 || strcmp(id, "hint") == 0) continue;
    const char* text = NULL;
    if (strcmp(id, "format") == 0 && snd_config_get_string(n, &text) >= 0) {
      format = snd_pcm_format_value(text);
    } else if (strcmp(id, "rate") == 0 && snd_config_get_integer(n, &rate) >= 0) {
    } else if (strcmp(id, "file") == 0 && snd_config_get_string(n, &path) >= 0) {
    } else {
      SNDERR("velmora_dac: unknown or bad field %s", id);
      return -EINVAL;
    }
  }
  if (format == SND_PCM_FORMAT_UNKNOWN || rate <= 0 || !path || stream != SND_PCM_STREAM_PLAYBACK) {
    SNDERR("velmora_dac: needs format, rate and file, and plays only");
    return -EINVAL;
  }
  const int lock = lockDevice(path);
  if (lock < 0) return -errno;
  Dac* d = calloc(1, sizeof *d);
  if (!d) {
    close(lock);
    return -ENOMEM;
  }
  d->lock = lock;
  d->format = format;
  d->rate = (unsigned int)rate;
  d->path = strdup(path);
  d->out = -1;
  d->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  d->io.version = SND_PCM_IOPLUG_VERSION;
  d->io.name = "Velmora test DAC";
  d->io.callback = &callbacks;
  d->io.private_data = d;
  d->io.poll_fd = d->timer;
  d->io.poll_events = POLLIN;
  d->io.mmap_rw = 0;
  int err = d->timer < 0 || !d->path ? -ENOMEM : snd_pcm_ioplug_create(&d->io, name, stream, mode);
  if (err < 0) {
    if (d->timer >= 0) close(d->timer);
    close(d->lock);
    free(d->path);
    free(d);
    return err;
  }
  if ((err = constrain(d)) < 0) {
    snd_pcm_ioplug_delete(&d->io);
    return err;
  }
  *pcmp = d->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(velmora_dac);
